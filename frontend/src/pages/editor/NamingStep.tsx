import { NativeSelect, Stack, Switch } from "@mantine/core";
import { SettingRow } from "./SettingRow";
import { flag, saveValues } from "./editorRecord";
import { formatCount } from "../../format";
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
  // Units carrying each type; "Signatur" counts every unit with a signature.
  units: Record<string, number>;
  chosenType: string;
  chosenDivider: string;
}

// The signature type shown as matched, and how many units carry it ("" for
// the plain signature); the number is unknown until the finding aid was read.
export function matchedType(chosenType: string, units: Record<string, number>): { name: string; units: number | null } {
  const name = chosenType === "" ? "Signatur" : chosenType;
  const count = units[name];
  return { name, units: typeof count === "number" ? count : null };
}

export function matchedTypeText(chosenType: string, units: Record<string, number>): string {
  const { name, units: count } = matchedType(chosenType, units);
  if (count === null) return name;
  return `${name} – ${formatCount(count)} ${count === 1 ? "Verzeichnungseinheit trägt" : "Verzeichnungseinheiten tragen"} sie`;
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
        term="Abgeglichener Signaturtyp"
        description={[
          "Die Ordnernamen werden mit dieser Signatur der Verzeichnungseinheiten verglichen",
          <span key="matched" data-matched-type>
            {matchedTypeText(choices.chosenType, choices.units)}
          </span>,
        ]}
      />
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
                choices={choices.types.map((type) => ({
                  label: typeof choices.units[type] === "number" ? `${type} (${formatCount(choices.units[type])})` : type,
                  value: signatureTypeValue(type),
                }))}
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
