import { useEffect, useRef } from "react";
import { Alert, Button, Card, Code, Divider, Group, List, Radio, Stack, Stepper, Text, Title } from "@mantine/core";
import { useNavigate } from "react-router-dom";
import { backend } from "../../backend";
import { progressState, useStore } from "../../stores";
import { useStateAcrossBusy } from "../keptState";
import { notify } from "../notice";
import { useConfigs, type StoredConfig } from "./configs";
import { dfgViewerWarning } from "../editor/addresses";
import { RunPlanPanel, RunResultPanel } from "./RunPanels";
import { lastRunResult, type RunPlan, type RunResult } from "./runData";


const yesNo = (value: unknown) => (value ? "Ja" : "Nein");

// The finding aid by its file: "vorhanden" told the person nothing about
// which one the run will change.
function findingAidOf(s: Record<string, unknown>): string {
  if (!s.ead) return "nicht vorhanden";
  const path = typeof s.eadpath === "string" ? s.eadpath : "";
  const name = typeof s.eadname === "string" && s.eadname ? s.eadname : path.split(/[\\/]/).pop() ?? "";
  if (!name) return "in der Konfiguration gespeichert";
  return path && path !== name ? `${name} (${path})` : name;
}

function SettingsTree({ config }: { config: StoredConfig }) {
  const s = config.config ?? {};
  const leaf = (label: string, value: string) => (
    <List.Item>
      <Text span fw={600}>
        {label}
      </Text>{" "}
      {value}
    </List.Item>
  );
  return (
    <List aria-label="Einstellungen der Konfiguration">
      <List.Item>
        Allgemeines
        <List withPadding>
          <List.Item>
            Pflichteingaben
            <List withPadding>
              {leaf("Adresse der Bilder im Internet:", String(s.internetdir ?? ""))}
              {leaf("lokaler Digitalisateordner:", String(s.imagefolder ?? ""))}
              {leaf("Findbuch:", findingAidOf(s))}
            </List>
          </List.Item>
          <List.Item>
            Verarbeitung
            <List withPadding>
              {leaf("Massenverarbeitung:", yesNo(s.batch))}
              {leaf("Ausführliches Protokoll:", yesNo(s.debug))}
              {leaf("Alternative Ordnernamen:", yesNo(s.quvstructure))}
            </List>
          </List.Item>
          <List.Item>
            Abgleich
            <List withPadding>{leaf("Signaturtyp:", s.signaturetype ? String(s.signaturetype) : "Signatur")}</List>
          </List.Item>
        </List>
      </List.Item>
    </List>
  );
}

interface HostKey {
  known: boolean;
  changed: boolean;
  type: string;
  fingerprint: string;
}

// The connection of a configuration, as the backend reads it.
const connectionOf = (config: StoredConfig | null) =>
  (config?.config?.FTPConn ?? null) as { ftpsshenable?: boolean } | null;

// What a run or a Probelauf brings lies below the buttons, out of view on a
// screen 768 pixels high: it is scrolled to once it came, not when the page
// is only opened again. Kept outside the page, which the busy view replaces
// while the run lasts.
const outcomeToShow = { pending: false };

export function GeneratorPage() {
  const navigate = useNavigate();
  const configs = useConfigs();
  // The run covers the page with the busy view; afterwards the page comes
  // back to the review of the same configuration.
  const [step, setStep] = useStateAcrossBusy("generator.step", 0);
  const [selected, setSelected] = useStateAcrossBusy<StoredConfig | null>("generator.selected", null);

  // An SFTP server whose key is not (or no longer) the trusted one: asked
  // here, where the run failed, instead of in the configuration's dialog.
  const [hostKey, setHostKey] = useStateAcrossBusy<HostKey | null>("generator.hostKey", null);

  // The last run's result stays until the next run, also when the page is
  // left and come back to: the backend keeps it.
  const result = useStore(lastRunResult);
  const setResult = (value: RunResult | null) => lastRunResult.set(value);
  const [plan, setPlan] = useStateAcrossBusy<RunPlan | null>("generator.plan", null);
  const [planning, setPlanning] = useStateAcrossBusy("generator.planning", false);
  const outcome = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!outcomeToShow.pending || !(result || plan)) return;
    outcomeToShow.pending = false;
    outcome.current?.scrollIntoView({ block: "start" });
  }, [result, plan]);
  const fetchResult = async () => {
    const last = await backend.call<RunResult | null>("GetLastRunResult").catch(() => null);
    setResult(last);
  };
  useEffect(() => {
    void fetchResult();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A plan belongs to the configuration it was made for.
  useEffect(() => {
    if (plan && !planning) setPlan(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected?.id]);

  const list = configs.data;
  // The only configuration there is is the one to run.
  useEffect(() => {
    if (!selected && Array.isArray(list) && list.length === 1) setSelected(list[0]);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [list]);
  const settings = (selected?.config ?? {}) as Record<string, unknown>;
  const uploads = (settings.FTPConn as { ftpenable?: unknown } | undefined)?.ftpenable === true;
  const viewerWarning = selected ? dfgViewerWarning(settings) : "";
  const askHostKey = async () => {
    const conn = connectionOf(selected);
    if (!conn?.ftpsshenable) return;
    const key = await backend.call<HostKey>("GetHostKey", conn).catch(() => null);
    if (key && !key.known) setHostKey(key);
  };
  const call = async (operation: "CreateMets" | "UploadFTP") => {
    if (!selected) {
      notify("Bitte wählen Sie eine Konfiguration aus oder erstellen Sie eine.", "variant-filled-error");
      console.log("no config selected");
      return;
    }
    setHostKey(null);
    setResult(null);
    setPlan(null);
    try {
      await backend.call(operation, selected);
      progressState.set(undefined);
    } catch {
      // the backend has told the user through its notices
      await askHostKey();
    }
    outcomeToShow.pending = true;
    await fetchResult();
  };
  // Plans the run as "Verarbeiten" would, and writes nothing.
  const preview = async () => {
    if (!selected) return;
    setPlanning(true);
    setPlan(null);
    try {
      const planned = await backend.call<RunPlan>("PreviewRun", selected);
      outcomeToShow.pending = true;
      setPlan(planned);
    } catch (e) {
      notify(["Probelauf nicht möglich:", (e as Error).message], "variant-filled-error");
    } finally {
      setPlanning(false);
    }
  };
  const trust = async () => {
    if (!hostKey) return;
    const trusted = await backend
      .call<boolean>("TrustHostKey", connectionOf(selected), hostKey.fingerprint)
      .catch(() => false);
    if (!trusted) return;
    setHostKey(null);
    // The files already on the server are not sent again.
    await call("UploadFTP");
  };

  return (
    <Card withBorder maw="48rem" mx="auto" padding="lg">
      <Title order={2}>METS-Generator</Title>
      <Divider my="sm" />
      <Stepper
        active={step}
        onStepClick={(n) => n < step && setStep(n)}
        allowNextStepsSelect={false}
      >
        <Stepper.Step label="Konfiguration wählen">
          <Stack mt="md">
            {list === null || (Array.isArray(list) && list.length === 0) ? (
              <>
                <Text>Keine Konfiguration vorhanden. Bitte vorab eine Konfiguration erstellen</Text>
                <Group>
                  <Button type="button" onClick={() => navigate("/config")}>
                    Konfiguration erstellen
                  </Button>
                </Group>
              </>
            ) : (
              <Radio.Group
                label="Konfiguration auswählen:"
                value={selected?.id ?? null}
                onChange={(id) => setSelected((list ?? []).find((c) => c.id === id) ?? null)}
              >
                <Stack gap="xs" mt="xs">
                  {(list ?? []).map((c) => (
                    // A configuration imported without a name still needs a label to be chosen by.
                    <Radio key={c.id} value={c.id} label={c.name || "(ohne Namen)"} />
                  ))}
                </Stack>
              </Radio.Group>
            )}
          </Stack>
        </Stepper.Step>
        <Stepper.Step label="Übersicht und Start">
          <Stack mt="md">
            {selected && <SettingsTree config={selected} />}
            {viewerWarning && (
              <Alert className="brevantis-alert" color="yellow" data-dfg-warning>
                {viewerWarning}
              </Alert>
            )}
            {uploads && <Text size="sm">„Verarbeiten“ erstellt die METS-Dateien und lädt danach die Bilder auf den Server hoch.</Text>}
            <Text size="sm" className="brevantis-muted">
              „Probelauf“ zeigt, welche Ordner zu welchen Verzeichnungseinheiten passen und was hochgeladen würde, ohne etwas zu schreiben.
            </Text>
            {hostKey && !hostKey.changed && (
              <Alert color="yellow" title="Unbekannter Host-Schlüssel" data-hostkey="unknown">
                <Text size="sm">
                  Der Server zeigt den Schlüssel {hostKey.type} <Code>{hostKey.fingerprint}</Code>. Vergleichen Sie
                  den Fingerabdruck mit dem, den Ihnen die Serververwaltung nennt.
                </Text>
                <Button type="button" mt="sm" onClick={() => void trust()}>
                  Schlüssel vertrauen
                </Button>
              </Alert>
            )}
            {hostKey && hostKey.changed && (
              <Alert color="red" title="Host-Schlüssel hat sich geändert" data-hostkey="changed">
                <Text size="sm">
                  Der Server zeigt einen anderen Schlüssel als den bestätigten: {hostKey.type}{" "}
                  <Code>{hostKey.fingerprint}</Code>. Das kann ein Angriff sein; es wird nichts übertragen.
                </Text>
              </Alert>
            )}
          </Stack>
        </Stepper.Step>
      </Stepper>
      <Group justify="flex-end" mt="lg">
        {step === 0 ? (
          <Button type="button" disabled={!selected} onClick={() => setStep(1)}>
            Weiter
          </Button>
        ) : (
          <>
            <Button type="button" variant="default" onClick={() => setStep(0)}>
              Zurück
            </Button>
            <Button type="button" variant="default" loading={planning} onClick={() => void preview()}>
              Probelauf
            </Button>
            <Button type="button" variant="light" onClick={() => void call("UploadFTP")}>
              Nur hochladen
            </Button>
            <Button type="button" onClick={() => void call("CreateMets")}>
              Verarbeiten
            </Button>
          </>
        )}
      </Group>
      <div ref={outcome} className="brevantis-run-outcome" />
      {step === 1 && plan && (
        <>
          <Divider my="md" />
          <RunPlanPanel plan={plan} />
        </>
      )}
      {result && (
        <>
          <Divider my="md" />
          <RunResultPanel result={result} />
        </>
      )}
    </Card>
  );
}
