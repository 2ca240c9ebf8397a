import { Divider, NavLink, Stack } from "@mantine/core";
import { NavLink as RouterLink } from "react-router-dom";
import { useTranslation } from "react-i18next";

const entries: (readonly [string, string] | "rule")[] = [
  ["navigation.metsgen", "/generator"],
  ["navigation.config", "/"],
  "rule",
  ["navigation.validation", "/validator"],
  ["navigation.merge", "/merger"],
  "rule",
  ["navigation.settings", "/settings"],
  ["navigation.logs", "/logs"],
];

export function Navigation({ onNavigate }: { onNavigate?: () => void }) {
  const { t } = useTranslation();
  return (
    <Stack component="nav" gap={4}>
      {entries.map((entry, i) =>
        entry === "rule" ? (
          <Divider key={i} my="xs" w="40%" mx="auto" />
        ) : (
          <NavLink
            key={entry[1]}
            component={RouterLink}
            to={entry[1]}
            end
            label={t(entry[0])}
            onClick={onNavigate}
            variant="light"
          />
        ),
      )}
    </Stack>
  );
}
