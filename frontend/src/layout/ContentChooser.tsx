import { Button, Center, Divider, Group, List, Loader, Progress, Stack, Text } from "@mantine/core";
import { Outlet } from "react-router-dom";
import { backend } from "../backend";
import { chooseView } from "../contentView";
import { progressState, useStore } from "../stores";

export function ContentChooser() {
  const progress = useStore(progressState);
  const view = chooseView(progress);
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
    cover = (
      <Stack maw="40rem" mx="auto" mt="xl" data-view="transfer">
        <Progress value={progress.Percent} size="xl" aria-label="Fortschritt" />
        <Text ta="center">{`${progress.Percent}%`}</Text>
        <Divider />
        <List>
          <List.Item>{`Gesamtgröße (Byte): ${progress.Total} Bytes`}</List.Item>
          <List.Item>{`Aktuell verarbeitet (Byte): ${progress.Current} Bytes`}</List.Item>
        </List>
        <Divider />
        <Group justify="center">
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
