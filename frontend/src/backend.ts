// The page's one way to the backend. It speaks to either front door: the
// desktop window (a WebKit script message handler, answers and events come
// back as evaluated script) or the web server (HTTP calls, one
// Server-Sent-Events stream). Pages never know which one they run in.

export type EventName = "message" | "progress" | "infoscreen";
export type Listener = (argument: unknown) => void;

// How one HTTP answer of the web server settles a call.
export function settleWebAnswer(status: number, body: unknown): { ok: true; value: unknown } | { ok: false; error: string } {
  const record = (typeof body === "object" && body !== null ? body : {}) as Record<string, unknown>;
  if (status === 200 && "result" in record) return { ok: true, value: record.result ?? null };
  if (typeof record.error === "string") return { ok: false, error: record.error };
  return { ok: false, error: `Unerwartete Antwort des Servers (HTTP ${status})` };
}

export interface Transport {
  call(operation: string, args: unknown[]): Promise<unknown>;
  // Starts delivering events; called once.
  listen(deliver: (event: EventName, argument: unknown) => void): void;
  readonly web: boolean;
}

interface DesktopBridge {
  postMessage(message: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, DesktopBridge | undefined> };
    __brevantis?: {
      answer(id: number, ok: boolean, value: unknown): void;
      emit(event: EventName, argument: unknown): void;
    };
  }
}

export function desktopTransport(bridge: DesktopBridge, target: Window): Transport {
  let next = 1;
  const waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  let deliver: (event: EventName, argument: unknown) => void = () => {};
  target.__brevantis = {
    answer(id, ok, value) {
      const pending = waiting.get(id);
      if (!pending) return;
      waiting.delete(id);
      if (ok) pending.resolve(value ?? null);
      else pending.reject(new Error(String(value)));
    },
    emit(event, argument) {
      deliver(event, argument);
    },
  };
  return {
    web: false,
    call(operation, args) {
      const id = next++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        bridge.postMessage(JSON.stringify({ id, operation, args }));
      });
    },
    listen(d) {
      deliver = d;
    },
  };
}

export function webTransport(fetcher: typeof fetch = fetch.bind(globalThis)): Transport {
  return {
    web: true,
    async call(operation, args) {
      const response = await fetcher(`/api/call/${encodeURIComponent(operation)}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(args),
        credentials: "same-origin",
      });
      let body: unknown = null;
      try {
        body = await response.json();
      } catch {
        body = null;
      }
      const settled = settleWebAnswer(response.status, body);
      if (settled.ok) return settled.value;
      throw new Error(settled.error);
    },
    listen(deliver) {
      const source = new EventSource("/api/events");
      // Marks the document once events can arrive (tests wait for it).
      source.addEventListener("open", () => document.documentElement.setAttribute("data-backend-events", "open"));
      for (const name of ["message", "progress", "infoscreen"] as const) {
        source.addEventListener(name, (e) => {
          const data = (e as MessageEvent<string>).data;
          let argument: unknown = undefined;
          try {
            argument = data === "" ? undefined : JSON.parse(data);
          } catch {
            argument = data;
          }
          deliver(name, argument);
        });
      }
    },
  };
}

// Answers a chooser inside the page (web mode only); purpose names what is
// chosen ("ead", "images", "export"), for the title and the start folder.
export type PageChooser = (kind: "file" | "folder", purpose: string) => Promise<string>;

const CHOOSERS: Record<string, "file" | "folder"> = {
  OpenFileDialog: "file",
  OpenDirectoryDialog: "folder",
  OpenFileDialogFor: "file",
  OpenDirectoryDialogFor: "folder",
};

export class Backend {
  private readonly listeners = new Map<EventName, Set<Listener>>();
  private started = false;
  private chooser: PageChooser | null = null;

  constructor(private readonly transport: Transport) {}

  get web(): boolean {
    return this.transport.web;
  }

  // Calls one bound operation; an error result rejects with the error's text.
  call<T = unknown>(operation: string, ...args: unknown[]): Promise<T> {
    const chooserKind = CHOOSERS[operation];
    if (this.transport.web && this.chooser && chooserKind) {
      return this.chooser(chooserKind, typeof args[0] === "string" ? args[0] : "") as Promise<T>;
    }
    return this.transport.call(operation, args) as Promise<T>;
  }

  // Subscribes to one event for as long as the page lives; answers the
  // function that ends the subscription.
  on(event: EventName, listener: Listener): () => void {
    if (!this.started) {
      this.started = true;
      this.transport.listen((name, argument) => {
        for (const l of this.listeners.get(name) ?? []) {
          try {
            l(argument);
          } catch (error) {
            console.error(error);
          }
        }
      });
    }
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  setPageChooser(chooser: PageChooser | null): void {
    this.chooser = chooser;
  }
}

function detect(): Transport {
  const bridge = typeof window !== "undefined" ? window.webkit?.messageHandlers?.brevantis : undefined;
  return bridge ? desktopTransport(bridge, window) : webTransport();
}

export const backend = new Backend(detect());
