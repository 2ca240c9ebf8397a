// The log pages and the validator in web mode, in Debian's chromium:
//   - the overview of a database with several logs of ENTRIES entries,
//   - the first rows of the detail page of one such log (from the click on
//     "Details", and from a fresh load of its address),
//   - scrolling: a drag of the scroll bar to the end (time until the last
//     rows are filled) and wheel scrolling (frame times while scrolling),
//   - the validator with a large finding aid: the text route of the page
//     (file read by the page and sent) and the path route (ValidateEADFile).
// Run by bench/log_pages_bench.sh, which makes the inputs.
import { readFileSync, statSync } from "node:fs";
import { basename } from "node:path";
import { call, openFrame, startBrowser, startServe } from "../frontend/e2e/harness.mjs";

const [home, idsFile, ead] = process.argv.slice(2);
const ids = readFileSync(idsFile, "utf8").trim().split("\n");
const ms = (t) => `${Math.round(t)} ms`;
const out = (label, value) => console.log(`${label.padEnd(58)} ${value}`);

const serve = await startServe({ home });
const browser = await startBrowser();
try {
  const { page } = await openFrame(browser, serve, { width: 1280, height: 900 });

  let t = performance.now();
  await page.locator("nav").first().getByRole("link", { name: "Fehlerprotokolle" }).click();
  await page.getByRole("option").nth(ids.length - 1).waitFor();
  out(`overview of ${ids.length} logs shown`, ms(performance.now() - t));

  await page.getByRole("option").first().click();
  const firstRow = page.locator("[role=row][data-index='0'] [role=cell]").first();
  t = performance.now();
  await page.getByRole("link", { name: "Details" }).click();
  await page.waitForFunction(() => document.querySelector("[role=row][data-index='0'] [role=cell]")?.textContent === "Info");
  out("detail page: first rows after the click on Details", ms(performance.now() - t));
  const total = Number(await page.locator("[data-total]").getAttribute("data-total"));

  t = performance.now();
  await page.goto(`${serve.origin}/logs/${ids[0]}`);
  await firstRow.waitFor();
  await page.waitForFunction(() => document.querySelector("[role=row][data-index='0'] [role=cell]")?.textContent === "Info");
  out("detail page: first rows after loading its address", ms(performance.now() - t));

  // Frame times while the page scrolls, measured inside the page.
  const frames = async (action) => {
    await page.evaluate(() => {
      window.__frames = [];
      let last = performance.now();
      const tick = (now) => {
        window.__frames.push(now - last);
        last = now;
        if (window.__frames.length < 100000 && !window.__stop) requestAnimationFrame(tick);
      };
      window.__stop = false;
      requestAnimationFrame(tick);
    });
    await action();
    const list = await page.evaluate(() => {
      window.__stop = true;
      return window.__frames.slice(1);
    });
    list.sort((a, b) => a - b);
    return { p50: list[Math.floor(list.length / 2)], p95: list[Math.floor(list.length * 0.95)], max: list[list.length - 1], n: list.length };
  };

  const scroller = page.locator(".brevantis-log-scroller");
  // Dragging the scroll bar to the end: 30 jumps, one per frame.
  t = performance.now();
  const drag = await frames(async () => {
    await scroller.evaluate(async (el) => {
      for (let i = 1; i <= 30; i++) {
        el.scrollTop = (el.scrollHeight * i) / 30;
        await new Promise((r) => requestAnimationFrame(r));
      }
      // The thumb held at the end while rows below are measured.
      await new Promise((r) => setTimeout(r, 100));
      el.scrollTop = el.scrollHeight;
    });
    await page.waitForFunction((last) => {
      const row = document.querySelector(`[role=row][data-index='${last}'] [role=cell]`);
      return row && row.textContent !== "…";
    }, total - 1);
  });
  out(`drag to the end of ${total} entries: last rows filled after`, ms(performance.now() - t));
  out("  frame times during the drag (p50 / p95 / max)", `${ms(drag.p50)} / ${ms(drag.p95)} / ${ms(drag.max)}`);

  // Wheel scrolling upwards from the end for three seconds.
  await scroller.hover();
  const wheel = await frames(async () => {
    for (let i = 0; i < 180; i++) {
      await page.mouse.wheel(0, -400);
      await page.waitForTimeout(16);
    }
  });
  out("wheel scrolling, 180 steps of 400 px: frame times (p50 / p95 / max)", `${ms(wheel.p50)} / ${ms(wheel.p95)} / ${ms(wheel.max)}`);

  // One page of entries at the end, through the bound operation alone.
  t = performance.now();
  await call(serve, "GetLogEntries", ids[0], total - 200, 200);
  out("GetLogEntries, the last 200 entries (HTTP round trip)", ms(performance.now() - t));
  t = performance.now();
  await call(serve, "GetLogSummaries");
  out(`GetLogSummaries over ${ids.length} logs (HTTP round trip)`, ms(performance.now() - t));

  if (ead) {
    const size = (statSync(ead).size / 1e6).toFixed(1);
    await page.locator("nav").first().getByRole("link", { name: "Findbuchvalidator" }).click();
    // A chosen file is first read by the page and looked at by the backend
    // (is it an EAD finding aid?) before its name is shown.
    t = performance.now();
    await page.locator("input[type=file]").setInputFiles(ead);
    await page.getByText(`Dateiname: ${basename(ead)}`).waitFor({ timeout: 300000 });
    out(`validator, ${size} MB, web mode, file chosen to shown (read, inspected)`, ms(performance.now() - t));
    t = performance.now();
    await page.getByRole("button", { name: "Validierung starten" }).click({ timeout: 300000 });
    await page.locator("[data-findings]").waitFor({ timeout: 300000 });
    out(`validator, ${size} MB, web mode, text route (click to findings)`, ms(performance.now() - t));
    t = performance.now();
    const report = await call(serve, "ValidateEADFile", ead);
    out(`validator, ${size} MB, path route ValidateEADFile (exit ${report.exitCode})`, ms(performance.now() - t));
  }
} finally {
  await browser.close();
  await serve.stop();
}
