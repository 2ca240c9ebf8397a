import { Alert, Stack, Table, Text, Title } from "@mantine/core";
import { useStore } from "../../stores";
import { formatSize } from "../../format";
import { dfgViewerWarning } from "./addresses";
import { chosenFindingAid, connection, hasFindingAid, text } from "./editorRecord";
import { matchedTypeText } from "./NamingStep";
import type { FindingAidInfo } from "./findingAid";
import type { ConfigRecord } from "../configs/configRecord";

type Line = [string, string];

const yesNo = (value: unknown) => (value === true ? "Ja" : "Nein");
const orNotSet = (value: string) => (value === "" ? "nicht angegeben" : value);

function findingAidLines(config: ConfigRecord, chosenPath: string, info: FindingAidInfo | null): Line[] {
  const values = config.config ?? {};
  if (!hasFindingAid(config, chosenPath)) return [["Findbuch", "nicht gewählt"]];
  if (chosenPath) {
    const name = info?.name ?? chosenPath.slice(chosenPath.lastIndexOf("/") + 1);
    return [
      ["Findbuch", info ? `${name} (${formatSize(info.size)})` : name],
      ["Pfad des Findbuchs", chosenPath],
    ];
  }
  const path = text(values, "eadpath");
  return [
    ["Findbuch", `${text(values, "eadname") || "ohne Dateinamen"} (in der Konfiguration gespeichert)`],
    ...(path ? [["Pfad des Findbuchs", path] as Line] : []),
  ];
}

function uploadLines(values: Record<string, unknown>): Line[] {
  const conn = connection(values);
  const s = (key: string) => (typeof conn[key] === "string" ? (conn[key] as string) : "");
  if (conn.ftpenable !== true) return [["Hochladen", "Nein"]];
  // The password is never shown, not even masked: whether one is set is enough.
  return [
    ["Hochladen", "Ja"],
    ["Server", orNotSet(s("ftpport") ? `${s("ftphost")}:${s("ftpport")}` : s("ftphost"))],
    ["Protokoll", conn.ftpsshenable === true ? "SFTP (über SSH)" : "FTP oder FTPS"],
    ["Zielordner auf dem Server", orNotSet(s("ftppath"))],
    ["Benutzername", orNotSet(s("ftpuser"))],
    ["Passwort", s("ftppass") === "" ? "nicht angegeben" : "hinterlegt"],
  ];
}

function Section({ title, lines }: { title: string; lines: Line[] }) {
  return (
    <section aria-label={title}>
      <Title order={4} mb={4}>
        {title}
      </Title>
      <Table withRowBorders={false} verticalSpacing={2} layout="fixed">
        <Table.Tbody>
          {lines.map(([term, value]) => (
            <Table.Tr key={term} data-term={term}>
              <Table.Th w="16rem" fw={600} scope="row">
                {term}
              </Table.Th>
              <Table.Td style={{ overflowWrap: "anywhere" }}>{value}</Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </section>
  );
}

// Everything the configuration will do, in German words, before it is saved.
export function SummaryStep({
  config,
  findingAid,
  chosenType,
  units,
}: {
  config: ConfigRecord;
  findingAid: FindingAidInfo | null;
  chosenType: string;
  units: Record<string, number>;
}) {
  const values = config.config ?? {};
  const chosenPath = useStore(chosenFindingAid);
  const quv = values.quvstructure === true;
  const warning = dfgViewerWarning(values);
  return (
    <Stack gap="md" data-summary>
      <Title order={3}>Zusammenfassung</Title>
      <Text>{`Name: ${config.name || "(ohne Namen)"}`}</Text>
      <Section
        title="Findbuch und Ordner"
        lines={[
          ...findingAidLines(config, chosenPath, findingAid),
          ["Bilderordner auf diesem Rechner", orNotSet(text(values, "imagefolder"))],
          ["Adresse der Bilder im Internet", orNotSet(text(values, "internetdir"))],
        ]}
      />
      <Section
        title="Verarbeitung"
        lines={[
          ["Massenverarbeitung", yesNo(values.batch)],
          ["Ausführliches Protokoll", yesNo(values.debug)],
          ["Download im DFG-Viewer", yesNo(values.download)],
          ["Abgeglichener Signaturtyp", matchedTypeText(chosenType, units)],
          ["Alternative Ordnernamen", yesNo(quv)],
          ...(quv
            ? ([
                ["Trennzeichen", text(values, "quvdivider") === "" ? "Standard ( - )" : `„${text(values, "quvdivider")}“`],
                ["Nur Nummern", yesNo(values.lfdnumber)],
              ] as Line[])
            : []),
        ]}
      />
      <Section
        title="Stammdaten"
        lines={[
          ["Eigentümer:in", orNotSet(text(values, "owner"))],
          ["Kontakt", orNotSet(text(values, "ownercontact"))],
          ["Website", orNotSet(text(values, "ownersite"))],
          ["Logo", orNotSet(text(values, "ownerlogo"))],
          ["Lizenz", orNotSet(text(values, "license"))],
          ["Archivar:in", orNotSet(text(values, "archivist"))],
          ["Ersteller:in", orNotSet(text(values, "creator"))],
          ["METS-Format", values.metsformat === "legacy" ? "Bisheriges Format" : "DFG-Viewer"],
        ]}
      />
      <Section title="Hochladen" lines={uploadLines(values)} />
      {warning && (
        <Alert className="brevantis-alert" color="yellow" data-dfg-warning>
          {warning}
        </Alert>
      )}
    </Stack>
  );
}
