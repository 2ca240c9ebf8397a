import { useEffect, useReducer } from "react";
import { CloseButton, Paper, Text } from "@mantine/core";
import { ToastQueue } from "../toastQueue";

type ChangeListener = () => void;

// The one toast queue of the window; pages raise their own toasts here too.
class ToastArea {
  readonly queue = new ToastQueue();
  private listener: ChangeListener = () => {};
  // Answers the toast's id, by which its page may close it early.
  raise(text: string | string[], className?: string): number {
    const toast = this.queue.raise(text, Date.now(), className);
    this.listener();
    return toast.id;
  }
  nextId(): number {
    return this.queue.nextId();
  }
  dismissSince(id: number, className?: string) {
    this.queue.dismissSince(id, className);
    this.listener();
  }
  // Work whose outcome the page shows itself: the backend's news of its
  // steps ("Starte …", "… erfolgreich") gives way once the answer came, so
  // that one action leaves one notice, not three. Warnings and errors stay.
  // A call settles only after the notices its work raised arrived, so none
  // of them comes later.
  async quietly<T>(work: () => Promise<T>): Promise<T> {
    const since = this.nextId();
    try {
      return await work();
    } finally {
      this.dismissSince(since, "variant-filled-info");
      this.dismissSince(since, "variant-filled-success");
    }
  }
  dismiss(id: number) {
    this.queue.dismiss(id);
    this.listener();
  }
  onChange(listener: ChangeListener) {
    this.listener = listener;
  }
}

export const toasts = new ToastArea();

export function Toasts() {
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  useEffect(() => toasts.onChange(refresh), []);

  const now = Date.now();
  const shown = toasts.queue.visible(now);
  const next = toasts.queue.nextChange();
  useEffect(() => {
    if (next === null) return;
    const timer = setTimeout(refresh, Math.max(0, next - Date.now()) + 5);
    return () => clearTimeout(timer);
  });

  return (
    <div className="brevantis-toasts" role="status" aria-live="polite">
      {shown.map((toast) => (
        <Paper
          key={toast.id}
          className={`brevantis-toast ${toast.className}`}
          shadow="md"
          p="sm"
          style={{ display: "flex", alignItems: "flex-start", gap: "0.5rem", pointerEvents: "auto" }}
        >
          <div style={{ flex: 1 }}>
            {toast.lines.map((line, i) => (
              <Text key={i} size="sm" c="inherit">
                {line}
              </Text>
            ))}
          </div>
          <CloseButton
            icon={<span aria-hidden="true">✕</span>}
            aria-label="Schließen"
            onClick={() => toasts.dismiss(toast.id)}
            c="inherit"
            size="sm"
          />
        </Paper>
      ))}
    </div>
  );
}
