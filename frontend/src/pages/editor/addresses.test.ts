import { describe, expect, test } from "vitest";
import { contactHint, dfgViewerWarning, logoHint, siteHint } from "./addresses";

describe("address hints", () => {
  test.each([
    [logoHint, "https://archiv.example/logo.png", ""],
    [logoHint, "", ""],
    [logoHint, "archiv.example/logo.png", "Die Adresse des Logos beginnt mit https://, z. B. https://archiv.example/logo.png"],
    [logoHint, "http://archiv.example/logo.png", "Der DFG-Viewer lädt Logos nur über https:// – bitte die https-Adresse eintragen."],
    [siteHint, "http://archiv.example", ""],
    [siteHint, "www.archiv.example", "Die Adresse der Website beginnt mit https://, z. B. https://archiv.example"],
    [contactHint, "mailto:info@archiv.example", ""],
    [contactHint, "https://archiv.example/kontakt", ""],
    [contactHint, "info@archiv.example", "Eine E-Mail-Adresse wird mit „mailto:“ davor eingetragen: mailto:info@archiv.example"],
    [contactHint, "Frau Muster", "Kontakt als mailto:… (E-Mail) oder https://… (Kontaktseite) eintragen."],
  ])("%o %j", (hint, value, expected) => expect(hint(value)).toBe(expected));
});

describe("dfgViewerWarning", () => {
  const complete = {
    owner: "Stadtarchiv",
    ownerlogo: "https://archiv.example/logo.png",
    ownersite: "https://archiv.example",
    ownercontact: "mailto:info@archiv.example",
  };
  test("names what is missing or unusable, in the viewer's order", () => {
    expect(dfgViewerWarning(complete)).toBe("");
    expect(dfgViewerWarning({ ...complete, ownerlogo: "", ownercontact: "info@archiv.example" })).toBe(
      "Für den DFG-Viewer fehlen: Logo, Kontakt",
    );
    expect(dfgViewerWarning({})).toBe("Für den DFG-Viewer fehlen: Eigentümer:in, Logo, Website, Kontakt");
  });
  test("the former format has no viewer to warn for", () => {
    expect(dfgViewerWarning({ metsformat: "legacy" })).toBe("");
    expect(dfgViewerWarning({ metsformat: "dfg-viewer" })).not.toBe("");
  });
});
