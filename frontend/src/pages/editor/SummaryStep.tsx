import { useEffect, useState } from "react";
import { Accordion, Checkbox, Group, Stack, Text, Title, Tree, useTree, type TreeNodeData } from "@mantine/core";
import { useStore } from "../../stores";
import { chosenFindingAid, hasFindingAid, text } from "./editorRecord";
import type { ConfigRecord } from "../configs/configRecord";

type Lines = [string, string][];

function stated(values: Record<string, unknown>, key: string): string {
  return text(values, key) === "" ? "Nicht hinterlegt" : "Vorhanden";
}

function shown(value: unknown): string {
  if (typeof value === "boolean") return value ? "true" : "false";
  return typeof value === "string" ? value : "";
}

// A tree whose branches open onto leaves of lines; "Alles anzeigen" opens
// or closes every branch.
function SummaryTree({ data, lines, expandAll }: { data: TreeNodeData[]; lines: Record<string, Lines>; expandAll: boolean }) {
  const tree = useTree();
  const { expandAllNodes, collapseAllNodes } = tree;
  useEffect(() => {
    if (expandAll) expandAllNodes();
    else collapseAllNodes();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [expandAll]);
  return (
    <Tree
      data={data}
      tree={tree}
      levelOffset="lg"
      renderNode={({ node, expanded, hasChildren, elementProps }) => (
        <div {...elementProps}>
          <Group gap={6} wrap="nowrap">
            <i
              className={`fa-solid ${hasChildren ? (expanded ? "fa-chevron-down" : "fa-chevron-right") : "fa-check"}`}
              aria-hidden="true"
              style={{ width: "1rem" }}
            />
            <Text fw={hasChildren ? 700 : 500}>{node.label}</Text>
          </Group>
          {!hasChildren &&
            (lines[node.value] ?? []).map(([term, value]) => (
              <Text key={term} size="sm" pl="1.4rem">
                {term}
                {value}
              </Text>
            ))}
        </div>
      )}
    />
  );
}

export function SummaryStep({ config }: { config: ConfigRecord }) {
  const values = config.config ?? {};
  const chosenPath = useStore(chosenFindingAid);
  const [expandAll, setExpandAll] = useState(false);
  const general: TreeNodeData[] = [
    { value: "pflicht", label: "Pflichtangaben", children: [{ value: "pflicht/ead", label: "EAD" }] },
    { value: "verarbeitung", label: "Verarbeitung", children: [{ value: "verarbeitung/batch", label: "Batch" }] },
  ];
  const master: TreeNodeData[] = [
    { value: "eigentuemer", label: "Eigentümer:in", children: [{ value: "eigentuemer/owner", label: "Eigentümer:in" }] },
    { value: "weitere", label: "Weitere Angaben", children: [{ value: "weitere/archivar", label: "Archivar:in" }] },
  ];
  const lines: Record<string, Lines> = {
    "pflicht/ead": [
      ["EAD: ", hasFindingAid(config, chosenPath) ? "Vorhanden" : "Nicht hinterlegt"],
      ["Bilderpfad: ", stated(values, "imagefolder")],
      ["Online-Digitalisateordner: ", text(values, "internetdir")],
      ["Signaturtyp: ", text(values, "signaturetype")],
    ],
    "verarbeitung/batch": [
      ["Batch: ", shown(values.batch ?? false)],
      ["Debug: ", shown(values.debug ?? false)],
      ["QUV-Verarbeitung: ", shown(values.quvstructure ?? false)],
      ["QUV-Trenner: ", text(values, "quvdivider")],
    ],
    "eigentuemer/owner": [
      ["Eigentümer:in: ", text(values, "owner")],
      ["Eigentümer:in Kontakt: ", text(values, "ownercontact")],
      ["Eigentümer:in URL: ", text(values, "ownersite")],
      ["Eigentümer:in Logo: ", text(values, "ownerlogo")],
    ],
    "weitere/archivar": [
      ["Archivar:in: ", text(values, "archivist")],
      ["Ersteller/-In: ", text(values, "creator")],
    ],
  };
  return (
    <Stack gap="sm" data-summary>
      <Title order={3}>Zusammenfassung</Title>
      <Checkbox label="Alles anzeigen" checked={expandAll} onChange={(e) => setExpandAll(e.currentTarget.checked)} />
      <Accordion multiple defaultValue={["general", "master"]} variant="separated">
        <Accordion.Item value="general">
          <Accordion.Control>Allgemeine Angaben</Accordion.Control>
          <Accordion.Panel>
            <SummaryTree data={general} lines={lines} expandAll={expandAll} />
          </Accordion.Panel>
        </Accordion.Item>
        <Accordion.Item value="master">
          <Accordion.Control>Stammdaten</Accordion.Control>
          <Accordion.Panel>
            <SummaryTree data={master} lines={lines} expandAll={expandAll} />
          </Accordion.Panel>
        </Accordion.Item>
      </Accordion>
    </Stack>
  );
}
