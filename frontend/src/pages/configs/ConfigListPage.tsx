import { useEffect } from "react";
import { ActionIcon, Badge, Button, Card, Divider, Group, Stack, Text, Title, UnstyledButton } from "@mantine/core";
import { modals } from "@mantine/modals";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { backend } from "../../backend";
import { germanDate } from "../../format";
import { toasts } from "../../layout/Toasts";
import { configList, currentConfig } from "../../stores";
import { readableConfigs, type ConfigRecord, type ConfigSummary } from "./configRecord";

export const CONFIGS_QUERY_KEY = ["configs"];

// The start page: every stored configuration with its time stamp, and what
// can be done with it. It asks only for summaries: a stored configuration
// carries its finding aid, which can be a hundred megabytes; the editor
// fetches the one it opens, without that text.
export function ConfigListPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const query = useQuery({
    queryKey: CONFIGS_QUERY_KEY,
    queryFn: () => backend.call<(ConfigSummary | null)[] | null>("GetConfigSummaries"),
  });
  useEffect(() => {
    if (query.isSuccess) configList.set((query.data ?? []) as ConfigRecord[]);
  }, [query.isSuccess, query.data]);

  const refresh = () => {
    void queryClient.invalidateQueries({ queryKey: CONFIGS_QUERY_KEY });
    currentConfig.set({});
  };

  // Each action tells what happened only once the backend has answered.
  const act = async (operation: string, id: string, done: string, failed: string) => {
    const ok = await backend.call<boolean>(operation, id).catch(() => false);
    if (ok === true) toasts.raise(done);
    else toasts.raise(failed, "variant-filled-error");
    refresh();
  };

  const remove = (config: ConfigRecord) => {
    modals.openConfirmModal({
      title: t("configlist.remove_question", { name: config.name ?? "" }),
      labels: { confirm: t("configlist.remove_confirm"), cancel: t("configlist.remove_cancel") },
      confirmProps: { color: "red.9" },
      size: "sm",
      closeButtonProps: { "aria-label": t("system.close") },
      onConfirm: () =>
        void act("RemoveConfigByID", String(config.id ?? ""), t("configlist.removed"), t("configlist.remove_failed")),
    });
  };

  const exportTo = async (config: ConfigRecord, withText: boolean) => {
    const folder = await backend.call<string>("OpenDirectoryDialogFor", "export").catch(() => "");
    if (!folder) return;
    // The backend's notices tell where the file went, or why it did not.
    await backend.call(withText ? "ExportConfig" : "ExportConfigWithoutEAD", String(config.id ?? ""), folder).catch((e: Error) => {
      toasts.raise([t("configlist.export_failed"), e.message], "variant-filled-error");
    });
  };
  // The finding aid's text can be a hundred megabytes: the settings file can
  // leave it out and name the finding aid's path instead.
  const askExport = (config: ConfigRecord) =>
    modals.openConfirmModal({
      title: "Konfiguration exportieren",
      children: (
        <Text size="sm">
          Mit Findbuchtext enthält die Einstellungsdatei das ganze Findbuch. Ohne Findbuchtext bleibt sie klein; beim Import wird das
          Findbuch dann aus seinem gespeicherten Pfad gelesen.
        </Text>
      ),
      labels: { confirm: "Mit Findbuchtext", cancel: "Ohne Findbuchtext" },
      size: "md",
      closeButtonProps: { "aria-label": t("system.close") },
      onConfirm: () => void exportTo(config, true),
      onCancel: () => void exportTo(config, false),
    });

  const actions: { key: string; icon: string; run: (c: ConfigRecord) => void }[] = [
    { key: "edit", icon: "fa-pen-to-square", run: () => navigate("/config") },
    { key: "remove", icon: "fa-trash-can", run: remove },
    { key: "export", icon: "fa-floppy-disk", run: askExport },
    {
      key: "clone",
      icon: "fa-copy",
      run: (c) => void act("CloneConfigByID", String(c.id ?? ""), t("configlist.cloned"), t("configlist.clone_failed")),
    },
  ];
  // Every action on a row first makes its configuration the current one.
  const choose = (config: ConfigRecord) => currentConfig.set(config);

  const configs = readableConfigs(query.data);
  return (
    <Card withBorder padding="lg" mih="calc(100dvh - 92px)" maw="60rem" mx="auto" data-page="configlist">
      <Title order={2}>Brevantis</Title>
      <Divider my="md" />
      {configs.length > 0 ? (
        <Stack component="ul" gap="sm" p={0} m={0} style={{ listStyle: "none" }} aria-label={t("config.page_title")}>
          {configs.map((config, i) => (
            <Group component="li" key={config.id ?? i} justify="space-between" wrap="nowrap" data-config-id={config.id}>
              <div>
                <UnstyledButton fw={700} onClick={() => choose(config)} className="brevantis-config-name">
                  {config.name ?? ""}
                </UnstyledButton>
                <Text size="sm" className="brevantis-muted">
                  {germanDate(String(config.created_at ?? ""))}
                </Text>
              </div>
              <Badge variant="light" size="xl" radius="sm" styles={{ label: { overflow: "visible" } }}>
                <Group gap={6} wrap="nowrap">
                  {actions.map((action) => (
                    <ActionIcon
                      key={action.key}
                      component="a"
                      href="#"
                      variant="subtle"
                      size="md"
                      title={t(`configlist.${action.key}`)}
                      aria-label={t(`configlist.${action.key}`)}
                      onClick={(e: React.MouseEvent) => {
                        e.preventDefault();
                        choose(config);
                        action.run(config);
                      }}
                    >
                      <i
                        className={`fa-solid ${action.icon}`}
                        aria-hidden="true"
                        title={action.key === "export" ? t("configlist.export_icon") : undefined}
                      />
                    </ActionIcon>
                  ))}
                </Group>
              </Badge>
            </Group>
          ))}
        </Stack>
      ) : (
        query.isFetched && <Text data-welcome>{t("configlist.welcome")}</Text>
      )}
      <Group justify="flex-end" mt="lg">
        <Button
          type="button"
          onClick={() => {
            currentConfig.set({});
            navigate("/config");
          }}
        >
          {t("configlist.create")}
        </Button>
      </Group>
    </Card>
  );
}
