// The page's one way to the backend. It speaks to either front door: the
// desktop window (a WebKit script message handler, answers and events come
// back as evaluated script) or the web server (HTTP calls and one
// Server-Sent-Events stream, each with the tab's token as a Bearer header).
// Pages never know which one they run in.

import { EventStreamReader } from "./eventStream";
import { showAccessNotice, takeToken } from "./webAccess";

export type EventName = "message" | "progress" | "infoscreen";
// level: a notice's severity ("info", "success", "warning", "error"), when the backend sent one.
export type Listener = (argument: unknown, level?: string) => void;

// A call the backend refused: the text is for people; pages branch on the
// code ("not_found", "invalid_argument", ...) and the setting it names.
export class BackendError extends Error {
  constructor(
    message: string,
    readonly code: string = "failed",
    readonly setting?: string,
  ) {
    super(message);
    this.name = "BackendError";
  }
}

type Refusal = { ok: false; error: string; code: string; setting?: string };

// The refusal an error answer {"error", "code", "setting"} carries, or null
// when the answer is none.
function refusalOf(record: Record<string, unknown>): Refusal | null {
  if (typeof record.error !== "string") return null;
  const refusal: Refusal = { ok: false, error: record.error, code: typeof record.code === "string" ? record.code : "failed" };
  if (typeof record.setting === "string" && record.setting !== "") refusal.setting = record.setting;
  return refusal;
}

function asRecord(value: unknown): Record<string, unknown> {
  return (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
}

// How one HTTP answer of the web server settles a call.
export function settleWebAnswer(status: number, body: unknown): { ok: true; value: unknown } | Refusal {
  const record = asRecord(body);
  if (status === 200 && "result" in record) return { ok: true, value: record.result ?? null };
  return refusalOf(record) ?? { ok: false, error: `Unerwartete Antwort des Servers (HTTP ${status})`, code: "failed" };
}

// The error a refused call rejects with; the window answers the same
// object as the web server, or (older builds) the text alone.
export function backendError(answer: unknown): BackendError {
  const refusal = refusalOf(asRecord(answer));
  if (refusal) return new BackendError(refusal.error, refusal.code, refusal.setting);
  return new BackendError(String(answer));
}

export interface Transport {
  call(operation: string, args: unknown[]): Promise<unknown>;
  // Starts delivering events; called once.
  listen(deliver: (event: EventName, argument: unknown, level?: string) => void): void;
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
      emit(event: EventName, argument: unknown, level?: string): void;
    };
  }
}

export function desktopTransport(bridge: DesktopBridge, target: Window): Transport {
  let next = 1;
  const waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  let deliver: (event: EventName, argument: unknown, level?: string) => void = () => {};
  target.__brevantis = {
    answer(id, ok, value) {
      const pending = waiting.get(id);
      if (!pending) return;
      waiting.delete(id);
      if (ok) pending.resolve(value ?? null);
      else pending.reject(backendError(value));
    },
    emit(event, argument, level) {
      deliver(event, argument, level);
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

const eventNames: readonly EventName[] = ["message", "progress", "infoscreen"];

export interface WebOptions {
  fetcher?: typeof fetch;
  // The token this tab holds; null: none, every call is refused.
  token: string | null;
  // Called once the server refused the token (or there is none).
  refused?: () => void;
  // Called each time the event stream is open (tests wait for it).
  opened?: () => void;
  // Pause before the event stream is opened again after it ended.
  retryMs?: number;
}

class Refused extends Error {}

// The header by which the web server names the last event raised before an answer.
export const LAST_EVENT_HEADER = "X-Brevantis-Last-Event";

// How far the event stream has been handed on to the page. An answer
// travels on its own connection and can overtake the events its operation
// raised (a save's step notices); it names the last event raised before it,
// and the call settles only once that one was delivered, so a page that
// acts on the answer has seen all its notices. Without an open stream
// nothing is waited for: those events would never come.
export class DeliveredEvents {
  private last = 0;
  private streaming = false;
  private waiting: { id: number; done: () => void }[] = [];

  open(): void {
    this.streaming = true;
  }

  // The stream ended: what it would have delivered will not come.
  close(): void {
    this.streaming = false;
    this.release(() => true);
  }

  delivered(id: number): void {
    this.last = id;
    this.release((w) => w.id <= id);
  }

  // A stream that stalls without ending holds no answer for longer than
  // maxWaitMs: the events are late then, and the answer goes on without them.
  reach(id: number, maxWaitMs = 10000): Promise<void> {
    if (!this.streaming || !(id > this.last)) return Promise.resolve();
    return new Promise((done) => {
      const waiter = { id, done };
      this.waiting.push(waiter);
      setTimeout(() => this.release((w) => w === waiter), maxWaitMs);
    });
  }

  private release(due: (w: { id: number }) => boolean): void {
    const ready = this.waiting.filter(due);
    this.waiting = this.waiting.filter((w) => !due(w));
    for (const w of ready) w.done();
  }
}

export function webTransport(options: WebOptions): Transport {
  const fetcher = options.fetcher ?? fetch.bind(globalThis);
  const token = options.token;
  let refusedOnce = false;
  const refuse = () => {
    if (!refusedOnce) {
      refusedOnce = true;
      options.refused?.();
    }
    return new Refused("Zugriff verweigert: Token fehlt oder ist falsch");
  };
  const auth = (): Record<string, string> => ({ Authorization: `Bearer ${token}` });
  const events = new DeliveredEvents();
  return {
    web: true,
    async call(operation, args) {
      if (!token) throw refuse();
      const response = await fetcher(`/api/call/${encodeURIComponent(operation)}`, {
        method: "POST",
        headers: { ...auth(), "Content-Type": "application/json" },
        body: JSON.stringify(args),
        credentials: "omit",
      });
      if (response.status === 401) throw refuse();
      await events.reach(Number(response.headers.get(LAST_EVENT_HEADER) ?? 0));
      let body: unknown = null;
      try {
        body = await response.json();
      } catch {
        body = null;
      }
      const settled = settleWebAnswer(response.status, body);
      if (settled.ok) return settled.value;
      throw new BackendError(settled.error, settled.code, settled.setting);
    },
    listen(deliver) {
      if (!token) {
        refuse();
        return;
      }
      let delivered = Promise.resolve();
      const reader = new EventStreamReader(
        ({ name, data, level }) => {
          if (!eventNames.includes(name as EventName)) return;
          let argument: unknown = undefined;
          try {
            argument = data === "" ? undefined : JSON.parse(data);
          } catch {
            argument = data;
          }
          // One task per event, as EventSource hands them on: a busy view and
          // its reset that arrive in one piece are then both shown.
          delivered = delivered.then(
            () => new Promise<void>((done) => setTimeout(() => {
              deliver(name as EventName, argument, level);
              done();
            }, 0)),
          );
        },
        (id) => {
          delivered = delivered.then(() => events.delivered(id));
        },
      );
      // One stream at a time, opened again after a pause when it ends (the
      // server stopped, the network dropped), as EventSource would.
      const run = async () => {
        for (;;) {
          try {
            const response = await fetcher("/api/events", {
              headers: { ...auth(), Accept: "text/event-stream" },
              cache: "no-store",
              credentials: "omit",
            });
            if (response.status === 401) {
              refuse();
              return;
            }
            if (response.ok && response.body) {
              events.open();
              options.opened?.();
              const decoder = new TextDecoder();
              const body = response.body.getReader();
              for (;;) {
                const { value, done } = await body.read();
                if (done) break;
                reader.push(decoder.decode(value, { stream: true }));
              }
            }
          } catch {
            // Opened again below.
          }
          events.close();
          await new Promise((r) => setTimeout(r, options.retryMs ?? 2000));
        }
      };
      void run();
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
  private inPage: Promise<boolean> | null = null;

  constructor(private readonly transport: Transport) {}

  get web(): boolean {
    return this.transport.web;
  }

  // Calls one bound operation; an error result rejects with a BackendError.
  call<T = unknown>(operation: string, ...args: unknown[]): Promise<T> {
    const chooserKind = CHOOSERS[operation];
    const chooser = this.chooser;
    if (this.transport.web && chooser && chooserKind) {
      return this.choosesInPage().then((inPage) =>
        inPage
          ? chooser(chooserKind, typeof args[0] === "string" ? args[0] : "")
          : this.transport.call(operation, args),
      ) as Promise<T>;
    }
    return this.transport.call(operation, args) as Promise<T>;
  }

  // A browser's page answers the choosers itself; the window on Windows
  // serves the same page over HTTP but opens the system's dialogs. Asked once.
  private choosesInPage(): Promise<boolean> {
    this.inPage ??= this.transport.call("ChoosesInPage", []).then(
      (answer) => answer !== false,
      () => true,
    );
    return this.inPage;
  }

  // Subscribes to one event for as long as the page lives; answers the
  // function that ends the subscription.
  on(event: EventName, listener: Listener): () => void {
    if (!this.started) {
      this.started = true;
      this.transport.listen((name, argument, level) => {
        for (const l of this.listeners.get(name) ?? []) {
          try {
            l(argument, level);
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
  if (typeof window === "undefined") return webTransport({ token: null });
  const bridge = window.webkit?.messageHandlers?.brevantis;
  if (bridge) return desktopTransport(bridge, window);
  return webTransport({
    token: takeToken(window),
    refused: () => showAccessNotice(document),
    // Marks the document once events can arrive (tests wait for it).
    opened: () => document.documentElement.setAttribute("data-backend-events", "open"),
  });
}

export const backend = new Backend(detect());
