// Checks of the addresses that are written into every METS file as typed:
// the DFG-Viewer fetches the logo and links the site and the contact, so an
// address it cannot open shows as a broken picture or a dead link.
import type { FileValues } from "../../modals/configFields";

const https = /^https:\/\/[^\s/]+\.[^\s]+$/i;
const web = /^https?:\/\/[^\s/]+\.[^\s]+$/i;
const mailto = /^mailto:[^\s@]+@[^\s@]+\.[^\s@]+$/i;
const bareMail = /^[^\s@:]+@[^\s@]+\.[^\s@]+$/;

// A German hint for the address, or "" when it is fine or empty.
export function logoHint(value: string): string {
  const v = value.trim();
  if (v === "" || https.test(v)) return "";
  if (/^http:\/\//i.test(v)) return "Der DFG-Viewer lädt Logos nur über https:// – bitte die https-Adresse eintragen.";
  return "Die Adresse des Logos beginnt mit https://, z. B. https://archiv.example/logo.png";
}

export function siteHint(value: string): string {
  const v = value.trim();
  if (v === "" || web.test(v)) return "";
  return "Die Adresse der Website beginnt mit https://, z. B. https://archiv.example";
}

export function contactHint(value: string): string {
  const v = value.trim();
  if (v === "" || mailto.test(v) || web.test(v)) return "";
  if (bareMail.test(v)) return `Eine E-Mail-Adresse wird mit „mailto:“ davor eingetragen: mailto:${v}`;
  return "Kontakt als mailto:… (E-Mail) oder https://… (Kontaktseite) eintragen.";
}

// The master data the DFG-Viewer shows in its header, in the order the
// warning names them; missing when empty or not an address it can use.
const viewerNeeds: { key: string; name: string; hint: (v: string) => string }[] = [
  { key: "owner", name: "Eigentümer:in", hint: () => "" },
  { key: "ownerlogo", name: "Logo", hint: logoHint },
  { key: "ownersite", name: "Website", hint: siteHint },
  { key: "ownercontact", name: "Kontakt", hint: contactHint },
];

export function dfgViewerFormat(values: FileValues): boolean {
  const format = values.metsformat;
  return typeof format !== "string" || format === "" || format === "dfg-viewer";
}

export function missingForDfgViewer(values: FileValues): string[] {
  if (!dfgViewerFormat(values)) return [];
  return viewerNeeds
    .filter(({ key, hint }) => {
      const v = typeof values[key] === "string" ? (values[key] as string).trim() : "";
      return v === "" || hint(v) !== "";
    })
    .map(({ name }) => name);
}

// "Für den DFG-Viewer fehlen: Logo, Kontakt", or "" when nothing is missing.
export function dfgViewerWarning(values: FileValues): string {
  const missing = missingForDfgViewer(values);
  return missing.length === 0 ? "" : `Für den DFG-Viewer fehlen: ${missing.join(", ")}`;
}
