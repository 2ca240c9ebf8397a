// The validator page's rules, apart from its view.

// Browsers name the type of an XML file differently, and some give none;
// a plain ".xml" file must not be refused.
export function isXmlFile(file: { type: string; name: string }): boolean {
  if (file.type === "text/xml" || file.type === "application/xml") return true;
  return file.type === "" && file.name.toLowerCase().endsWith(".xml");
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
