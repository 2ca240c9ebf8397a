import { useCallback, useEffect, useRef, useState } from "react";
import { Card, Text, Title } from "@mantine/core";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useParams } from "react-router-dom";
import { backend } from "../../backend";
import { currentLog } from "../../stores";
import { cellText, PAGE_SIZE, pagesFor, type LogEntry, type LogPage } from "./logData";
import { germanDate } from "../../format";

// The entries of one log as a table. A log may hold hundreds of thousands of
// entries: only the rows on screen exist, and their entries are fetched in
// pages as they come into view.
export function LogDetailPage() {
  const { slug = "" } = useParams();
  const [pages, setPages] = useState<Map<number, LogEntry[]>>(() => new Map());
  const [head, setHead] = useState<{ date: string; total: number } | null>(null);
  const [error, setError] = useState("");
  const requested = useRef(new Set<number>());
  const scroller = useRef<HTMLDivElement>(null);

  const load = useCallback(
    (page: number) => {
      if (requested.current.has(page)) return;
      requested.current.add(page);
      backend
        .call<LogPage>("GetLogEntries", slug, page * PAGE_SIZE, PAGE_SIZE)
        .then((answer) => {
          setHead({ date: answer.date, total: answer.total });
          setPages((before) => new Map(before).set(page, answer.entries));
        })
        .catch((e: Error) => {
          requested.current.delete(page);
          setError(e.message);
        });
    },
    [slug],
  );

  useEffect(() => {
    console.log(currentLog.get());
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
      {error && <Text c="red">{error}</Text>}
      <div role="table" aria-label="Einträge des Fehlerprotokolls" aria-rowcount={total + 2} className="brevantis-log-table">
        <div role="rowgroup">
          <div role="row" aria-rowindex={1} className="brevantis-log-row brevantis-log-head">
            <div role="columnheader">Level</div>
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
                  <div role="cell">{entry ? cellText(entry.logLevel) : "…"}</div>
                  <div role="cell">{entry ? cellText(entry.message) : ""}</div>
                  <div role="cell">{entry ? cellText(entry.data) : ""}</div>
                </div>
              );
            })}
          </div>
        </div>
        <div role="rowgroup">
          <div role="row" aria-rowindex={total + 2} className="brevantis-log-row brevantis-log-foot" data-footer>
            <div role="rowheader">Total</div>
            <div role="cell" />
            <div role="cell">{total}</div>
          </div>
        </div>
      </div>
    </Card>
  );
}
