import { useEffect, useState } from "react";
import {
  Button,
  Card,
  Divider,
  Grid,
  Group,
  NumberInput,
  SegmentedControl,
  Switch,
  Text,
  Title,
  useComputedColorScheme,
  useMantineColorScheme,
} from "@mantine/core";
import { backend } from "../../backend";
import { germanBuildTime } from "../../format";
import { notify } from "../notice";

interface VersionType {
  Version: string;
  Channel: string;
  Created: string;
}

// Dark or light on the whole document; the kit keeps the choice in local
// storage, so it survives a restart.
function ColorModeSwitch() {
  const { setColorScheme } = useMantineColorScheme();
  const dark = useComputedColorScheme("dark") === "dark";
  const toggle = () => setColorScheme(dark ? "light" : "dark");
  return (
    <Switch
      size="lg"
      checked={dark}
      onChange={toggle}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          toggle();
        }
      }}
      aria-label="Dunkler Modus"
      onLabel={<i className="fa-solid fa-moon" aria-hidden="true" />}
      offLabel={<i className="fa-solid fa-sun" aria-hidden="true" />}
    />
  );
}

// "Protokolle aufbewahren: alle / die letzten N Läufe", stored in the
// database; a run removes the oldest logs beyond it when it ends.
function LogRetention() {
  const [mode, setMode] = useState<"alle" | "letzte" | null>(null);
  const [runs, setRuns] = useState<number>(20);
  const [saved, setSaved] = useState<string>("");

  useEffect(() => {
    let shown = true;
    backend
      .call<number | string>("GetLogRetention")
      .then((keep) => {
        if (!shown) return;
        if (typeof keep === "number") {
          setMode("letzte");
          setRuns(keep);
          setSaved(String(keep));
        } else {
          setMode("alle");
          setSaved("alle");
        }
      })
      .catch(() => shown && setMode("alle"));
    return () => {
      shown = false;
    };
  }, []);

  const wanted = mode === "letzte" ? String(runs) : "alle";
  const store = async () => {
    try {
      await backend.call("SetLogRetention", wanted);
      setSaved(wanted);
      notify(
        wanted === "alle" ? "Alle Protokolle werden aufbewahrt." : `Die Protokolle der letzten ${wanted} Läufe werden aufbewahrt.`,
        "variant-filled-success",
      );
    } catch (e) {
      notify(["Die Aufbewahrung konnte nicht gespeichert werden:", (e as Error).message], "variant-filled-error");
    }
  };

  if (mode === null) return null;
  return (
    <>
      <Grid.Col span={12}>
        <Text id="retention-label">Protokolle aufbewahren</Text>
        <Text size="sm" className="brevantis-muted">
          Nach jedem Lauf werden die ältesten Protokolle über diese Zahl hinaus entfernt.
        </Text>
      </Grid.Col>
      <Grid.Col span={12}>
        <Group justify="flex-end" align="flex-end" data-retention>
          <SegmentedControl
            aria-labelledby="retention-label"
            value={mode}
            onChange={(v) => setMode(v as "alle" | "letzte")}
            data={[
              { value: "alle", label: "alle" },
              { value: "letzte", label: "die letzten N Läufe" },
            ]}
          />
          {mode === "letzte" && (
            <NumberInput
              aria-label="Anzahl der Läufe"
              min={1}
              max={100000}
              allowDecimal={false}
              allowNegative={false}
              value={runs}
              onChange={(v) => setRuns(typeof v === "number" && v >= 1 ? v : 1)}
              w="7rem"
            />
          )}
          <Button type="button" variant="default" disabled={wanted === saved} onClick={() => void store()}>
            Übernehmen
          </Button>
        </Group>
      </Grid.Col>
    </>
  );
}

export function SettingsPage() {
  const [release, setRelease] = useState<VersionType | null>(null);

  useEffect(() => {
    let shown = true;
    backend
      .call<VersionType>("UpgradeInfos")
      .then((info) => {
        console.log(info?.Version);
        if (shown) setRelease(info);
      })
      .catch(() => {});
    return () => {
      shown = false;
    };
  }, []);

  // The shell covers the page with the busy view while the release is
  // installed and shows the outcome as a notice.
  const install = () => void backend.call("UpgradeApp").catch(() => {});

  return (
    <Card withBorder maw="40rem" mx="auto" padding="lg">
      <Title order={2}>Einstellungen</Title>
      <Divider my="sm" />
      <Grid align="center" gutter="lg">
        <Grid.Col span={8}>
          <Text>Umschalten Tag/Nacht-Modus</Text>
        </Grid.Col>
        <Grid.Col span={4}>
          <Group justify="flex-end">
            <ColorModeSwitch />
          </Group>
        </Grid.Col>
        <Grid.Col span={8}>
          <Text>Datenbank-Export</Text>
        </Grid.Col>
        <Grid.Col span={4}>
          <Group justify="flex-end">
            <Button type="button" variant="default" onClick={() => void backend.call("DumpDB").catch(() => {})}>
              Export
            </Button>
          </Group>
        </Grid.Col>
        <LogRetention />
        {release?.Version && (
          <>
            <Grid.Col span={8} data-release>
              <Text>{`Verfügbare Version: ${release.Version}`}</Text>
              <Text size="sm">{`Kanal: ${release.Channel}`}</Text>
              <Text size="sm">{`Datum: ${germanBuildTime(release.Created)}`}</Text>
            </Grid.Col>
            <Grid.Col span={4}>
              <Group justify="flex-end">
                <Button type="button" onClick={install}>
                  Update
                </Button>
              </Group>
            </Grid.Col>
          </>
        )}
      </Grid>
    </Card>
  );
}
