// The editor's calls with a large finding aid in web mode: Debian's chromium
// against `brevantis serve`, the same probe as in the window.
//   BREVANTIS_EXE=... node bench/large_ead_ui.mjs FINDING_AID.xml
import { readFileSync } from "node:fs";
import { openFrame, startBrowser, startServe } from "../frontend/e2e/harness.mjs";

const path = process.argv[2];
const probe = readFileSync(new URL("./large_ead_probe.js", import.meta.url), "utf8").replaceAll("__EAD_PATH__", path);
const serve = await startServe();
const browser = await startBrowser();
try {
  const { page } = await openFrame(browser, serve);
  await page.evaluate(probe);
  const handle = await page.waitForFunction(
    () => window.__measured ?? null,
    null,
    { timeout: 600000, polling: 500 },
  );
  console.log(`web: ${await handle.jsonValue()}`);
} finally {
  await browser.close();
  await serve.stop();
}
