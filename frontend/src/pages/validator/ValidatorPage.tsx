import { useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { Button, Card, Group, Loader, Stack, Text, Title, Tooltip } from "@mantine/core";
import { backend } from "../../backend";
import { lastMessage, useStore } from "../../stores";
import { notify } from "../notice";
import { VALIDATE_BY_PATH_ABOVE, droppedPath, isXmlFile, resultOf, type ValidationReport, type ValidationResult } from "./validation";

// What the drop zone holds: a file the page reads, or (in the window, from
// the native chooser) a path the backend reads.
type Chosen = { name: string; size: number } & ({ file: File } | { path: string });

const NOT_XML = "Bitte nur XML-Dateien hochladen...";

function Sign({ result }: { result: ValidationResult }) {
  const message = useStore(lastMessage);
  if (!result.Success && message === "") return null;
  const ok = result.Success;
  return (
    <Tooltip label={message} multiline maw="30rem" withArrow>
      <span
        className={`brevantis-sign ${ok ? "brevantis-sign-ok" : "brevantis-sign-failed"}`}
        role="img"
        aria-label={ok ? "Gültig" : "Ungültig"}
        data-sign={ok ? "ok" : "failed"}
        tabIndex={0}
      >
        <i className={`fa-solid ${ok ? "fa-check" : "fa-xmark"}`} aria-hidden="true" />
      </span>
    </Tooltip>
  );
}

export function ValidatorPage() {
  const [chosen, setChosen] = useState<Chosen | null>(null);
  const [locked, setLocked] = useState(true);
  const [running, setRunning] = useState(0);
  const [result, setResult] = useState<ValidationResult>({ Success: false, Response: [] });
  const [dragging, setDragging] = useState(false);
  const input = useRef<HTMLInputElement>(null);

  const take = (next: Chosen, xml: boolean) => {
    setChosen(next);
    if (xml) setLocked(false);
    else notify(NOT_XML, "variant-filled-error");
  };
  const takeFile = (file: File | undefined) => {
    if (file) take({ name: file.name, size: file.size, file }, isXmlFile(file));
  };
  // In the window the native chooser gives a path, and the backend reads the
  // file where it lies: a large finding aid never passes through the bridge.
  const takePath = async (path: string) => {
    const size = await backend.call<number>("GetFileSize", path).catch(() => 0);
    const name = path.slice(path.lastIndexOf("/") + 1);
    take({ name, size, path }, name.toLowerCase().endsWith(".xml"));
  };
  const pickInWindow = async () => {
    const path = await backend.call<string>("OpenFileDialog");
    if (path) await takePath(path);
  };
  const pick = () => (backend.web ? input.current?.click() : void pickInWindow());

  const validate = async () => {
    if (!chosen) return;
    setRunning((n) => n + 1);
    try {
      const report =
        "path" in chosen
          ? await backend.call<ValidationReport>("ValidateEADFile", chosen.path)
          : await backend.call<ValidationReport>("ValidateEAD", await chosen.file.text());
      const next = resultOf(report);
      setResult(next);
      notify(next.Response, "variant-filled-info");
    } catch (e) {
      const next = { Success: false, Response: [`Error: ${(e as Error).message}`] };
      setResult(next);
      notify(next.Response, "variant-filled-info");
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
    else takeFile(file);
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      pick();
    }
  };

  return (
    <Card withBorder maw="48rem" mx="auto" padding="lg">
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
          <Text>EAD-Findbuch per Drag&amp;Drop hier ablegen.</Text>
          <input
            ref={input}
            type="file"
            accept=".xml,text/xml,application/xml"
            hidden
            aria-label="Findbuch auswählen"
            onChange={(e) => {
              takeFile(e.currentTarget.files?.[0]);
              e.currentTarget.value = "";
            }}
          />
        </div>
        {chosen && (
          <div>
            <Text>{`Dateiname: ${chosen.name}`}</Text>
            <Text>{`Dateigröße: ${chosen.size} Bytes`}</Text>
          </div>
        )}
        <Group justify="space-between">
          <Sign result={result} />
          <Group gap="sm" ml="auto">
            {running > 0 && <Loader size="sm" aria-label="Validierung läuft" />}
            <Button type="button" disabled={locked} onClick={() => void validate()}>
              Validierung starten
            </Button>
          </Group>
        </Group>
      </Stack>
    </Card>
  );
}
