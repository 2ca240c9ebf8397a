import { ActionIcon, Stack } from "@mantine/core";
import { openModal, type ModalName } from "../../frame";
import { SettingRow } from "./SettingRow";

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

// The owner, the people and the server: each edited in a dialog of the frame.
export function MasterDataStep() {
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
    </Stack>
  );
}
