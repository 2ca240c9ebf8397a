// What the backend answers about a run (GetLastRunResult) and about a
// planned one (PreviewRun), and how the generator page words it.
import { formatCount, formatDuration, formatSize } from "../../format";
import { createStore } from "../../stores";

export interface RunFailure {
  subject: string;
  reason: string;
}

export interface RunResult {
  outcome: "erfolgreich" | "mit Fehlern" | "abgebrochen" | string;
  configName: string;
  sessionId: string;
  dryRun: boolean;
  metsWritten: number;
  unitsLinked: number;
  foldersWithoutImages: number;
  filesNotTaken: number;
  upload: { sent: number; bytes: number; unchanged: number; cancelled: boolean } | null;
  failures: RunFailure[];
  milliseconds: number;
}

export interface PlannedFolder {
  folder: string;
  signature: string;
  title: string;
  images: number;
  notTaken: string[];
  depth: number;
  matched: boolean;
}

export interface RunPlan {
  folders: number;
  matched: number;
  unmatched: number;
  deeper: number;
  hint: string;
  units: PlannedFolder[];
  foldersWithoutImages: string[];
  notTaken: number;
  upload: { files: number; bytes: number; leftHome: number; refused: number } | null;
  milliseconds: number;
}

// The rows of the result panel: label and value, in the order shown.
export function resultRows(result: RunResult): [string, string][] {
  const rows: [string, string][] = [
    ["METS-Dateien geschrieben", formatCount(result.metsWritten)],
    ["Verzeichnungseinheiten verknüpft", formatCount(result.unitsLinked)],
    ["Ordner ohne Bilder", formatCount(result.foldersWithoutImages)],
    ["Dateien nicht übernommen", formatCount(result.filesNotTaken)],
  ];
  if (result.upload) {
    rows.push(["Dateien hochgeladen", `${formatCount(result.upload.sent)} (${formatSize(result.upload.bytes)})`]);
    if (result.upload.unchanged > 0)
      rows.push(["Schon unverändert auf dem Server", formatCount(result.upload.unchanged)]);
  }
  rows.push(["Dauer", result.milliseconds < 1000 ? "unter 1 s" : formatDuration(result.milliseconds / 1000)]);
  return rows;
}

// The alert colour of an outcome.
export function outcomeColor(outcome: string): "green" | "red" | "orange" {
  if (outcome === "erfolgreich") return "green";
  if (outcome === "abgebrochen") return "orange";
  return "red";
}

// "Ein Upload würde 1.204 Dateien (3,4 GB) senden; 5 Dateien bleiben lokal."
export function uploadLine(upload: RunPlan["upload"]): string {
  if (!upload) return "Was ein Upload senden würde, konnte nicht ermittelt werden.";
  let line = `Ein Upload würde ${formatCount(upload.files)} ${upload.files === 1 ? "Datei" : "Dateien"} (${formatSize(upload.bytes)}) senden`;
  if (upload.leftHome > 0)
    line += `; ${formatCount(upload.leftHome)} ${upload.leftHome === 1 ? "Datei bleibt" : "Dateien bleiben"} lokal (kein Bestandteil der Veröffentlichung)`;
  if (upload.refused > 0) line += `; ${formatCount(upload.refused)} nicht sendbar`;
  return line + ".";
}

// The result the page shows. A run covers the page with the busy view and
// the page is mounted anew when it ends, so the result is kept outside it:
// whichever instance asked, the one on screen shows the answer.
export const lastRunResult = createStore<RunResult | null>(null);
