import { describe, expect, it } from "vitest";
import { EventStreamReader, type ServerEvent } from "./eventStream";

const stream =
  ": open\n\n" +
  "event: message\ndata: \"eins\"\n\n" +
  "event: progress\r\ndata: {\"Total\":1}\r\n\r\n" +
  ":\n\n" +
  "data: a\ndata: b\n\n" +
  "event: infoscreen\rdata:\"InfoModal\"\r\r\n";

const expected: ServerEvent[] = [
  { name: "message", data: '"eins"' },
  { name: "progress", data: '{"Total":1}' },
  { name: "message", data: "a\nb" },
  { name: "infoscreen", data: '"InfoModal"' },
];

function read(pieces: string[]): ServerEvent[] {
  const seen: ServerEvent[] = [];
  const reader = new EventStreamReader((e) => seen.push(e));
  for (const piece of pieces) reader.push(piece);
  return seen;
}

describe("EventStreamReader", () => {
  it.each([
    ["all at once", [stream]],
    ["a character at a time", [...stream]],
    ["split inside CR LF", [stream.slice(0, stream.indexOf("\r\n") + 1), stream.slice(stream.indexOf("\r\n") + 1)]],
    ["in pieces of seven", stream.match(/[\s\S]{1,7}/g) ?? []],
  ])("delivers every event once, in order: %s", (_what, pieces) => {
    expect(read(pieces)).toEqual(expected);
  });

  it("hands on a notice's level and leaves events without one as they were", () => {
    const seen = read(['event: message\ndata: "Upload fehlgeschlagen"\nlevel: error\n\n', 'event: message\ndata: "x"\n\n']);
    expect(seen).toEqual([
      { name: "message", data: '"Upload fehlgeschlagen"', level: "error" },
      { name: "message", data: '"x"' },
    ]);
    expect("level" in seen[1]).toBe(false);
  });

  it("reports each event's number after the event, and the number of a block without data", () => {
    const seen: unknown[] = [];
    const reader = new EventStreamReader((e) => seen.push(e.data), (id) => seen.push(id));
    reader.push('id: 3\n: open\n\nid: 4\nevent: message\ndata: "a"\n\nevent: message\ndata: "b"\n\nid: x\ndata: "c"\n\n');
    expect(seen).toEqual([3, '"a"', 4, '"b"', '"c"']);
  });

  it("holds back an event until its blank line arrives", () => {
    expect(read(["event: message\ndata: \"halb\"\n"])).toEqual([]);
  });
});
