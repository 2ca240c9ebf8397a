import { Button, Card, Code, Divider, Grid, Group, Stack, Text, Title } from "@mantine/core";
import { modals } from "@mantine/modals";
import { backend } from "../../backend";
import { useStateAcrossBusy } from "../keptState";
import { notify } from "../notice";
import { formatSize } from "../../format";
import { inspectFindingAidFile } from "../editor/findingAid";

interface Chosen {
  name: string;
  path: string;
  text: string;
  size?: number;
}

// The merge replaces the target file; asked before, with the file named.
function confirmOverwrite(path: string): Promise<boolean> {
  return new Promise((resolve) => {
    let answered = false;
    const answer = (yes: boolean) => {
      if (answered) return;
      answered = true;
      resolve(yes);
    };
    modals.openConfirmModal({
      title: "Zielfindbuch ändern?",
      children: (
        <Stack gap="xs">
          <Text size="sm" data-merge-question>
            Das Zielfindbuch „{path}“ wird geändert. Eine Sicherung wird angelegt.
          </Text>
          <Text size="sm" className="brevantis-muted">
            Der bisherige Stand bleibt als <Code>{nameOf(path)}.bak</Code>, die Fassung vor der ersten Änderung als{" "}
            <Code>{nameOf(path)}.original</Code> daneben erhalten.
          </Text>
        </Stack>
      ),
      labels: { confirm: "Zusammenführen", cancel: "Abbrechen" },
      onConfirm: () => answer(true),
      onCancel: () => answer(false),
      onClose: () => answer(false),
    });
  });
}

// The shown name: what follows the last "/".
const nameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

async function choose(): Promise<Chosen | null> {
  const path = await backend.call<string>("OpenFileDialogFor", "ead");
  if (!path) return null;
  // A file that is no EAD finding aid (a METS file, a CSV export, a broken
  // file) is refused with the reason before it is read.
  const kind = await inspectFindingAidFile(path).catch(() => null);
  if (kind && !kind.isEad) {
    notify(kind.reason, "variant-filled-error");
    return null;
  }
  let text = "";
  try {
    text = (await backend.call<string>("ReadEAD", path)) ?? "";
  } catch {
    text = ""; // the backend has reported why
  }
  return { name: nameOf(path), path, text, size: kind?.size };
}

function Row({ label, chosen, shown, onChoose }: { label: string; chosen: Chosen | null; shown: boolean; onChoose: () => void }) {
  return (
    <>
      <Grid.Col span={5}>
        <Text fw={600}>{label}</Text>
      </Grid.Col>
      <Grid.Col span={7}>
        <Stack align="flex-end" gap={4}>
          <Button type="button" variant="default" aria-label={`Findbuch auswählen: ${label}`} onClick={onChoose}>
            Findbuch auswählen
          </Button>
          {chosen && shown && (
            <Text size="sm">
              Ausgewählte Datei: <span data-chosen={label}>{chosen.name}</span>
              {chosen.size !== undefined && ` (${formatSize(chosen.size)})`}
            </Text>
          )}
        </Stack>
      </Grid.Col>
    </>
  );
}

export function MergerPage() {
  const [source, setSource] = useStateAcrossBusy<Chosen | null>("merger.source", null);
  const [target, setTarget] = useStateAcrossBusy<Chosen | null>("merger.target", null);

  const chooseSource = async () => {
    const chosen = await choose();
    if (!chosen) return;
    setSource(chosen);
    await backend.call("GetSignatureTypesPerString", chosen.text).catch(() => {});
  };
  const chooseTarget = async () => {
    const chosen = await choose();
    if (chosen) setTarget(chosen);
  };
  const merge = async () => {
    if (!source?.text || !target?.text) {
      notify("Bitte wählen Sie das Ausgangs- und das Zielfindbuch aus.", "variant-filled-error");
      console.log("no ead selected");
      return;
    }
    if (!(await confirmOverwrite(target.path))) return;
    const merged = await backend.call<boolean>("MergeEAD", source.text, target.text, "", target.path).catch(() => false);
    if (merged === true) notify("Findbücher wurden erfolgreich zusammengeführt.", "variant-filled-success");
  };

  return (
    <Card withBorder maw="48rem" mx="auto" padding="lg">
      <Title order={2}>Findbücher zusammenführen</Title>
      <Divider my="sm" />
      <Grid align="center">
        <Row label="Ausgangsfindbuch" chosen={source} shown={source !== null} onChoose={() => void chooseSource()} />
        <Row label="Zielfindbuch" chosen={target} shown={target?.text !== ""} onChoose={() => void chooseTarget()} />
      </Grid>
      {target?.text && (
        <Text size="sm" mt="md" data-merge-target>
          „Zusammenführen“ ändert die Datei <Code>{target.path}</Code>; eine Sicherung wird vorher angelegt.
        </Text>
      )}
      <Group justify="flex-end" mt="lg">
        <Button type="button" onClick={() => void merge()}>
          Zusammenführen
        </Button>
      </Group>
    </Card>
  );
}
