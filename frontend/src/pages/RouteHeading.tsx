import { Title } from "@mantine/core";
import { useTranslation } from "react-i18next";

export function RouteHeading({ labelKey }: { labelKey: string }) {
  const { t } = useTranslation();
  return <Title order={1}>{t(labelKey)}</Title>;
}
