// What the generator page shows about a run: the result of the last one,
// which stays until the next run, and the plan of a "Probelauf".
import { Alert, Anchor, Badge, Group, List, ScrollArea, Stack, Table, Text, Title } from "@mantine/core";
import { Link } from "react-router-dom";
import { formatCount } from "../../format";
import { outcomeColor, resultRows, uploadLine, type RunPlan, type RunResult } from "./runData";

export function RunResultPanel({ result }: { result: RunResult }) {
  const color = outcomeColor(result.outcome);
  return (
    <Alert
      color={color}
      variant="light"
      className="brevantis-alert"
      title={`Ergebnis des letzten Laufs: ${result.outcome}`}
      data-run-result={result.outcome}
      aria-label="Ergebnis des letzten Laufs"
    >
      <Stack gap="xs">
        {result.configName && <Text size="sm">Konfiguration: {result.configName}</Text>}
        <Table withRowBorders={false} verticalSpacing={2} data-run-counts>
          <Table.Tbody>
            {resultRows(result).map(([label, value]) => (
              <Table.Tr key={label}>
                <Table.Td>{label}</Table.Td>
                <Table.Td ta="right">{value}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
        {result.failures.length > 0 && (
          <div>
            <Text size="sm" fw={600}>
              Fehler ({formatCount(result.failures.length)}):
            </Text>
            <ScrollArea.Autosize mah="12rem" type="auto">
              <List size="sm" data-run-failures>
                {result.failures.map((f, i) => (
                  <List.Item key={i}>
                    <Text span size="sm" fw={600}>
                      {f.subject}:
                    </Text>{" "}
                    {f.reason}
                  </List.Item>
                ))}
              </List>
            </ScrollArea.Autosize>
          </div>
        )}
        {result.sessionId && (
          <Anchor component={Link} to={`/logs/${encodeURIComponent(result.sessionId)}`} size="sm">
            Protokoll dieses Laufs anzeigen
          </Anchor>
        )}
      </Stack>
    </Alert>
  );
}

// Rows shown of a plan; the counts above name all of them.
const SHOWN_ROWS = 500;

export function RunPlanPanel({ plan }: { plan: RunPlan }) {
  const notTaken = plan.units.flatMap((u) => u.notTaken.map((name) => `${u.folder}/${name}`));
  return (
    <Stack gap="sm" data-run-plan aria-label="Probelauf">
      <Title order={3}>Probelauf – es wurde nichts geschrieben</Title>
      <Group gap="xs">
        <Badge variant="light" color="blue">{`${formatCount(plan.folders)} Ordner gefunden`}</Badge>
        <Badge variant="light" color="green">{`${formatCount(plan.matched)} mit Verzeichnungseinheit`}</Badge>
        <Badge variant="light" color={plan.unmatched ? "red" : "gray"}>{`${formatCount(plan.unmatched)} ohne Verzeichnungseinheit`}</Badge>
      </Group>
      {plan.hint && (
        <Alert color="yellow" className="brevantis-alert" data-plan-hint>
          {plan.hint}
        </Alert>
      )}
      {plan.unmatched > 0 && (
        <Text size="sm" c="red" data-plan-unmatched>
          „Verarbeiten“ würde abbrechen: für {formatCount(plan.unmatched)}{" "}
          Ordner gibt es keine Verzeichnungseinheit im Findbuch.
        </Text>
      )}
      <ScrollArea.Autosize mah="20rem" type="auto">
        <Table striped highlightOnHover aria-label="Ordner und Verzeichnungseinheiten" data-plan-units>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Ordner</Table.Th>
              <Table.Th>Signatur</Table.Th>
              <Table.Th>Titel</Table.Th>
              <Table.Th ta="right">Bilder</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {plan.units.slice(0, SHOWN_ROWS).map((u) => (
              <Table.Tr key={u.folder} data-matched={u.matched ? "true" : "false"}>
                <Table.Td>{u.folder}</Table.Td>
                <Table.Td>{u.signature}</Table.Td>
                <Table.Td>{u.matched ? u.title || "–" : <Text span size="sm" c="red">keine Verzeichnungseinheit</Text>}</Table.Td>
                <Table.Td ta="right">{formatCount(u.images)}</Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </ScrollArea.Autosize>
      {plan.units.length > SHOWN_ROWS && (
        <Text size="sm" className="brevantis-muted">{`… und ${formatCount(plan.units.length - SHOWN_ROWS)} weitere Ordner`}</Text>
      )}
      {plan.foldersWithoutImages.length > 0 && (
        <Text size="sm">
          Ordner ohne Bilder (keine METS-Datei): {plan.foldersWithoutImages.slice(0, 20).join(", ")}
          {plan.foldersWithoutImages.length > 20 && ` … (${formatCount(plan.foldersWithoutImages.length)} insgesamt)`}
        </Text>
      )}
      <Text size="sm" data-plan-not-taken>
        {plan.notTaken === 0
          ? "Alle Dateien werden übernommen."
          : `Nicht übernommen (kein zugelassener Bildtyp): ${formatCount(plan.notTaken)} ${plan.notTaken === 1 ? "Datei" : "Dateien"}` +
            (notTaken.length ? ` – ${notTaken.slice(0, 10).join(", ")}${notTaken.length > 10 ? " …" : ""}` : "")}
      </Text>
      <Text size="sm" data-plan-upload>
        {uploadLine(plan.upload)}
      </Text>
    </Stack>
  );
}
