// The rules of the page's chooser apart from its view: the order of the
// entries and the filter for finding aids.

export interface Entry {
  name: string;
  folder: boolean;
  size?: number;
  modified?: number; // seconds since 1970
}

// Folders first, then as people count: "2" before "10", "Akte 9" before
// "Akte 10", case and accents not weighed.
const collator = new Intl.Collator("de", { numeric: true, sensitivity: "base" });

export function sortEntries(entries: Entry[]): Entry[] {
  return [...entries].sort((a, b) => (a.folder !== b.folder ? (a.folder ? -1 : 1) : collator.compare(a.name, b.name)));
}

// Only folders and XML files, when the filter is on.
export function filterXml(entries: Entry[], on: boolean): Entry[] {
  return on ? entries.filter((e) => e.folder || e.name.toLowerCase().endsWith(".xml")) : entries;
}
