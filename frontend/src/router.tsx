import { createBrowserRouter } from "react-router-dom";
import { RootLayout } from "./layout/RootLayout";
import { ErrorPage } from "./pages/ErrorPage";
import { RouteHeading } from "./pages/RouteHeading";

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
    children: routes.map((r) => ({ path: r.path, element: <RouteHeading labelKey={r.label} /> })),
  },
]);
