import "@mantine/core/styles.css";
import "./fontawesome.css";
import "./app.css";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { MantineProvider } from "@mantine/core";
import { RouterProvider } from "react-router-dom";
import { router } from "./router";
import { backend } from "./backend";
import { startTranslation } from "./i18n";
import { defaultColorScheme, theme } from "./theme";

window.addEventListener("error", (e) => console.error(e.error ?? e.message));
window.addEventListener("unhandledrejection", (e) => console.error(e.reason));

// The title names the version, as the window's title does on Linux; on
// Windows the window is Edge's application window, which shows this title.
void backend.call<string>("GetAppVersion").then(
  (title) => {
    if (typeof title === "string" && title) document.title = title;
  },
  () => {},
);

void startTranslation().finally(() => {
  createRoot(document.getElementById("app")!).render(
    <StrictMode>
      <MantineProvider theme={theme} defaultColorScheme={defaultColorScheme}>
        <RouterProvider router={router} />
      </MantineProvider>
    </StrictMode>,
  );
});
