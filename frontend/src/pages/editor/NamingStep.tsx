import { NativeSelect, Stack, Switch } from "@mantine/core";
import { SettingRow } from "./SettingRow";
import { flag, saveValues } from "./editorRecord";
import type { ConfigRecord } from "../configs/configRecord";

// The separators between holding signature and single signature, under two
// headings that cannot be chosen. Labels keep their blanks visible (a list
// box would fold " - " into "-").
export const DIVIDER_CHOICES: Choice[] = [
  { label: "Trennzeichen mit Leerzeichen", value: "heading-spaced", disabled: true },
  { label: "\u00a0-\u00a0", value: " - " },
  { label: "\u00a0/\u00a0", value: " / " },
  { label: "\u00a0_\u00a0", value: " _ " },
  { label: "Trennzeichen ohne Leerzeichen", value: "heading-plain", disabled: true },
  { label: "-", value: "-" },
  { label: "/", value: "/" },
  { label: "_", value: "_" },
];

// "Signatur" is the plain signature: it stands for no particular type.
export function signatureTypeValue(type: string): string {
  return type === "Signatur" ? "" : type;
}

interface Choice {
  label: string;
  value: string;
  disabled?: boolean;
}

// The entries of a list box. A value that none of them has (nothing chosen
// yet, or a type this finding aid does not know) shows as an empty entry
// that cannot be picked, rather than as the first entry that was never chosen.
function Options({ choices, value }: { choices: Choice[]; value: string }) {
  const known = choices.some((c) => !c.disabled && c.value === value);
  return (
    <>
      {!known && (
        <option value={value} disabled hidden>
          {value}
        </option>
      )}
      {choices.map((c) => (
        <option key={c.value} value={c.value} disabled={c.disabled}>
          {c.label}
        </option>
      ))}
    </>
  );
}

export interface NamingChoices {
  showMoreTypes: boolean;
  types: string[];
  chosenType: string;
  chosenDivider: string;
}

export function NamingStep({
  config,
  choices,
  onShowMoreTypes,
  onChooseType,
  onChooseDivider,
}: {
  config: ConfigRecord;
  choices: NamingChoices;
  onShowMoreTypes: (on: boolean) => void;
  onChooseType: (type: string) => void;
  onChooseDivider: (divider: string) => void;
}) {
  const values = config.config ?? {};
  const quv = flag(values, "quvstructure");
  return (
    <Stack gap="xs">
      <SettingRow
        term="Weitere Signaturtypen anzeigen"
        control={(id) => (
          <Switch id={id} size="md" checked={choices.showMoreTypes} onChange={(e) => onShowMoreTypes(e.currentTarget.checked)} />
        )}
      />
      {choices.showMoreTypes && (
        <SettingRow
          term="Signaturtyp"
          description={["Signaturtypen für den METS-Generator"]}
          control={(id) => (
            <NativeSelect
              id={id}
              w="16rem"
              value={choices.chosenType}
              onChange={(e) => onChooseType(e.currentTarget.value)}
            >
              <Options
                choices={choices.types.map((type) => ({ label: type, value: signatureTypeValue(type) }))}
                value={choices.chosenType}
              />
            </NativeSelect>
          )}
        />
      )}
      <SettingRow
        term="alternative Ordnernamen"
        description={["Verarbeitung von Ordnern, deren Benennung von der Namenskonvention abweicht"]}
        control={(id) => (
          <Switch id={id} size="md" checked={quv} onChange={(e) => saveValues({ quvstructure: e.currentTarget.checked })} />
        )}
      />
      {quv && (
        <>
          <SettingRow
            term="alternatives Trennzeichen"
            description={["Trenner zwischen Bestandssignatur und Einzelsignatur"]}
            control={(id) => (
              <NativeSelect
                id={id}
                w="16rem"
                value={choices.chosenDivider}
                onChange={(e) => onChooseDivider(e.currentTarget.value)}
              >
                <Options choices={DIVIDER_CHOICES} value={choices.chosenDivider} />
              </NativeSelect>
            )}
          />
          <SettingRow
            term="Nur Nummern"
            description={["Nur die Nummern der Bestandssignaturen verwenden"]}
            control={(id) => (
              <Switch id={id} size="md" checked={flag(values, "lfdnumber")} onChange={(e) => saveValues({ lfdnumber: e.currentTarget.checked })} />
            )}
          />
        </>
      )}
    </Stack>
  );
}
