import { createBrowserRouter } from "react-router-dom";
import { RootLayout } from "./layout/RootLayout";
import { ErrorPage } from "./pages/ErrorPage";
import { RouteHeading } from "./pages/RouteHeading";
import { GeneratorPage } from "./pages/generator/GeneratorPage";
import { LogDetailPage } from "./pages/logs/LogDetailPage";
import { LogListPage } from "./pages/logs/LogListPage";
import { MergerPage } from "./pages/merger/MergerPage";
import { SettingsPage } from "./pages/settings/SettingsPage";
import { ValidatorPage } from "./pages/validator/ValidatorPage";

// Until a route has its page, it shows its navigation label as a heading.
export const routes = [
  { path: "/", label: "navigation.config" },
  { path: "/config", label: "config.edit_config" },
] as const;

const pages = [
  { path: "/generator", element: <GeneratorPage /> },
  { path: "/logs", element: <LogListPage /> },
  { path: "/logs/:slug", element: <LogDetailPage /> },
  { path: "/merger", element: <MergerPage /> },
  { path: "/settings", element: <SettingsPage /> },
  { path: "/validator", element: <ValidatorPage /> },
];

export const router = createBrowserRouter([
  {
    element: <RootLayout />,
    errorElement: <ErrorPage />,
    children: [...routes.map((r) => ({ path: r.path, element: <RouteHeading labelKey={r.label} /> })), ...pages],
  },
]);
