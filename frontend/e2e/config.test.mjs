// The configuration list and editor in a real browser against the real web
// front door: files are chosen through the page's own chooser.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { axeViolations, exe, openFrame, outDir, raise, shownDate, startBrowser, startServe } from "./harness.mjs";

const fixtures = new URL("../../tests/fixtures/", import.meta.url).pathname;
const NAME = "Stadtarchiv Urkunden";

let serve;
let browser;
before(async () => {
  serve = await startServe();
  browser = await startBrowser();
  // What the user picks: finding aids, an image folder whose folder names
  // carry "_" between holding and unit, and an empty folder for exports.
  const files = join(serve.home, "akten");
  mkdirSync(files, { recursive: true });
  copyFileSync(join(fixtures, "mets/batch/findbuch.xml"), join(files, "findbuch.xml"));
  copyFileSync(join(fixtures, "ead/public/EAD_DDB_Findbuch_max_1.2.xml"), join(files, "typen.xml"));
  copyFileSync(join(fixtures, "ead/not_well_formed.xml"), join(files, "kaputt.xml"));
  copyFileSync(join(fixtures, "mets/dfg-viewer.xml"), join(files, "mets.xml"));
  writeFileSync(join(files, "liste.csv"), "Signatur;Titel\nA 1;Urkunde\n");
  for (const folder of ["Best_A", "Best_x", "Best_C"]) mkdirSync(join(serve.home, "bilder", folder), { recursive: true });
  mkdirSync(join(serve.home, "export"));
  for (const folder of ["Akte 10", "Akte 2", "Akte 1"]) mkdirSync(join(serve.home, "sortiert", folder), { recursive: true });
  writeFileSync(join(serve.home, "sortiert", "z.xml"), "<ead/>");
});
after(async () => {
  await browser?.close();
  await serve?.stop();
});

// The whole answer of one operation: {"result": ...} or {"error": ...}.
async function answer(operation, ...args) {
  const res = await fetch(`${serve.origin}/api/call/${operation}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${serve.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (res.status !== 200) throw new Error(`${operation}: ${res.status} ${JSON.stringify(body)}`);
  return body;
}

async function call(operation, ...args) {
  return (await answer(operation, ...args)).result;
}


const stored = async () => (await call("GetConfigs")) ?? [];

// Answers the page's chooser: the folder below the home typed into its
// path field, then the file highlighted when one is named.
async function choose(page, folders, file) {
  const dialog = page.getByRole("dialog");
  await dialog.locator("[data-listing]").waitFor();
  const folder = join(serve.home, ...folders);
  await dialog.getByLabel("Pfad").fill(folder);
  await dialog.getByLabel("Pfad").press("Enter");
  await dialog.locator(`[data-listing="${folder}"]`).waitFor();
  if (file) await dialog.getByRole("button", { name: file, exact: true }).click();
  await dialog.getByRole("button", { name: "Öffnen" }).click();
  await dialog.waitFor({ state: "detached" });
}

// Every folder of the page's chooser is listed late, as from a network share.
const slowFolders = (page, ms) =>
  page.route("**/api/call/ListFolder", async (route) => {
    await new Promise((r) => setTimeout(r, ms));
    await route.continue();
  });

async function cancelChooser(page) {
  const dialog = page.getByRole("dialog");
  await dialog.locator("[data-listing]").waitFor();
  await dialog.getByRole("button", { name: "Abbrechen" }).click();
  await dialog.waitFor({ state: "detached" });
}

// Mantine's switches hide their input: the user clicks the term, which is
// the switch's label.
async function setSwitch(page, term, on) {
  const input = page.getByLabel(term, { exact: true });
  if ((await input.isChecked()) !== on) await page.locator("label").filter({ hasText: new RegExp(`^${term.replace(/[()]/g, "\\$&")}$`) }).click();
  await page.waitForFunction(([t, v]) => {
    const label = [...document.querySelectorAll("label")].find((l) => l.textContent === t);
    return document.getElementById(label?.htmlFor ?? "")?.checked === v;
  }, [term, on]);
}

const toast = (page, text) => page.locator(".brevantis-toast", { hasText: text });
// Raises a marker on the event stream and waits until the page has it: every
// event raised before is then delivered too.
let markers = 0;
async function idleEvents(page) {
  const marker = 1000 + ++markers;
  await raise(serve, "progress", { Total: 0, Current: 0, Percent: 0, ERT: marker, Message: "" });
  await page.waitForFunction((m) => window.brevantisFrame.stores.progressState.get()?.ERT === m, marker);
  await raise(serve, "progress", { Total: 0, Current: 0, Percent: 0, ERT: 0, Message: "" });
}
// Toasts queue up, three at a time: one raised behind others waits its turn.
const seeToast = (page, text) => toast(page, text).first().waitFor({ timeout: 20000 });
const editor = (page) => page.locator("[data-page=editor]");
const next = (page) => page.getByRole("button", { name: "Weiter →" });
const row = (page, name) => page.locator("li[data-config-id]").filter({ has: page.getByRole("button", { name, exact: true }) });

// Goes forward to step n and waits for the answers the step asked for.
async function toStep(page, n) {
  while (Number(await editor(page).getAttribute("data-step")) < n) await next(page).click();
  await page.waitForSelector(`[data-page=editor][data-step="${n}"][data-pending="0"]`);
}

// A new configuration, through step 3 with the given finding aid.
async function newConfiguration(page, findingAid = "findbuch.xml") {
  await page.getByRole("button", { name: "Konfiguration erstellen" }).click();
  await page.getByRole("heading", { name: "Konfiguration erstellen" }).waitFor();
  await page.waitForFunction(() => Boolean(window.brevantisFrame.stores.currentConfig.get().id));
  await toStep(page, 3);
  await page.getByRole("button", { name: "Findbuch auswählen" }).click();
  await choose(page, ["akten"], findingAid);
  await page.getByRole("button", { name: "lokalen Digitalisateordner auswählen" }).click();
  await choose(page, ["bilder"]);
  await page.getByLabel("Online-Digitalisateordner").fill("https://example.org/bilder");
  await page.getByLabel("Online-Digitalisateordner").blur();
  await page.waitForSelector("[data-page=editor][data-locked=false]");
}

// Closes every toast and lets transitions settle: for pictures of the page itself.
async function settle(page) {
  const close = page.locator(".brevantis-toast").getByRole("button", { name: "Schließen" });
  for (let quiet = 0; quiet < 2; ) {
    if ((await close.count()) > 0) {
      await close.first().click();
      quiet = 0;
    } else {
      quiet++;
      await page.waitForTimeout(500);
    }
  }
}

async function save(page) {
  await toStep(page, 6);
  await page.getByRole("button", { name: "Konfiguration speichern" }).click();
}

describe("configuration pages", () => {
  test("a configuration is created with real files, saved, listed and reopened unlocked", async () => {
    const { page, context, errors } = await openFrame(browser, serve);
    // The page names the chosen finding aid by its path; its text never
    // passes through the page (it can be a hundred megabytes): not when it
    // is chosen, saved, listed or reopened, neither sent nor answered.
    const callsWithText = [];
    const answers = [];
    const operations = [];
    page.on("request", (r) => {
      if (!r.url().includes("/api/call/")) return;
      operations.push(r.url().split("/api/call/")[1]);
      if ((r.postData() ?? "").includes("DE-TEST-1")) callsWithText.push(r.url());
    });
    page.on("response", (r) => {
      if (r.url().includes("/api/call/")) answers.push(r.text().then((body) => (body.includes("DE-TEST-1") ? r.url() : null), () => null));
    });
    const answersWithText = async () => (await Promise.all(answers)).filter(Boolean);
    await page.getByRole("heading", { name: "Brevantis", exact: true }).waitFor();
    await page.locator("[data-welcome]").waitFor();
    assert.match(await page.locator("[data-welcome]").textContent(), /^Bitte wählen Sie aus der Navigationsleiste links ein Tool aus\. .* zusammenführen\.$/);

    await page.getByRole("button", { name: "Konfiguration erstellen" }).click();
    await page.getByRole("heading", { name: "Konfiguration erstellen" }).waitFor();
    // Each step by its name; the name comes first, the identifier below it,
    // read-only and marked as technical.
    assert.deepEqual(
      await page.locator(".mantine-Stepper-stepLabel").allTextContents(),
      ["Name", "Einstellungen", "Findbuch und Ordner", "Ordnernamen", "Stammdaten", "Übersicht"],
    );
    const id = page.getByLabel("Kennung");
    await page.waitForFunction(() => /^[0-9a-f-]{36}$/.test(document.querySelector("input[data-technical]")?.value ?? ""));
    assert.equal(await id.getAttribute("readonly"), "");
    const [nameBox, idBox] = await Promise.all([page.getByLabel("Name").boundingBox(), id.boundingBox()]);
    assert.ok(nameBox.y < idBox.y, "the name stands above the identifier");
    assert.equal(await page.getByLabel("Name").inputValue(), "Neue Konfiguration");
    assert.equal(await page.getByRole("button", { name: "← Zurück" }).count(), 0);
    await page.getByLabel("Name").fill(NAME);
    await next(page).click();
    await page.getByText("Massenverarbeitung", { exact: true }).waitFor();
    assert.equal(await page.getByLabel("Massenverarbeitung").isChecked(), true);
    await setSwitch(page, "Hochladen (FTP, FTPS oder SFTP)", true);
    await next(page).click();

    // Step 3 is locked until all three are there; the web folder last.
    assert.equal(await next(page).isDisabled(), true);
    await page.getByRole("button", { name: "Ordnernamen" }).click();
    assert.equal(await editor(page).getAttribute("data-step"), "3");
    await page.getByRole("button", { name: "Findbuch auswählen" }).click();
    await choose(page, ["akten"], "findbuch.xml");
    const findingAidSize = readFileSync(join(serve.home, "akten", "findbuch.xml")).length;
    await page.getByText(/^Datei: findbuch\.xml \(\d+(,\d)? (KB|Bytes)\)$/).waitFor();
    await page.getByText(`Pfad: ${join(serve.home, "akten", "findbuch.xml")}`).waitFor();
    assert.ok(findingAidSize > 0);
    await page.getByRole("button", { name: "lokalen Digitalisateordner auswählen" }).click();
    await choose(page, ["bilder"]);
    await page.getByText(`Verzeichnis: ${join(serve.home, "bilder")}`).waitFor();
    assert.equal(await next(page).isDisabled(), true);
    const web = page.getByLabel("Online-Digitalisateordner");
    // Checked as typed: the hint shows and "Weiter" opens without leaving the field.
    await web.pressSequentially("https://exa mple");
    await page.getByText("Bitte eine gültige Adresse eintragen, z. B. https://archiv.example/bilder").waitFor();
    assert.equal(await next(page).isDisabled(), true);
    await web.fill("https://example.org/Bestand A 1");
    await page.waitForSelector("[data-page=editor][data-locked=false]");
    assert.equal(await next(page).isDisabled(), false);
    assert.equal(await page.getByText("Bitte eine gültige Adresse eintragen, z. B. https://archiv.example/bilder").count(), 0);
    await web.blur();
    assert.equal(await web.inputValue(), "https://example.org/Bestand%20A%201");

    // Files that are no finding aid are refused for what they are, and the
    // chosen one stays; the step's notices close when the step is left.
    for (const [file, reason] of [
      ["mets.xml", "Die Datei „mets.xml“ ist XML, aber kein EAD-Findbuch (Wurzelelement mets)."],
      ["liste.csv", "Die Datei „liste.csv“ ist keine XML-Datei."],
      ["kaputt.xml", /^Die Datei „kaputt\.xml“ ist kein gültiges XML \(Zeile 43\): Ein Element wird nicht mit seinem eigenen Namen geschlossen/],
    ]) {
      await page.getByRole("button", { name: "Findbuch auswählen" }).click();
      if (file.endsWith(".csv")) {
        const dialog = page.getByRole("dialog");
        await dialog.locator("[data-listing]").waitFor();
        await dialog.getByLabel("Pfad").fill(join(serve.home, "akten"));
        await dialog.getByLabel("Pfad").press("Enter");
        await dialog.locator(`[data-listing="${join(serve.home, "akten")}"]`).waitFor();
        // Finding aids only, until the filter is switched off.
        assert.equal(await dialog.getByRole("button", { name: "liste.csv" }).count(), 0);
        await dialog.getByLabel("Nur XML-Dateien (*.xml) anzeigen").uncheck();
        await dialog.getByRole("button", { name: "liste.csv", exact: true }).click();
        await dialog.getByRole("button", { name: "Öffnen" }).click();
      } else {
        await choose(page, ["akten"], file);
      }
      await toast(page, reason).first().waitFor();
    }
    await page.getByText(`Pfad: ${join(serve.home, "akten", "findbuch.xml")}`).waitFor();
    assert.ok((await page.locator(".brevantis-toast").count()) > 0);

    // Step 4 asks for the preset every time it comes up.
    const [preset] = await Promise.all([
      page.waitForResponse((r) => /\/api\/call\/GetAssertions(WithEADFile)?$/.test(r.url())),
      next(page).click(),
    ]);
    assert.equal(await page.locator(".brevantis-toast", { hasText: "Die Datei „" }).count(), 0);
    assert.equal((await preset.json()).result.config.quvdivider, "_");
    assert.equal((await preset.json()).result.config.ead, "");  // the text stays in the backend
    const quv = page.getByLabel("alternative Ordnernamen");
    await page.waitForFunction(() => window.brevantisFrame.stores.currentConfig.get().config.quvstructure === true);
    assert.equal(await quv.isChecked(), true);
    const divider = page.getByLabel("alternatives Trennzeichen");
    assert.equal(await divider.inputValue(), "");  // the preset is not a choice
    assert.equal(await divider.evaluate((select) => select.selectedOptions[0].hidden), true);
    assert.deepEqual(
      await divider.locator("option:not([hidden])").evaluateAll((options) => options.map((o) => [o.textContent.replaceAll("\u00a0", " "), o.value, o.disabled])),
      [
        ["Trennzeichen mit Leerzeichen", "heading-spaced", true], [" - ", " - ", false], [" / ", " / ", false], [" _ ", " _ ", false],
        ["Trennzeichen ohne Leerzeichen", "heading-plain", true], ["-", "-", false], ["/", "/", false], ["_", "_", false],
      ],
    );
    await page.getByText("Nur Nummern", { exact: true }).waitFor();
    // The type matched, with the number of units carrying it.
    await page.locator("[data-matched-type]").getByText(/^Signatur – \d+ Verzeichnungseinheit(en tragen| trägt) sie$/).waitFor();

    // Step 5: the entered values stand on the step; the dialogs write them,
    // and addresses are checked as typed.
    await next(page).click();
    await page.locator("[data-dfg-warning]").getByText("Für den DFG-Viewer fehlen: Eigentümer:in, Logo, Website, Kontakt").waitFor();
    await page.getByRole("button", { name: "Eigentümer:in ändern" }).click();
    let dialog = page.getByRole("dialog");
    await dialog.getByLabel("Vor- und Nachname bzw. Bezeichnung Eigentümer:in").fill("Stadtarchiv Musterstadt");
    await dialog.getByLabel("Kontakt").fill("info@archiv.example");
    await dialog.getByText("Eine E-Mail-Adresse wird mit „mailto:“ davor eingetragen: mailto:info@archiv.example").waitFor();
    await dialog.getByLabel("Adresse des Logos").fill("archiv.example/logo.png");
    await dialog.getByText("Die Adresse des Logos beginnt mit https://, z. B. https://archiv.example/logo.png").waitFor();
    await dialog.getByLabel("Adresse der Website").fill("https://archiv.example");
    await dialog.getByRole("button", { name: "Speichern" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator("[data-value=Name]").first().getByText("Stadtarchiv Musterstadt").waitFor();
    await page.locator("[data-dfg-warning]").getByText("Für den DFG-Viewer fehlen: Logo, Kontakt", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Eigentümer:in ändern" }).click();
    dialog = page.getByRole("dialog");
    await dialog.getByLabel("Kontakt").fill("mailto:info@archiv.example");
    await dialog.getByLabel("Adresse des Logos").fill("https://archiv.example/logo.png");
    await dialog.getByRole("button", { name: "Speichern" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator("[data-dfg-warning]").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Server zum Hochladen ändern" }).focus();
    await page.keyboard.press("Enter");
    dialog = page.getByRole("dialog");
    await dialog.getByLabel("Serveradresse (ohne Protokoll)").fill("ftp.example.org");
    await dialog.getByLabel("Passwort", { exact: true }).fill("geheim");
    await dialog.getByRole("button", { name: "Speichern" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Archivar:in ändern" }).click();
    await page.getByRole("dialog").getByLabel("Vor- und Nachname").fill("Erika Muster");
    await page.getByRole("dialog").getByRole("button", { name: "Speichern" }).click();
    const format = page.getByLabel("METS-Format");
    assert.equal(await format.inputValue(), "dfg-viewer");
    await settle(page);
    await page.screenshot({ path: join(outDir, "config-editor-step5.png"), fullPage: true });
    await format.selectOption("legacy");

    // Step 6 shows everything in German words, open, never the password.
    await next(page).click();
    await page.getByRole("heading", { name: "Zusammenfassung" }).waitFor();
    const summary = page.locator("[data-summary]");
    const term = async (name) => (await summary.locator(`tr[data-term="${name}"] td`).textContent()).trim();
    assert.match(await term("Findbuch"), /^findbuch\.xml \(\d+(,\d)? (KB|Bytes)\)$/);
    assert.equal(await term("Pfad des Findbuchs"), join(serve.home, "akten", "findbuch.xml"));
    assert.equal(await term("Bilderordner auf diesem Rechner"), join(serve.home, "bilder"));
    assert.equal(await term("Adresse der Bilder im Internet"), "https://example.org/Bestand%20A%201");
    assert.equal(await term("Massenverarbeitung"), "Ja");
    assert.equal(await term("Alternative Ordnernamen"), "Ja");
    assert.match(await term("Abgeglichener Signaturtyp"), /^Signatur – \d+ /);
    assert.equal(await term("Eigentümer:in"), "Stadtarchiv Musterstadt");
    assert.equal(await term("Kontakt"), "mailto:info@archiv.example");
    assert.equal(await term("Archivar:in"), "Erika Muster");
    assert.equal(await term("METS-Format"), "Bisheriges Format");
    assert.equal(await term("Hochladen"), "Ja");
    assert.equal(await term("Server"), "ftp.example.org:21");
    assert.equal(await term("Protokoll"), "FTP oder FTPS");
    assert.equal(await term("Passwort"), "hinterlegt");
    assert.equal(await summary.getByText("geheim").count(), 0);
    for (const word of ["true", "false", "Vorhanden", "Batch", "QUV"]) assert.equal(await summary.getByText(word).count(), 0, word);

    await page.getByRole("button", { name: "Konfiguration speichern" }).click();
    await seeToast(page, "Konfiguration erfolgreich gespeichert");
    await page.getByRole("heading", { name: "Brevantis", exact: true }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/");
    // One save, one notice: the backend's step notices ("Starte
    // Speichervorgang", "Speichern beendet") are in before the answer
    // settles and give way to it. A marker raised after the answer comes
    // behind every event of the save on the stream: once the page has it,
    // nothing of the save is still on its way.
    await idleEvents(page);
    assert.deepEqual(await page.locator(".brevantis-toast").allTextContents(), ["Konfiguration erfolgreich gespeichert✕"]);
    const [config] = await stored();
    assert.equal(config.name, NAME);
    const values = config.config;
    assert.equal(values.eadpath, join(serve.home, "akten", "findbuch.xml"));
    assert.equal(values.eadname, "findbuch.xml");
    assert.equal(values.ead, readFileSync(join(serve.home, "akten", "findbuch.xml"), "utf8"));
    assert.deepEqual(callsWithText, []);
    assert.equal(values.imagefolder, join(serve.home, "bilder"));
    assert.equal(values.internetdir, "https://example.org/Bestand%20A%201");
    assert.equal(values.quvstructure, true);
    assert.equal(values.quvdivider, "");  // the preset "_" gave way to the (empty) choice
    assert.equal(values.FTPConn.ftpenable, true);
    // Stored, and answered over HTTP only as the placeholder of this configuration.
    assert.equal(values.FTPConn.ftppass, `gespeichertes-Passwort:${config.id}`);
    assert.equal(values.owner, "Stadtarchiv Musterstadt");
    assert.equal(values.metsformat, "legacy");

    // Listed with its time stamp; reopened with step 3 unlocked.
    const listed = row(page, NAME);
    await listed.waitFor();
    await listed.getByText(shownDate(config.created_at), { exact: true }).waitFor();
    assert.deepEqual(
      await listed.locator("a").evaluateAll((links) => links.map((a) => a.title)),
      ["Bearbeiten", "Entfernen", "Export", "Klonen"],
    );
    assert.equal(await listed.locator("a i.fa-floppy-disk").getAttribute("title"), "Exportieren");
    await settle(page);
    await page.screenshot({ path: join(outDir, "config-list.png") });
    await listed.getByRole("link", { name: "Bearbeiten" }).click();
    await page.getByRole("heading", { name: "Konfiguration bearbeiten" }).waitFor();
    assert.equal(await page.getByLabel("Name").inputValue(), NAME);
    await toStep(page, 3);
    await page.waitForSelector("[data-page=editor][data-locked=false]");
    await page.getByText("Datei: findbuch.xml (in der Konfiguration gespeichert)").waitFor();
    await settle(page);
    await page.screenshot({ path: join(outDir, "config-editor-step3.png") });
    await toStep(page, 6);
    await page.locator('[data-summary] tr[data-term="Eigentümer:in"]').getByText("Stadtarchiv Musterstadt").waitFor();
    await page.locator('[data-summary] tr[data-term="Findbuch"]').getByText("findbuch.xml (in der Konfiguration gespeichert)").waitFor();
    await settle(page);
    await page.screenshot({ path: join(outDir, "config-editor-step6.png"), fullPage: true });
    // The list asked for summaries and the editor for the one configuration
    // without its text; the signature types and the preset came from the
    // stored text, by identifier.
    for (const operation of ["GetConfigSummaries", "GetConfigWithoutEAD", "GetSignatureTypeCountsOfStoredConfig", "GetAssertionsWithStoredEAD"])
      assert.ok(operations.includes(operation), operation);
    assert.ok(!operations.includes("GetConfigs"));
    assert.deepEqual(callsWithText, []);
    assert.deepEqual(await answersWithText(), []);

    // Saved again unchanged, it keeps the stored text and is listed once.
    await page.getByRole("button", { name: "Konfiguration speichern" }).click();
    await seeToast(page, "Konfiguration erfolgreich gespeichert");
    await row(page, NAME).waitFor();
    const [again] = await stored();
    assert.equal(again.config.ead, values.ead);
    assert.deepEqual({ ...again.config, ead: "" }, { ...values, ead: "" });
    assert.ok(operations.includes("NewConfigWithStoredEAD"));
    assert.deepEqual(callsWithText, []);
    assert.deepEqual(await answersWithText(), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("clone, export and import again, and remove after asking", async () => {
    const { page, context } = await openFrame(browser, serve);
    const [original] = await stored();
    await row(page, NAME).getByRole("link", { name: "Klonen" }).click();
    await seeToast(page, "Konfiguration wurde geklont...");
    const clone = row(page, `${NAME}_clone`);
    await clone.getByText(shownDate(original.created_at), { exact: true }).waitFor();
    assert.equal((await stored()).length, 2);

    // Export into a chosen folder; a second export does not overwrite the first.
    // The folders are listed slowly, as on a loaded machine: "Öffnen", clicked
    // at once after a folder, must choose that folder, not the one left.
    await slowFolders(page, 1000);
    const exportAs = async (label) => {
      await row(page, NAME).getByRole("link", { name: "Export" }).click();
      await page.getByRole("dialog", { name: "Konfiguration exportieren" }).getByRole("button", { name: label }).click();
    };
    for (const file of [`${NAME}.yaml`, `${NAME}_2.yaml`]) {
      await exportAs("Mit Findbuchtext");
      await choose(page, ["export"]);
      await seeToast(page, `Konfiguration exportiert: ${join(serve.home, "export", file)}`);
    }
    await page.unroute("**/api/call/ListFolder");
    const yaml = readFileSync(join(serve.home, "export", `${NAME}.yaml`), "utf8");
    assert.ok(!yaml.includes("geheim"));
    assert.equal(readFileSync(join(serve.home, "export", `${NAME}_2.yaml`), "utf8"), yaml);
    // Without the finding aid's text: a small file that names its path.
    mkdirSync(join(serve.home, "klein"));
    await exportAs("Ohne Findbuchtext");
    await choose(page, ["klein"]);
    await seeToast(page, `Konfiguration exportiert: ${join(serve.home, "klein", `${NAME}.yaml`)}`);
    const small = readFileSync(join(serve.home, "klein", `${NAME}.yaml`), "utf8");
    assert.ok(small.length < yaml.length);
    assert.ok(small.includes(join(serve.home, "akten", "findbuch.xml")));
    assert.ok(!small.includes("DE-TEST-1"));
    rmSync(join(serve.home, "klein"), { recursive: true });
    // A chooser left without a folder exports nothing.
    await exportAs("Mit Findbuchtext");
    await cancelChooser(page);

    const other = mkdtempSync(join(tmpdir(), "brevantis-import-"));
    try {
      const env = { ...process.env, XDG_CONFIG_HOME: join(other, "config"), HOME: other };
      execFileSync(exe, ["--home", other, "configs", "import", join(serve.home, "export")], { env, stdio: "pipe" });
      const [imported] = JSON.parse(execFileSync(exe, ["--home", other, "call", "GetConfigs"], { env, stdio: ["ignore", "pipe", "pipe"] }).toString());
      const expected = structuredClone(original.config);
      expected.FTPConn.ftppass = "";
      assert.deepEqual(imported.config, expected);
    } finally {
      rmSync(other, { recursive: true, force: true });
    }

    // Removing asks first; "Abbrechen" keeps the configuration.
    await clone.getByRole("link", { name: "Entfernen" }).click();
    let dialog = page.getByRole("dialog");
    await dialog.getByText(`Konfiguration „${NAME}_clone“ wirklich löschen?`).waitFor();
    await dialog.getByRole("button", { name: "Abbrechen" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal((await stored()).length, 2);
    for (const name of [`${NAME}_clone`, NAME]) {
      await row(page, name).getByRole("link", { name: "Entfernen" }).click();
      dialog = page.getByRole("dialog");
      await dialog.getByText(`Konfiguration „${name}“ wirklich löschen?`).waitFor();
      await dialog.getByRole("button", { name: "Löschen" }).click();
      await row(page, name).waitFor({ state: "detached" });
      await seeToast(page, "Konfiguration wurde gelöscht...");
    }
    await page.locator("[data-welcome]").waitFor();
    assert.deepEqual(await stored(), []);
    await context.close();
  });

  test("a failed remove or clone is told as a failure", async () => {
    const { page, context } = await openFrame(browser, serve);
    await newConfiguration(page);
    await save(page);
    await row(page, "Neue Konfiguration").waitFor();
    // A store that fails to write cannot be made here (root writes anyway),
    // so the answers are the backend's two ways of failing: false, and an
    // error that rejects the call.
    await page.route("**/api/call/CloneConfigByID", (route) => route.fulfill({ json: { result: false } }));
    await page.route("**/api/call/RemoveConfigByID", (route) =>
      route.fulfill({ status: 500, json: { error: "fehler beim Lesen der Konfiguration" } }),
    );
    // Toasts live five seconds from when they were raised, three shown at a
    // time: one raised right behind a burst of notices may never show. The
    // notices of the steps before are cleared first.
    await settle(page);
    await row(page, "Neue Konfiguration").getByRole("link", { name: "Klonen" }).click();
    await seeToast(page, "Konfiguration konnte nicht geklont werden");
    await settle(page);
    await row(page, "Neue Konfiguration").getByRole("link", { name: "Entfernen" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Löschen" }).click();
    await seeToast(page, "Konfiguration konnte nicht gelöscht werden");
    assert.equal(await toast(page, "wurde gelöscht").count(), 0);
    assert.equal(await toast(page, "wurde geklont").count(), 0);
    await page.unrouteAll();
    for (const c of await stored()) await call("RemoveConfigByID", c.id);
    await context.close();
  });

  test("the page's chooser shows that it reads a folder, and why it could not", async () => {
    const { page, context } = await openFrame(browser, serve);
    await page.getByRole("button", { name: "Konfiguration erstellen" }).click();
    await page.waitForFunction(() => Boolean(window.brevantisFrame.stores.currentConfig.get().id));
    await toStep(page, 3);
    const dialog = page.getByRole("dialog");
    // Slow folders, as on a network share: the dialog says it is reading,
    // and "Öffnen" spins while the next folder is read.
    await slowFolders(page, 1500);
    await page.getByRole("button", { name: "Findbuch auswählen" }).click();
    await dialog.getByText("Ordner wird gelesen …").waitFor();
    await dialog.locator("[data-listing]").waitFor();
    // The home, typed into the path field; there a double click opens a folder.
    await dialog.getByLabel("Pfad").fill(serve.home);
    await dialog.getByLabel("Pfad").press("Enter");
    await dialog.locator(`[data-listing="${serve.home}"]`).waitFor();
    await dialog.getByRole("button", { name: "akten", exact: true }).dblclick();
    const open = dialog.getByRole("button", { name: "Öffnen" });
    await page.waitForFunction(() => document.querySelector("[role=dialog] button[data-loading]") !== null);
    assert.ok(await open.isDisabled());
    await dialog.getByRole("button", { name: "findbuch.xml", exact: true }).click();
    assert.equal(await dialog.locator("button[data-loading]").count(), 0);
    await dialog.getByRole("button", { name: "Abbrechen" }).click();
    await dialog.waitFor({ state: "detached" });
    // A folder that cannot be read: its reason, and a way out.
    await page.unroute("**/api/call/ListFolder");
    await page.route("**/api/call/ListFolder", (route) =>
      route.fulfill({ status: 500, json: { error: "Ordner kann nicht gelesen werden: Keine Berechtigung" } }),
    );
    await page.getByRole("button", { name: "Findbuch auswählen" }).click();
    await dialog.getByText("Ordner kann nicht gelesen werden: Keine Berechtigung").waitFor();
    assert.equal(await dialog.getByText("Ordner wird gelesen …").count(), 0);
    await dialog.getByRole("button", { name: "Abbrechen" }).click();
    await dialog.waitFor({ state: "detached" });
    // Reopened, the chooser reads afresh: no reason left from before.
    await page.unroute("**/api/call/ListFolder");
    await slowFolders(page, 1500);
    await page.getByRole("button", { name: "Findbuch auswählen" }).click();
    await dialog.getByText("Ordner wird gelesen …").waitFor();
    assert.equal(await dialog.getByText("Keine Berechtigung").count(), 0);
    await cancelChooser(page);
    await page.unrouteAll();

    // Entries in natural order, folders first, with size and date.
    await page.getByRole("button", { name: "Findbuch auswählen" }).click();
    await dialog.locator("[data-listing]").waitFor();
    await dialog.getByLabel("Pfad").fill(join(serve.home, "sortiert"));
    await dialog.getByLabel("Pfad").press("Enter");
    await dialog.locator(`[data-listing="${join(serve.home, "sortiert")}"]`).waitFor();
    assert.deepEqual(await dialog.locator("[data-entry]").evaluateAll((rows) => rows.map((r) => r.dataset.entry)), ["Akte 1", "Akte 2", "Akte 10", "z.xml"]);
    const cells = await dialog.locator('[data-entry="z.xml"] td').allTextContents();
    assert.equal(cells[1], "6 Bytes");
    assert.match(cells[2], /^\d\d\.\d\d\.\d{4} \d\d:\d\d$/);
    // "Öffnen" on a highlighted folder of a file chooser opens it.
    await dialog.getByRole("button", { name: "Akte 2", exact: true }).click();
    await dialog.getByRole("button", { name: "Öffnen" }).click();
    await dialog.locator(`[data-listing="${join(serve.home, "sortiert", "Akte 2")}"]`).waitFor();
    await cancelChooser(page);
    // A folder chooser takes the highlighted folder.
    await page.getByRole("button", { name: "lokalen Digitalisateordner auswählen" }).click();
    await dialog.locator("[data-listing]").waitFor();
    await dialog.getByLabel("Pfad").fill(join(serve.home, "sortiert"));
    await dialog.getByLabel("Pfad").press("Enter");
    await dialog.locator(`[data-listing="${join(serve.home, "sortiert")}"]`).waitFor();
    await dialog.getByRole("button", { name: "Akte 10", exact: true }).click();
    await dialog.getByRole("button", { name: "Öffnen" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByText(`Verzeichnis: ${join(serve.home, "sortiert", "Akte 10")}`).waitFor();
    // Next time the folder chooser starts where it was last used.
    await page.getByRole("button", { name: "lokalen Digitalisateordner auswählen" }).click();
    await dialog.locator(`[data-listing="${join(serve.home, "sortiert", "Akte 10")}"]`).waitFor();
    await cancelChooser(page);
    await context.close();
  });

  test("edge cases of the editor", async () => {
    const { page, context } = await openFrame(browser, serve);

    // A cancelled folder chooser empties the folder but does not lock step 3 again.
    await newConfiguration(page);
    await page.getByRole("button", { name: "lokalen Digitalisateordner auswählen" }).click();
    await cancelChooser(page);
    await page.getByText("Verzeichnis:").waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => window.brevantisFrame.stores.currentConfig.get().config.imagefolder), "");
    assert.equal(await next(page).isDisabled(), false);
    // A cancelled file chooser changes nothing.
    await page.getByRole("button", { name: "Findbuch auswählen" }).click();
    await cancelChooser(page);
    await page.getByText(`Pfad: ${join(serve.home, "akten", "findbuch.xml")}`).waitFor();

    // A broken finding aid is refused when chosen; the one before stays.
    await page.getByRole("button", { name: "lokalen Digitalisateordner auswählen" }).click();
    await choose(page, ["bilder"]);
    await page.getByRole("button", { name: "Findbuch auswählen" }).click();
    await choose(page, ["akten"], "kaputt.xml");
    await seeToast(page, "Die Datei „kaputt.xml“ ist kein gültiges XML (Zeile 43)");
    await page.getByText(`Pfad: ${join(serve.home, "akten", "findbuch.xml")}`).waitFor();
    assert.equal(await editor(page).getAttribute("data-locked"), "false");
    // A save the backend refuses: the page says so and stays with the edits.
    await toStep(page, 6);
    await settle(page);
    await page.route("**/api/call/NewConfigWithEADFile", (route) => route.fulfill({ status: 200, json: { result: false } }));
    await page.getByRole("button", { name: "Konfiguration speichern" }).click();
    await seeToast(page, "Konfiguration konnte nicht gespeichert werden");
    assert.match(await toast(page, "Konfiguration konnte nicht gespeichert werden").first().getAttribute("class"), /variant-filled-error/);
    assert.equal(new URL(page.url()).pathname, "/config");
    assert.equal(await editor(page).getAttribute("data-step"), "6");
    assert.equal(await page.locator('[data-summary] tr[data-term="Bilderordner auf diesem Rechner"] td').textContent(), join(serve.home, "bilder"));
    assert.deepEqual(await stored(), []);
    await page.unroute("**/api/call/NewConfigWithEADFile");

    // "Signatur" is stored as the empty type; another type as itself. Each
    // type is offered with the number of units carrying it.
    await page.getByRole("button", { name: "Findbuch und Ordner" }).click();
    await page.getByRole("button", { name: "Findbuch auswählen" }).click();
    // The finding-aid chooser starts where the last finding aid was chosen.
    await page.getByRole("dialog").locator(`[data-listing="${join(serve.home, "akten")}"]`).waitFor();
    await choose(page, ["akten"], "typen.xml");
    await page.getByText(`Pfad: ${join(serve.home, "akten", "typen.xml")}`).waitFor();
    await toStep(page, 4);
    await setSwitch(page, "Weitere Signaturtypen anzeigen", true);
    const type = page.getByLabel("Signaturtyp", { exact: true });
    await type.locator("option", { hasText: "Altsignatur" }).waitFor({ state: "attached" });
    assert.deepEqual(await type.locator("option:not([hidden])").evaluateAll((o) => o.map((x) => [x.textContent.replace(/ \(\d+\)$/, " (n)"), x.value])), [["Altsignatur (n)", "Altsignatur"], ["Signatur (n)", ""]]);
    await type.selectOption("Altsignatur");
    await page.locator("[data-matched-type]").getByText(/^Altsignatur – 1 Verzeichnungseinheit trägt sie$/).waitFor();
    await type.selectOption("");
    await setSwitch(page, "alternative Ordnernamen", true);
    await page.getByLabel("alternatives Trennzeichen").selectOption(" - ");
    await save(page);
    await seeToast(page, "Konfiguration erfolgreich gespeichert");
    let [config] = await stored();
    assert.equal(config.config.signaturetype, "");
    assert.equal(config.config.quvdivider, " - ");

    // Turning the switch off clears a chosen type.
    await row(page, "Neue Konfiguration").getByRole("link", { name: "Bearbeiten" }).click();
    await toStep(page, 4);
    await setSwitch(page, "Weitere Signaturtypen anzeigen", true);
    await page.getByLabel("Signaturtyp", { exact: true }).selectOption("Altsignatur");
    await save(page);
    await seeToast(page, "Konfiguration erfolgreich gespeichert");
    await page.getByRole("heading", { name: "Brevantis", exact: true }).waitFor();
    [config] = await stored();
    assert.equal(config.config.signaturetype, "Altsignatur");
    await row(page, "Neue Konfiguration").getByRole("link", { name: "Bearbeiten" }).click();
    await toStep(page, 4);
    await setSwitch(page, "Weitere Signaturtypen anzeigen", true);
    await page.getByLabel("Signaturtyp", { exact: true }).selectOption("Altsignatur");
    await setSwitch(page, "Weitere Signaturtypen anzeigen", false);
    await save(page);
    await page.getByRole("heading", { name: "Brevantis", exact: true }).waitFor();
    [config] = await stored();
    assert.equal(config.config.signaturetype, "");
    for (const c of await stored()) await call("RemoveConfigByID", c.id);
    await context.close();
  });

  test("the list and the editor's operations by identifier", async () => {
    const { page, context } = await openFrame(browser, serve);
    await newConfiguration(page);
    await save(page);
    await row(page, "Neue Konfiguration").waitFor();
    const [full] = await stored();
    assert.deepEqual(await call("GetConfigSummaries"), [{ id: full.id, name: full.name, created_at: full.created_at }]);
    const edited = await call("GetConfigWithoutEAD", full.id);
    assert.equal(edited.eadstored, true);
    assert.equal(edited.config.ead, "");
    assert.deepEqual({ ...edited, eadstored: undefined }, { ...full, config: { ...full.config, ead: "" }, eadstored: undefined });
    assert.deepEqual(await call("GetSignatureTypesOfStoredConfig", full.id), await call("GetSignatureTypesOfFile", full.config.eadpath));
    const counted = await call("GetSignatureTypeCountsOfStoredConfig", full.id);
    assert.deepEqual(counted, await call("GetSignatureTypeCountsOfFile", full.config.eadpath));
    assert.deepEqual(counted.types, await call("GetSignatureTypesOfFile", full.config.eadpath));
    assert.ok(counted.units.Signatur > 0);
    const preset = await call("GetAssertionsWithStoredEAD", edited);
    assert.equal(preset.config.ead, "");
    assert.equal(preset.config.quvdivider, "_");

    // An identifier that is not stored is a German error, for each of them;
    // the server goes on answering.
    const none = "00000000-dead-beef-0000-000000000000";
    for (const [operation, arg] of [
      ["GetConfigWithoutEAD", none],
      ["GetSignatureTypesOfStoredConfig", none],
      ["GetSignatureTypeCountsOfStoredConfig", none],
      ["GetAssertionsWithStoredEAD", { ...edited, id: none }],
    ])
      assert.deepEqual(
        await answer(operation, arg),
        { error: `Keine Konfiguration mit der ID „${none}“`, code: "not_found" },
        operation,
      );
    assert.equal(await call("NewConfigWithStoredEAD", { ...edited, id: none }), false);
    assert.equal((await stored()).length, 1);
    // A bad argument is refused as such.
    await assert.rejects(answer("GetConfigWithoutEAD", 7), /400/);

    // The command line offers them too; an unknown identifier exits 1.
    const other = mkdtempSync(join(tmpdir(), "brevantis-call-"));
    try {
      const env = { ...process.env, XDG_CONFIG_HOME: join(other, "config"), HOME: other };
      assert.deepEqual(JSON.parse(execFileSync(exe, ["--home", other, "call", "GetConfigSummaries"], { env, stdio: ["ignore", "pipe", "pipe"] }).toString()), []);
      assert.throws(
        () => execFileSync(exe, ["--home", other, "call", "GetConfigWithoutEAD", JSON.stringify(none)], { env, stdio: ["ignore", "pipe", "pipe"] }),
        (e) => e.status === 1 && e.stderr.toString().includes(`brevantis: GetConfigWithoutEAD: Keine Konfiguration mit der ID „${none}“`),
      );
    } finally {
      rmSync(other, { recursive: true, force: true });
    }
    for (const c of await stored()) await call("RemoveConfigByID", c.id);
    await context.close();
  });

  test("no serious or critical accessibility violation, dark and light", async () => {
    for (const colorScheme of ["dark", "light"]) {
      const { page, context } = await openFrame(browser, serve, { colorScheme });
      const check = async (what) => {
        await page.waitForTimeout(400);  // transitions settle
        assert.deepEqual(await axeViolations(page), [], `${colorScheme}: ${what}`);
      };
      await page.locator("[data-welcome]").waitFor();
      await check("empty list");
      await newConfiguration(page);
      await check("editor step 3");
      await page.getByRole("button", { name: "Name", exact: true }).click();
      await check("editor step 1");
      await toStep(page, 2);
      await check("editor step 2");
      await toStep(page, 4);
      await setSwitch(page, "Weitere Signaturtypen anzeigen", true);
      await setSwitch(page, "alternative Ordnernamen", true);
      await check("editor step 4");
      await toStep(page, 5);
      await check("editor step 5");
      await page.getByRole("button", { name: "Eigentümer:in ändern" }).click();
      await page.getByRole("dialog").getByLabel("Kontakt").fill("info@archiv.example");
      await check("owner dialog with a hint");
      await page.getByRole("dialog").getByRole("button", { name: "Schließen" }).click();
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await toStep(page, 6);
      await check("editor step 6");
      await page.getByRole("button", { name: "Konfiguration speichern" }).click();
      await page.getByRole("heading", { name: "Brevantis", exact: true }).waitFor();
      await row(page, "Neue Konfiguration").waitFor();
      await check("list");
      await row(page, "Neue Konfiguration").getByRole("link", { name: "Entfernen" }).click();
      await page.getByRole("dialog").getByText("wirklich löschen?").waitFor();
      await check("remove dialog");
      await page.getByRole("dialog").getByRole("button", { name: "Löschen" }).click();
      await page.locator("[data-welcome]").waitFor();
      await context.close();
    }
  });
});
