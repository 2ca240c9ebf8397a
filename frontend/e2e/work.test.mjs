// The work pages (generator, logs, merger, validator, settings) in a real
// browser against `brevantis serve`, with real files on disk. The tests of
// this file run in order: the logs are those the generator's runs wrote.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { randomUUID } from "node:crypto";
import { axeViolations, call, exe, openFrame, outDir, raise, shownDate, startBrowser, startServe, startVsftpd } from "./harness.mjs";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const fixtures = join(repo, "tests", "fixtures");
const web = "https://digital.example.org/bilder";

let serve;
let browser;
let work;
before(async () => {
  serve = await startServe();
  browser = await startBrowser();
  work = mkdtempSync(join(tmpdir(), "brevantis-work-"));
});
after(async () => {
  await browser?.close();
  await serve?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// ---- helpers ---------------------------------------------------------------

// Starts as its type does (an upload checks that), then filler to the size.
function image(path, size) {
  mkdirSync(dirname(path), { recursive: true });
  const ext = path.split(".").pop().toLowerCase();
  const magic = ext === "png" ? Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
    : ext === "tiff" || ext === "tif" ? Buffer.from("II*\0", "latin1")
    : ext === "jpg" || ext === "jpeg" ? Buffer.from([0xff, 0xd8, 0xff, 0xe0])
    : Buffer.alloc(0);
  const body = Buffer.alloc(Math.max(size, magic.length), "x");
  magic.copy(body);
  writeFileSync(path, body.subarray(0, Math.max(size, magic.length)));
}

// The batch fixture's tree; a skipped file whose name holds markup puts
// angle brackets into the run's log.
function batchTree(root) {
  image(join(root, "root.jpg"), 9);
  image(join(root, "A/p1.jpg"), 11);
  image(join(root, "A/p2.JPEG"), 22);
  image(join(root, "A/notiz <b>.txt"), 5);
  image(join(root, "A/x/q.TIFF"), 33);
  image(join(root, "A/x/p.tif"), 4);
  image(join(root, "B ä/s 1.png"), 44);
  image(join(root, "C/readme.txt"), 3);
}

function findingAid(folder) {
  const path = join(folder, "findbuch.xml");
  mkdirSync(folder, { recursive: true });
  copyFileSync(join(fixtures, "mets/batch/findbuch.xml"), path);
  return path;
}

function configOf(name, images, ead, extra = {}) {
  return {
    config: {
      batch: true,
      quvstructure: false,
      signaturetype: "",
      ead: ead ? readFileSync(ead, "utf8") : "",
      eadpath: ead ?? "",
      eadname: ead ? "findbuch.xml" : "",
      internetdir: web,
      imagefolder: images,
      creator: "Max Muster",
      archivist: "Erika Mustermann",
      owner: "Archiv A & B",
      license: "CC BY",
      ...extra,
    },
    name,
    id: randomUUID(),
    Logger: null,
    created_at: "",
  };
}

function filesUnder(root) {
  return readdirSync(root, { recursive: true }).map(String).sort();
}

function toast(page, text) {
  return page.locator(".brevantis-toast", { hasText: text });
}

// Toasts close 5 s after they were raised, shown or not: one raised behind
// three others may be visible only for moments. Closing the ones on screen
// lets the next notice show at once.
async function closeToasts(page) {
  const close = page.locator(".brevantis-toast").getByRole("button", { name: "Schließen" });
  while ((await close.count()) > 0) await close.first().click({ timeout: 1000 }).catch(() => {});
}

async function go(page, label) {
  await page.locator("nav").first().getByRole("link", { name: label, exact: true }).click();
}

// Answers the page's file chooser of web mode: the files lie in the user's
// configuration folder (XDG_CONFIG_HOME of the server), typed into the path
// field, since the chooser starts in the folder last used for its purpose.
async function chooseFile(page, name) {
  const dialog = page.getByRole("dialog");
  await dialog.locator("[data-listing]").waitFor();
  const folder = join(serve.home, "config");
  await dialog.getByLabel("Pfad").fill(folder);
  await dialog.getByLabel("Pfad").press("Enter");
  await dialog.locator(`[data-listing="${folder}"]`).waitFor();
  await dialog.getByRole("button", { name, exact: true }).click();
  await dialog.getByRole("button", { name: "Öffnen" }).click();
  await dialog.waitFor({ state: "detached" });
}

// Records whether a view ever covered the page, however briefly.
async function watchViews(page) {
  await page.evaluate(() => {
    window.__views = new Set();
    const look = () => document.querySelectorAll("[data-view]").forEach((el) => window.__views.add(el.dataset.view));
    new MutationObserver(look).observe(document.body, { childList: true, subtree: true });
  });
}
const seenViews = (page) => page.evaluate(() => [...window.__views].sort());

function runCli(home, ...args) {
  const r = spawnSync(exe, ["--home", home, ...args], {
    env: { ...process.env, XDG_CONFIG_HOME: join(home, "config") },
    encoding: "utf8",
  });
  assert.equal(r.status, 0, `${args.join(" ")}: ${r.stderr}`);
  return r.stdout;
}

// ---- generator and logs ----------------------------------------------------

describe("generator and logs", () => {
  test("without logs the overview says so; without configurations the generator leads to the editor", async () => {
    const { page, context, errors } = await openFrame(browser, serve);
    await go(page, "Fehlerprotokolle");
    await page.getByText("Derzeit noch keine Fehlerprotokolle vorhanden").waitFor();
    assert.equal(await page.getByRole("listbox").count(), 0);

    await go(page, "METS-Generator");
    await page.getByText("Keine Konfiguration vorhanden. Bitte vorab eine Konfiguration erstellen").waitFor();
    await page.getByRole("button", { name: "Konfiguration erstellen" }).click();
    await page.waitForURL((u) => u.pathname === "/config");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("a configuration without finding aid shows it and ends with „Findbuch ist leer“", async () => {
    // Saving refuses a configuration without finding aid; importing a
    // settings file without one stores it (without a name).
    const settings = join(work, "einstellungen");
    mkdirSync(settings);
    writeFileSync(join(settings, "einstellungen.yaml"), `batch: true\ninternetdir: ${web}\nimagefolder: ${join(work, "leer")}\n`);
    assert.equal(await call(serve, "ImportConfigs", settings), true);
    const { page, context } = await openFrame(browser, serve);
    await go(page, "METS-Generator");
    const next = page.getByRole("button", { name: "Weiter" });
    // The only configuration is chosen already.
    await page.waitForFunction(() => document.querySelector("input[type=radio]")?.checked === true);
    assert.equal(await next.isDisabled(), false);
    await next.click();
    const tree = page.getByRole("list", { name: "Einstellungen der Konfiguration" });
    await tree.getByText("Findbuch: nicht vorhanden").waitFor();
    await tree.getByText("Signaturtyp: Signatur").waitFor();
    await tree.getByText("Massenverarbeitung: Ja").waitFor();
    await page.getByRole("button", { name: "Verarbeiten" }).click();
    await toast(page, "Findbuch ist leer").waitFor();
    await context.close();
  });

  test("coming from the start page, the generator runs the configuration with its settings, never the list's summary", async () => {
    // The start page has listed the summaries; the full configurations are
    // held back for a moment, so that anything shown before they arrive
    // would be chosen and reviewed here.
    const { page, context } = await openFrame(browser, serve);
    await page.locator("[data-page=configlist] li[data-config-id]").first().waitFor();
    await page.route("**/api/call/GetConfigs", async (route) => {
      await new Promise((r) => setTimeout(r, 1500));
      await route.continue();
    });
    await go(page, "METS-Generator");
    await page.getByRole("radio").first().check();
    await page.getByRole("button", { name: "Weiter" }).click();
    const tree = page.getByRole("list", { name: "Einstellungen der Konfiguration" });
    await tree.getByText("Massenverarbeitung: Ja").waitFor();
    await tree.getByText(`Adresse der Bilder im Internet: ${web}`).waitFor();
    await context.close();
  });

  test("a batch shows the busy view, then the success; the files equal those of `brevantis generate`", async () => {
    const images = join(work, "web", "Bilder");
    batchTree(images);
    const ead = findingAid(join(work, "web", "ead"));
    assert.equal(await call(serve, "NewConfig", configOf("Stapel", images, ead)), true);

    const { page, context } = await openFrame(browser, serve);
    await go(page, "METS-Generator");
    await page.getByRole("radio", { name: "Stapel" }).check();
    await page.getByRole("button", { name: "Weiter" }).click();
    await page.getByText(`Adresse der Bilder im Internet: ${web}`).waitFor();
    await watchViews(page);
    await page.getByRole("button", { name: "Verarbeiten" }).click();
    await toast(page, "Erstellung des METS erfolgreich").waitFor();
    assert.deepEqual(await seenViews(page), ["busy"]);
    // Back to the review of the same configuration.
    await page.getByText(`lokaler Digitalisateordner: ${images}`).waitFor();
    // The page drops the record when the call answers; the backend's reset
    // travels on the event stream and may come after the answer.
    const progress = await page.evaluate(() => window.brevantisFrame.stores.progressState.get());
    assert.ok(progress === undefined || (progress.Total === 0 && progress.Message === ""), JSON.stringify(progress));

    // The same job from the command line, on a copy.
    const cliHome = join(work, "cli-home");
    const cliImages = join(work, "cli", "Bilder");
    batchTree(cliImages);
    const cliEad = findingAid(join(work, "cli", "ead"));
    runCli(cliHome, "call", "NewConfig", JSON.stringify(configOf("Stapel", cliImages, cliEad)));
    runCli(cliHome, "generate", "--config", "Stapel");
    const mets = filesUnder(images).filter((f) => f.endsWith("mets.xml"));
    // C holds no image: it gets no METS file and no link.
    assert.deepEqual(mets, ["A/mets.xml", "A/x/mets.xml", "B ä/mets.xml"]);
    assert.deepEqual(filesUnder(images), filesUnder(cliImages));
    // Byte for byte but for the time each run started, which the METS header names.
    const untimed = (file) => readFileSync(file, "utf8").replace(/ CREATEDATE="[^"]*"/, "");
    for (const f of mets) {
      assert.match(readFileSync(join(images, f), "utf8"), / CREATEDATE="\d{4}-\d\d-\d\dT[^"]+"/, f);
      assert.equal(untimed(join(images, f)), untimed(join(cliImages, f)), f);
    }
    assert.ok(readFileSync(ead).equals(readFileSync(cliEad)), "the linked finding aid");
    assert.ok(!readFileSync(ead).equals(readFileSync(join(fixtures, "mets/batch/findbuch.xml"))), "links were written");
    await context.close();
  });

  test("the new log is listed without a restart; its details and its archive", async () => {
    const summaries = await call(serve, "GetLogSummaries");
    assert.equal(summaries.length, 1);
    const [log] = summaries;
    assert.ok(log.entries > 10, `${log.entries} entries`);

    // Tall, so that the rows looked at below are among those drawn.
    const { page, context } = await openFrame(browser, serve, { height: 2400 });
    await go(page, "Fehlerprotokolle");
    const option = page.getByRole("option", { name: new RegExp(`^${shownDate(log.date)}.*\\(Lauf ${log.sessionId}\\)$`) });
    await option.click();
    assert.equal(await option.getAttribute("aria-selected"), "true");
    await page.getByText(`Kennung des Laufs: ${log.sessionId}`).waitFor();
    await page.getByText(`Datum: ${shownDate(log.date)}`).waitFor();
    await page.getByText(`${log.entries} Einträge`).waitFor();

    await page.getByRole("link", { name: "Details" }).click();
    await page.waitForURL((u) => u.pathname === `/logs/${log.sessionId}`);
    await page.getByRole("heading", { name: shownDate(log.date) }).waitFor();
    const table = page.getByRole("table");
    assert.deepEqual(await table.getByRole("columnheader").allTextContents(), ["Stufe", "Nachricht", "Daten"]);
    assert.deepEqual(await table.locator("[data-footer] > div").allTextContents(), ["Gesamt", "", String(log.entries)]);
    const rows = table.locator("[role=row][data-index]");
    const first = rows.filter({ hasText: "App started" });
    assert.deepEqual(await first.getByRole("cell").allTextContents(), ["Info", "App started", "-"]);
    // Markup in a message is text; an object in "Daten" is compact JSON.
    const skipped = rows.filter({ hasText: "notiz <b>.txt" });
    await skipped.first().waitFor();
    assert.equal(await table.locator("b").count(), 0);
    const allowed = rows.filter({ hasText: "Folgende Dateiendungen sind zugelassen" });
    // A list of values reads as the values, not as JSON.
    assert.match(await allowed.getByRole("cell").nth(2).textContent(), /^JPG, JPEG, /i);

    // Back on the overview the choice is gone; the export writes the archive.
    await go(page, "Fehlerprotokolle");
    await page.getByRole("listbox").waitFor();
    assert.equal(await page.getByText("Kennung des Laufs:").count(), 0);
    await page.getByRole("option", { name: new RegExp(`^${shownDate(log.date)}.*\\(Lauf ${log.sessionId}\\)$`) }).click();
    await page.getByRole("button", { name: "Als ZIP-Datei exportieren" }).click();
    const archive = join(serve.home, "logs", `${log.date.replace(/[ :]/g, "_")}_${log.sessionId.slice(0, 8)}.zip`);
    await toast(page, `Logarchiv wurde nach ${archive} geschrieben.`).waitFor();
    const listing = execFileSync("unzip", ["-l", archive], { encoding: "utf8" });
    assert.match(listing, /\blog\.json\b/);
    assert.match(listing, /\bconfig\.yaml\b/);
    const stored = JSON.parse(execFileSync("unzip", ["-p", archive, "log.json"], { encoding: "utf8" }));
    assert.equal(stored.length, log.entries);
    await context.close();
  });

  test("an upload after the run shows the transfer view, and „Abbrechen“ stops it", async (t) => {
    if (process.getuid?.() !== 0) return t.skip("vsftpd needs root for its users");
    // 40 files of 24 KB at 48 KB/s: some twenty seconds unless cancelled.
    const ftp = await startVsftpd({ rate: 48000 });
    try {
      const images = join(work, "upload", "Bilder");
      batchTree(images);
      for (let i = 0; i < 40; i++) image(join(images, "A", `seite-${String(i).padStart(2, "0")}.jpg`), 24000);
      const ead = findingAid(join(work, "upload", "ead"));
      const conn = { ftphost: "127.0.0.1", ftpport: String(ftp.port), ftpuser: ftp.user, ftppass: ftp.password, ftppath: ftp.root, ftpsshenable: false, ftpplain: true, ftpenable: true };
      assert.equal(await call(serve, "NewConfig", configOf("Hochladen", images, ead, { FTPConn: conn })), true);

      const { page, context } = await openFrame(browser, serve);
      await go(page, "METS-Generator");
      await page.getByRole("radio", { name: "Hochladen" }).check();
      await page.getByRole("button", { name: "Weiter" }).click();
      await page.getByRole("button", { name: "Verarbeiten" }).click();
      const transfer = page.locator("[data-view=transfer]");
      // The upload starts once the run has flushed the file system, which
      // waits for whatever else is being written to it: on a machine busy
      // writing, that alone has taken more than 20 s.
      await transfer.waitFor({ timeout: 90000 });
      await transfer.locator('tr[data-figure="Übertragen"] td').getByText(/^[\d.,]+ (Bytes|KB|MB|GB) von [\d.,]+ (Bytes|KB|MB|GB)$/).waitFor();
      await closeToasts(page);
      const started = Date.now();
      await page.getByRole("button", { name: "Abbrechen" }).click();
      await toast(page, "FTP-Upload wird abgebrochen").waitFor();
      await toast(page, "Übertragung abgebrochen").waitFor({ timeout: 15000 });
      await transfer.waitFor({ state: "detached" });
      assert.ok(Date.now() - started < 10000, "stopped before the rest was sent");
      assert.equal(await toast(page, "Erstellung des METS erfolgreich").count(), 0);
      const sent = filesUnder(ftp.root).filter((f) => f.endsWith(".jpg"));
      assert.ok(sent.length < 40, `${sent.length} files reached the server`);
      await context.close();
    } finally {
      await ftp.stop();
    }
  });
});

// ---- merger ------------------------------------------------------------------

describe("merger", () => {
  test("target first, then the source: the target on disk is the merge", async () => {
    const folder = join(serve.home, "config");
    const source = '<ead><c><did><unitid neu="ja">Archivaliensignatur</unitid></did></c></ead>';
    writeFileSync(join(folder, "quelle.xml"), source);
    copyFileSync(join(fixtures, "ead/public/EAD_DDB_Findbuch_min_1.2.xml"), join(folder, "ziel.xml"));

    const { page, context } = await openFrame(browser, serve);
    await go(page, "Findbücher zusammenführen");
    await page.getByRole("heading", { name: "Findbücher zusammenführen" }).waitFor();
    await page.getByRole("button", { name: "Findbuch auswählen: Zielfindbuch" }).click();
    await chooseFile(page, "ziel.xml");
    await page.locator("[data-chosen=Zielfindbuch]", { hasText: "ziel.xml" }).waitFor();
    await page.getByRole("button", { name: "Findbuch auswählen: Ausgangsfindbuch" }).click();
    await chooseFile(page, "quelle.xml");
    await page.locator("[data-chosen=Ausgangsfindbuch]", { hasText: "quelle.xml" }).waitFor();
    await watchViews(page);
    await page.getByRole("button", { name: "Zusammenführen" }).click();
    // The page asks before it changes the target.
    await page.getByRole("dialog").getByRole("button", { name: "Zusammenführen" }).click();
    await toast(page, "Findbücher wurden erfolgreich zusammengeführt.").waitFor();
    assert.deepEqual(await seenViews(page), ["busy"]);

    const copy = join(work, "merge");
    mkdirSync(copy);
    writeFileSync(join(copy, "quelle.xml"), source);
    copyFileSync(join(fixtures, "ead/public/EAD_DDB_Findbuch_min_1.2.xml"), join(copy, "ziel.xml"));
    runCli(join(work, "merge-home"), "merge", "--source", join(copy, "quelle.xml"), "--target", join(copy, "ziel.xml"));
    const merged = readFileSync(join(folder, "ziel.xml"), "utf8");
    assert.equal(merged, readFileSync(join(copy, "ziel.xml"), "utf8"));
    assert.ok(merged.includes('<unitid neu="ja">Archivaliensignatur</unitid>'));
    await context.close();
  });

  test("a target that is not well-formed is never merged: the page asks for a selection", async () => {
    const folder = join(serve.home, "config");
    writeFileSync(join(folder, "kaputt.xml"), "<ead><c></ead>");
    const { page, context } = await openFrame(browser, serve);
    await go(page, "Findbücher zusammenführen");
    await page.getByRole("button", { name: "Findbuch auswählen: Ausgangsfindbuch" }).click();
    await chooseFile(page, "quelle.xml");
    await page.getByRole("button", { name: "Findbuch auswählen: Zielfindbuch" }).click();
    await chooseFile(page, "kaputt.xml");
    await page.getByRole("button", { name: "Zusammenführen" }).click();
    await toast(page, "Bitte wählen Sie das Ausgangs- und das Zielfindbuch aus.").waitFor();
    assert.equal(await toast(page, "erfolgreich zusammengeführt").count(), 0);
    assert.equal(await page.locator("[data-chosen=Zielfindbuch]").count(), 0);
    assert.equal(readFileSync(join(folder, "kaputt.xml"), "utf8"), "<ead><c></ead>");
    await context.close();
  });
});

// ---- validator ---------------------------------------------------------------

describe("validator", () => {
  const valid = join(fixtures, "ead/public/EAD_DDB_Findbuch_min_1.2.xml");
  // Two units without identifier: two violations.
  const twoErrors = readFileSync(join(fixtures, "ead/invalid_c_without_id.xml"), "utf8").replace(' id="Identifier_des_Findbuchs"', "");

  test("before any check the sign is neutral, whatever message came before", async () => {
    const { page, context } = await openFrame(browser, serve);
    await raise(serve, "message", "Meldung von vorher");
    await page.waitForFunction(() => window.brevantisFrame.stores.lastMessage.get() === "Meldung von vorher");
    await go(page, "Findbuchvalidator");
    await page.locator("[data-sign=none]").waitFor();
    assert.equal(await page.locator("[data-sign=failed]").count(), 0);
    assert.equal(await page.locator("[data-findings]").count(), 0);
    await context.close();
  });

  test("valid, two violations, and a file that is no XML", async () => {
    const { page, context } = await openFrame(browser, serve);
    await go(page, "Findbuchvalidator");
    const start = page.getByRole("button", { name: "Validierung starten" });
    assert.equal(await start.isDisabled(), true);
    const input = page.locator("input[type=file]");

    await input.setInputFiles(valid);
    await page.getByText("Dateiname: EAD_DDB_Findbuch_min_1.2.xml").waitFor();
    await page.getByText(/^Dateigröße: \d+(,\d)? KB$/).waitFor();
    await page.locator("[data-sign=none]").waitFor();
    await start.click();
    await page.locator("[data-findings=valid]").waitFor();
    await page.locator("[data-sign=ok]").waitFor();

    // An empty type with an .xml name is XML, as some browsers report it.
    // Every finding stays in the panel with its line, a German sentence and
    // the validator's own words.
    await input.setInputFiles({ name: "zwei.xml", mimeType: "", buffer: Buffer.from(twoErrors) });
    await page.getByText("Dateiname: zwei.xml").waitFor();
    await page.locator("[data-sign=none]").waitFor();
    await start.click();
    const panel = page.locator("[data-findings=invalid]");
    await panel.waitFor();
    await panel.getByRole("heading", { name: "2 Befunde" }).waitFor();
    const rows = await panel.locator("tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent)));
    assert.deepEqual(rows.map((r) => r[0]), ["35", "39"]);
    for (const [, german, original] of rows) {
      assert.equal(german, "Im Element „c“ fehlt das vorgeschriebene Attribut „id“.");
      assert.match(original, /attribute 'id' is required but missing\.$/);
    }
    await page.locator("[data-sign=failed]").waitFor();
    await page.waitForTimeout(6000); // longer than any toast lives
    assert.equal(await panel.locator("tbody tr").count(), 2);

    // What is no finding aid is refused when chosen, for what it is.
    await input.setInputFiles({ name: "notiz.txt", mimeType: "text/plain", buffer: Buffer.from("kein XML") });
    await page.locator("[data-findings=refused]").getByText("Die Datei „notiz.txt“ ist keine XML-Datei.").waitFor();
    assert.equal(await start.isDisabled(), true);
    await input.setInputFiles(join(fixtures, "mets/dfg-viewer.xml"));
    await page
      .locator("[data-findings=refused]")
      .getByText("Die Datei „dfg-viewer.xml“ ist XML, aber kein EAD-Findbuch (Wurzelelement mets).")
      .waitFor();
    assert.equal(await start.isDisabled(), true);
    await page.screenshot({ path: join(outDir, "validator-refused.png") });
    await context.close();
  });

  test("validating by path gives what validating the text gives", async () => {
    const path = join(work, "zwei.xml");
    writeFileSync(path, twoErrors);
    const byPath = await call(serve, "ValidateEADFile", path);
    const byText = await call(serve, "ValidateEAD", twoErrors);
    assert.equal(byPath.exitCode, 3);
    const strip = (r) => r.errors.map(({ line, message }) => ({ line, message }));
    assert.deepEqual(strip(byPath), strip(byText));
    assert.equal(await call(serve, "GetFileSize", path), Buffer.byteLength(twoErrors));
    assert.equal((await call(serve, "ValidateEADFile", valid)).exitCode, 0);
  });
});

// ---- settings ----------------------------------------------------------------

describe("settings", () => {
  test("follows the system without a choice; light mode survives a reload; Export writes a dump", async () => {
    const { page, context } = await openFrame(browser, serve, { system: "dark" });
    const scheme = () => page.locator("html").getAttribute("data-mantine-color-scheme");
    assert.equal(await scheme(), "dark");
    await go(page, "Einstellungen");
    await page.getByRole("heading", { name: "Einstellungen" }).waitFor();
    await page.getByText("Umschalten Tag/Nacht-Modus").waitFor();
    assert.equal(await page.getByText("Verfügbare Version").count(), 0);
    const toggle = page.getByRole("switch", { name: "Dunkler Modus" });
    assert.equal(await toggle.isChecked(), true);
    await toggle.focus();
    await page.keyboard.press("Enter");
    assert.equal(await scheme(), "light");
    await page.reload();
    await page.waitForSelector("main[data-ready=true]");
    assert.equal(await scheme(), "light");
    assert.equal(await page.getByRole("switch", { name: "Dunkler Modus" }).isChecked(), false);

    await page.getByRole("button", { name: "Export" }).click();
    await toast(page, "Datenbankexport wurde erstellt").waitFor();
    const dumps = readdirSync(serve.home).filter((f) => /^dump_\d{4}-\d{2}-\d{2}_\d{2}_\d{2}_\d{2}\.json$/.test(f));
    assert.equal(dumps.length, 1);
    assert.ok(readFileSync(join(serve.home, dumps[0]), "utf8").includes("Stapel"));
    await context.close();
  });

  test("a release offered by the release host: the third row and „Update“ install it", async (t) => {
    const release = process.env.TEST_RELEASE_EXE;
    const next = process.env.TEST_RELEASE_NEXT_EXE;
    if (!release || !next) return t.skip("TEST_RELEASE_EXE and TEST_RELEASE_NEXT_EXE name the test releases");
    const host = await startReleaseHost();
    const app = join(work, "app");
    mkdirSync(app);
    const program = join(app, "brevantis");
    copyFileSync(release, program);
    execFileSync("chmod", ["0750", program]);
    let offered;
    try {
      offered = host.publish(next, process.env.TEST_NEXT_VERSION);
      const own = await startServe({ program, env: { BREVANTIS_RELEASE_URL: host.url, BREVANTIS_EXTRA_CA_FILE: host.ca } });
      try {
        // The start-up check runs in the background.
        let info;
        for (let i = 0; i < 100 && !info?.Version; i++) {
          info = await call(own, "UpgradeInfos");
          if (!info?.Version) await new Promise((r) => setTimeout(r, 100));
        }
        assert.equal(info.Version, offered);
        const { page, context } = await openFrame(browser, own);
        await go(page, "Einstellungen");
        await page.getByText(`Verfügbare Version: ${offered}`).waitFor();
        await page.getByText("Kanal: stable").waitFor();
        // The release's time in the German form of every page.
        assert.match(info.Created, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} [+-]\d{4}/);
        await page.getByText(/^Datum: \d{2}\.\d{2}\.\d{4} \d{2}:\d{2}$/).waitFor();
        await page.screenshot({ path: join(outDir, "settings-release.png") });
        await page.getByRole("button", { name: "Update" }).click();
        await toast(page, "Upgrade vollständig! Bitte Anwendung neu starten").waitFor({ timeout: 30000 });
        assert.ok(readFileSync(program).equals(readFileSync(next)), "the program is the published release");
        // The offer stays until the program restarts.
        await page.getByText(`Verfügbare Version: ${offered}`).waitFor();
        await context.close();
      } finally {
        await own.stop();
      }
    } finally {
      await host.stop();
    }
  });
});

// An HTTPS server on loopback with a certificate of an authority made here,
// serving the releases that the publisher's tool writes.
async function startReleaseHost() {
  const dir = mkdtempSync(join(tmpdir(), "brevantis-releases-"));
  const root = join(dir, "www");
  mkdirSync(root);
  const sh = (script) => execFileSync("sh", ["-c", script], { cwd: dir, stdio: "ignore" });
  sh(
    "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=Brevantis Test CA' " +
      "-keyout ca.key -out ca.pem -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign && " +
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' -keyout key.pem -out host.csr && " +
      "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > host.ext && " +
      "openssl x509 -req -in host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile host.ext -out cert.pem",
  );
  const server = createServer({ key: readFileSync(join(dir, "key.pem")), cert: readFileSync(join(dir, "cert.pem")) }, (req, res) => {
    const path = join(root, decodeURIComponent(new URL(req.url, "https://x").pathname));
    if (!path.startsWith(root) || !existsSync(path)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200).end(readFileSync(path));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {
    url: `https://127.0.0.1:${server.address().port}`,
    ca: join(dir, "ca.pem"),
    publish(artifact, version) {
      execFileSync(join(repo, "scripts/release.sh"), [
        "publish", "--key", process.env.TEST_RELEASE_KEY, "--artifact", artifact, "--version", version,
        "--channel", "stable", "--days", "30", "--out", root,
      ], { stdio: ["ignore", "ignore", "inherit"] });
      return version;
    },
    async stop() {
      await new Promise((r) => server.close(r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// ---- accessibility -----------------------------------------------------------

describe("accessibility", () => {
  test("no serious or critical violation on the work pages, dark and light", async () => {
    const [log] = await call(serve, "GetLogSummaries");
    for (const colorScheme of ["dark", "light"]) {
      const { page, context } = await openFrame(browser, serve, { colorScheme });
      assert.equal(await page.locator("html").getAttribute("data-mantine-color-scheme"), colorScheme);
      const check = async (what) => assert.deepEqual(await axeViolations(page), [], `${colorScheme}: ${what}`);

      await go(page, "METS-Generator");
      await page.getByRole("radio", { name: "Stapel" }).check();
      await check("generator");
      await page.getByRole("button", { name: "Weiter" }).click();
      await page.getByText("Adresse der Bilder im Internet:").waitFor();
      await check("generator, step 2");

      await go(page, "Fehlerprotokolle");
      await page.getByRole("option").first().click();
      await page.getByText("Kennung des Laufs:").waitFor();
      await check("log overview");
      await page.getByRole("link", { name: "Details" }).click();
      await page.getByRole("heading", { name: shownDate(log.date) }).waitFor();
      await page.getByRole("cell", { name: "App started" }).waitFor();
      await check("log details");

      await go(page, "Findbücher zusammenführen");
      await page.getByRole("heading", { name: "Findbücher zusammenführen" }).waitFor();
      await check("merger");

      await go(page, "Findbuchvalidator");
      await page.locator("input[type=file]").setInputFiles(join(fixtures, "ead/public/EAD_DDB_Findbuch_min_1.2.xml"));
      await page.getByRole("button", { name: "Validierung starten" }).click();
      await page.locator("[data-sign=ok]").waitFor();
      await page.waitForTimeout(300); // the panel fades in
      await check("validator");
      await page.locator("input[type=file]").setInputFiles({ name: "zwei.xml", mimeType: "", buffer: Buffer.from(readFileSync(join(fixtures, "ead/invalid_c_without_id.xml"))) });
      await page.getByRole("button", { name: "Validierung starten" }).click();
      await page.locator("[data-sign=failed]").waitFor();
      await page.waitForTimeout(300);
      await check("validator with findings");
      await page.screenshot({ path: join(outDir, `validator-findings-${colorScheme}.png`), fullPage: true });

      await go(page, "Einstellungen");
      await page.getByText("Datenbank-Export").waitFor();
      await check("settings");
      await context.close();
    }
  });
});
