import { useEffect, useState } from "react";
import { Button, Card, Divider, Grid, Group, Switch, Text, Title, useComputedColorScheme, useMantineColorScheme } from "@mantine/core";
import { backend } from "../../backend";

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
        {release?.Version && (
          <>
            <Grid.Col span={8} data-release>
              <Text>{`Verfügbare Version: ${release.Version}`}</Text>
              <Text size="sm">{`Channel: ${release.Channel}`}</Text>
              <Text size="sm">{`Datum: ${release.Created}`}</Text>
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
