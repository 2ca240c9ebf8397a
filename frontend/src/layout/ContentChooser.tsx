import { Button, Center, Divider, Group, List, Loader, Progress, Stack, Text } from "@mantine/core";
import { Outlet } from "react-router-dom";
import { backend } from "../backend";
import { chooseView } from "../contentView";
import { progressState, useStore } from "../stores";

export function ContentChooser() {
  const progress = useStore(progressState);
  const view = chooseView(progress);
  if (view === "busy" && progress) {
    return (
      <Center mih="60vh" data-view="busy">
        <Stack align="center">
          <Loader type="dots" aria-hidden="true" />
          <Text>{progress.Message}</Text>
          <Divider w="100%" />
          <Loader size="xl" role="progressbar" aria-label={progress.Message} />
        </Stack>
      </Center>
    );
  }
  if (view === "transfer" && progress) {
    return (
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
  return <Outlet />;
}
