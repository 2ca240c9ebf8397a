import { Button, Stack, TextInput } from "@mantine/core";
import { SettingRow } from "./SettingRow";
import { useStore } from "../../stores";
import { chosenFindingAid, hasFindingAid, text } from "./editorRecord";
import type { ConfigRecord } from "../configs/configRecord";

// The finding aid, the local image folder and their place on the web server.
export function FilesStep({
  config,
  onChooseFindingAid,
  onChooseFolder,
  onWebFolderChange,
  onWebFolderLeave,
}: {
  config: ConfigRecord;
  onChooseFindingAid: () => void;
  onChooseFolder: () => void;
  onWebFolderChange: (value: string) => void;
  onWebFolderLeave: () => void;
}) {
  const values = config.config ?? {};
  const folder = text(values, "imagefolder");
  const chosenPath = useStore(chosenFindingAid);
  return (
    <Stack gap="xs">
      <SettingRow
        term="Findbuch"
        description={["Hinterlegen des EAD-Findbuchs", ...(hasFindingAid(config, chosenPath) ? ["Datei: Hinterlegt"] : [])]}
        control={() => (
          <Button type="button" variant="light" onClick={onChooseFindingAid}>
            Findbuch auswählen
          </Button>
        )}
      />
      <SettingRow
        term="lokaler Digitalisateordner"
        description={["Pfad des lokalen Digitalisateordners", ...(folder !== "" ? [`Verzeichnis: ${folder}`] : [])]}
        control={() => (
          <Button type="button" variant="light" onClick={onChooseFolder}>
            lokalen Digitalisateordner auswählen
          </Button>
        )}
      />
      <SettingRow
        term="Online-Digitalisateordner"
        description={["Pfad des Digitalisateordners auf dem Webserver"]}
        control={(id) => (
          <TextInput
            id={id}
            type="url"
            w="22rem"
            placeholder="https://"
            value={text(values, "internetdir")}
            onChange={(e) => onWebFolderChange(e.currentTarget.value)}
            onBlur={onWebFolderLeave}
          />
        )}
      />
    </Stack>
  );
}
