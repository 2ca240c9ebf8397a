// The validator page's rules, apart from its view.

// Browsers name the type of an XML file differently, and some give none;
// a plain ".xml" file must not be refused.
export function isXmlFile(file: { type: string; name: string }): boolean {
  if (file.type === "text/xml" || file.type === "application/xml") return true;
  return file.type === "" && file.name.toLowerCase().endsWith(".xml");
}

// Above this size a dropped file whose path is known is validated by path:
// reading it in the page and sending its text costs seconds and memory.
export const VALIDATE_BY_PATH_ABOVE = 32 * 1024 * 1024;

// The local path of the first file a "text/uri-list" names ("file:///a/b.xml"
// → "/a/b.xml"); empty when it names none. The window's web view gives such
// a list for files dropped from the file manager.
export function droppedPath(uriList: string): string {
  for (const raw of uriList.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    let url: URL;
    try {
      url = new URL(line);
    } catch {
      continue;
    }
    if (url.protocol !== "file:" || (url.host !== "" && url.host !== "localhost")) continue;
    try {
      return decodeURIComponent(url.pathname);
    } catch {
      continue;
    }
  }
  return "";
}

// The answer of ValidateEAD / ValidateEADFile.
export interface ValidationReport {
  exitCode: number;
  errors: { file: string; line: number | null; message: string }[];
  output: string;
}

export interface ValidationResult {
  Success: boolean;
  // One line per error, never markup: the messages quote the file.
  Response: string[];
}

export function resultOf(report: ValidationReport): ValidationResult {
  if (report.exitCode === 0) return { Success: true, Response: ["Validierung erfolgreich"] };
  if (report.errors.length > 0 && (report.exitCode === 3 || report.exitCode === 4)) {
    return {
      Success: false,
      Response: report.errors.map((e) => (e.line === null || e.line === undefined ? e.message : `${e.message} bei Zeile ${e.line}`)),
    };
  }
  return { Success: false, Response: [`Error: ${report.output.trimEnd()}`] };
}
