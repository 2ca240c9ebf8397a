// The one place of the look: one accent colour, dark at start.
import { createTheme } from "@mantine/core";

export const theme = createTheme({
  primaryColor: "cyan",
  // The deepest cyan keeps white text on filled buttons above the contrast
  // that text needs, in both schemes.
  primaryShade: { light: 9, dark: 9 },
  fontFamily: "system-ui, -apple-system, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif",
  defaultRadius: "md",
});

export const defaultColorScheme = "dark" as const;
