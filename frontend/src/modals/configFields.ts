import { currentConfig } from "../stores";

export type FileValues = Record<string, unknown>;

// The settings record of the configuration being edited.
export function currentValues(): FileValues {
  const config = currentConfig.get() as { config?: FileValues };
  return config.config ?? {};
}

export function text(values: FileValues, key: string): string {
  const v = values[key];
  return typeof v === "string" ? v : "";
}

// Writes changed keys into the current configuration's settings record.
export function saveValues(changes: FileValues): void {
  const config = currentConfig.get() as { config?: FileValues };
  currentConfig.set({ ...config, config: { ...(config.config ?? {}), ...changes } });
}
