import { describe, expect, it } from "vitest";
import { takeToken } from "./webAccess";

// A window with just what the token handling touches.
function fakeWindow(href: string, { meta = "", stored = null as string | null } = {}) {
  const storage = new Map<string, string>();
  if (stored) storage.set("brevantis-token", stored);
  let metaElement: { content: string; remove: () => void } | null = meta
    ? { content: meta, remove: () => (metaElement = null) }
    : null;
  const replaced: string[] = [];
  const win = {
    location: { href },
    document: { querySelector: () => metaElement },
    history: { state: null, replaceState: (_s: unknown, _t: string, url: string) => replaced.push(url) },
    sessionStorage: {
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => void storage.set(k, v),
    },
  } as unknown as Window;
  return { win, storage, replaced, meta: () => metaElement };
}

describe("takeToken", () => {
  it("takes the token from the address, keeps it for the tab and clears the address bar", () => {
    const w = fakeWindow("http://127.0.0.1:8080/?token=abc&x=1#top");
    expect(takeToken(w.win)).toBe("abc");
    expect(w.storage.get("brevantis-token")).toBe("abc");
    expect(w.replaced).toEqual(["/?x=1#top"]);
  });

  it("takes the token a launch code's page carries and removes the code and the element", () => {
    const w = fakeWindow("http://127.0.0.1:8080/?launch=code", { meta: "fromPage" });
    expect(takeToken(w.win)).toBe("fromPage");
    expect(w.storage.get("brevantis-token")).toBe("fromPage");
    expect(w.replaced).toEqual(["/"]);
    expect(w.meta()).toBeNull();
  });

  it("keeps the tab's token over a reload and leaves a clean address alone", () => {
    const w = fakeWindow("http://127.0.0.1:8080/logs", { stored: "kept" });
    expect(takeToken(w.win)).toBe("kept");
    expect(w.replaced).toEqual([]);
  });

  it("a fresh address replaces an old token of the tab", () => {
    const w = fakeWindow("http://127.0.0.1:8080/?token=new", { stored: "old" });
    expect(takeToken(w.win)).toBe("new");
    expect(w.storage.get("brevantis-token")).toBe("new");
  });

  it("answers null for a new tab without the address", () => {
    expect(takeToken(fakeWindow("http://127.0.0.1:8080/").win)).toBeNull();
  });
});
