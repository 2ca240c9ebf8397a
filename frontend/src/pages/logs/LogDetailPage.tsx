import { useCallback, useEffect, useRef, useState } from "react";
import { Card, Text, Title } from "@mantine/core";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useParams } from "react-router-dom";
import { backend } from "../../backend";
import { currentLog } from "../../stores";
import { cellText, PAGE_SIZE, pagesFor, type LogEntry, type LogPage } from "./logData";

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
  const padTop = rows.length ? rows[0].start : 0;
  const padBottom = rows.length ? virtualizer.getTotalSize() - rows[rows.length - 1].end : 0;

  return (
    <Card withBorder padding="lg">
      <Title order={2}>{head?.date ?? ""}</Title>
      {error && <Text c="red">{error}</Text>}
      <div
        ref={scroller}
        className="brevantis-log-scroller"
        tabIndex={0}
        role="region"
        aria-label="Einträge des Fehlerprotokolls"
        data-total={head ? total : undefined}
      >
        <table className="brevantis-log-table">
          <thead>
            <tr>
              <th scope="col">Level</th>
              <th scope="col">Nachricht</th>
              <th scope="col">Daten</th>
            </tr>
          </thead>
          <tbody>
            {padTop > 0 && (
              <tr aria-hidden="true">
                <td colSpan={3} style={{ height: padTop, padding: 0, border: 0 }} />
              </tr>
            )}
            {rows.map((row) => {
              const entry = entryAt(row.index);
              return (
                <tr key={row.key} data-index={row.index} ref={virtualizer.measureElement}>
                  <td>{entry ? cellText(entry.logLevel) : "…"}</td>
                  <td>{entry ? cellText(entry.message) : ""}</td>
                  <td>{entry ? cellText(entry.data) : ""}</td>
                </tr>
              );
            })}
            {padBottom > 0 && (
              <tr aria-hidden="true">
                <td colSpan={3} style={{ height: padBottom, padding: 0, border: 0 }} />
              </tr>
            )}
          </tbody>
          <tfoot>
            <tr>
              <th scope="row">Total</th>
              <td />
              <td data-testid="log-total">{total}</td>
            </tr>
          </tfoot>
        </table>
      </div>
    </Card>
  );
}
