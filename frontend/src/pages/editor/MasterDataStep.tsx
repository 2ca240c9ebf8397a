import { ActionIcon, NativeSelect, Stack } from "@mantine/core";
import { openModal, type ModalName } from "../../frame";
import { DerivativeSettings } from "./DerivativeSettings";
import { SettingRow } from "./SettingRow";
import { saveValues } from "./editorRecord";
import type { ConfigRecord } from "../configs/configRecord";

const rows: { term: string; description: string; label: string; modal: ModalName }[] = [
  {
    term: "Eigentümer:in",
    description: "Stammdaten der Eigentümerin bzw. des Eigentümers der Archivalie",
    label: "Rufe Modal Eigentümer:in auf",
    modal: "AdvancedConfigOwner",
  },
  {
    term: "Archivar:in",
    description: "Name der zuständigen Archivarin bzw. des Archivars",
    label: "Rufe Modal Archivar:in auf",
    modal: "AdvancedConfigArchivist",
  },
  {
    term: "Ersteller:in",
    description: "Name des Erstellers bzw. der Erstellerin der METS-Datei",
    label: "Rufe Modal Ersteller/-In auf",
    modal: "AdvancedConfigCreator",
  },
  {
    term: "Einstellungen FTP-Server",
    description: "Einstellungen für die automatisierte Übertragung der Bilddateien",
    label: "Rufe Modal FTP-Server auf",
    modal: "AdvancedConfigFTP",
  },
];

// The two forms of METS files; a configuration without the key has the first.
const metsFormats = [
  { value: "dfg-viewer", label: "DFG-Viewer (Standard)" },
  { value: "legacy", label: "Bisheriges Format" },
];

// The owner, the people and the server: each edited in a dialog of the frame.
// And the form of the METS files and its web derivatives.
export function MasterDataStep({ config }: { config: ConfigRecord }) {
  const format = (config.config?.metsformat as string | undefined) || "dfg-viewer";
  return (
    <Stack gap="xs">
      {rows.map((row) => (
        <SettingRow
          key={row.modal}
          term={row.term}
          description={[row.description]}
          control={() => (
            <ActionIcon type="button" variant="light" size="lg" aria-label={row.label} title={row.label} onClick={() => openModal(row.modal)}>
              <i className="fa-solid fa-pen-to-square" aria-hidden="true" />
            </ActionIcon>
          )}
        />
      ))}
      <SettingRow
        term="METS-Format"
        description={[
          "DFG-Viewer: gültig nach METS- und MODS-Schema, der Viewer zeigt alle Angaben; bisheriges Format: Byte für Byte wie ältere Versionen",
        ]}
        control={(id) => (
          <NativeSelect
            id={id}
            data={metsFormats}
            value={format}
            onChange={(e) => saveValues({ metsformat: e.currentTarget.value })}
            w="14rem"
          />
        )}
      />
      <DerivativeSettings values={config.config ?? {}} format={format} />
    </Stack>
  );
}
