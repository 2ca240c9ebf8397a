import { readFileSync } from "node:fs";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// The locale texts ship as files of their own (locales/de.json, en.json),
// loaded on first use.
function locales(): Plugin {
  return {
    name: "brevantis-locales",
    generateBundle() {
      for (const name of ["de", "en"]) {
        this.emitFile({ type: "asset", fileName: `locales/${name}.json`, source: readFileSync(`locales/${name}.json`) });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), locales()],
  build: {
    // The output is embedded into the executable: fonts stay files, and one
    // script bundle is fine for a page that is never fetched over a network.
    chunkSizeWarningLimit: 4000,
    assetsInlineLimit: 0,
  },
});
