import { describe, expect, it } from "vitest";
import { Backend, desktopTransport, settleWebAnswer, type Transport } from "./backend";

describe("settleWebAnswer", () => {
  it.each([
    ["a result", 200, { result: [1, 2] }, { ok: true, value: [1, 2] }],
    ["no result", 200, { result: null }, { ok: true, value: null }],
    ["the operation's error", 200, { error: "FTP-Host ist leer" }, { ok: false, error: "FTP-Host ist leer" }],
    ["unknown operation", 404, { error: "Unbekannte Operation: X" }, { ok: false, error: "Unbekannte Operation: X" }],
    ["refused", 401, null, { ok: false, error: "Unerwartete Antwort des Servers (HTTP 401)" }],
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

  it("answers the choosers inside the page in web mode only", async () => {
    for (const web of [true, false]) {
      const { t, calls } = transport(web);
      const b = new Backend(t);
      b.setPageChooser(async (kind) => `/chosen/${kind}`);
      const file = await b.call("OpenFileDialog");
      const folder = await b.call("OpenDirectoryDialog");
      if (web) {
        expect([file, folder]).toEqual(["/chosen/file", "/chosen/folder"]);
        expect(calls).toEqual([]);
      } else {
        expect(calls).toEqual(["OpenFileDialog", "OpenDirectoryDialog"]);
      }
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
