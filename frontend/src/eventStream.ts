// Reads a Server-Sent-Events stream that arrives in pieces of any size.
// The page reads the server's events through fetch rather than EventSource,
// because only fetch can send the token in a header.

export interface ServerEvent {
  name: string;
  data: string;
  // A notice's severity, sent as a field of its own beside the data.
  level?: string;
}

export class EventStreamReader {
  private pending = "";
  private name = "";
  private data: string[] = [];
  private level: string | undefined = undefined;
  private id: number | undefined = undefined;

  // numbered: called with an event's number (its "id" field) once the
  // event is delivered; a block with a number and no data (the stream's
  // first) only reports its number.
  constructor(
    private readonly deliver: (event: ServerEvent) => void,
    private readonly numbered: (id: number) => void = () => {},
  ) {}

  // Takes the next piece of the stream's text; delivers every event it completes.
  push(text: string): void {
    this.pending += text;
    for (;;) {
      const end = this.pending.search(/\r\n|\r|\n/);
      if (end < 0) return;
      const line = this.pending.slice(0, end);
      const breakLength = this.pending.startsWith("\r\n", end) ? 2 : 1;
      // A lone CR at the very end may be the first half of CR LF.
      if (breakLength === 1 && this.pending[end] === "\r" && end === this.pending.length - 1) return;
      this.pending = this.pending.slice(end + breakLength);
      this.line(line);
    }
  }

  private line(line: string): void {
    if (line === "") {
      if (this.data.length > 0) {
        const event: ServerEvent = { name: this.name || "message", data: this.data.join("\n") };
        if (this.level !== undefined) event.level = this.level;
        this.deliver(event);
      }
      if (this.id !== undefined) this.numbered(this.id);
      this.name = "";
      this.data = [];
      this.level = undefined;
      this.id = undefined;
      return;
    }
    if (line.startsWith(":")) return;
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? "" : line.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "event") this.name = value;
    else if (field === "data") this.data.push(value);
    else if (field === "level") this.level = value;
    else if (field === "id" && /^\d+$/.test(value)) this.id = Number(value);
  }
}
