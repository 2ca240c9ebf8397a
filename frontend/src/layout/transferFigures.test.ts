import { describe, expect, test } from "vitest";
import type { Progresstype } from "../stores";
import { addSample, speedOf, transferFigures, type Sample } from "./transferFigures";

const MB = 1024 * 1024;

describe("transfer figures", () => {
  test("speed and time left over the recent records", () => {
    let samples: Sample[] = [];
    samples = addSample(samples, { at: 0, bytes: 0 });
    samples = addSample(samples, { at: 2000, bytes: 4 * MB });
    expect(speedOf(samples)).toBe(2 * MB);
    const f = transferFigures({ Total: 124 * MB, Current: 4 * MB, Percent: 3, ERT: 0, Message: "" }, samples);
    expect(f.done).toBe("4 MB von 124 MB");
    expect(f.speed).toBe("2 MB/s");
    expect(f.remaining).toBe("etwa 1 Min. 00 s");
    expect(f.files).toBe("");
  });
  test("no estimate from a single record; file counts and the current file when told", () => {
    const f = transferFigures(
      { Total: 1000, Current: 250, Percent: 25, ERT: 0, Message: "", FilesDone: 3, FilesTotal: 12, File: "A_1/0001.jpg" } as Progresstype,
      [{ at: 0, bytes: 250 }],
    );
    expect(f.done).toBe("250 Bytes von 1.000 Bytes");
    expect(f.speed).toBe("wird ermittelt …");
    expect(f.remaining).toBe("wird ermittelt …");
    expect(f.files).toBe("3 von 12 Dateien");
    expect(f.current).toBe("A_1/0001.jpg");
  });
  test("old records leave the window; a new transfer starts afresh", () => {
    let samples: Sample[] = [{ at: 0, bytes: 0 }];
    samples = addSample(samples, { at: 20_000, bytes: 100 });
    expect(samples).toEqual([{ at: 20_000, bytes: 100 }]);
    samples = addSample(samples, { at: 21_000, bytes: 10 });
    expect(samples).toEqual([{ at: 21_000, bytes: 10 }]);
  });
});
