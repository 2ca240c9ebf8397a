import { describe, expect, it } from "vitest";
import { outcomeColor, resultRows, uploadLine, type RunResult } from "./runData";

const base: RunResult = {
  outcome: "mit Fehlern",
  configName: "Bestand A",
  sessionId: "s1",
  dryRun: false,
  metsWritten: 1204,
  unitsLinked: 1204,
  foldersWithoutImages: 2,
  filesNotTaken: 7,
  upload: null,
  failures: [],
  milliseconds: 125_000,
};

describe("resultRows", () => {
  it("names every count, and the upload only when there was one", () => {
    expect(resultRows(base)).toEqual([
      ["METS-Dateien geschrieben", "1.204"],
      ["Verzeichnungseinheiten verknüpft", "1.204"],
      ["Ordner ohne Bilder", "2"],
      ["Dateien nicht übernommen", "7"],
      ["Dauer", "2 Min. 05 s"],
    ]);
    const uploaded = resultRows({ ...base, upload: { sent: 3, bytes: 2048, unchanged: 10, cancelled: false }, milliseconds: 300 });
    expect(uploaded.slice(4)).toEqual([
      ["Dateien hochgeladen", "3 (2 KB)"],
      ["Schon unverändert auf dem Server", "10"],
      ["Dauer", "unter 1 s"],
    ]);
  });
});

describe("outcomeColor", () => {
  it.each([
    ["erfolgreich", "green"],
    ["mit Fehlern", "red"],
    ["abgebrochen", "orange"],
  ])("%s", (outcome, color) => expect(outcomeColor(outcome)).toBe(color));
});

describe("uploadLine", () => {
  it.each([
    [{ files: 1, bytes: 10, leftHome: 0, refused: 0 }, "Ein Upload würde 1 Datei (10 Bytes) senden."],
    [
      { files: 1200, bytes: 3 * 1024 * 1024, leftHome: 3, refused: 1 },
      "Ein Upload würde 1.200 Dateien (3 MB) senden; 3 Dateien bleiben lokal (kein Bestandteil der Veröffentlichung); 1 nicht sendbar.",
    ],
    [null, "Was ein Upload senden würde, konnte nicht ermittelt werden."],
  ])("%j", (upload, line) => expect(uploadLine(upload)).toBe(line));
});
