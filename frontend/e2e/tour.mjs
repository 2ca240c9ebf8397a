// A walk through every page and dialog at 1024×768, light and dark, against
// a real `brevantis serve` with real files: pictures of what an archivist
// sees, for looking at them (not a test; it checks nothing but that each
// step can be reached). Each picture shows the window as it is, without
// scrolling, so that a button below 768 pixels is missing from it.
//   BREVANTIS_EXE=build-test/app/brevantis E2E_OUT=/tmp/tour node e2e/tour.mjs
// The executable must be a test build (it raises the transfer view's events).
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { randomUUID } from "node:crypto";
import { call, openFrame, outDir, raise, startBrowser, startServe, startSshd } from "./harness.mjs";

const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const fixtures = join(repo, "tests", "fixtures");
const jpeg = Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.alloc(2000, "x")]);
const failures = [];

function write(path, content) {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, content);
}

const serve = await startServe();
const browser = await startBrowser();
const sshd = await startSshd();
const home = serve.home;
copyFileSync(join(fixtures, "ead/not_well_formed.xml"), join(home, "kaputt.xml"));
mkdirSync(join(home, "akten"), { recursive: true });
copyFileSync(join(fixtures, "mets/batch/findbuch.xml"), join(home, "akten", "findbuch.xml"));
for (const f of ["A/0001.jpg", "A/0002.jpg", "B ä/0001.jpg", "C/0001.jpg", "Unbekannt/0001.jpg"]) write(join(home, "bilder", f), jpeg);
for (const f of ["Akte 1", "Akte 2", "Akte 10"]) mkdirSync(join(home, "akten", f), { recursive: true });

const config = (name, extra = {}) => ({
  config: {
    batch: true,
    quvstructure: false,
    signaturetype: "",
    ead: readFileSync(join(home, "akten", "findbuch.xml"), "utf8"),
    eadpath: join(home, "akten", "findbuch.xml"),
    eadname: "findbuch.xml",
    internetdir: "https://digital.example.org/bilder",
    imagefolder: join(home, "bilder"),
    creator: "Max Muster",
    archivist: "Erika Mustermann",
    owner: "Stadtarchiv Beispielstadt",
    license: "CC BY",
    metsformat: "dfg-viewer",
    FTPConn: { ftphost: "127.0.0.1", ftpport: "1", ftpuser: "archiv", ftppass: "geheim", ftppath: "/www/digitalisate", ftpsshenable: false, ftpenable: false },
    ...extra,
  },
  name,
  id: randomUUID(),
  Logger: null,
  created_at: "",
});
await call(serve, "NewConfig", config("Stadtarchiv – Akten (Stapel)"));

async function step(name, fn) {
  try {
    await fn();
  } catch (error) {
    failures.push(`${name}: ${error.message.split("\n")[0]}`);
  }
}

async function shoot(page, name, scheme) {
  await page.waitForTimeout(400); // transitions settle
  await page.screenshot({ path: join(outDir, `${name}-${scheme}.png`) });
}

const go = (page, label) => page.locator("nav").first().getByRole("link", { name: label, exact: true }).click();
const next = (page) => page.getByRole("button", { name: "Weiter →" });

async function choose(page, folder, file) {
  const dialog = page.getByRole("dialog");
  await dialog.locator("[data-listing]").waitFor();
  await dialog.getByLabel("Pfad").fill(folder);
  await dialog.getByLabel("Pfad").press("Enter");
  await dialog.locator(`[data-listing="${folder}"]`).waitFor();
  if (file) await dialog.getByRole("button", { name: file, exact: true }).click();
}

async function closeToasts(page) {
  const close = page.locator(".brevantis-toast").getByRole("button", { name: "Schließen" });
  while ((await close.count()) > 0) await close.first().click().catch(() => {});
}

for (const scheme of ["light", "dark"]) {
  const { page, context } = await openFrame(browser, serve, { colorScheme: scheme });
  await step("list", async () => {
    await go(page, "Konfigurationen");
    await page.getByRole("button", { name: "Konfiguration erstellen" }).waitFor();
    await shoot(page, "01-config-list", scheme);
  });

  await step("editor, create", async () => {
    await page.getByRole("button", { name: "Konfiguration erstellen" }).click();
    await page.getByRole("heading", { name: "Konfiguration erstellen" }).waitFor();
    await page.getByLabel("Name").fill(`Urkunden (${scheme})`);
    await shoot(page, "02-create-step1", scheme);
    await next(page).click();
    await shoot(page, "03-create-step2", scheme);
    await next(page).click();
    await page.getByRole("button", { name: "Findbuch auswählen" }).click();
    await choose(page, join(home, "akten"), "findbuch.xml");
    await shoot(page, "04-page-chooser", scheme);
    await page.getByRole("dialog").getByRole("button", { name: "Öffnen" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "lokalen Digitalisateordner auswählen" }).click();
    await choose(page, join(home, "bilder"));
    await page.getByRole("dialog").getByRole("button", { name: "Öffnen" }).click();
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await page.getByLabel("Online-Digitalisateordner").fill("https://digital.example.org/urkunden");
    await page.waitForSelector("[data-page=editor][data-locked=false]");
    await shoot(page, "05-create-step3", scheme);
    await next(page).click();
    await page.waitForSelector('[data-page=editor][data-step="4"][data-pending="0"]');
    await shoot(page, "06-create-step4", scheme);
    await next(page).click();
    await shoot(page, "07-create-step5", scheme);
    await page.getByRole("button", { name: "Server zum Hochladen ändern" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("Serveradresse (ohne Protokoll)").fill("127.0.0.1");
    await dialog.getByLabel("Port").fill("1");
    await dialog.getByLabel("Benutzername").fill("archiv").catch(() => {});
    await shoot(page, "08-ftp-dialog", scheme);
    await dialog.getByRole("button", { name: "Verbindung testen" }).click();
    await dialog.locator("[data-result=failed]").waitFor({ timeout: 20000 });
    await shoot(page, "09-ftp-dialog-failed", scheme);
    await dialog.getByText("SFTP (über SSH)").click();
    await dialog.getByLabel("Port").fill(String(sshd.port));
    await dialog.getByRole("button", { name: "Verbindung testen" }).click();
    await dialog.locator("[data-hostkey=unknown]").waitFor({ timeout: 20000 });
    await shoot(page, "10-ftp-dialog-hostkey", scheme);
    await dialog.getByRole("button", { name: "Schließen" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Eigentümer:in ändern" }).click();
    await page.getByRole("dialog").getByLabel("Adresse des Logos").fill("archiv.example/logo.png");
    await shoot(page, "11-owner-dialog", scheme);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog").waitFor({ state: "detached" });
    await next(page).click();
    await page.getByRole("heading", { name: "Zusammenfassung" }).waitFor();
    await shoot(page, "12-create-step6", scheme);
    await page.getByRole("button", { name: "Konfiguration speichern" }).click();
    await page.locator(".brevantis-toast", { hasText: "Konfiguration erfolgreich gespeichert" }).waitFor();
    await shoot(page, "13-saved", scheme);
  });

  await step("editor, edit", async () => {
    await closeToasts(page);
    await go(page, "Konfigurationen");
    const row = page.locator("li[data-config-id]").filter({ hasText: "Stadtarchiv – Akten (Stapel)" });
    await row.getByRole("link", { name: "Bearbeiten" }).click();
    await page.getByRole("heading", { name: "Konfiguration bearbeiten" }).waitFor();
    for (let n = 1; n <= 6; n++) {
      await page.waitForSelector(`[data-page=editor][data-step="${n}"][data-pending="0"]`);
      await shoot(page, `14-edit-step${n}`, scheme);
      if (n < 6) await next(page).click();
    }
  });

  await step("validator", async () => {
    await go(page, "Findbuchvalidator");
    await page.getByRole("button", { name: "Validierung starten" }).waitFor();
    await shoot(page, "20-validator", scheme);
    await page.locator("input[type=file]").setInputFiles(join(fixtures, "ead/invalid_c_without_id.xml"));
    await page.getByRole("button", { name: "Validierung starten" }).click();
    await page.locator("[data-sign=failed]").waitFor();
    await shoot(page, "21-validator-findings", scheme);
  });

  await step("generator", async () => {
    await go(page, "METS-Generator");
    await page.getByRole("radio", { name: "Stadtarchiv – Akten (Stapel)" }).check();
    await shoot(page, "30-generator", scheme);
    await page.getByRole("button", { name: "Weiter" }).click();
    await page.getByText("Adresse der Bilder im Internet:").waitFor();
    await shoot(page, "31-generator-review", scheme);
    await page.getByRole("button", { name: "Probelauf" }).click();
    await page.locator("[data-run-plan]").waitFor();
    await shoot(page, "32-generator-preview", scheme);
    await page.getByRole("button", { name: "Verarbeiten" }).click();
    await page.locator("[data-run-result]").waitFor({ timeout: 30000 });
    await page.waitForTimeout(1000);
    await shoot(page, "33-generator-result", scheme);
  });

  await step("transfer view", async () => {
    const MB = 1024 * 1024;
    await raise(serve, "progress", { Total: 1146 * MB, Current: 286 * MB, Percent: 24, ERT: 0, Message: "" });
    await page.waitForTimeout(1200);
    await raise(serve, "progress", { Total: 1146 * MB, Current: 331 * MB, Percent: 28, ERT: 0, Message: "", FilesDone: 412, FilesTotal: 1650, File: "Bestand_A_17/0023.jpg" });
    await page.locator("[data-view=transfer]").waitFor();
    await shoot(page, "34-transfer", scheme);
    await raise(serve, "progress", { Total: 0, Current: 0, Percent: 0, ERT: 0, Message: "" });
  });

  await step("logs", async () => {
    await closeToasts(page);
    await go(page, "Fehlerprotokolle");
    await page.getByRole("option").first().click();
    await page.getByText("Kennung des Laufs:").waitFor();
    await shoot(page, "40-logs", scheme);
    await page.getByRole("link", { name: "Details" }).click();
    await page.locator(".brevantis-log-table").waitFor();
    await page.waitForTimeout(800);
    await shoot(page, "41-log-details", scheme);
  });

  await step("merger", async () => {
    await go(page, "Findbücher zusammenführen");
    await page.getByRole("heading", { name: "Findbücher zusammenführen" }).waitFor();
    await shoot(page, "50-merger", scheme);
  });

  await step("settings", async () => {
    await go(page, "Einstellungen");
    await page.getByText("Datenbank-Export").waitFor();
    await shoot(page, "60-settings", scheme);
  });

  await step("info dialog", async () => {
    await page.evaluate(() => window.brevantisFrame.openModal("AdvancedInfo"));
    await page.getByRole("dialog").waitFor();
    await shoot(page, "61-info", scheme);
    await page.keyboard.press("Escape");
  });

  await step("no token", async () => {
    const other = await browser.newContext({ viewport: { width: 1024, height: 768 }, colorScheme: scheme });
    const tab = await other.newPage();
    await tab.goto(`${serve.origin}/`);
    await tab.waitForTimeout(1500);
    await tab.screenshot({ path: join(outDir, `70-token-missing-${scheme}.png`) });
    await tab.goto(`${serve.origin}/?token=abgelaufen`);
    await tab.waitForTimeout(1500);
    await tab.screenshot({ path: join(outDir, `71-token-wrong-${scheme}.png`) });
    await other.close();
  });
  await context.close();
}

await browser.close();
await sshd.stop();
await serve.stop();
if (failures.length) {
  console.error(failures.join("\n"));
  process.exitCode = 1;
}
console.log(`pictures in ${outDir}`);
