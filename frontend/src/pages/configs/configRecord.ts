// A stored configuration as the backend hands it to the page.
import type { FileValues } from "../../modals/configFields";

export interface ConfigRecord {
  config?: FileValues | null;
  name?: string;
  id?: string;
  created_at?: string;
  // Set on a configuration reopened for editing without its finding-aid
  // text: whether it stores one.
  eadstored?: boolean;
  [key: string]: unknown;
}

// The list as GetConfigs answers it: null without any configuration, and
// null in place of a stored value that could not be read.
export type ConfigListAnswer = (ConfigRecord | null)[] | null;

export function readableConfigs(answer: ConfigListAnswer | undefined): ConfigRecord[] {
  return (answer ?? []).filter((c): c is ConfigRecord => c !== null && typeof c === "object");
}

// One line of the list as GetConfigSummaries answers it.
export type ConfigSummary = {
  id: string;
  name: string;
  created_at: string;
};
