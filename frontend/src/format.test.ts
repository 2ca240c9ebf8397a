import { describe, expect, test } from "vitest";
import { formatDateTime, formatDuration, formatSize, germanBuildTime, germanDate, germanVersion } from "./format";

describe("formatSize", () => {
  test.each([
    [0, "0 Bytes"],
    [1023, "1.023 Bytes"],
    [1024, "1 KB"],
    [1536, "1,5 KB"],
    [1201773020, "1,1 GB"],
    [5 * 1024 * 1024, "5 MB"],
    [-1, ""],
  ])("%d → %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));
});

test("formatDateTime writes day.month.year hours:minutes", () => {
  expect(formatDateTime(new Date(2026, 11, 18, 3, 6, 40))).toBe("18.12.2026 03:06");
  expect(formatDateTime(new Date("kein Datum"))).toBe("");
});

test.each([
  [45, "45 s"],
  [125, "2 Min. 05 s"],
  [3840, "1 Std. 04 Min."],
  [Number.NaN, ""],
])("formatDuration %d → %s", (seconds, text) => expect(formatDuration(seconds)).toBe(text));

test.each([
  ["2026.12.18 03:36:40", "18.12.2026 03:36"],
  ["", ""],
  ["gestern", "gestern"],
])("germanDate %j → %j", (text, german) => expect(germanDate(text)).toBe(german));

test("germanDate reads the logs' UTC form in local time", () => {
  expect(germanDate("18 Dec 26 03:36 UTC")).toBe(formatDateTime(new Date(Date.UTC(2026, 11, 18, 3, 36))));
  expect(germanDate("8 Mar 26 13:05 UTC")).toMatch(/^0[78]\.03\.2026 \d\d:\d\d$/);
});

test("germanVersion shows the build's time in the German form, in local time", () => {
  const utc = new Date(Date.UTC(2026, 11, 18, 12, 20, 44));
  expect(germanVersion("Brevantis v0.7.4 (stable 2026-12-18 12:20:44 +0000 UTC)")).toBe(
    `Brevantis v0.7.4 (stable, erstellt am ${formatDateTime(utc)})`,
  );
  expect(germanVersion("Brevantis v0.7.4 (beta 2026-12-18 13:20:44 +0100)")).toBe(
    `Brevantis v0.7.4 (beta, erstellt am ${formatDateTime(utc)})`,
  );
  expect(germanVersion("Brevantis v0.7.4")).toBe("Brevantis v0.7.4");
  expect(germanVersion("Brevantis v0.7.4 (stable unbekannt)")).toBe("Brevantis v0.7.4 (stable unbekannt)");
  expect(germanBuildTime("2026-12-18 12:20:44 +0000 UTC")).toBe(formatDateTime(utc));
  expect(germanBuildTime("gestern")).toBe("gestern");
});
