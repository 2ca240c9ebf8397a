import { useState } from "react";
import { NativeSelect, Stack, TextInput } from "@mantine/core";
import type { ContextModalProps } from "@mantine/modals";
import { ModalCard, SaveCloseFooter } from "./ModalCard";
import { currentValues, saveValues, text } from "./configFields";
import { contactHint, logoHint, siteHint } from "../pages/editor/addresses";

export const LICENSES = ["CC0", "CC BY", "CC BY-SA", "CC BY-ND", "CC BY-NC", "CC BY-NC-SA", "CC BY-NC-ND", "Public Domain"];

export function AdvancedConfigOwner({ context, id }: ContextModalProps) {
  const start = currentValues();
  const [form, setForm] = useState({
    owner: text(start, "owner"),
    ownercontact: text(start, "ownercontact"),
    ownersite: text(start, "ownersite"),
    ownerlogo: text(start, "ownerlogo"),
    license: LICENSES.includes(text(start, "license")) ? text(start, "license") : "",
  });
  const set = (key: keyof typeof form) => (e: { currentTarget: { value: string } }) =>
    setForm({ ...form, [key]: e.currentTarget.value });
  const close = () => context.closeModal(id);
  const save = () => {
    // No licence chosen keeps the one the configuration had.
    saveValues({ ...form, license: form.license === "" ? text(start, "license") : form.license });
    close();
  };
  return (
    <ModalCard footer={<SaveCloseFooter onSave={save} onClose={close} />}>
      <Stack>
        <TextInput label="Vor- und Nachname bzw. Bezeichnung Eigentümer:in" value={form.owner} onChange={set("owner")} />
        <TextInput
          label="Kontakt"
          description="E-Mail mit mailto: davor oder die Adresse einer Kontaktseite"
          placeholder="mailto:info@archiv.example"
          value={form.ownercontact}
          onChange={set("ownercontact")}
          error={contactHint(form.ownercontact) || undefined}
        />
        <TextInput
          type="url"
          label="Adresse der Website"
          placeholder="https://archiv.example"
          value={form.ownersite}
          onChange={set("ownersite")}
          error={siteHint(form.ownersite) || undefined}
        />
        <TextInput
          type="url"
          label="Adresse des Logos"
          description="Für den DFG-Viewer: 108 × 50 Pixel, über https:// erreichbar"
          placeholder="https://archiv.example/logo.png"
          value={form.ownerlogo}
          onChange={set("ownerlogo")}
          error={logoHint(form.ownerlogo) || undefined}
        />
        <NativeSelect label="Lizenz für die Bildrechte" value={form.license} onChange={set("license")}>
          <option value="" disabled>
            Bitte die passende Lizenz auswählen
          </option>
          {LICENSES.map((l) => (
            <option key={l} value={l}>
              {l}
            </option>
          ))}
        </NativeSelect>
      </Stack>
    </ModalCard>
  );
}

function PersonModal({ field, context, id }: ContextModalProps & { field: string }) {
  const [name, setName] = useState(text(currentValues(), field));
  const close = () => context.closeModal(id);
  const save = () => {
    saveValues({ [field]: name });
    close();
  };
  return (
    <ModalCard footer={<SaveCloseFooter onSave={save} onClose={close} />}>
      <TextInput label="Vor- und Nachname" value={name} onChange={(e) => setName(e.currentTarget.value)} />
    </ModalCard>
  );
}

export function AdvancedConfigArchivist(props: ContextModalProps) {
  return <PersonModal {...props} field="archivist" />;
}

export function AdvancedConfigCreator(props: ContextModalProps) {
  return <PersonModal {...props} field="creator" />;
}
