// The validator page with a large finding aid in web mode: Debian's chromium
// against `brevantis serve`. The file goes in through the page's file input
// (the browser reads it and sends its text), then "Validierung starten";
// timed until the page shows the result, with the longest time the page
// could not react. For comparison the same file validated by path.
//   BREVANTIS_EXE=... node bench/large_validate_ui.mjs FINDING_AID.xml
import { openFrame, startBrowser, startServe } from "../frontend/e2e/harness.mjs";

const path = process.argv[2];
const serve = await startServe();
const browser = await startBrowser();
try {
  const { page } = await openFrame(browser, serve);
  page.setDefaultTimeout(600000);
  await page.goto(`${serve.origin}/validator`);
  await page.getByRole("heading", { name: "Findbuchvalidator" }).waitFor();
  const chosen = Date.now();
  await page.getByLabel("Findbuch auswählen").setInputFiles(path);
  await page.getByText(/^Dateigröße: /).waitFor();
  const taken = Date.now() - chosen;
  await page.evaluate(() => {
    window.__longest = 0;
    let last = performance.now();
    window.__ticker = setInterval(() => {
      const now = performance.now();
      window.__longest = Math.max(window.__longest, now - last);
      last = now;
    }, 10);
  });
  const start = Date.now();
  await page.getByRole("button", { name: "Validierung starten" }).click();
  await page.locator("[data-sign]").waitFor();
  const total = Date.now() - start;
  const stall = await page.evaluate(() => Math.round(window.__longest));
  const sign = await page.locator("[data-sign]").getAttribute("data-sign");
  const byPath = await page.evaluate(async (p) => {
    const t = performance.now();
    const report = await window.brevantisFrame.call("ValidateEADFile", p);
    return `${Math.round(performance.now() - t)} ms (exitCode ${report.exitCode})`;
  }, path);
  console.log(`web: Datei übernommen ${taken} ms; Validierung über die Seite ${total} ms (${sign}), Stillstand ${stall} ms; ValidateEADFile ${byPath}`);
} finally {
  await browser.close();
  await serve.stop();
}
