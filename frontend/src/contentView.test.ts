import { describe, expect, it } from "vitest";
import { chooseView } from "./contentView";

const p = (Total: number, Current: number, Percent: number, Message: string) => ({ Total, Current, Percent, ERT: 0, Message });

describe("chooseView", () => {
  it.each([
    ["no record yet", undefined, "page"],
    ["busy: message without total", p(0, 0, 0, "Daten werden verarbeitet... bitte warten"), "busy"],
    ["reset form", p(0, 0, 0, ""), "page"],
    ["transfer", p(1000, 250, 25, ""), "transfer"],
    ["transfer with a message", p(1000, 250, 25, "Upload"), "transfer"],
    ["zero total, progress counts, no message", p(0, 5, 50, ""), "page"],
  ] as const)("%s", (_what, record, view) => {
    expect(chooseView(record)).toBe(view);
  });
});
