// What the log pages read from the backend: summaries and windows of
// entries, never whole logs (one large run stores tens of megabytes).
export interface LogSummary {
  sessionId: string;
  date: string;
  entries: number;
  // Logs of runs that stored how they ended; absent for older ones.
  name?: string;
  outcome?: string;
  errors?: number | null;
}

// Which entries the detail page asks for.
export interface LogFilter {
  problemsOnly: boolean;
  text: string;
}

// "erfolgreich", "mit Fehlern (3 Fehler)", "abgebrochen (1 Fehler)"; empty
// for a log that does not know how its run ended.
export function outcomeText(outcome: string | undefined, errors: number | null | undefined): string {
  if (!outcome) return "";
  if (!errors) return outcome;
  return `${outcome} (${errors} Fehler)`;
}

export interface LogEntry {
  logLevel?: unknown;
  message?: unknown;
  data?: unknown;
}

export interface LogPage {
  sessionId: string;
  date: string;
  name?: string;
  outcome?: string;
  errors?: number | null;
  total: number;
  offset: number;
  entries: LogEntry[];
}

// A cell's text. Nothing to show ("", null, false, an empty object or list)
// is "-". Data reads as text, not as JSON: a list of values as the values
// with commas ("JPG, JPEG"), an object as "key: value" pairs; only what is
// nested deeper keeps its compact JSON.
export function cellText(value: unknown): string {
  if (value === undefined || value === null || value === false || value === "") return "-";
  if (typeof value !== "object") return String(value);
  if (Object.keys(value as object).length === 0) return "-";
  const part = (v: unknown) => (v !== null && typeof v === "object" ? JSON.stringify(v) : String(v));
  if (Array.isArray(value)) return value.map(part).join(", ");
  return Object.entries(value as Record<string, unknown>)
    .map(([key, v]) => `${key}: ${part(v)}`)
    .join("; ");
}

// The stored level ("Info", "Warning", "Error") in the page's words; a level
// the page does not know shows as stored.
const LEVEL_WORDS: Record<string, string> = { Info: "Info", Warning: "Warnung", Error: "Fehler" };
export function levelText(level: unknown): string {
  return typeof level === "string" && LEVEL_WORDS[level] ? LEVEL_WORDS[level] : cellText(level);
}

export const PAGE_SIZE = 200;

// The pages of entries that cover the rows first..last.
export function pagesFor(first: number, last: number, pageSize = PAGE_SIZE): number[] {
  if (last < first) return [];
  const pages: number[] = [];
  for (let p = Math.floor(first / pageSize); p <= Math.floor(last / pageSize); p++) pages.push(p);
  return pages;
}
