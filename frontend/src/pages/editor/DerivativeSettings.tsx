import { NumberInput, Stack, Switch, TextInput } from "@mantine/core";
import { SettingRow } from "./SettingRow";
import { flag, saveValues, text } from "./editorRecord";
import type { FileValues } from "../../modals/configFields";

// The web derivatives: JPEG images the DFG-Viewer can show, made from the
// masters into a folder beside the image folder. The legacy form ignores
// them, so their settings are shown only for the DFG-Viewer form.
export function DerivativeSettings({ values, format }: { values: FileValues; format: string }) {
  const on = flag(values, "derivatives");
  const legacy = format === "legacy";
  const imageFolder = text(values, "imagefolder");
  return (
    <Stack gap="xs">
      <SettingRow
        term="Web-Ableitungen erzeugen"
        description={[
          legacy
            ? "Nur im DFG-Viewer-Format: das bisherige Format beachtet diese Einstellung nicht"
            : "JPEG-Bilder, die der DFG-Viewer anzeigen kann (Präsentationsbild und Vorschau), in einem Ordner neben dem Bildordner; die Originale bleiben unverändert und werden nicht hochgeladen",
        ]}
        control={(id) => (
          <Switch
            id={id}
            size="md"
            checked={on}
            disabled={legacy}
            onChange={(e) => saveValues({ derivatives: e.currentTarget.checked })}
          />
        )}
      />
      {on && !legacy && (
        <>
          <SettingRow
            term="Ordner für Web-Ableitungen"
            description={["Leer: der Bildordner mit angehängtem „-web“; nicht im Bildordner"]}
            control={(id) => (
              <TextInput
                id={id}
                w="22rem"
                value={text(values, "webfolder")}
                placeholder={imageFolder ? `${imageFolder.replace(/[/\\]+$/, "")}-web` : ""}
                onChange={(e) => saveValues({ webfolder: e.currentTarget.value })}
              />
            )}
          />
          <SettingRow
            term="Größe des Präsentationsbilds"
            description={["Längere Seite in Pixeln, 1000 bis 3000 (der DFG-Viewer empfiehlt bis 1500)"]}
            control={(id) => (
              <NumberInput
                id={id}
                w="10rem"
                min={1000}
                max={3000}
                step={100}
                clampBehavior="blur"
                allowDecimal={false}
                value={text(values, "defaultsize") || "1500"}
                onChange={(value) => saveValues({ defaultsize: String(value) })}
              />
            )}
          />
          <SettingRow
            term="JPEG-Qualität"
            description={["1 bis 100"]}
            control={(id) => (
              <NumberInput
                id={id}
                w="10rem"
                min={1}
                max={100}
                clampBehavior="blur"
                allowDecimal={false}
                value={text(values, "jpegquality") || "85"}
                onChange={(value) => saveValues({ jpegquality: String(value) })}
              />
            )}
          />
          <SettingRow
            term="Volle Größe (MAX)"
            description={["Zusätzlich ein JPEG in Originalgröße"]}
            control={(id) => (
              <Switch id={id} size="md" checked={flag(values, "maxderivative")} onChange={(e) => saveValues({ maxderivative: e.currentTarget.checked })} />
            )}
          />
          <SettingRow
            term="Originale hochladen"
            description={["Die Übertragung sendet auch die Originalbilder"]}
            control={(id) => (
              <Switch id={id} size="md" checked={flag(values, "uploadmasters")} onChange={(e) => saveValues({ uploadmasters: e.currentTarget.checked })} />
            )}
          />
        </>
      )}
    </Stack>
  );
}
