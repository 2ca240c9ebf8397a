// A run the archivist can see through, in a real browser against
// `brevantis serve` with real files: the "Probelauf", the result that stays
// after a run, a failure that stays red until closed, the logs' outcome and
// filter, the merge's question and the retention setting. Screenshots of
// each, light and dark, go to E2E_OUT.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { randomUUID } from "node:crypto";
import { call, openFrame, outDir, startBrowser, startServe } from "./harness.mjs";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const fixtures = join(repo, "tests", "fixtures");
const web = "https://digital.example.org/bilder";
const schemes = ["light", "dark"];

let serve;
let browser;
let work;
before(async () => {
  serve = await startServe();
  browser = await startBrowser();
  work = mkdtempSync(join(tmpdir(), "brevantis-runview-"));
});
after(async () => {
  await browser?.close();
  await serve?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const jpeg = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(60, "x")]);
function write(path, content) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, content);
}

function configOf(name, images, ead, extra = {}) {
  return {
    config: {
      batch: true,
      quvstructure: false,
      signaturetype: "",
      ead: readFileSync(ead, "utf8"),
      eadpath: ead,
      eadname: "findbuch.xml",
      internetdir: web,
      imagefolder: images,
      owner: "Archiv",
      metsformat: "legacy",
      ...extra,
    },
    name,
    id: randomUUID(),
    Logger: null,
    created_at: "",
  };
}

async function go(page, label) {
  await page.locator("nav").first().getByRole("link", { name: label, exact: true }).click();
}

async function review(page, name) {
  await go(page, "METS-Generator");
  await page.getByRole("radio", { name, exact: true }).check();
  await page.getByRole("button", { name: "Weiter" }).click();
  await page.getByText("Adresse der Bilder im Internet:").waitFor();
}

async function shoot(page, name, scheme) {
  const path = join(outDir, `runview-${name}-${scheme}.png`);
  await page.screenshot({ path, fullPage: true });
  return path;
}

// The job chosen one level too high: scans one level down, the finding aid,
// its backup and a settings file with a password beside them.
function tooHigh(root) {
  write(join(root, "scans/A/p1.jpg"), jpeg);
  write(join(root, "scans/A/Thumbs.db"), "x");
  write(join(root, "scans/B ä/s 1.jpg"), jpeg);
  write(join(root, "scans/C/c.jpg"), jpeg);
  mkdirSync(root, { recursive: true });
  copyFileSync(join(fixtures, "mets/batch/findbuch.xml"), join(root, "findbuch.xml"));
  copyFileSync(join(fixtures, "mets/batch/findbuch.xml"), join(root, "findbuch.xml.bak"));
  write(join(root, "job.yaml"), "ftppass: geheim-123\n");
  return root;
}

function metsFilesUnder(root) {
  return readdirSync(root, { recursive: true }).map(String).filter((f) => f.endsWith("mets.xml"));
}

describe("a run the archivist can see through", () => {
  test("the Probelauf names the folders one level too deep and writes nothing", async () => {
    const root = tooHigh(join(work, "hoch"));
    const ead = join(root, "findbuch.xml");
    const before = readFileSync(ead, "utf8");
    assert.equal(await call(serve, "NewConfig", configOf("Zu hoch", root, ead, { metsformat: "dfg-viewer" })), true);
    for (const scheme of schemes) {
      const { page, context, errors } = await openFrame(browser, serve, { colorScheme: scheme });
      await review(page, "Zu hoch");
      await page.getByRole("button", { name: "Probelauf" }).click();
      const plan = page.locator("[data-run-plan]");
      await plan.waitFor();
      await plan.getByText("3 Ordner gefunden").waitFor();
      await plan.getByText("3 mit Verzeichnungseinheit").waitFor();
      assert.equal(
        await plan.locator("[data-plan-hint]").textContent(),
        "3 Ordner liegen eine Ebene tiefer – ist der Bilderordner richtig gewählt?",
      );
      const row = plan.getByRole("row", { name: /scans\/A/ });
      assert.deepEqual(await row.getByRole("cell").allTextContents(), ["scans/A", "A", "Akte A & Co", "1"]);
      assert.match(await plan.locator("[data-plan-not-taken]").textContent(), /1 Datei – scans\/A\/Thumbs\.db/);
      assert.match(await plan.locator("[data-plan-upload]").textContent(), /^Ein Upload würde 3 Dateien \(192 Bytes\) senden; 4 Dateien bleiben lokal/);
      await shoot(page, "preview", scheme);
      assert.deepEqual(errors, []);
      await context.close();
    }
    assert.deepEqual(metsFilesUnder(root), []);
    assert.equal(readFileSync(ead, "utf8"), before);
    assert.equal(existsSync(`${ead}.original`), false);
  });

  test("a failed run: the error stays red until closed, and the result panel stays with its reason", async () => {
    const root = join(work, "fehlt");
    write(join(root, "Bilder/A/p1.jpg"), jpeg);
    write(join(root, "Bilder/Unbekannt/p1.jpg"), jpeg);
    copyFileSync(join(fixtures, "mets/batch/findbuch.xml"), join(root, "findbuch.xml"));
    assert.equal(await call(serve, "NewConfig", configOf("Ohne Einheit", join(root, "Bilder"), join(root, "findbuch.xml"))), true);
    const { page, context } = await openFrame(browser, serve, { colorScheme: "light" });
    await review(page, "Ohne Einheit");
    await page.getByRole("button", { name: "Verarbeiten" }).click();
    const error = page.locator(".brevantis-toast.variant-filled-error", { hasText: "Keine Verzeichnungseinheit für: Unbekannt" });
    await error.waitFor();
    const panel = page.locator("[data-run-result]");
    await panel.waitFor();
    assert.equal(await panel.getAttribute("data-run-result"), "mit Fehlern");
    assert.match(await panel.locator("[data-run-failures]").textContent(), /METS-Erstellung:\s*Keine Verzeichnungseinheit für: Unbekannt/);
    // Long after an info notice would have gone, the error is still there.
    await page.waitForTimeout(6000);
    assert.equal(await error.count(), 1);
    for (const scheme of schemes) {
      await page.evaluate((s) => document.documentElement.setAttribute("data-mantine-color-scheme", s), scheme);
      await shoot(page, "failed-run", scheme);
    }
    await error.getByRole("button", { name: "Schließen" }).click();
    await error.waitFor({ state: "detached" });
    // The panel stays when the page is left and come back to.
    await go(page, "Einstellungen");
    await review(page, "Ohne Einheit");
    await page.locator("[data-run-result='mit Fehlern']").waitFor();
    await context.close();
  });

  test("a run's result panel counts what it did and links its log", async () => {
    for (const scheme of schemes) {
      // A first run on each tree: on a second one the METS files written
      // by the first are among the files not taken.
      const root = join(work, `gut-${scheme}`);
      write(join(root, "Bilder/A/p1.jpg"), jpeg);
      write(join(root, "Bilder/A/notiz.txt"), "x");
      write(join(root, "Bilder/B ä/s 1.jpg"), jpeg);
      copyFileSync(join(fixtures, "mets/batch/findbuch.xml"), join(root, "findbuch.xml"));
      const name = scheme === "light" ? "Gut" : "Gut dunkel";
      assert.equal(await call(serve, "NewConfig", configOf(name, join(root, "Bilder"), join(root, "findbuch.xml"))), true);
      const { page, context } = await openFrame(browser, serve, { colorScheme: scheme });
      await review(page, name);
      await page.getByRole("button", { name: "Verarbeiten" }).click();
      const panel = page.locator("[data-run-result='erfolgreich']");
      await panel.waitFor();
      const counts = Object.fromEntries(
        await panel.locator("[data-run-counts] tr").evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.textContent))),
      );
      assert.equal(counts["METS-Dateien geschrieben"], "2");
      assert.equal(counts["Verzeichnungseinheiten verknüpft"], "2");
      assert.equal(counts["Dateien nicht übernommen"], "1");
      assert.ok(counts["Dauer"]);
      await page.locator(".brevantis-toast.variant-filled-success", { hasText: "Erstellung des METS erfolgreich" }).waitFor();
      await shoot(page, "result", scheme);
      const last = await call(serve, "GetLastRunResult");
      await panel.getByRole("link", { name: "Protokoll dieses Laufs anzeigen" }).click();
      await page.waitForURL((u) => u.pathname === `/logs/${last.sessionId}`);
      await page.locator("[data-log-outcome]", { hasText: `${name} – erfolgreich` }).waitFor();
      await context.close();
    }
  });

  test("Fehlerprotokolle: each run with its configuration, outcome and errors; the filter and the search", async () => {
    const summaries = await call(serve, "GetLogSummaries");
    const failed = summaries.find((s) => s.name === "Ohne Einheit");
    assert.equal(failed.outcome, "mit Fehlern");
    assert.ok(failed.errors >= 1);
    for (const scheme of schemes) {
      const { page, context } = await openFrame(browser, serve, { colorScheme: scheme, height: 900 });
      await go(page, "Fehlerprotokolle");
      const option = page.getByRole("option", { name: new RegExp(`Ohne Einheit – mit Fehlern \\(${failed.errors} Fehler\\) \\(Lauf ${failed.sessionId}\\)`) });
      await option.click();
      await page.getByText("Ergebnis: mit Fehlern").waitFor();
      await shoot(page, "logs", scheme);
      await page.getByRole("link", { name: "Details" }).click();
      await page.waitForURL((u) => u.pathname === `/logs/${failed.sessionId}`);
      const scroller = page.locator("[data-total]");
      await scroller.waitFor();
      const all = Number(await scroller.getAttribute("data-total"));
      await page.getByLabel("nur Fehler und Warnungen").check();
      await page.waitForFunction((n) => Number(document.querySelector("[data-total]")?.dataset.total) < n, all);
      const levels = await page.locator("[role=row][data-index] [role=cell]:first-child").allTextContents();
      assert.ok(levels.length > 0);
      for (const level of levels) assert.ok(level === "Fehler" || level === "Warnung" || level === "…", level);
      await page.getByLabel("Suche in Nachricht und Daten").fill("verzeichnungseinheit");
      await page.getByRole("cell", { name: /Keine Verzeichnungseinheit für: Unbekannt/ }).first().waitFor();
      await shoot(page, "log-filter", scheme);
      await page.getByLabel("Suche in Nachricht und Daten").fill("gibt es nirgends");
      await page.locator("[data-log-nothing]").waitFor();
      await context.close();
    }
  });

  test("the merge names the file it changes and asks before; after it the backups are there", async () => {
    const folder = join(serve.home, "config");
    mkdirSync(folder, { recursive: true });
    const source = '<ead><c><did><unitid neu="ja">Archivaliensignatur</unitid></did></c></ead>';
    writeFileSync(join(folder, "quelle.xml"), source);
    const target = join(folder, "ziel.xml");
    copyFileSync(join(fixtures, "ead/public/EAD_DDB_Findbuch_min_1.2.xml"), target);
    const original = readFileSync(target, "utf8");
    for (const scheme of schemes) {
      const { page, context } = await openFrame(browser, serve, { colorScheme: scheme });
      await go(page, "Findbücher zusammenführen");
      for (const [label, file] of [["Zielfindbuch", "ziel.xml"], ["Ausgangsfindbuch", "quelle.xml"]]) {
        await page.getByRole("button", { name: `Findbuch auswählen: ${label}` }).click();
        const dialog = page.getByRole("dialog");
        await dialog.locator("[data-listing]").waitFor();
        await dialog.getByLabel("Pfad").fill(folder);
        await dialog.getByLabel("Pfad").press("Enter");
        await dialog.locator(`[data-listing="${folder}"]`).waitFor();
        await dialog.getByRole("button", { name: file, exact: true }).click();
        await dialog.getByRole("button", { name: "Öffnen" }).click();
        await dialog.waitFor({ state: "detached" });
      }
      await page.locator("[data-merge-target]", { hasText: target }).waitFor();
      await page.getByRole("button", { name: "Zusammenführen" }).click();
      const question = page.getByRole("dialog");
      await question.locator("[data-merge-question]", { hasText: `Das Zielfindbuch „${target}“ wird geändert. Eine Sicherung wird angelegt.` }).waitFor();
      await page.waitForTimeout(400); // the dialog fades in
      await shoot(page, "merge-question", scheme);
      if (scheme === "light") {
        // Declined: nothing changes.
        await question.getByRole("button", { name: "Abbrechen" }).click();
        await question.waitFor({ state: "detached" });
        assert.equal(readFileSync(target, "utf8"), original);
        assert.equal(existsSync(`${target}.bak`), false);
      } else {
        await question.getByRole("button", { name: "Zusammenführen" }).click();
        await page.locator(".brevantis-toast", { hasText: "erfolgreich zusammengeführt" }).first().waitFor();
        assert.ok(readFileSync(target, "utf8").includes('<unitid neu="ja">Archivaliensignatur</unitid>'));
        assert.equal(readFileSync(`${target}.original`, "utf8"), original);
        assert.equal(readFileSync(`${target}.bak`, "utf8"), original);
      }
      await context.close();
    }
  });

  test("Einstellungen: the retention is stored, shown again and applied after the next run", async () => {
    const { page, context } = await openFrame(browser, serve, { colorScheme: "light" });
    await go(page, "Einstellungen");
    const control = page.locator("[data-retention]");
    await control.waitFor();
    assert.equal(await call(serve, "GetLogRetention"), "alle");
    await control.getByText("die letzten N Läufe").click();
    await control.getByLabel("Anzahl der Läufe").fill("2");
    await control.getByRole("button", { name: "Übernehmen" }).click();
    await page.locator(".brevantis-toast", { hasText: "Die Protokolle der letzten 2 Läufe werden aufbewahrt." }).waitFor();
    assert.equal(await call(serve, "GetLogRetention"), 2);
    await shoot(page, "retention", "light");
    const dark = await openFrame(browser, serve, { colorScheme: "dark" });
    await go(dark.page, "Einstellungen");
    await dark.page.locator("[data-retention]").getByLabel("Anzahl der Läufe").waitFor();
    await dark.page.waitForTimeout(300); // the segment's indicator slides in
    await shoot(dark.page, "retention", "dark");
    await dark.context.close();
    await page.reload();
    await go(page, "Einstellungen");
    assert.equal(await page.locator("[data-retention]").getByLabel("Anzahl der Läufe").inputValue(), "2");
    // Setting it applied it; the next run keeps two logs as well.
    assert.equal((await call(serve, "GetLogSummaries")).length, 2);
    const [config] = (await call(serve, "GetConfigs")).filter((c) => c.name === "Gut");
    await call(serve, "CreateMets", config);
    assert.equal((await call(serve, "GetLogSummaries")).length, 2);
    await context.close();
  });
});
