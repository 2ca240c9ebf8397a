// A stored configuration as the backend hands it to the page.
import type { FileValues } from "../../modals/configFields";

export interface ConfigRecord {
  config?: FileValues | null;
  name?: string;
  id?: string;
  created_at?: string;
  [key: string]: unknown;
}

// The list as GetConfigs answers it: null without any configuration, and
// null in place of a stored value that could not be read.
export type ConfigListAnswer = (ConfigRecord | null)[] | null;

export function readableConfigs(answer: ConfigListAnswer | undefined): ConfigRecord[] {
  return (answer ?? []).filter((c): c is ConfigRecord => c !== null && typeof c === "object");
}
