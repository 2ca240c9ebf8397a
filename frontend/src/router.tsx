import { createBrowserRouter } from "react-router-dom";
import { RootLayout } from "./layout/RootLayout";
import { ErrorPage } from "./pages/ErrorPage";
import { ConfigListPage } from "./pages/configs/ConfigListPage";
import { ConfigEditorPage } from "./pages/editor/ConfigEditorPage";
import { GeneratorPage } from "./pages/generator/GeneratorPage";
import { LogDetailPage } from "./pages/logs/LogDetailPage";
import { LogListPage } from "./pages/logs/LogListPage";
import { MergerPage } from "./pages/merger/MergerPage";
import { SettingsPage } from "./pages/settings/SettingsPage";
import { ValidatorPage } from "./pages/validator/ValidatorPage";

const pages = [
  { path: "/", element: <ConfigListPage /> },
  { path: "/config", element: <ConfigEditorPage /> },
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
    children: pages,
  },
]);
