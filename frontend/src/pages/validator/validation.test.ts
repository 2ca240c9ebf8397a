import { describe, expect, test } from "vitest";
import { droppedPath, isXmlFile, resultOf } from "./validation";

describe("isXmlFile", () => {
  test.each([
    [{ type: "text/xml", name: "a.txt" }, true],
    [{ type: "application/xml", name: "findbuch" }, true],
    [{ type: "", name: "Findbuch.XML" }, true],
    [{ type: "", name: "findbuch.txt" }, false],
    [{ type: "text/plain", name: "findbuch.xml" }, false],
    [{ type: "application/pdf", name: "a.pdf" }, false],
  ])("%j → %s", (file, ok) => expect(isXmlFile(file)).toBe(ok));
});

describe("resultOf", () => {
  test("valid", () => {
    expect(resultOf({ exitCode: 0, errors: [], output: "editor.xml validates\n" })).toEqual({
      Success: true,
      Response: ["Validierung erfolgreich"],
    });
  });
  test("one line per error, with its line number when it has one; markup stays text", () => {
    const r = resultOf({
      exitCode: 3,
      errors: [
        { file: "editor.xml", line: 12, message: "Element 'x': <b>not</b> expected." },
        { file: "", line: null, message: "ohne Zeile" },
      ],
      output: "",
    });
    expect(r).toEqual({ Success: false, Response: ["Element 'x': <b>not</b> expected. bei Zeile 12", "ohne Zeile"] });
  });
  test("not well-formed: the validator's output after Error:", () => {
    expect(resultOf({ exitCode: 1, errors: [], output: "editor.xml:1: parser error : Start tag expected\n" })).toEqual({
      Success: false,
      Response: ["Error: editor.xml:1: parser error : Start tag expected"],
    });
  });
});

describe("droppedPath", () => {
  test.each([
    ["file:///home/archiv/Findbuch%20A.xml", "/home/archiv/Findbuch A.xml"],
    ["# von der Dateiverwaltung\r\nfile:///tmp/b%C3%BCcher.xml\r\nfile:///tmp/zwei.xml", "/tmp/bücher.xml"],
    ["file://localhost/tmp/a.xml", "/tmp/a.xml"],
    ["https://example.org/a.xml", ""],
    ["file://server/share/a.xml", ""],
    ["", ""],
    ["keine Adresse", ""],
  ])("%j → %j", (list, path) => expect(droppedPath(list)).toBe(path));
});
