import { Alert, Button, NativeSelect, Stack, Text } from "@mantine/core";
import { openModal, type ModalName } from "../../frame";
import { DerivativeSettings } from "./DerivativeSettings";
import { SettingRow } from "./SettingRow";
import { connection, saveValues, text } from "./editorRecord";
import { contactHint, dfgViewerFormat, dfgViewerWarning, logoHint, siteHint } from "./addresses";
import type { FileValues } from "../../modals/configFields";
import type { ConfigRecord } from "../configs/configRecord";

const NOT_SET = "nicht angegeben";

// One line of entered values: "Kontakt: mailto:…", with the hint beneath
// when the address is one the DFG-Viewer cannot use.
function Value({ label, value, hint = "" }: { label: string; value: string; hint?: string }) {
  return (
    <>
      <Text size="sm" data-value={label}>
        {label}: {value === "" ? <span className="brevantis-muted">{NOT_SET}</span> : value}
      </Text>
      {hint && (
        <Text size="sm" className="brevantis-hint">
          {hint}
        </Text>
      )}
    </>
  );
}

function protocolOf(conn: Record<string, unknown>): string {
  return conn.ftpsshenable === true ? "SFTP (über SSH)" : "FTP oder FTPS";
}

const rows: { term: string; modal: ModalName; lines: (values: FileValues) => JSX.Element[] }[] = [
  {
    term: "Eigentümer:in",
    modal: "AdvancedConfigOwner",
    lines: (v) => [
      <Value key="n" label="Name" value={text(v, "owner")} />,
      <Value key="c" label="Kontakt" value={text(v, "ownercontact")} hint={contactHint(text(v, "ownercontact"))} />,
      <Value key="s" label="Website" value={text(v, "ownersite")} hint={siteHint(text(v, "ownersite"))} />,
      <Value key="l" label="Logo" value={text(v, "ownerlogo")} hint={logoHint(text(v, "ownerlogo"))} />,
      <Value key="i" label="Lizenz" value={text(v, "license")} />,
    ],
  },
  { term: "Archivar:in", modal: "AdvancedConfigArchivist", lines: (v) => [<Value key="a" label="Name" value={text(v, "archivist")} />] },
  { term: "Ersteller:in", modal: "AdvancedConfigCreator", lines: (v) => [<Value key="c" label="Name" value={text(v, "creator")} />] },
  {
    term: "Server zum Hochladen",
    modal: "AdvancedConfigFTP",
    lines: (v) => {
      const conn = connection(v);
      const host = typeof conn.ftphost === "string" ? conn.ftphost : "";
      const port = typeof conn.ftpport === "string" ? conn.ftpport : "";
      return [
        <Value key="h" label="Server" value={host === "" ? "" : port === "" ? host : `${host}:${port}`} />,
        <Value key="p" label="Protokoll" value={host === "" ? "" : protocolOf(conn)} />,
        <Value key="f" label="Zielordner" value={typeof conn.ftppath === "string" ? conn.ftppath : ""} />,
      ];
    },
  },
];

// The two forms of METS files; a configuration without the key has the first.
const metsFormats = [
  { value: "dfg-viewer", label: "DFG-Viewer (Standard)" },
  { value: "legacy", label: "Bisheriges Format" },
];

// The owner, the people and the server, each shown as entered and edited in
// a dialog of the frame; the form of the METS files and its web derivatives.
export function MasterDataStep({ config }: { config: ConfigRecord }) {
  const values = config.config ?? {};
  const format = (values.metsformat as string | undefined) || "dfg-viewer";
  const warning = dfgViewerWarning(values);
  return (
    <Stack gap="xs">
      {rows.map((row) => (
        <SettingRow
          key={row.modal}
          term={row.term}
          description={row.lines(values)}
          control={() => (
            <Button type="button" variant="light" aria-label={`${row.term} ändern`} onClick={() => openModal(row.modal)}>
              Ändern
            </Button>
          )}
        />
      ))}
      <SettingRow
        term="METS-Format"
        description={[
          "DFG-Viewer: gültig nach METS- und MODS-Schema, der Viewer zeigt alle Angaben; bisheriges Format: Byte für Byte wie ältere Versionen",
          ...(dfgViewerFormat(values)
            ? ["Der DFG-Viewer braucht: Eigentümer:in, Logo (108 × 50 Pixel, https://), Website und Kontakt (mailto: oder https://)"]
            : []),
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
      {warning && (
        <Alert className="brevantis-alert" color="yellow" data-dfg-warning>
          {warning}
        </Alert>
      )}
      <DerivativeSettings values={config.config ?? {}} format={format} />
    </Stack>
  );
}
