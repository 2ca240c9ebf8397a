// Reading and writing the configuration being edited: it lives in the
// shared store currentConfig, which the frame's dialogs edit too.
import { currentValues, saveValues, text, type FileValues } from "../../modals/configFields";
import { createStore, currentConfig } from "../../stores";
import type { ConfigRecord } from "../configs/configRecord";

export { currentValues, saveValues, text };

export function flag(values: FileValues, key: string): boolean {
  return values[key] === true;
}

export function connection(values: FileValues): Record<string, unknown> {
  const conn = values.FTPConn;
  return conn && typeof conn === "object" ? (conn as Record<string, unknown>) : {};
}

export function saveConnection(changes: Record<string, unknown>): void {
  saveValues({ FTPConn: { ...connection(currentValues()), ...changes } });
}

export function saveName(name: string): void {
  currentConfig.set({ ...currentConfig.get(), name });
}

export function current(): ConfigRecord {
  return currentConfig.get() as ConfigRecord;
}

// The last element of a path, after its last "/" or "\".
export function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

// The finding aid chosen while editing, by its path: the backend reads it
// where it lies for the signature types, the preset and the saving, so the
// page never holds the text of a file that can be a hundred megabytes.
// Empty while the finding aid is the text the configuration already holds.
export const chosenFindingAid = createStore<string>("");

// Whether the configuration has a finding aid: a chosen file, a text in the
// record, or the text a stored configuration holds (reopened without it).
export function hasFindingAid(config: ConfigRecord, chosenPath: string): boolean {
  return chosenPath !== "" || text(config.config ?? {}, "ead") !== "" || storedFindingAid(config);
}

// A stored configuration is reopened without its finding-aid text; the
// backend tells whether it holds one, and works on it by identifier.
export function storedFindingAid(config: ConfigRecord): boolean {
  return config.eadstored === true;
}
