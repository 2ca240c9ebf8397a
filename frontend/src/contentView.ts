import type { Progresstype } from "./stores";

export type ContentView = "busy" | "transfer" | "page";

// Which view covers the page area, by the first rule that holds: a message
// without a total is work in progress, any total is a transfer, and the
// reset form (all zeros, no message) brings the page back.
export function chooseView(progress: Progresstype | undefined | null): ContentView {
  if (!progress) return "page";
  if (progress.Message && progress.Total === 0) return "busy";
  if (progress.Total !== 0) return "transfer";
  return "page";
}
