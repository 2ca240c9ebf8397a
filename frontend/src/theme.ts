// The one place of the look: one accent colour.
import { createTheme } from "@mantine/core";

export const theme = createTheme({
  primaryColor: "cyan",
  // The deepest cyan keeps white text on filled buttons above the contrast
  // that text needs, in both schemes.
  primaryShade: { light: 9, dark: 9 },
  fontFamily: "system-ui, -apple-system, 'Segoe UI', Roboto, 'Helvetica Neue', Arial, sans-serif",
  defaultRadius: "md",
});

// Without a stored choice the colour mode follows the system's preference.
export const defaultColorScheme = "auto" as const;
