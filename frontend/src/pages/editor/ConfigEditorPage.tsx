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
import { inspectFindingAidFile, type FindingAidInfo } from "./findingAid";

// Each step says what it is about, so the person knows where they are.
export const STEP_NAMES = ["Name", "Einstellungen", "Findbuch und Ordner", "Ordnernamen", "Stammdaten", "Übersicht"];
const STEPS = STEP_NAMES.length;
const FILES_STEP = 2;
const NAMING_STEP = 3;

export const SAVED = "Konfiguration erfolgreich gespeichert";
export const NOT_SAVED = "Konfiguration konnte nicht gespeichert werden";
export const INVALID_WEB_FOLDER = "Bitte eine gültige Adresse eintragen, z. B. https://archiv.example/bilder";
const READING_FINDING_AID = "Findbuch wird gelesen... bitte warten";

// What step 3 needs before the user may go on: a finding aid, an image
// folder and a web folder.
interface Readiness {
  ead: unknown;
  image: unknown;
  url: unknown;
}

// The signature types of a finding aid with the number of units carrying each.
export interface TypeCounts {
  types: string[];
  units: Record<string, number>;
}

function countsOf(answer: unknown): TypeCounts | null {
  if (!answer || typeof answer !== "object") return null;
  const { types, units } = answer as { types?: unknown; units?: unknown };
  return {
    types: Array.isArray(types) ? types.filter((t): t is string => typeof t === "string") : [],
    units: units && typeof units === "object" ? (units as Record<string, number>) : {},
  };
}

// A stored finding aid is read where it is stored, by the configuration's identifier.
async function signatureTypes(config: ConfigRecord): Promise<TypeCounts> {
  if (storedFindingAid(config)) {
    const answer = await backend.call<unknown>("GetSignatureTypeCountsOfStoredConfig", String(config.id ?? "")).catch(() => null);
    return countsOf(answer) ?? { types: [], units: {} };
  }
  const list = await backend.call<unknown>("GetSignatureTypes", config).catch(() => []);
  return { types: Array.isArray(list) ? list.filter((t): t is string => typeof t === "string") : [], units: {} };
}

// Creates or edits the configuration in the shared store in six steps, and
// saves it.
export function ConfigEditorPage() {
  const navigate = useNavigate();
  const config = useStore(currentConfig) as ConfigRecord;
  const [step, setStep] = useState(0);
  const [ready, setReady] = useState<Readiness>({ ead: undefined, image: undefined, url: undefined });
  const [choices, setChoices] = useState<NamingChoices>({ showMoreTypes: false, types: [], units: {}, chosenType: "", chosenDivider: "" });
  const [webFolderChanged, setWebFolderChanged] = useState(false);
  const [creating, setCreating] = useState(false);
  const [findingAid, setFindingAid] = useState<FindingAidInfo | null>(null);
  const [saving, setSaving] = useState(false);
  // Answers still awaited (signature types, preset); shown on the card for
  // whoever waits for the page to settle.
  const [pending, setPending] = useState(0);
  const track = <T,>(answer: Promise<T>): Promise<T> => {
    setPending((n) => n + 1);
    return answer.finally(() => setPending((n) => n - 1));
  };
  const locked = !(ready.ead && ready.image && ready.url);

  const fetchTypes = () => void track(toasts.quietly(() => signatureTypes(current()))).then(({ types, units }) => setChoices((c) => ({ ...c, types, units })));

  const opened = useRef(false);
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    chosenFindingAid.set("");
    const start = current();
    if (!start.id) {
      setCreating(true);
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
    const path = await backend.call<string>("OpenFileDialogFor", "ead").catch(() => "");
    if (path) await takeFindingAid(path);
  };

  const takeFindingAid = async (path: string) => {
    // A finding aid can be a hundred megabytes: the busy view covers the page
    // while the backend reads it. Only its signature types come back; the
    // text stays in the file until the configuration is saved.
    const reading = { Total: 0, Current: 0, Percent: 0, ERT: 0, Message: READING_FINDING_AID };
    progressState.set(reading);
    let counts: TypeCounts | null = null;
    let info: FindingAidInfo | null = null;
    try {
      // A METS file, a CSV export or a broken file is refused before it is
      // taken, with the reason; the configuration keeps what it had.
      info = await track(inspectFindingAidFile(path));
      // Step 4 shows the types found: the backend's news about them is not repeated as a notice.
      if (info.isEad) counts = countsOf(await track(toasts.quietly(() => backend.call<unknown>("GetSignatureTypeCountsOfFile", path))));
    } catch {
      counts = null;
    } finally {
      // Only this busy view goes: one the backend raised meanwhile is its own.
      if (progressState.get() === reading) progressState.set(undefined);
    }
    if (info && !info.isEad) {
      notifyStep(info.reason, "variant-filled-error");
      return;
    }
    // A file that cannot be read leaves no finding aid, as before (the notice says why).
    const readable = counts !== null;
    chosenFindingAid.set(readable ? path : "");
    setFindingAid(readable ? info : null);
    // The chosen file replaces a stored text, readable or not.
    if (storedFindingAid(current())) currentConfig.set({ ...current(), eadstored: false });
    setReady((r) => ({ ...r, ead: true }));
    saveValues({ eadpath: path, ead: "", eadname: fileName(path) });
    setChoices((c) => ({ ...c, types: counts?.types ?? [], units: counts?.units ?? {} }));
  };

  const chooseFolder = async () => {
    const folder = await backend.call<string>("OpenDirectoryDialogFor", "images").catch(() => "");
    takeFolder(folder ?? "");
  };
  const takeFolder = (folder: string) => {
    saveValues({ imagefolder: folder });
    if (folder) setReady((r) => ({ ...r, image: true }));
  };

  // Checked as typed: "Weiter" opens as soon as the address is complete.
  const changeWebFolder = (value: string) => {
    saveValues({ internetdir: value });
    setWebFolderChanged(true);
    setReady((r) => ({ ...r, url: isValidWebFolder(normalizeWebFolder(value)) }));
  };
  const leaveWebFolder = () => {
    if (!webFolderChanged) return;
    setWebFolderChanged(false);
    const address = normalizeWebFolder(text(currentValues(), "internetdir"));
    saveValues({ internetdir: address });
    setReady((r) => ({ ...r, url: isValidWebFolder(address) }));
  };

  // Notices a step raised close when the step is left: a failure of one
  // step must not stand on the next as if it were about that one.
  // The backend's notices raised on the step close with it too.
  const stepNotices = useRef<number[]>([]);
  const stepStart = useRef(toasts.nextId());
  const notifyStep = (message: string, style: "variant-filled-error" | "variant-filled-info") => {
    lastMessage.set(message);
    stepNotices.current.push(toasts.raise(message, style));
  };
  const closeStepNotices = () => {
    for (const id of stepNotices.current) toasts.dismiss(id);
    stepNotices.current = [];
    toasts.dismissSince(stepStart.current);
    stepStart.current = toasts.nextId();
  };

  // The folder-matching switches are preset from the finding aid and the
  // folder each time the naming step comes up.
  // The step shows the preset; the backend's news of finding it is not
  // repeated as notices.
  const presetNaming = () =>
    void track(
      toasts.quietly(() =>
        chosenFindingAid.get()
          ? backend.call<ConfigRecord>("GetAssertionsWithEADFile", current(), chosenFindingAid.get())
          : storedFindingAid(current())
            ? backend.call<ConfigRecord>("GetAssertionsWithStoredEAD", current())
            : backend.call<ConfigRecord>("GetAssertions", current()),
      ),
    )
      .then((preset) => {
        // The preset answers the record without the page's own marks.
        if (preset && typeof preset === "object") currentConfig.set({ ...preset, eadstored: current().eadstored });
      })
      .catch(() => {});

  const goTo = (next: number) => {
    if (next < 0 || next >= STEPS || next === step) return;
    if (next > FILES_STEP && locked) return;
    closeStepNotices();
    setStep(next);
    // A step starts at its top: "Weiter" lies at the bottom of a long step,
    // and the next one would open in its middle (the summary below its heading).
    window.scrollTo({ top: 0 });
    if (next === NAMING_STEP) presetNaming();
  };

  const showMoreTypes = (on: boolean) => {
    setChoices((c) => ({ ...c, showMoreTypes: on, chosenType: on ? c.chosenType : "" }));
    if (!on) saveValues({ signaturetype: "" });
  };
  const webFolder = text(config.config ?? {}, "internetdir");
  const webFolderError = webFolder !== "" && !isValidWebFolder(normalizeWebFolder(webFolder)) ? INVALID_WEB_FOLDER : "";

  const save = async () => {
    setSaving(true);
    // The backend reports its steps of the save ("Starte Speichervorgang",
    // "Speichern beendet"); they give way to the one notice below. A warning
    // (a logo the viewer cannot show) stays.
    saveValues({ signaturetype: signatureTypeValue(choices.chosenType), quvdivider: choices.chosenDivider });
    const path = chosenFindingAid.get();
    const stored = await toasts
      .quietly(() =>
        path
          ? backend.call<boolean>("NewConfigWithEADFile", current(), path)
          : storedFindingAid(current())
            ? backend.call<boolean>("NewConfigWithStoredEAD", current())
            : backend.call<boolean>("NewConfig", current()),
      )
      .catch(() => false);
    setSaving(false);
    if (stored === true) {
      lastMessage.set(SAVED);
      toasts.raise(SAVED, "variant-filled-success");
      navigate("/");
      return;
    }
    // The edits stay in the store, so the user can mend them and save again.
    notifyStep(NOT_SAVED, "variant-filled-error");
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
        {creating ? "Konfiguration erstellen" : "Konfiguration bearbeiten"}
      </Title>
      <Stepper active={step} onStepClick={goTo} allowNextStepsSelect={false} size="xs" wrap>
        <Stepper.Step label={STEP_NAMES[0]}>
          <NameStep config={config} />
        </Stepper.Step>
        <Stepper.Step label={STEP_NAMES[1]}>
          <SwitchesStep config={config} />
        </Stepper.Step>
        <Stepper.Step label={STEP_NAMES[2]}>
          <FilesStep
            config={config}
            findingAid={findingAid}
            webFolderError={webFolderError}
            onDropFindingAid={(path) => void takeFindingAid(path)}
            onDropFolder={takeFolder}
            onChooseFindingAid={() => void chooseFindingAid()}
            onChooseFolder={() => void chooseFolder()}
            onWebFolderChange={changeWebFolder}
            onWebFolderLeave={leaveWebFolder}
          />
        </Stepper.Step>
        <Stepper.Step label={STEP_NAMES[3]}>
          <NamingStep
            config={config}
            choices={choices}
            onShowMoreTypes={showMoreTypes}
            onChooseType={(chosenType) => setChoices((c) => ({ ...c, chosenType }))}
            onChooseDivider={(chosenDivider) => setChoices((c) => ({ ...c, chosenDivider }))}
          />
        </Stepper.Step>
        <Stepper.Step label={STEP_NAMES[4]}>
          <MasterDataStep config={config} />
        </Stepper.Step>
        <Stepper.Step label={STEP_NAMES[5]}>
          <SummaryStep config={config} findingAid={findingAid} chosenType={choices.chosenType} units={choices.units} />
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
