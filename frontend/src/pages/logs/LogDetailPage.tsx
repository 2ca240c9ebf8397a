import { useCallback, useEffect, useRef, useState } from "react";
import { Card, Checkbox, Group, Text, TextInput, Title } from "@mantine/core";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useParams } from "react-router-dom";
import { backend } from "../../backend";
import { cellText, levelText, outcomeText, PAGE_SIZE, pagesFor, type LogEntry, type LogFilter, type LogPage } from "./logData";
import { germanDate } from "../../format";

// The entries of one log as a table. A log may hold hundreds of thousands of
// entries: only the rows on screen exist, and their entries are fetched in
// pages as they come into view.
export function LogDetailPage() {
  const { slug = "" } = useParams();
  const [pages, setPages] = useState<Map<number, LogEntry[]>>(() => new Map());
  const [head, setHead] = useState<Pick<LogPage, "date" | "total" | "name" | "outcome" | "errors"> | null>(null);
  // The filter as typed, and as asked for once typing rests: a search runs
  // over every entry of the log on the backend.
  const [problemsOnly, setProblemsOnly] = useState(false);
  const [typed, setTyped] = useState("");
  const [text, setText] = useState("");
  useEffect(() => {
    const timer = setTimeout(() => setText(typed.trim()), 300);
    return () => clearTimeout(timer);
  }, [typed]);
  const [error, setError] = useState("");
  const requested = useRef(new Set<number>());
  const scroller = useRef<HTMLDivElement>(null);

  const load = useCallback(
    (page: number) => {
      if (requested.current.has(page)) return;
      requested.current.add(page);
      const filter: LogFilter = { problemsOnly, text };
      const asked =
        problemsOnly || text
          ? backend.call<LogPage>("GetLogEntriesFiltered", slug, page * PAGE_SIZE, PAGE_SIZE, filter)
          : backend.call<LogPage>("GetLogEntries", slug, page * PAGE_SIZE, PAGE_SIZE);
      asked
        .then((answer) => {
          setHead({ date: answer.date, total: answer.total, name: answer.name, outcome: answer.outcome, errors: answer.errors });
          setPages((before) => new Map(before).set(page, answer.entries));
        })
        .catch((e: Error) => {
          requested.current.delete(page);
          setError(e.message);
        });
    },
    [slug, problemsOnly, text],
  );

  useEffect(() => {
    requested.current = new Set();
    setPages(new Map());
    setHead(null);
    setError("");
    load(0);
  }, [slug, load]);

  const total = head?.total ?? 0;
  const virtualizer = useVirtualizer({
    count: total,
    getScrollElement: () => scroller.current,
    estimateSize: () => 36,
    overscan: 15,
  });
  const rows = virtualizer.getVirtualItems();
  const first = rows.length ? rows[0].index : 0;
  const last = rows.length ? rows[rows.length - 1].index : -1;

  // Pages for the rows in view, once scrolling rests for a moment: a fast
  // drag to the end asks for the end only, not for every page on the way.
  useEffect(() => {
    const timer = setTimeout(() => pagesFor(first, last).forEach(load), 60);
    return () => clearTimeout(timer);
  }, [first, last, load]);

  const entryAt = (index: number): LogEntry | undefined => pages.get(Math.floor(index / PAGE_SIZE))?.[index % PAGE_SIZE];

  // Rows are placed absolutely inside one block as high as all rows: a table
  // with spacer rows of millions of pixels stops growing in the browser long
  // before half a million entries.
  return (
    <Card withBorder padding="lg">
      <Title order={2}>{germanDate(head?.date ?? "")}</Title>
      {head?.outcome && (
        <Text data-log-outcome>
          {[head.name || "(ohne Namen)", outcomeText(head.outcome, head.errors)].join(" – ")}
        </Text>
      )}
      <Group my="sm" align="flex-end">
        <Checkbox
          label="nur Fehler und Warnungen"
          checked={problemsOnly}
          onChange={(e) => setProblemsOnly(e.currentTarget.checked)}
        />
        <TextInput
          label="Suche in Nachricht und Daten"
          placeholder="Text"
          value={typed}
          onChange={(e) => setTyped(e.currentTarget.value)}
          style={{ flex: 1 }}
        />
      </Group>
      {error && <Text c="red">{error}</Text>}
      {head && total === 0 && (problemsOnly || text) && <Text data-log-nothing>Keine Einträge für diesen Filter.</Text>}
      <div role="table" aria-label="Einträge des Fehlerprotokolls" aria-rowcount={total + 2} className="brevantis-log-table">
        <div role="rowgroup">
          <div role="row" aria-rowindex={1} className="brevantis-log-row brevantis-log-head">
            <div role="columnheader">Stufe</div>
            <div role="columnheader">Nachricht</div>
            <div role="columnheader">Daten</div>
          </div>
        </div>
        <div ref={scroller} role="rowgroup" className="brevantis-log-scroller" tabIndex={0} data-total={head ? total : undefined}>
          <div role="none" style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {rows.map((row) => {
              const entry = entryAt(row.index);
              return (
                <div
                  key={row.key}
                  role="row"
                  aria-rowindex={row.index + 2}
                  data-index={row.index}
                  ref={virtualizer.measureElement}
                  className="brevantis-log-row"
                  style={{ position: "absolute", top: 0, left: 0, right: 0, transform: `translateY(${row.start}px)` }}
                >
                  <div role="cell">{entry ? levelText(entry.logLevel) : "…"}</div>
                  <div role="cell">{entry ? cellText(entry.message) : ""}</div>
                  <div role="cell">{entry ? cellText(entry.data) : ""}</div>
                </div>
              );
            })}
          </div>
        </div>
        <div role="rowgroup">
          <div role="row" aria-rowindex={total + 2} className="brevantis-log-row brevantis-log-foot" data-footer>
            <div role="rowheader">Gesamt</div>
            <div role="cell" />
            <div role="cell">{total}</div>
          </div>
        </div>
      </div>
    </Card>
  );
}
