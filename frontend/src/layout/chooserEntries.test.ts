import { expect, test } from "vitest";
import { filterXml, sortEntries } from "./chooserEntries";

test("folders first, numbers in their natural order", () => {
  const names = ["10", "1", "2", "100", "Akte 10", "akte 9", "b.xml"].map((name) => ({ name, folder: name !== "b.xml" }));
  names.push({ name: "a.xml", folder: false });
  expect(sortEntries(names).map((e) => e.name)).toEqual(["1", "2", "10", "100", "akte 9", "Akte 10", "a.xml", "b.xml"]);
});

test("the XML filter keeps folders and .xml files, off keeps all", () => {
  const entries = [
    { name: "Bilder", folder: true },
    { name: "findbuch.XML", folder: false },
    { name: "liste.csv", folder: false },
  ];
  expect(filterXml(entries, true).map((e) => e.name)).toEqual(["Bilder", "findbuch.XML"]);
  expect(filterXml(entries, false)).toHaveLength(3);
});
