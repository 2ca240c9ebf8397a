// How a tab gets and keeps its access to the web front door, in a real
// browser: the token from the printed address or a launch code, kept for the
// tab only, never in a cookie, never left in the address bar.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openFrame, outDir, startBrowser, startServe } from "./harness.mjs";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

// Whether the page's own backend answers a call.
async function answers(page) {
  return page.evaluate(() => window.brevantisFrame.call("CheckForConfigs"));
}

async function ready(page) {
  await page.waitForSelector("main[data-ready=true]");
  await page.waitForSelector("html[data-backend-events=open]", { state: "attached" });
}

describe("access", () => {
  test("the token leaves the address bar, no cookie holds it, and a reload keeps the tab working", async () => {
    const serve = await startServe();
    try {
      const { page, context, errors } = await openFrame(browser, serve);
      assert.equal(page.url(), `${serve.origin}/`);
      assert.deepEqual(await context.cookies(), []);
      assert.equal(await answers(page), true);
      await page.reload();
      await ready(page);
      assert.equal(await answers(page), true);
      assert.equal(page.url(), `${serve.origin}/`);
      assert.deepEqual(await context.cookies(), []);
      assert.deepEqual(errors, []);

      // A new tab has no token until it opens the printed address.
      const second = await context.newPage();
      await second.goto(`${serve.origin}/`);
      const notice = second.locator("[data-access=refused]");
      await notice.waitFor();
      assert.match(await notice.textContent(), /brevantis serve/);
      assert.match(await notice.textContent(), /\/\?token=/);
      await second.screenshot({ path: join(outDir, "access-new-tab.png") });
      await context.close();
    } finally {
      await serve.stop();
    }
  });

  test("an old token, kept by the tab or in an address, shows how to get a fresh address", async () => {
    const serve = await startServe();
    try {
      const { page, context } = await openFrame(browser, serve);
      // As after a restart of the server: the tab still holds the old token.
      await page.evaluate(() => sessionStorage.setItem("brevantis-token", "alt"));
      await page.reload();
      await page.locator("[data-access=refused]").waitFor();
      assert.equal(await page.locator("#app").isVisible(), false);

      const response = await page.goto(`${serve.origin}/?token=alt`);
      assert.equal(response.status(), 401);
      await page.getByRole("heading", { name: "Diese Adresse ist nicht (mehr) gültig" }).waitFor();
      assert.match(await page.textContent("body"), /brevantis serve/);
      await context.close();
    } finally {
      await serve.stop();
    }
  });

  test("two servers side by side in one browser: each tab keeps working", async () => {
    const a = await startServe();
    const b = await startServe();
    try {
      const context = await browser.newContext();
      const tabA = await context.newPage();
      await tabA.goto(a.address);
      await ready(tabA);
      const tabB = await context.newPage();
      await tabB.goto(b.address);
      await ready(tabB);
      assert.equal(await answers(tabA), true);
      assert.equal(await answers(tabB), true);
      await tabA.reload();
      await ready(tabA);
      assert.equal(await answers(tabA), true);
      assert.equal(await answers(tabB), true);
      assert.deepEqual(await context.cookies(), []);
      await context.close();
    } finally {
      await a.stop();
      await b.stop();
    }
  });

  test("serve --open hands the browser a launch code that opens the page once", async () => {
    const bin = mkdtempSync(join(tmpdir(), "brevantis-xdg-"));
    const seen = join(bin, "address");
    writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s' "$1" > '${seen}.tmp' && mv '${seen}.tmp' '${seen}'\n`);
    chmodSync(join(bin, "xdg-open"), 0o755);
    const serve = await startServe({ args: ["--open"], env: { PATH: `${bin}:${process.env.PATH}` } });
    try {
      for (let i = 0; i < 100 && !existsSync(seen); i++) await new Promise((r) => setTimeout(r, 50));
      const launch = readFileSync(seen, "utf8");
      assert.match(launch, /^http:\/\/127\.0\.0\.1:\d+\/\?launch=[0-9a-f]+$/);
      assert.ok(!launch.includes(serve.token));

      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(launch);
      await ready(page);
      assert.equal(page.url(), `${serve.origin}/`);
      assert.equal(await answers(page), true);
      assert.equal(await page.locator('meta[name="brevantis-token"]').count(), 0);
      await page.reload();
      await ready(page);
      assert.equal(await answers(page), true);

      const reused = await context.newPage();
      const response = await reused.goto(launch);
      assert.equal(response.status(), 401);
      await reused.getByRole("heading", { name: "Diese Adresse ist nicht (mehr) gültig" }).waitFor();
      await reused.screenshot({ path: join(outDir, "access-spent-launch.png") });
      await context.close();
    } finally {
      await serve.stop();
      rmSync(bin, { recursive: true, force: true });
    }
  });
});
