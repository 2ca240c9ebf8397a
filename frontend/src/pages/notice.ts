// A page's own notice: kept as the last message and shown as a toast.
import { toasts } from "../layout/Toasts";
import { lastMessage } from "../stores";

export type NoticeStyle =
  | "variant-filled-error"
  | "variant-filled-success"
  | "variant-filled-warning"
  | "variant-filled-info";

export function notify(text: string | string[], style: NoticeStyle): void {
  lastMessage.set(Array.isArray(text) ? text.join("\n") : text);
  toasts.raise(text, style);
}
