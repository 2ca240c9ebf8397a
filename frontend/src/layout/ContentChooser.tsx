import { useEffect, useState } from "react";
import { Button, Center, Divider, Group, Loader, Progress, Stack, Table, Text, Title } from "@mantine/core";
import { Outlet } from "react-router-dom";
import { backend } from "../backend";
import { chooseView } from "../contentView";
import { progressState, useStore } from "../stores";
import { addSample, transferFigures, type Sample } from "./transferFigures";

function TransferTable({ figures }: { figures: ReturnType<typeof transferFigures> }) {
  const rows: [string, string][] = [
    ["Übertragen", figures.done],
    ...(figures.files ? ([["Dateien", figures.files]] as [string, string][]) : []),
    ["Geschwindigkeit", figures.speed],
    ["Verbleibende Zeit", figures.remaining],
    ...(figures.current ? ([["Aktuelle Datei", figures.current]] as [string, string][]) : []),
  ];
  return (
    <Table withRowBorders={false} aria-label="Übertragung">
      <Table.Tbody>
        {rows.map(([term, value]) => (
          <Table.Tr key={term} data-figure={term}>
            <Table.Th scope="row" w="10rem">
              {term}
            </Table.Th>
            <Table.Td style={{ overflowWrap: "anywhere" }}>{value}</Table.Td>
          </Table.Tr>
        ))}
      </Table.Tbody>
    </Table>
  );
}

export function ContentChooser() {
  const progress = useStore(progressState);
  const view = chooseView(progress);
  // The records of the running transfer, for its speed and the time left.
  const [samples, setSamples] = useState<Sample[]>([]);
  useEffect(() => {
    if (view !== "transfer" || !progress) {
      setSamples([]);
      return;
    }
    setSamples((s) => addSample(s, { at: Date.now(), bytes: progress.Current }));
  }, [progress, view]);
  // The page stays mounted beneath the busy and transfer views, so that a
  // page waiting for the backend keeps its state and gets its answer.
  const page = (
    <div hidden={view !== "page"} data-view-page>
      <Outlet />
    </div>
  );
  let cover = null;
  if (view === "busy" && progress) {
    cover = (
      <Center mih="60vh" data-view="busy">
        <Stack align="center">
          <Loader type="dots" aria-hidden="true" />
          <Text>{progress.Message}</Text>
          <Divider w="100%" />
          <Loader size="xl" role="progressbar" aria-label={progress.Message} />
        </Stack>
      </Center>
    );
  } else if (view === "transfer" && progress) {
    // On the left, narrow: the notices of the run stand in the top-right
    // corner, and a centred view lay beneath them.
    cover = (
      <Stack maw="24rem" mt="md" data-view="transfer">
        <Title order={3}>Dateien werden auf den Server hochgeladen</Title>
        <Progress value={progress.Percent} size="xl" aria-label="Fortschritt" />
        <Text>{`${progress.Percent}%`}</Text>
        <Divider />
        <TransferTable figures={transferFigures(progress, samples)} />
        <Divider />
        <Group>
          <Button type="button" color="red" onClick={() => void backend.call("CancelFTP").catch(() => {})}>
            Abbrechen
          </Button>
        </Group>
      </Stack>
    );
  }
  return (
    <>
      {cover}
      {page}
    </>
  );
}
