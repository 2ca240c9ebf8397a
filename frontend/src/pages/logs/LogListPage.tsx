import { useEffect, useState, type KeyboardEvent } from "react";
import { Box, Button, Card, Divider, Grid, ScrollArea, Stack, Text, Title, UnstyledButton } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { Link } from "react-router-dom";
import { backend } from "../../backend";
import { currentLog, useStore } from "../../stores";
import { outcomeText, type LogSummary } from "./logData";
import { germanDate } from "../../format";

// Fetched each time the overview is shown, so that a log written by a run
// that just ended is listed.
function useLogSummaries() {
  return useQuery({
    queryKey: ["logSummaries"],
    queryFn: () => backend.call<LogSummary[] | null>("GetLogSummaries"),
    refetchOnMount: "always",
    refetchOnWindowFocus: false,
  });
}

// The colour of an outcome: a run with errors or cancelled must stand out.
const outcomeClass = (outcome: string) =>
  outcome === "erfolgreich" ? "done" : outcome === "abgebrochen" ? "cancelled" : "failed";

function LogChoice({ logs }: { logs: LogSummary[] }) {
  const chosen = useStore(currentLog) as Partial<LogSummary>;
  const choose = (log: LogSummary) => currentLog.set({ ...log });
  const onKey = (e: KeyboardEvent, i: number) => {
    const next = e.key === "ArrowDown" ? i + 1 : e.key === "ArrowUp" ? i - 1 : -1;
    if (next >= 0 && next < logs.length) {
      e.preventDefault();
      choose(logs[next]);
      (e.currentTarget.parentElement?.children[next] as HTMLElement | undefined)?.focus();
    }
  };
  return (
    <ScrollArea.Autosize mah="40vh" type="auto">
      <div role="listbox" aria-label="Fehlerprotokolle">
        {logs.map((log, i) => {
          const selected = chosen.sessionId === log.sessionId;
          return (
            <UnstyledButton
              key={log.sessionId}
              role="option"
              aria-selected={selected}
              className="brevantis-option"
              data-selected={selected || undefined}
              onClick={() => choose(log)}
              onKeyDown={(e) => onKey(e, i)}
            >
              {/* When and what first: the run's identifier is for telling
                  two runs of the same minute apart. */}
              {germanDate(String(log.date ?? ""))}
              {log.outcome && (
                <span className={`brevantis-outcome brevantis-outcome-${outcomeClass(log.outcome)}`}>
                  {` – ${log.name || "(ohne Namen)"} – ${outcomeText(log.outcome, log.errors)}`}
                </span>
              )}
              <span className="brevantis-option-id">{` (Lauf ${log.sessionId})`}</span>
            </UnstyledButton>
          );
        })}
      </div>
    </ScrollArea.Autosize>
  );
}

export function LogListPage() {
  const summaries = useLogSummaries();
  const chosen = useStore(currentLog) as Partial<LogSummary>;
  const [exporting, setExporting] = useState(false);

  // Coming back to the overview clears the choice.
  useEffect(() => currentLog.set({}), []);

  const list = summaries.data;
  return (
    <Card withBorder maw="56rem" mx="auto" padding="lg">
      <Title order={2}>Fehlerprotokolle</Title>
      <Divider my="sm" />
      {list === null && <Text>Derzeit noch keine Fehlerprotokolle vorhanden</Text>}
      {Array.isArray(list) && (
        <Stack gap="sm">
          <LogChoice logs={list} />
          <Divider />
          {chosen.sessionId && (
            <Grid>
              <Grid.Col span={8}>
                <dl className="brevantis-details">
                  <dt>Details</dt>
                  <dd>{`Kennung des Laufs: ${chosen.sessionId}`}</dd>
                  <dd>{`Datum: ${germanDate(String(chosen.date ?? ""))}`}</dd>
                  <dd>{`${chosen.entries ?? 0} Einträge`}</dd>
                  {chosen.outcome && <dd>{`Konfiguration: ${chosen.name || "(ohne Namen)"}`}</dd>}
                  {chosen.outcome && <dd>{`Ergebnis: ${outcomeText(chosen.outcome, chosen.errors)}`}</dd>}
                </dl>
              </Grid.Col>
              <Grid.Col span={4}>
                <Box ta="right">
                  <Stack align="flex-end" gap="xs">
                    <Button component={Link} to={`/logs/${encodeURIComponent(chosen.sessionId)}`}>
                      Details
                    </Button>
                    <Button
                      type="button"
                      variant="default"
                      loading={exporting}
                      onClick={() => {
                        setExporting(true);
                        void backend
                          .call("ExportLogByID", chosen.sessionId)
                          .catch(() => {})
                          .finally(() => setExporting(false));
                      }}
                    >
                      Als ZIP-Datei exportieren
                    </Button>
                  </Stack>
                </Box>
              </Grid.Col>
            </Grid>
          )}
        </Stack>
      )}
    </Card>
  );
}
