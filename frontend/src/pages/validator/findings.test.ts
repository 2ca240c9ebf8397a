import { describe, expect, test } from "vitest";
import { findingsOf, germanMessage } from "./findings";

describe("germanMessage", () => {
  test.each([
    [
      "Element 'mets': No matching global declaration available for the validation root.",
      "Das Wurzelelement „mets“ ist unbekannt: ein EAD-Findbuch beginnt mit dem Element „ead“.",
    ],
    [
      "Element '{urn:isbn:1-931666-22-9}did': Missing child element(s). Expected is ( {urn:isbn:1-931666-22-9}unittitle ).",
      "Im Element „did“ fehlt ein vorgeschriebenes Element (erwartet: unittitle).",
    ],
    [
      "Element '{urn:isbn:1-931666-22-9}foo': This element is not expected. Expected is one of ( {urn:isbn:1-931666-22-9}did, {urn:isbn:1-931666-22-9}c ).",
      "Das Element „foo“ ist an dieser Stelle nicht erlaubt (erwartet: did, c).",
    ],
    ["Element 'c': This element is not expected.", "Das Element „c“ ist an dieser Stelle nicht erlaubt."],
    ["Element '{urn:isbn:1-931666-22-9}c': The attribute 'id' is required but missing.", "Im Element „c“ fehlt das vorgeschriebene Attribut „id“."],
    [
      "Element '{urn:isbn:1-931666-22-9}c', attribute 'level': [facet 'enumeration'] The value 'akte' is not an element of the set {'file', 'series'}.",
      "Der Wert „akte“ ist für das Attribut „level“ im Element „c“ nicht erlaubt.",
    ],
    ["Element 'c', attribute 'farbe': The attribute 'farbe' is not allowed.", "Das Attribut „farbe“ ist im Element „c“ nicht erlaubt."],
    ["something libxml2 says rarely", ""],
  ])("%s", (message, german) => expect(germanMessage(message)).toBe(german));
});

describe("findingsOf", () => {
  test("schema errors keep their line and original text", () => {
    expect(
      findingsOf({
        exitCode: 3,
        errors: [{ file: "editor.xml", line: 35, message: "Element 'c': The attribute 'id' is required but missing." }],
        output: "",
      }),
    ).toEqual([
      { line: 35, german: "Im Element „c“ fehlt das vorgeschriebene Attribut „id“.", original: "Element 'c': The attribute 'id' is required but missing." },
    ]);
  });
  test("a file that is not well-formed: the parser's lines, without the quoted source", () => {
    const output =
      "editor.xml:43: parser error : Opening and ending tag mismatch: c line 35 and dsc\n\t\t</dsc>\n\t\t      ^\n";
    expect(findingsOf({ exitCode: 1, errors: [], output })).toEqual([
      {
        line: 43,
        german: "Ein Element wird nicht mit seinem eigenen Namen geschlossen.",
        original: "Opening and ending tag mismatch: c line 35 and dsc",
      },
    ]);
  });
  test("valid: nothing to list", () => {
    expect(findingsOf({ exitCode: 0, errors: [], output: "editor.xml validates\n" })).toEqual([]);
  });
});
