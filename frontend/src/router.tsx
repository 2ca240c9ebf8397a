import { createBrowserRouter } from "react-router-dom";
import { RootLayout } from "./layout/RootLayout";
import { ErrorPage } from "./pages/ErrorPage";
import { RouteHeading } from "./pages/RouteHeading";
import { ConfigListPage } from "./pages/configs/ConfigListPage";
import { ConfigEditorPage } from "./pages/editor/ConfigEditorPage";

// The routes that have their page; the others show a heading until theirs comes.
const pages: Record<string, JSX.Element> = {
  "/": <ConfigListPage />,
  "/config": <ConfigEditorPage />,
};

// Until a route has its page, it shows its navigation label as a heading.
export const routes = [
  { path: "/", label: "navigation.config" },
  { path: "/config", label: "config.edit_config" },
  { path: "/generator", label: "navigation.metsgen" },
  { path: "/logs", label: "navigation.logs" },
  { path: "/logs/:slug", label: "navigation.logs" },
  { path: "/merger", label: "navigation.merge" },
  { path: "/settings", label: "navigation.settings" },
  { path: "/validator", label: "navigation.validation" },
] as const;

export const router = createBrowserRouter([
  {
    element: <RootLayout />,
    errorElement: <ErrorPage />,
    children: routes.map((r) => ({ path: r.path, element: pages[r.path] ?? <RouteHeading labelKey={r.label} /> })),
  },
]);
