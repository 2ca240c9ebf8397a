import { describe, expect, it, vi } from "vitest";
import { Backend, BackendError, DeliveredEvents, LAST_EVENT_HEADER, desktopTransport, settleWebAnswer, webTransport, type Transport } from "./backend";

describe("settleWebAnswer", () => {
  it.each([
    ["a result", 200, { result: [1, 2] }, { ok: true, value: [1, 2] }],
    ["no result", 200, { result: null }, { ok: true, value: null }],
    [
      "the operation's error with its code and setting",
      500,
      { error: "Bilderverzeichnis ist leer", code: "invalid_argument", setting: "imagefolder" },
      { ok: false, error: "Bilderverzeichnis ist leer", code: "invalid_argument", setting: "imagefolder" },
    ],
    ["an error without a code", 200, { error: "FTP-Host ist leer" }, { ok: false, error: "FTP-Host ist leer", code: "failed" }],
    ["unknown operation", 404, { error: "Unbekannte Operation: X", code: "not_found" }, { ok: false, error: "Unbekannte Operation: X", code: "not_found" }],
    ["refused", 401, null, { ok: false, error: "Unerwartete Antwort des Servers (HTTP 401)", code: "failed" }],
  ])("%s", (_what, status, body, expected) => {
    expect(settleWebAnswer(status, body)).toEqual(expected);
  });
});

function fakeWindow() {
  return {} as Window;
}

describe("desktopTransport", () => {
  it("matches answers to calls by id and rejects with the error's text", async () => {
    const sent: { id: number; operation: string; args: unknown[] }[] = [];
    const win = fakeWindow();
    const t = desktopTransport({ postMessage: (m) => sent.push(JSON.parse(m)) }, win);
    const first = t.call("GetConfigs", []);
    const second = t.call("TestFTP", [{ ftphost: "x" }]);
    expect(sent.map((s) => s.operation)).toEqual(["GetConfigs", "TestFTP"]);
    win.__brevantis!.answer(sent[1].id, false, "Verbindung fehlgeschlagen");
    win.__brevantis!.answer(sent[0].id, true, [{ name: "a" }]);
    await expect(first).resolves.toEqual([{ name: "a" }]);
    await expect(second).rejects.toThrow("Verbindung fehlgeschlagen");
  });

  it("rejects with the code and setting the window answers beside the text", async () => {
    const sent: { id: number }[] = [];
    const win = fakeWindow();
    const t = desktopTransport({ postMessage: (m) => sent.push(JSON.parse(m)) }, win);
    const call = t.call("CreateMets", [{}]);
    win.__brevantis!.answer(sent[0].id, false, { error: "InternetURL ist leer", code: "invalid_argument", setting: "internetdir" });
    await expect(call).rejects.toMatchObject({ message: "InternetURL ist leer", code: "invalid_argument", setting: "internetdir" });
    await expect(call).rejects.toBeInstanceOf(BackendError);
  });

  it("hands a notice's level from the window to the listener", () => {
    const win = fakeWindow();
    const t = desktopTransport({ postMessage: () => {} }, win);
    const seen: unknown[] = [];
    t.listen((name, argument, level) => seen.push([name, argument, level]));
    win.__brevantis!.emit("message", "Upload fehlgeschlagen", "error");
    win.__brevantis!.emit("message", "alt");
    expect(seen).toEqual([
      ["message", "Upload fehlgeschlagen", "error"],
      ["message", "alt", undefined],
    ]);
  });
});

describe("Backend", () => {
  function transport(web: boolean) {
    const calls: string[] = [];
    let deliver: (e: "message" | "progress" | "infoscreen", a: unknown) => void = () => {};
    const t: Transport = {
      web,
      call: async (op) => {
        calls.push(op);
        return "from backend";
      },
      listen: (d) => {
        deliver = d;
      },
    };
    return { t, calls, emit: (e: "message" | "progress" | "infoscreen", a: unknown) => deliver(e, a) };
  }

  it("answers the choosers inside the page in a browser only, asking the backend once", async () => {
    // web: served over HTTP; inPage: the backend's answer to ChoosesInPage
    // (false for the window on Windows, which opens the system's dialogs).
    const cases = [
      { web: true, inPage: true, chosen: ["/chosen/file", "/chosen/folder"], calls: ["ChoosesInPage"] },
      { web: true, inPage: false, chosen: ["system", "system"], calls: ["ChoosesInPage", "OpenFileDialog", "OpenDirectoryDialog"] },
      { web: false, inPage: true, chosen: ["system", "system"], calls: ["OpenFileDialog", "OpenDirectoryDialog"] },
    ];
    for (const c of cases) {
      const calls: string[] = [];
      const b = new Backend({
        web: c.web,
        call: async (op) => {
          calls.push(op);
          return op === "ChoosesInPage" ? c.inPage : "system";
        },
        listen: () => {},
      });
      b.setPageChooser(async (kind) => `/chosen/${kind}`);
      const chosen = [await b.call("OpenFileDialog"), await b.call("OpenDirectoryDialog")];
      expect(chosen, JSON.stringify(c)).toEqual(c.chosen);
      expect(calls, JSON.stringify(c)).toEqual(c.calls);
    }
  });

  it("delivers each event to its listeners in order, past a failing listener", () => {
    const { t, emit } = transport(true);
    const b = new Backend(t);
    const seen: unknown[] = [];
    b.on("message", () => {
      throw new Error("boom");
    });
    b.on("message", (a) => seen.push(a));
    const off = b.on("progress", (a) => seen.push(a));
    const originalError = console.error;
    console.error = () => {};
    emit("message", "eins");
    emit("progress", { Total: 0 });
    off();
    emit("progress", { Total: 1 });
    emit("message", "zwei");
    console.error = originalError;
    expect(seen).toEqual(["eins", { Total: 0 }, "zwei"]);
  });
});

describe("webTransport", () => {
  type Sent = { url: string; headers: Record<string, string> };
  function fakeFetch(answer: (url: string) => Response) {
    const sent: Sent[] = [];
    const fetcher = (async (url: string, init?: RequestInit) => {
      sent.push({ url, headers: { ...(init?.headers as Record<string, string>) } });
      return answer(url);
    }) as unknown as typeof fetch;
    return { fetcher, sent };
  }
  const json = (status: number, body: unknown) =>
    new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

  it("sends the tab's token as a Bearer header on every call and never as a cookie", async () => {
    const { fetcher, sent } = fakeFetch(() => json(200, { result: 7 }));
    const t = webTransport({ fetcher, token: "T1" });
    await expect(t.call("CheckForConfigs", [])).resolves.toBe(7);
    await expect(t.call("GetConfigs", [])).resolves.toBe(7);
    expect(sent.map((s) => s.headers.Authorization)).toEqual(["Bearer T1", "Bearer T1"]);
  });

  it("an error answer rejects with its text, code and setting", async () => {
    const { fetcher } = fakeFetch(() => json(500, { error: "Bilderverzeichnis ist leer", code: "invalid_argument", setting: "imagefolder" }));
    const t = webTransport({ fetcher, token: "T1" });
    await expect(t.call("CreateMets", [{}])).rejects.toMatchObject({
      message: "Bilderverzeichnis ist leer",
      code: "invalid_argument",
      setting: "imagefolder",
    });
  });

  it("a refused token rejects the call and tells the page once", async () => {
    let refused = 0;
    const { fetcher } = fakeFetch(() => json(401, { error: "Zugriff verweigert: Token fehlt oder ist falsch" }));
    const t = webTransport({ fetcher, token: "old", refused: () => refused++ });
    await expect(t.call("A", [])).rejects.toThrow("Zugriff verweigert");
    await expect(t.call("B", [])).rejects.toThrow("Zugriff verweigert");
    expect(refused).toBe(1);
  });

  it("without a token nothing is sent and the page is told", async () => {
    let refused = 0;
    const { fetcher, sent } = fakeFetch(() => json(200, { result: 1 }));
    const t = webTransport({ fetcher, token: null, refused: () => refused++ });
    await expect(t.call("A", [])).rejects.toThrow();
    t.listen(() => {});
    expect(sent).toEqual([]);
    expect(refused).toBe(1);
  });

  it("reads the event stream with the Bearer header and opens it again when it ends", async () => {
    const encoder = new TextEncoder();
    let opened = 0;
    const { fetcher, sent } = fakeFetch(() => {
      const n = opened;
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(encoder.encode(": open\n\nevent: message\nda"));
          controller.enqueue(encoder.encode(`ta: "Nachricht ${n}"\nlevel: warning\n\nevent: other\ndata: 1\n\n`));
          controller.close();
        },
      });
      return new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" } });
    });
    const seen: unknown[] = [];
    const t = webTransport({ fetcher, token: "T2", retryMs: 1, opened: () => opened++ });
    t.listen((name, argument, level) => seen.push([name, argument, level]));
    await vi.waitFor(() => expect(opened).toBeGreaterThanOrEqual(2));
    await vi.waitFor(() => expect(seen.length).toBeGreaterThanOrEqual(2));
    expect(seen.slice(0, 2)).toEqual([
      ["message", "Nachricht 0", "warning"],
      ["message", "Nachricht 1", "warning"],
    ]);
    expect(sent[0]).toEqual({ url: "/api/events", headers: { Authorization: "Bearer T2", Accept: "text/event-stream" } });
  });

  // The answer overtakes the save's step notices on the network: the call
  // settles only after the stream delivered the event the answer names.
  it("settles a call only once the events raised before its answer were delivered", async () => {
    const encoder = new TextEncoder();
    let push: (text: string) => void = () => {};
    const { fetcher } = fakeFetch((url) => {
      if (url === "/api/events") {
        const body = new ReadableStream<Uint8Array>({
          start(controller) {
            push = (text) => controller.enqueue(encoder.encode(text));
            push("id: 4\n: open\n\n");
          },
        });
        return new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" } });
      }
      return new Response(JSON.stringify({ result: true }), { status: 200, headers: { [LAST_EVENT_HEADER]: "6" } });
    });
    const order: unknown[] = [];
    let opened = 0;
    const t = webTransport({ fetcher, token: "T3", opened: () => opened++ });
    t.listen((_name, argument) => order.push(argument));
    await vi.waitFor(() => expect(opened).toBe(1));
    const answer = t.call("NewConfig", []).then((v) => order.push(["Antwort", v]));
    push('id: 5\nevent: message\ndata: "Starte Speichervorgang"\n\n');
    await new Promise((r) => setTimeout(r, 20));
    expect(order).toEqual(["Starte Speichervorgang"]);
    push('id: 6\nevent: message\ndata: "Speichern beendet"\n\n');
    await answer;
    expect(order).toEqual(["Starte Speichervorgang", "Speichern beendet", ["Antwort", true]]);
  });

  it("waits for nothing without an open stream, or for an answer that names no later event", async () => {
    const events = new DeliveredEvents();
    await events.reach(9);  // not streaming: those events would never come
    events.open();
    events.delivered(9);
    await events.reach(9);
    await events.reach(0);
    let settled = false;
    const later = events.reach(10).then(() => (settled = true));
    await new Promise((r) => setTimeout(r, 5));
    expect(settled).toBe(false);
    events.close();  // the stream ended: its events will not come
    await later;
    expect(settled).toBe(true);
    // A stream that stalls without ending holds an answer only so long.
    events.open();
    await events.reach(20, 5);
  });

  it("stops opening the event stream once the token is refused", async () => {
    let refused = 0;
    const { fetcher, sent } = fakeFetch(() => json(401, { error: "x" }));
    const t = webTransport({ fetcher, token: "old", retryMs: 1, refused: () => refused++ });
    t.listen(() => {});
    await vi.waitFor(() => expect(refused).toBe(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(sent.length).toBe(1);
  });
});
