import { useEffect, useState } from "react";
import { AppShell, Burger, Drawer, Group, Text } from "@mantine/core";
import { useDisclosure } from "@mantine/hooks";
import { ModalsProvider, modals } from "@mantine/modals";
import { exposeFrame, openModal } from "../frame";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { backend } from "../backend";
import { lastMessage, progressState, type Progresstype } from "../stores";
import { isNotice, styleOfLevel } from "../toastQueue";
import { modalRegistry } from "../modals";
import { ContentChooser } from "./ContentChooser";
import { Navigation } from "./Navigation";
import { SystemMenu } from "./SystemMenu";
import { Toasts, toasts } from "./Toasts";
import { PageChooser } from "./PageChooser";

const queryClient = new QueryClient();

// The listeners live as long as the window: registered once, never removed.
let listening = false;
function listenToBackend() {
  if (listening) return;
  listening = true;
  backend.on("message", (text, level) => {
    if (isNotice(text)) {
      lastMessage.set(text);
      toasts.raise(text, styleOfLevel(level));
    } else {
      lastMessage.set("");
    }
  });
  backend.on("progress", (record) => {
    progressState.set(record && typeof record === "object" ? (record as Progresstype) : undefined);
  });
  backend.on("infoscreen", () => {
    modals.closeAll();
    openModal("AdvancedInfo");
  });
}

export function RootLayout() {
  const { t } = useTranslation();
  const [drawerOpen, drawer] = useDisclosure(false);
  const [ready, setReady] = useState(false);

  useEffect(() => {
    listenToBackend();
    exposeFrame();
    setReady(true);
  }, []);

  return (
    <QueryClientProvider client={queryClient}>
      <ModalsProvider modals={modalRegistry}>
        <Drawer opened={drawerOpen} onClose={drawer.close} size="16rem" title={t("system.page_title")} hiddenFrom="sm">
          <Navigation onNavigate={drawer.close} />
        </Drawer>
        <AppShell
          header={{ height: 60 }}
          navbar={{ width: "13rem", breakpoint: "sm", collapsed: { mobile: true } }}
          padding="md"
        >
          <AppShell.Header>
            <Group h="100%" px="md" justify="space-between" wrap="nowrap">
              <Group wrap="nowrap">
                <Burger opened={drawerOpen} onClick={drawer.toggle} hiddenFrom="sm" size="sm" aria-label="Navigation öffnen" />
                <Text component="h1" className="brevantis-title" m={0}>
                  {t("system.page_title")}
                </Text>
              </Group>
              {backend.web && <SystemMenu />}
            </Group>
          </AppShell.Header>
          <AppShell.Navbar p="sm" aria-label="Hauptnavigation">
            <Navigation />
          </AppShell.Navbar>
          <AppShell.Main data-ready={ready ? "true" : undefined}>
            <ContentChooser />
          </AppShell.Main>
          <AppShell.Footer withBorder={false} style={{ background: "transparent", pointerEvents: "none" }}>
            <Toasts />
          </AppShell.Footer>
        </AppShell>
        {backend.web && <PageChooser />}
      </ModalsProvider>
    </QueryClientProvider>
  );
}
