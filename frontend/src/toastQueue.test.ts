import { describe, expect, it } from "vitest";
import { isNotice, styleOfLevel, ToastQueue } from "./toastQueue";

describe("ToastQueue", () => {
  it("shows three of four quick toasts; the fourth shows when the first expires and ends 5 s after it was raised", () => {
    const q = new ToastQueue();
    for (let i = 0; i < 4; i++) q.raise(`n${i}`, 1000 + i * 10);
    expect(q.visible(1100).map((t) => t.lines[0])).toEqual(["n0", "n1", "n2"]);
    expect(q.nextChange()).toBe(6000);
    expect(q.visible(6000).map((t) => t.lines[0])).toEqual(["n1", "n2", "n3"]);
    expect(q.visible(6029).map((t) => t.lines[0])).toEqual(["n3"]);
    expect(q.visible(6030)).toEqual([]);
    expect(q.nextChange()).toBeNull();
  });

  it("shows a notice repeated within a moment once, and again after that moment", () => {
    const q = new ToastQueue();
    const first = q.raise("Starte FTP-Upload", 0);
    expect(q.raise("Starte FTP-Upload", 500)).toBe(first);
    q.raise("Starte FTP-Upload", 500, "variant-filled-error");
    expect(q.visible(600).map((t) => [t.lines[0], t.className])).toEqual([
      ["Starte FTP-Upload", "variant-filled-info"],
      ["Starte FTP-Upload", "variant-filled-error"],
    ]);
    q.raise("Starte FTP-Upload", 4000);
    expect(q.visible(4000).filter((t) => t.className === "variant-filled-info")).toHaveLength(2);
  });

  it("dismisses the toasts of one style raised since an id, and no others", () => {
    const q = new ToastQueue();
    q.raise("vorher", 0, "variant-filled-error");
    const since = q.nextId();
    q.raise("Fehler", 0, "variant-filled-error");
    q.raise("Hinweis", 0);
    q.dismissSince(since, "variant-filled-error");
    expect(q.visible(10).map((t) => t.lines[0])).toEqual(["vorher", "Hinweis"]);
  });

  it("dismisses one toast and lets the next one in", () => {
    const q = new ToastQueue();
    const first = q.raise("a", 0);
    q.raise("b", 0);
    q.raise("c", 0);
    q.raise("d", 0);
    q.dismiss(first.id);
    expect(q.visible(1).map((t) => t.lines[0])).toEqual(["b", "c", "d"]);
  });

  it("keeps an error until it is closed while the news beside it passes", () => {
    const q = new ToastQueue();
    const error = q.raise("Fehler beim FTP-Upload", 0, "variant-filled-error");
    q.raise("Starte FTP-Upload", 0);
    q.raise("Hinweis", 0, "variant-filled-warning");
    expect(q.nextChange()).toBe(5000);
    expect(q.visible(60_000).map((t) => t.lines[0])).toEqual(["Fehler beim FTP-Upload"]);
    expect(q.nextChange()).toBeNull();
    q.dismiss(error.id);
    expect(q.visible(60_001)).toEqual([]);
  });

  it("keeps markup as text and line breaks as lines", () => {
    const q = new ToastQueue();
    expect(q.raise("<b>x</b>\nzweite Zeile", 0).lines).toEqual(["<b>x</b>", "zweite Zeile"]);
    expect(q.raise(["eins", "zwei"], 0).lines).toEqual(["eins", "zwei"]);
  });
});

describe("isNotice", () => {
  it.each([
    ["text", "FTP-Upload erfolgreich", true],
    ["blanks", "   ", false],
    ["tabs and line breaks", "\t\n ", false],
    ["empty", "", false],
    ["no text at all", null, false],
  ])("%s", (_what, value, expected) => {
    expect(isNotice(value)).toBe(expected);
  });
});

describe("styleOfLevel", () => {
  it.each([
    ["info", "variant-filled-info"],
    ["success", "variant-filled-success"],
    ["warning", "variant-filled-warning"],
    ["error", "variant-filled-error"],
    [undefined, "variant-filled-info"],
    ["unbekannt", "variant-filled-info"],
  ])("%s", (level, style) => {
    expect(styleOfLevel(level)).toBe(style);
  });
});
