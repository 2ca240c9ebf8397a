// The findings of a validation as the page lists them: each with its line,
// a German sentence for the schema messages an archivist meets most, and
// the validator's own words beside it.
import type { ValidationReport } from "./validation";

export interface Finding {
  line: number | null;
  german: string;
  original: string;
}

// "{urn:isbn:1-931666-22-9}c" → "c": the namespace says nothing to a reader.
const local = (name: string) => name.replace(/^\{[^}]*\}/, "");

function expected(rest: string): string {
  const m = /Expected is (?:one of )?\( ?([^)]*?) ?\)/.exec(rest);
  if (!m) return "";
  return ` (erwartet: ${m[1].split(/\s*,\s*/).map(local).join(", ")})`;
}

// A German sentence for a libxml2 schema or parser message; "" when none is known.
export function germanMessage(message: string): string {
  let m = /^Element '([^']+)': No matching global declaration available for the validation root/.exec(message);
  if (m) return `Das Wurzelelement „${local(m[1])}“ ist unbekannt: ein EAD-Findbuch beginnt mit dem Element „ead“.`;
  m = /^Element '([^']+)': Missing child element\(s\)\.(.*)$/.exec(message);
  if (m) return `Im Element „${local(m[1])}“ fehlt ein vorgeschriebenes Element${expected(m[2])}.`;
  m = /^Element '([^']+)': This element is not expected\.(.*)$/.exec(message);
  if (m) return `Das Element „${local(m[1])}“ ist an dieser Stelle nicht erlaubt${expected(m[2])}.`;
  m = /^Element '([^']+)': The attribute '([^']+)' is required but missing/.exec(message);
  if (m) return `Im Element „${local(m[1])}“ fehlt das vorgeschriebene Attribut „${m[2]}“.`;
  m = /^Element '([^']+)', attribute '([^']+)': The attribute '[^']+' is not allowed/.exec(message);
  if (m) return `Das Attribut „${m[2]}“ ist im Element „${local(m[1])}“ nicht erlaubt.`;
  m = /^Element '([^']+)', attribute '([^']+)': (?:\[facet '[^']+'\] The value '([^']*)'|'([^']*)' is not a valid value)/.exec(message);
  if (m) return `Der Wert „${m[3] ?? m[4]}“ ist für das Attribut „${m[2]}“ im Element „${local(m[1])}“ nicht erlaubt.`;
  m = /^Element '([^']+)': (?:\[facet '[^']+'\] The value '([^']*)'|'([^']*)' is not a valid value)/.exec(message);
  if (m) return `Der Wert „${m[2] ?? m[3]}“ ist im Element „${local(m[1])}“ nicht erlaubt.`;
  if (/Opening and ending tag mismatch/.test(message)) return "Ein Element wird nicht mit seinem eigenen Namen geschlossen.";
  if (/Premature end of data|EndTag: '<\/' not found/.test(message)) return "Die Datei endet, bevor alle Elemente geschlossen sind.";
  if (/Start tag expected|Document is empty/.test(message)) return "Die Datei enthält kein XML-Element.";
  if (/Extra content at the end of the document/.test(message)) return "Das Dokument endet nicht richtig: ein Element ist nicht geschlossen oder nach dem Ende steht weiterer Inhalt.";
  return "";
}

// Lines such as "editor.xml:12: parser error : Opening and ending tag mismatch: c line 3 and dsc".
const parserLine = /^[^:\n]*:(\d+): (?:[a-z ]*error|warning) ?: ?(.*)$/;

export function findingsOf(report: ValidationReport): Finding[] {
  if (report.exitCode === 0) return [];
  const found: Finding[] = report.errors.map((e) => ({
    line: typeof e.line === "number" ? e.line : null,
    german: germanMessage(e.message),
    original: e.message,
  }));
  if (found.length > 0) return found;
  // Not well-formed: the parser's lines, each followed by the quoted source
  // and a caret, which are left out.
  for (const raw of report.output.split(/\r?\n/)) {
    const m = parserLine.exec(raw);
    if (m) found.push({ line: Number(m[1]), german: germanMessage(m[2]), original: m[2].trim() });
  }
  if (found.length === 0 && report.output.trim() !== "") {
    found.push({ line: null, german: "Die Datei konnte nicht geprüft werden.", original: report.output.trim() });
  }
  return found;
}
