// Notices shown as toasts: at most three at once, in the order raised, each
// gone a fixed time after it was raised, whether or not it was visible all
// that time. An error stays until it is closed: a failure that vanished
// after a few seconds would leave the person believing all went well.
export interface Toast {
  id: number;
  lines: string[];
  raisedAt: number;
  className: string;
}

export const TOAST_LIFETIME_MS = 5000;
export const MAX_VISIBLE_TOASTS = 3;
// The same notice again within this time is the same news (a step that
// reports what its caller reported a moment before): it shows once.
export const REPEAT_WINDOW_MS = 3000;

export const ERROR_STYLE = "variant-filled-error";
const STYLE_OF_LEVEL: Record<string, string> = {
  info: "variant-filled-info",
  success: "variant-filled-success",
  warning: "variant-filled-warning",
  error: ERROR_STYLE,
};

// The toast style of a notice's level; a notice without a known level is news.
export function styleOfLevel(level: string | undefined): string {
  return (level !== undefined && STYLE_OF_LEVEL[level]) || "variant-filled-info";
}

const lasting = (t: Toast) => t.className === ERROR_STYLE;

export class ToastQueue {
  private toasts: Toast[] = [];
  private next = 1;

  // Raises a toast; a text is split into its lines, so that line breaks
  // show without the text ever being read as markup.
  raise(text: string | string[], now: number, className = "variant-filled-info"): Toast {
    const lines = Array.isArray(text) ? text : text.split(/\r?\n/);
    const repeated = this.toasts.find(
      (t) => t.className === className && now - t.raisedAt < REPEAT_WINDOW_MS && t.lines.join("\n") === lines.join("\n"),
    );
    if (repeated) return repeated;
    const toast = { id: this.next++, lines, raisedAt: now, className };
    this.toasts.push(toast);
    return toast;
  }

  // The id the next toast will get: toasts raised from now on have it or a higher one.
  nextId(): number {
    return this.next;
  }

  // Dismisses the toasts raised since the given id (of one style, when named).
  dismissSince(id: number, className?: string): void {
    this.toasts = this.toasts.filter((t) => t.id < id || (className !== undefined && t.className !== className));
  }

  dismiss(id: number): void {
    this.toasts = this.toasts.filter((t) => t.id !== id);
  }

  // Drops the expired toasts; answers the ones to show now.
  visible(now: number): Toast[] {
    this.toasts = this.toasts.filter((t) => lasting(t) || now < t.raisedAt + TOAST_LIFETIME_MS);
    return this.toasts.slice(0, MAX_VISIBLE_TOASTS);
  }

  // When the shown set changes next (an expiry), or null when empty.
  nextChange(): number | null {
    const passing = this.toasts.filter((t) => !lasting(t));
    if (passing.length === 0) return null;
    return Math.min(...passing.map((t) => t.raisedAt + TOAST_LIFETIME_MS));
  }
}

// A message event's text is a notice when it has any non-blank character.
export function isNotice(text: unknown): text is string {
  return typeof text === "string" && text.trim() !== "";
}
