import { useEffect, useState } from "react";
import { Button, Stack, Text, Title } from "@mantine/core";
import type { ContextModalProps } from "@mantine/modals";
import { useTranslation } from "react-i18next";
import { backend } from "../backend";
import { germanVersion } from "../format";
import { ModalCard } from "./ModalCard";

export function AdvancedInfo({ context, id }: ContextModalProps) {
  const { t } = useTranslation();
  const [version, setVersion] = useState("");
  useEffect(() => {
    void backend.call<string>("GetAppVersion").then((v) => setVersion(typeof v === "string" ? v : ""), () => {});
  }, []);
  return (
    <ModalCard footer={
        <Button type="button" onClick={() => context.closeModal(id)}>
          {t("system.close")}
        </Button>
      }
    >
      <Stack gap="xs">
        {version && (
          <Text size="sm" fw={600} data-version>
            {`Version: ${germanVersion(version)}`}
          </Text>
        )}
        <Title order={3} size="h4">
          Impressum
        </Title>
        <Text size="sm">
          Brevantis GmbH, Archivstraße 12, 10117 Berlin
          <br />
          Telefon: +49 30 1234567-0, Fax: +49 30 1234567-9
          <br />
          E-Mail: info@brevantis.de, Web: https://www.brevantis.de
          <br />
          Rechtsform: Gesellschaft mit beschränkter Haftung, vertreten durch die Geschäftsführung
          <br />
          Aufsichtsbehörde: Amtsgericht Berlin-Charlottenburg
        </Text>
        <Text size="sm">Programmierung: das Entwicklungsteam der Brevantis GmbH</Text>
        <Title order={3} size="h4">
          Haftungsausschluss
        </Title>
        <Text size="sm">
          Der Autor haftet nicht für Schäden an Software oder Hardware und nicht für Vermögensschäden, die durch die
          Benutzung dieses Programms entstehen, es sei denn, sie beruhen auf grober Fahrlässigkeit oder Vorsatz des
          Autors, seiner Erfüllungsgehilfen oder seiner gesetzlichen Vertreter.
        </Text>
      </Stack>
    </ModalCard>
  );
}
