import { useEffect, useRef, useState } from "react";
import { Button, Card, Group, Stepper, Title } from "@mantine/core";
import { useNavigate } from "react-router-dom";
import { backend } from "../../backend";
import { toasts } from "../../layout/Toasts";
import { currentConfig, lastMessage, progressState, useStore } from "../../stores";
import type { ConfigRecord } from "../configs/configRecord";
import { FilesStep } from "./FilesStep";
import { NameStep, SwitchesStep } from "./GeneralSteps";
import { MasterDataStep } from "./MasterDataStep";
import { NamingStep, signatureTypeValue, type NamingChoices } from "./NamingStep";
import { SummaryStep } from "./SummaryStep";
import { chosenFindingAid, current, currentValues, fileName, hasFindingAid, saveValues, storedFindingAid, text } from "./editorRecord";
import { isValidWebFolder, normalizeWebFolder } from "./webFolder";

const STEPS = 6;
const FILES_STEP = 2;
const NAMING_STEP = 3;

export const SAVED = "Konfiguration erfolgreich gespeichert";
export const NOT_SAVED = "Konfiguration konnte nicht gespeichert werden";
export const INVALID_WEB_FOLDER = "Bitte eine valide URL hinterlegen...";
const READING_FINDING_AID = "Findbuch wird gelesen... bitte warten";

// What step 3 needs before the user may go on: a finding aid, an image
// folder and a web folder.
interface Readiness {
  ead: unknown;
  image: unknown;
  url: unknown;
}

// A stored finding aid is read where it is stored, by the configuration's identifier.
async function signatureTypes(config: ConfigRecord): Promise<string[]> {
  const answer = storedFindingAid(config)
    ? backend.call<unknown>("GetSignatureTypesOfStoredConfig", String(config.id ?? ""))
    : backend.call<unknown>("GetSignatureTypes", config);
  const list = await answer.catch(() => []);
  return Array.isArray(list) ? list.filter((t): t is string => typeof t === "string") : [];
}

// Creates or edits the configuration in the shared store in six steps, and
// saves it.
export function ConfigEditorPage() {
  const navigate = useNavigate();
  const config = useStore(currentConfig) as ConfigRecord;
  const [step, setStep] = useState(0);
  const [ready, setReady] = useState<Readiness>({ ead: undefined, image: undefined, url: undefined });
  const [choices, setChoices] = useState<NamingChoices>({ showMoreTypes: false, types: [], chosenType: "", chosenDivider: "" });
  const [webFolderChanged, setWebFolderChanged] = useState(false);
  const [saving, setSaving] = useState(false);
  // Answers still awaited (signature types, preset); shown on the card for
  // whoever waits for the page to settle.
  const [pending, setPending] = useState(0);
  const track = <T,>(answer: Promise<T>): Promise<T> => {
    setPending((n) => n + 1);
    return answer.finally(() => setPending((n) => n - 1));
  };
  const locked = !(ready.ead && ready.image && ready.url);

  const fetchTypes = () => void track(signatureTypes(current())).then((types) => setChoices((c) => ({ ...c, types })));

  const opened = useRef(false);
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    chosenFindingAid.set("");
    const start = current();
    if (!start.id) {
      void backend
        .call<ConfigRecord>("CreateNewConfig")
        .then((created) => currentConfig.set(created))
        .catch(() => {});
      return;
    }
    // The list hands over only the identifier: the configuration comes
    // without its finding-aid text, which stays in the backend.
    // A record that is not stored (yet) is edited as the page holds it.
    const open = (record: ConfigRecord) => {
      currentConfig.set(record);
      const values = record.config ?? {};
      setReady({ ead: hasFindingAid(record, ""), image: text(values, "imagefolder"), url: text(values, "internetdir") });
      setChoices((c) => ({ ...c, chosenType: text(values, "signaturetype"), chosenDivider: text(values, "quvdivider") }));
      fetchTypes();
    };
    void track(backend.call<ConfigRecord>("GetConfigWithoutEAD", start.id)).then(open, () => open(start));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const chooseFindingAid = async () => {
    const path = await backend.call<string>("OpenFileDialog").catch(() => "");
    if (!path) return;
    // A finding aid can be a hundred megabytes: the busy view covers the page
    // while the backend reads it. Only its signature types come back; the
    // text stays in the file until the configuration is saved.
    progressState.set({ Total: 0, Current: 0, Percent: 0, ERT: 0, Message: READING_FINDING_AID });
    let types: unknown = null;
    try {
      types = await track(backend.call<unknown>("GetSignatureTypesOfFile", path));
    } catch {
      types = null;
    } finally {
      if (progressState.get()?.Message === READING_FINDING_AID) progressState.set(undefined);
    }
    // A file that cannot be read leaves no finding aid, as before (the notice says why).
    const readable = Array.isArray(types);
    chosenFindingAid.set(readable ? path : "");
    // The chosen file replaces a stored text, readable or not.
    if (storedFindingAid(current())) currentConfig.set({ ...current(), eadstored: false });
    setReady((r) => ({ ...r, ead: true }));
    saveValues({ eadpath: path, ead: "", eadname: fileName(path) });
    setChoices((c) => ({ ...c, types: readable ? (types as unknown[]).filter((t): t is string => typeof t === "string") : [] }));
  };

  const chooseFolder = async () => {
    const folder = await backend.call<string>("OpenDirectoryDialog").catch(() => "");
    saveValues({ imagefolder: folder ?? "" });
    if (folder) setReady((r) => ({ ...r, image: true }));
  };

  const changeWebFolder = (value: string) => {
    saveValues({ internetdir: value });
    setWebFolderChanged(true);
  };
  const leaveWebFolder = () => {
    if (!webFolderChanged) return;
    setWebFolderChanged(false);
    const address = normalizeWebFolder(text(currentValues(), "internetdir"));
    saveValues({ internetdir: address });
    const valid = isValidWebFolder(address);
    if (!valid) toasts.raise(INVALID_WEB_FOLDER, "variant-filled-error");
    setReady((r) => ({ ...r, url: valid }));
  };

  // The folder-matching switches are preset from the finding aid and the
  // folder each time the naming step comes up.
  const presetNaming = () =>
    void track(
      chosenFindingAid.get()
        ? backend.call<ConfigRecord>("GetAssertionsWithEADFile", current(), chosenFindingAid.get())
        : storedFindingAid(current())
          ? backend.call<ConfigRecord>("GetAssertionsWithStoredEAD", current())
          : backend.call<ConfigRecord>("GetAssertions", current()),
    )
      .then((preset) => {
        // The preset answers the record without the page's own marks.
        if (preset && typeof preset === "object") currentConfig.set({ ...preset, eadstored: current().eadstored });
      })
      .catch(() => {});

  const goTo = (next: number) => {
    if (next < 0 || next >= STEPS || next === step) return;
    if (next > FILES_STEP && locked) return;
    setStep(next);
    if (next === NAMING_STEP) presetNaming();
  };

  const showMoreTypes = (on: boolean) => {
    setChoices((c) => ({ ...c, showMoreTypes: on, chosenType: on ? c.chosenType : "" }));
    if (!on) saveValues({ signaturetype: "" });
  };

  const save = async () => {
    setSaving(true);
    saveValues({ signaturetype: signatureTypeValue(choices.chosenType), quvdivider: choices.chosenDivider });
    const path = chosenFindingAid.get();
    const answer = path
      ? backend.call<boolean>("NewConfigWithEADFile", current(), path)
      : storedFindingAid(current())
        ? backend.call<boolean>("NewConfigWithStoredEAD", current())
        : backend.call<boolean>("NewConfig", current());
    const stored = await answer.catch(() => false);
    setSaving(false);
    if (stored === true) {
      lastMessage.set(SAVED);
      toasts.raise(SAVED);
      navigate("/");
      return;
    }
    // The edits stay in the store, so the user can mend them and save again.
    lastMessage.set(NOT_SAVED);
    toasts.raise(NOT_SAVED, "variant-filled-error");
  };

  const nextDisabled = step === FILES_STEP && locked;
  return (
    <Card
      withBorder
      padding="lg"
      maw="60rem"
      mx="auto"
      data-page="editor"
      data-step={step + 1}
      data-locked={locked ? "true" : "false"}
      data-pending={pending}
    >
      <Title order={2} mb="md">
        Konfiguration bearbeiten
      </Title>
      <Stepper active={step} onStepClick={goTo} allowNextStepsSelect={false} size="xs" wrap>
        <Stepper.Step label="Schritt 1">
          <NameStep config={config} />
        </Stepper.Step>
        <Stepper.Step label="Schritt 2">
          <SwitchesStep config={config} />
        </Stepper.Step>
        <Stepper.Step label="Schritt 3">
          <FilesStep
            config={config}
            onChooseFindingAid={() => void chooseFindingAid()}
            onChooseFolder={() => void chooseFolder()}
            onWebFolderChange={changeWebFolder}
            onWebFolderLeave={leaveWebFolder}
          />
        </Stepper.Step>
        <Stepper.Step label="Schritt 4">
          <NamingStep
            config={config}
            choices={choices}
            onShowMoreTypes={showMoreTypes}
            onChooseType={(chosenType) => setChoices((c) => ({ ...c, chosenType }))}
            onChooseDivider={(chosenDivider) => setChoices((c) => ({ ...c, chosenDivider }))}
          />
        </Stepper.Step>
        <Stepper.Step label="Schritt 5">
          <MasterDataStep config={config} />
        </Stepper.Step>
        <Stepper.Step label="Schritt 6">
          <SummaryStep config={config} />
        </Stepper.Step>
      </Stepper>
      <Group justify="flex-end" mt="xl">
        {step > 0 && (
          <Button type="button" variant="default" onClick={() => goTo(step - 1)}>
            ← Zurück
          </Button>
        )}
        {step < STEPS - 1 ? (
          <Button type="button" onClick={() => goTo(step + 1)} disabled={nextDisabled}>
            Weiter →
          </Button>
        ) : (
          <Button type="button" onClick={() => void save()} loading={saving}>
            Konfiguration speichern
          </Button>
        )}
      </Group>
    </Card>
  );
}
