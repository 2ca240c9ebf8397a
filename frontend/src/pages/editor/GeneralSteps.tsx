import { Stack, Switch, Text, TextInput } from "@mantine/core";
import { SettingRow } from "./SettingRow";
import { connection, flag, saveConnection, saveName, saveValues } from "./editorRecord";
import type { ConfigRecord } from "../configs/configRecord";

export function NameStep({ config }: { config: ConfigRecord }) {
  return (
    <Stack gap="xs">
      <Text>Hier kann eine Konfiguration für den METS-Generator erstellt werden. Diese kann jederzeit bearbeitet werden.</Text>
      <SettingRow term="ID" control={(id) => <TextInput id={id} placeholder="ID" value={config.id ?? ""} readOnly w="22rem" />} />
      <SettingRow
        term="Name"
        control={(id) => (
          <TextInput id={id} placeholder="Name" value={config.name ?? ""} onChange={(e) => saveName(e.currentTarget.value)} w="22rem" />
        )}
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
  { term: "Debugging", description: ["Schreiben eines Fehlerprotokolls", "Erweitertes Protokollieren"], key: "debug" },
  { term: "Download", description: ["Hinzufügen der Downloadfunktion im DFG-Viewer"], key: "download" },
  {
    term: "Dateiupload (FTP)",
    description: ["Nach vollständiger Verarbeitung der METS-Dateien werden die Bilddateien auf einem Server hochgeladen."],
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
