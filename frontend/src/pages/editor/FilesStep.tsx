import { useState, type DragEvent, type ReactNode } from "react";
import { Button, Stack, TextInput } from "@mantine/core";
import { SettingRow } from "./SettingRow";
import { useStore } from "../../stores";
import { formatSize } from "../../format";
import { droppedPath } from "../validator/validation";
import { chosenFindingAid, hasFindingAid, text } from "./editorRecord";
import type { FindingAidInfo } from "./findingAid";
import type { ConfigRecord } from "../configs/configRecord";

// In the window a file or folder dragged from the file manager onto a row
// fills that row, as choosing it would.
function DropRow({ onDrop, children, label }: { onDrop?: (path: string) => void; children: ReactNode; label: string }) {
  const [over, setOver] = useState(false);
  if (!onDrop) return <>{children}</>;
  const drop = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    const path = droppedPath(e.dataTransfer.getData("text/uri-list"));
    if (path) onDrop(path);
  };
  return (
    <div
      className="brevantis-droprow"
      data-dragging={over || undefined}
      data-drop={label}
      onDragOver={(e) => {
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={drop}
    >
      {children}
    </div>
  );
}

// What the row says about the finding aid: the chosen file's name, size and
// folder, or the name and path a stored configuration recorded.
function findingAidLines(config: ConfigRecord, chosenPath: string, info: FindingAidInfo | null): string[] {
  const values = config.config ?? {};
  if (!hasFindingAid(config, chosenPath)) return ["Noch kein Findbuch gewählt"];
  if (chosenPath && info) return [`Datei: ${info.name} (${formatSize(info.size)})`, `Pfad: ${chosenPath}`];
  const name = text(values, "eadname");
  const path = text(values, "eadpath");
  return [
    name ? `Datei: ${name} (in der Konfiguration gespeichert)` : "Datei: in der Konfiguration gespeichert",
    ...(path ? [`Pfad: ${path}`] : []),
  ];
}

// The finding aid, the local image folder and their place on the web server.
export function FilesStep({
  config,
  findingAid,
  webFolderError,
  onChooseFindingAid,
  onChooseFolder,
  onDropFindingAid,
  onDropFolder,
  onWebFolderChange,
  onWebFolderLeave,
}: {
  config: ConfigRecord;
  findingAid: FindingAidInfo | null;
  webFolderError: string;
  onChooseFindingAid: () => void;
  onChooseFolder: () => void;
  onDropFindingAid?: (path: string) => void;
  onDropFolder?: (path: string) => void;
  onWebFolderChange: (value: string) => void;
  onWebFolderLeave: () => void;
}) {
  const values = config.config ?? {};
  const folder = text(values, "imagefolder");
  const chosenPath = useStore(chosenFindingAid);
  return (
    <Stack gap="xs">
      <DropRow onDrop={onDropFindingAid} label="findbuch">
        <SettingRow
          term="Findbuch"
          description={["Das EAD-Findbuch, in das die METS-Dateien verlinkt werden", ...findingAidLines(config, chosenPath, findingAid)]}
          control={() => (
            <Button type="button" variant="light" onClick={onChooseFindingAid}>
              Findbuch auswählen
            </Button>
          )}
        />
      </DropRow>
      <DropRow onDrop={onDropFolder} label="bilder">
        <SettingRow
          term="lokaler Digitalisateordner"
          description={["Der Ordner mit den Bildordnern auf diesem Rechner", ...(folder !== "" ? [`Verzeichnis: ${folder}`] : [])]}
          control={() => (
            <Button type="button" variant="light" onClick={onChooseFolder}>
              lokalen Digitalisateordner auswählen
            </Button>
          )}
        />
      </DropRow>
      <SettingRow
        term="Online-Digitalisateordner"
        description={["Die Adresse, unter der die Bilder im Internet stehen werden"]}
        control={(id) => (
          <TextInput
            id={id}
            type="url"
            w="22rem"
            placeholder="https://"
            value={text(values, "internetdir")}
            error={webFolderError || undefined}
            onChange={(e) => onWebFolderChange(e.currentTarget.value)}
            onBlur={onWebFolderLeave}
          />
        )}
      />
    </Stack>
  );
}
