import { useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { Alert, Button, Card, Group, Loader, Stack, Table, Text, Title } from "@mantine/core";
import { backend } from "../../backend";
import { lastMessage } from "../../stores";
import { formatSize } from "../../format";
import { inspectFindingAidFile, inspectFindingAidText, type FindingAidInfo } from "../editor/findingAid";
import { findingsOf, type Finding } from "./findings";
import { VALIDATE_BY_PATH_ABOVE, droppedPath, resultOf, type ValidationReport } from "./validation";

// What the drop zone holds: a file the page has read, or (in the window,
// from the native chooser) a path the backend reads.
type Chosen = { name: string; size: number } & ({ text: string } | { path: string });

// The outcome of one check, kept on the page until the next file is chosen.
interface Outcome {
  valid: boolean;
  findings: Finding[];
}

// Neutral until a file has been checked: a red sign before any check would
// say the file is invalid. The sign says it in words beside it too: a
// symbol alone leaves the person guessing.
function Sign({ outcome }: { outcome: Outcome | null }) {
  const state = !outcome ? "none" : outcome.valid ? "ok" : "failed";
  const word = { none: "Noch nicht geprüft", ok: "Gültig", failed: "Ungültig" }[state];
  const icon = { none: "fa-circle-question", ok: "fa-check", failed: "fa-xmark" }[state];
  const style = { none: "brevantis-sign-neutral", ok: "brevantis-sign-ok", failed: "brevantis-sign-failed" }[state];
  return (
    <Group gap="xs" data-sign={state}>
      <span className={`brevantis-sign ${style}`} aria-hidden="true">
        <i className={`fa-solid ${icon}`} />
      </span>
      <Text fw={700}>{word}</Text>
    </Group>
  );
}

function FindingsPanel({ outcome, refused }: { outcome: Outcome | null; refused: string }) {
  if (refused) {
    return (
      <Alert className="brevantis-alert" color="red" title="Kein EAD-Findbuch" data-findings="refused">
        {refused}
      </Alert>
    );
  }
  if (!outcome) return null;
  if (outcome.valid) {
    return (
      <Alert className="brevantis-alert" color="green" title="Gültig" data-findings="valid">
        Das Findbuch entspricht dem Profil EAD(DDB).
      </Alert>
    );
  }
  return (
    <section aria-label="Befunde" data-findings="invalid">
      <Title order={3} size="h4" mb="xs">
        {outcome.findings.length === 1 ? "1 Befund" : `${outcome.findings.length} Befunde`}
      </Title>
      <Table striped withTableBorder layout="fixed">
        <Table.Thead>
          <Table.Tr>
            <Table.Th w="5rem">Zeile</Table.Th>
            <Table.Th>Befund</Table.Th>
            <Table.Th>Meldung des Prüfprogramms</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {outcome.findings.map((f, i) => (
            <Table.Tr key={i} data-finding={i}>
              <Table.Td>{f.line ?? "–"}</Table.Td>
              <Table.Td>{f.german || f.original}</Table.Td>
              <Table.Td style={{ overflowWrap: "anywhere" }}>
                <Text size="sm" className="brevantis-muted" component="span">
                  {f.original}
                </Text>
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </section>
  );
}

export function ValidatorPage() {
  const [chosen, setChosen] = useState<Chosen | null>(null);
  const [refused, setRefused] = useState("");
  const [running, setRunning] = useState(0);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [dragging, setDragging] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  // A chosen file is looked at first: one that is no EAD finding aid is
  // refused with the reason, before anything is checked.
  const take = (next: Chosen, kind: FindingAidInfo | null) => {
    setChosen(next);
    setOutcome(null);
    setRefused(kind && !kind.isEad ? kind.reason : "");
  };
  const takeFile = async (file: File | undefined) => {
    if (!file) return;
    const text = await file.text();
    const kind = await inspectFindingAidText(text, file.name).catch(() => null);
    take({ name: file.name, size: file.size, text }, kind);
  };
  // In the window the native chooser gives a path, and the backend reads the
  // file where it lies: a large finding aid never passes through the bridge.
  const takePath = async (path: string) => {
    const kind = await inspectFindingAidFile(path).catch(() => null);
    const size = kind?.size ?? (await backend.call<number>("GetFileSize", path).catch(() => 0));
    const name = path.slice(path.lastIndexOf("/") + 1);
    take({ name, size, path }, kind);
  };
  const pickInWindow = async () => {
    const path = await backend.call<string>("OpenFileDialogFor", "ead");
    if (path) await takePath(path);
  };
  const pick = () => (backend.web ? input.current?.click() : void pickInWindow());

  const validate = async () => {
    if (!chosen || refused) return;
    setRunning((n) => n + 1);
    try {
      const report =
        "path" in chosen
          ? await backend.call<ValidationReport>("ValidateEADFile", chosen.path)
          : await backend.call<ValidationReport>("ValidateEAD", chosen.text);
      const result = resultOf(report);
      lastMessage.set(result.Response.join("\n"));
      setOutcome({ valid: result.Success, findings: findingsOf(report) });
    } catch (e) {
      const message = (e as Error).message;
      lastMessage.set(message);
      setOutcome({ valid: false, findings: [{ line: null, german: "Die Datei konnte nicht geprüft werden.", original: message }] });
    } finally {
      setRunning((n) => n - 1);
    }
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragging(false);
    const file = e.dataTransfer.files[0];
    // In the window a file from the file manager comes with its path: a large
    // one is read by the backend where it lies.
    const path = backend.web ? "" : droppedPath(e.dataTransfer.getData("text/uri-list"));
    if (path && (!file || file.size > VALIDATE_BY_PATH_ABOVE)) void takePath(path);
    else void takeFile(file);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      pick();
    }
  };

  return (
    <Card withBorder maw="56rem" mx="auto" padding="lg">
      <Title order={2}>Findbuchvalidator</Title>
      <Stack mt="md">
        <div
          className="brevantis-dropzone"
          data-dragging={dragging || undefined}
          role="button"
          tabIndex={0}
          onClick={pick}
          onKeyDown={onKey}
          onDragOver={(e) => {
            e.preventDefault();
            setDragging(true);
          }}
          onDragLeave={() => setDragging(false)}
          onDrop={onDrop}
        >
          <i className="fa-solid fa-file-arrow-up fa-2x" aria-hidden="true" />
          <Text>EAD-Findbuch hier ablegen oder klicken, um eine Datei auszuwählen.</Text>
          <input
            ref={input}
            type="file"
            accept=".xml,text/xml,application/xml"
            hidden
            aria-label="Findbuch auswählen"
            onChange={(e) => {
              void takeFile(e.currentTarget.files?.[0]);
              e.currentTarget.value = "";
            }}
          />
        </div>
        {chosen && (
          <div>
            <Text>{`Dateiname: ${chosen.name}`}</Text>
            <Text>{`Dateigröße: ${formatSize(chosen.size)}`}</Text>
          </div>
        )}
        <Group justify="space-between">
          <Sign outcome={outcome} />
          <Group gap="sm" ml="auto">
            {running > 0 && <Loader size="sm" aria-label="Validierung läuft" />}
            <Button type="button" disabled={!chosen || refused !== ""} onClick={() => void validate()}>
              Validierung starten
            </Button>
          </Group>
        </Group>
        <FindingsPanel outcome={outcome} refused={refused} />
      </Stack>
    </Card>
  );
}
