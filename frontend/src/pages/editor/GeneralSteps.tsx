import { Stack, Switch, Text, TextInput } from "@mantine/core";
import { SettingRow } from "./SettingRow";
import { connection, flag, saveConnection, saveName, saveValues } from "./editorRecord";
import type { ConfigRecord } from "../configs/configRecord";

export function NameStep({ config }: { config: ConfigRecord }) {
  return (
    <Stack gap="xs">
      <Text>Hier kann eine Konfiguration für den METS-Generator erstellt werden. Diese kann jederzeit bearbeitet werden.</Text>
      <SettingRow
        term="Name"
        description={["Unter diesem Namen erscheint die Konfiguration in der Liste und im METS-Generator"]}
        control={(id) => (
          <TextInput id={id} placeholder="z. B. Bestand A 1 Urkunden" value={config.name ?? ""} onChange={(e) => saveName(e.currentTarget.value)} w="22rem" />
        )}
      />
      <SettingRow
        term="Kennung"
        description={["Technische Angabe, wird automatisch vergeben und kann nicht geändert werden"]}
        control={(id) => <TextInput id={id} value={config.id ?? ""} readOnly variant="filled" size="xs" w="22rem" data-technical />}
      />
    </Stack>
  );
}

const switches: { term: string; description: string[]; key: string }[] = [
  {
    term: "Massenverarbeitung",
    description: ["Rekursive Verarbeitung aller Unterordner", "Schreiben von einer METS-Datei je Unterordner"],
    key: "batch",
  },
  { term: "Ausführliches Protokoll", description: ["Jeden Schritt der Verarbeitung im Fehlerprotokoll festhalten"], key: "debug" },
  { term: "Download", description: ["Hinzufügen der Downloadfunktion im DFG-Viewer"], key: "download" },
  {
    term: "Hochladen (FTP, FTPS oder SFTP)",
    description: ["Nach vollständiger Verarbeitung der METS-Dateien werden die Bilddateien auf einen Server hochgeladen."],
    key: "ftpenable",
  },
];

export function SwitchesStep({ config }: { config: ConfigRecord }) {
  const values = config.config ?? {};
  return (
    <Stack gap="xs">
      {switches.map((s) => {
        const inConnection = s.key === "ftpenable";
        const checked = inConnection ? connection(values).ftpenable === true : flag(values, s.key);
        return (
          <SettingRow
            key={s.key}
            term={s.term}
            description={s.description}
            control={(id) => (
              <Switch
                id={id}
                size="md"
                checked={checked}
                onChange={(e) => {
                  const on = e.currentTarget.checked;
                  if (inConnection) saveConnection({ ftpenable: on });
                  else saveValues({ [s.key]: on });
                }}
              />
            )}
          />
        );
      })}
    </Stack>
  );
}
