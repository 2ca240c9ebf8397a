import { describe, expect, test } from "vitest";
import { cellText, levelText, outcomeText, pagesFor } from "./logData";

describe("cellText", () => {
  test.each([
    [null, "-"],
    [undefined, "-"],
    [false, "-"],
    ["", "-"],
    [{}, "-"],
    [[], "-"],
    ["<b>x</b>", "<b>x</b>"],
    [0, "0"],
    [true, "true"],
    [{ Op: "open", Path: "/a" }, "Op: open; Path: /a"],
    [["JPG", "JPEG", 1], "JPG, JPEG, 1"],
    [{ error: "Keine Verzeichnungseinheit für: Unbekannt" }, "error: Keine Verzeichnungseinheit für: Unbekannt"],
    [{ files: ["a", "b"], n: 2 }, 'files: ["a","b"]; n: 2'],
  ])("%j shows as %s", (value, text) => expect(cellText(value)).toBe(text));
});

describe("levelText", () => {
  test.each([
    ["Info", "Info"],
    ["Warning", "Warnung"],
    ["Error", "Fehler"],
    ["Debug", "Debug"],
    [undefined, "-"],
  ])("%s reads %s", (level, text) => expect(levelText(level)).toBe(text));
});

describe("pagesFor", () => {
  test("covers the visible rows across a page boundary", () => {
    expect(pagesFor(195, 210, 200)).toEqual([0, 1]);
    expect(pagesFor(0, 0, 200)).toEqual([0]);
    expect(pagesFor(5, 4, 200)).toEqual([]);
  });
});

describe("outcomeText", () => {
  test.each([
    ["erfolgreich", 0, "erfolgreich"],
    ["mit Fehlern", 3, "mit Fehlern (3 Fehler)"],
    ["abgebrochen", 1, "abgebrochen (1 Fehler)"],
    ["mit Fehlern", null, "mit Fehlern"],
    [undefined, 5, ""],
  ])("%s with %s errors reads %s", (outcome, errors, text) => expect(outcomeText(outcome, errors)).toBe(text));
});
