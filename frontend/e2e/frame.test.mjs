// The frame in a real browser against the real web front door.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { axeViolations, openFrame, outDir, raise, startBrowser, startServe, startSshd } from "./harness.mjs";

let serve;
let browser;
before(async () => {
  serve = await startServe();
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
  await serve?.stop();
});

const zero = { Total: 0, Current: 0, Percent: 0, ERT: 0, Message: "" };

describe("frame", () => {
  test("shows the German frame with its navigation, and each route's page", async () => {
    const { page, context, errors } = await openFrame(browser, serve);
    await page.getByText("Willkommen bei Brevantis").waitFor();
    const nav = page.locator("nav").first();
    assert.deepEqual(
      await nav.getByRole("link").allTextContents(),
      ["METS-Generator", "Konfigurationen", "Findbuchvalidator", "Findbücher zusammenführen", "Einstellungen", "Fehlerprotokolle"],
    );
    await page.getByRole("heading", { name: "Brevantis", exact: true }).waitFor();
    await nav.getByRole("link", { name: "Findbücher zusammenführen" }).click();
    await page.getByRole("heading", { name: "Findbücher zusammenführen" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/merger");
    // The icon font comes with the assets.
    assert.ok(await page.evaluate(() => document.fonts.check('900 16px "Font Awesome 6 Free"')));
    await page.screenshot({ path: join(outDir, "frame-web.png") });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test("an unknown route shows the error page with its status", async () => {
    const { page, context } = await openFrame(browser, serve);
    await page.goto(`${serve.origin}/no/such/page`);
    await page.getByRole("heading", { name: "404" }).waitFor();
    await context.close();
  });

  test("busy view covers the page until the reset; the transfer view cancels through CancelFTP", async () => {
    const { page, context } = await openFrame(browser, serve);
    await raise(serve, "progress", { ...zero, Message: "Daten werden verarbeitet... bitte warten" });
    await page.getByText("Daten werden verarbeitet... bitte warten").first().waitFor();
    assert.equal(await page.getByRole("heading", { name: "Brevantis", exact: true }).count(), 0);
    // The navigation stays usable but shows the same view.
    await page.locator("nav").first().getByRole("link", { name: "Einstellungen" }).click();
    assert.equal(await page.locator("[data-view=busy]").count(), 1);
    await raise(serve, "progress", zero);
    await page.getByRole("heading", { name: "Einstellungen" }).waitFor();

    const MB = 1024 * 1024;
    await raise(serve, "progress", { Total: 100 * MB, Current: 25 * MB, Percent: 25, ERT: 0, Message: "" });
    await page.getByText("25%").waitFor();
    const figure = (term) => page.locator(`[data-view=transfer] tr[data-figure="${term}"] td`);
    await figure("Übertragen").getByText("25 MB von 100 MB", { exact: true }).waitFor();
    await figure("Geschwindigkeit").getByText("wird ermittelt …").waitFor();
    // A second record a while later gives the speed and the time left.
    await page.waitForTimeout(1000);
    await raise(serve, "progress", { Total: 100 * MB, Current: 50 * MB, Percent: 50, ERT: 0, Message: "" });
    await figure("Übertragen").getByText("50 MB von 100 MB", { exact: true }).waitFor();
    await figure("Geschwindigkeit").getByText(/^\d+(,\d)? MB\/s$/).waitFor();
    await figure("Verbleibende Zeit").getByText(/^etwa \d+ s$/).waitFor();
    // File counts and the current file, when the record carries them.
    await raise(serve, "progress", { Total: 100 * MB, Current: 60 * MB, Percent: 60, ERT: 0, Message: "", FilesDone: 30, FilesTotal: 50, File: "A_1/0001.jpg" });
    await figure("Dateien").getByText("30 von 50 Dateien").waitFor();
    await figure("Aktuelle Datei").getByText("A_1/0001.jpg").waitFor();
    assert.deepEqual(await axeViolations(page), []);
    await page.screenshot({ path: join(outDir, "transfer.png") });
    assert.equal(await page.getByRole("progressbar", { name: "Fortschritt" }).getAttribute("aria-valuenow"), "60");
    const [cancel] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith("/api/call/CancelFTP")),
      page.getByRole("button", { name: "Abbrechen" }).click(),
    ]);
    assert.equal(cancel.status(), 200);
    assert.deepEqual(await cancel.json(), { result: null });
    await raise(serve, "progress", zero);
    await context.close();
  });

  test("four quick messages show three toasts, then the fourth; a blank one shows none; markup stays text", async () => {
    const { page, context } = await openFrame(browser, serve);
    const toasts = page.locator(".brevantis-toast");
    const start = Date.now();
    // A little apart, so that the fourth is visible for a while between the
    // end of the first and its own end, 5 s after it was raised.
    for (const n of ["eins", "zwei", "drei", "vier"]) {
      await raise(serve, "message", `Meldung ${n}`);
      await page.waitForTimeout(300);
    }
    await toasts.nth(2).waitFor();
    assert.equal(await toasts.count(), 3);
    assert.deepEqual(await toasts.allTextContents(), ["Meldung eins✕", "Meldung zwei✕", "Meldung drei✕"]);
    await page.getByText("Meldung vier").waitFor({ timeout: 8000 });
    const shownAfter = Date.now() - start;
    assert.ok(shownAfter >= 4500, `the fourth came after ${shownAfter} ms`);
    await page.getByText("Meldung vier").waitFor({ state: "detached", timeout: 4000 });

    await raise(serve, "message", "   ");
    await raise(serve, "message", "<b>fett</b>");
    await page.getByText("<b>fett</b>").waitFor();
    assert.equal(await toasts.count(), 1);
    assert.equal(await page.locator(".brevantis-toast b").count(), 0);
    assert.equal(await page.evaluate(() => window.brevantisFrame.stores.lastMessage.get()), "<b>fett</b>");
    await raise(serve, "message", " \t ");
    await page.waitForFunction(() => window.brevantisFrame.stores.lastMessage.get() === "");
    await toasts.getByRole("button", { name: "Schließen" }).click();
    assert.equal(await toasts.count(), 0);
    await context.close();
  });

  test("infoscreen opens the information dialog on any page", async () => {
    const { page, context } = await openFrame(browser, serve);
    await page.locator("nav").first().getByRole("link", { name: "Findbuchvalidator" }).click();
    await raise(serve, "infoscreen", "InfoModal");
    const dialog = page.getByRole("dialog");
    await dialog.getByText("Informationen").waitFor();
    await dialog.getByText("Impressum").waitFor();
    await dialog.getByText("Haftungsausschluss").waitFor();
    await dialog.locator("[data-version]").getByText(/^Version: Brevantis v\d+\.\d+\.\d+ /).waitFor();
    await dialog.getByRole("button", { name: "Schließen" }).click();
    await dialog.waitFor({ state: "detached" });
    // The page's title is the window's: Edge's application window shows it.
    await page.waitForFunction(() => /^Brevantis v\d+\.\d+\.\d+ \(\S+ .+\)$/.test(document.title));
    await context.close();
  });

  test("a narrow window hides the sidebar; the drawer's navigation closes it", async () => {
    const { page, context } = await openFrame(browser, serve, { width: 600, height: 800 });
    const sidebarRight = await page.locator(".mantine-AppShell-navbar").evaluate((el) => el.getBoundingClientRect().right);
    assert.ok(sidebarRight <= 0, `the sidebar ends at ${sidebarRight}px`);
    await page.getByRole("button", { name: "Navigation öffnen" }).click();
    const drawer = page.getByRole("dialog");
    await drawer.getByRole("link", { name: "Findbuchvalidator" }).click();
    await drawer.waitFor({ state: "detached" });
    await page.getByRole("heading", { name: "Findbuchvalidator" }).waitFor();
    await page.screenshot({ path: join(outDir, "frame-narrow.png") });
    await context.close();
  });

  test("the FTP dialog fills in the port of the protocol and says every test result inside itself", async () => {
    const { page, context } = await openFrame(browser, serve, { height: 768 });
    await page.evaluate(() => {
      const { stores, openModal } = window.brevantisFrame;
      stores.currentConfig.set({ config: { FTPConn: { ftphost: "127.0.0.1", ftpuser: "nutzer", ftppass: "x", ftppath: "/" } } });
      openModal("AdvancedConfigFTP");
    });
    const dialog = page.getByRole("dialog");
    const port = dialog.getByLabel("Port");
    assert.equal(await port.inputValue(), "21");
    await dialog.getByText("SFTP (über SSH)").click();
    assert.equal(await port.inputValue(), "22");
    await dialog.getByText("SFTP (über SSH)").click();
    assert.equal(await port.inputValue(), "21");
    // A port of one's own stays when the protocol changes.
    await port.fill("2121");
    await dialog.getByText("SFTP (über SSH)").click();
    assert.equal(await port.inputValue(), "2121");
    await dialog.getByText("SFTP (über SSH)").click();
    // Speichern and Schließen stay in view at 768 pixels.
    for (const name of ["Speichern", "Schließen"]) assert.ok(await dialog.getByRole("button", { name }).isVisible(), name);
    const inView = async (name) => {
      const box = await dialog.getByRole("button", { name }).boundingBox();
      return box.y >= 0 && box.y + box.height <= 768;
    };
    assert.ok(await inView("Speichern"));

    // An empty port and a refused connection: the German reason in the dialog.
    await port.fill("");
    await dialog.getByRole("button", { name: "Verbindung testen" }).click();
    await dialog.locator("[data-result=failed] [data-reason]").getByText("Der Port fehlt (FTP und FTPS: 21, SFTP: 22).").waitFor();
    await port.fill("1");
    await dialog.getByRole("button", { name: "Verbindung testen" }).click();
    await dialog.locator("[data-result=failed] [data-reason]").getByText(/^Der Server nimmt keine Verbindung an\. Stimmen Serveradresse und Port\? \(.*\)$/).waitFor({ timeout: 20000 });
    assert.equal(await page.locator(".brevantis-toast").count(), 0, "nothing behind the dialog");
    assert.ok(await inView("Speichern"));
    assert.ok(await inView("Schließen"));
    await page.screenshot({ path: join(outDir, "ftp-dialog-reason.png") });
    await context.close();
  });

  test("the FTP dialog tests the values as typed and saves them trimmed", async () => {
    const { page, context } = await openFrame(browser, serve);
    await page.evaluate(() => {
      const { stores, openModal } = window.brevantisFrame;
      stores.currentConfig.set({
        name: "Test",
        config: {
          owner: "Archiv",
          FTPConn: { ftphost: " 127.0.0.1 ", ftpport: " 21 ", ftpuser: " nutzer ", ftppass: " geheim ", ftppath: " /pfad ", ftpsshenable: false, ftpenable: true },
        },
      });
      openModal("AdvancedConfigFTP");
    });
    const dialog = page.getByRole("dialog");
    await dialog.getByText("FTP-Server Einstellungen").waitFor();
    assert.equal(await dialog.getByLabel("Port").inputValue(), " 21 ");
    const [request] = await Promise.all([
      page.waitForRequest((r) => r.url().endsWith("/api/call/TestFTPConnection")),
      dialog.getByRole("button", { name: "Verbindung testen" }).click(),
    ]);
    const [sent] = request.postDataJSON();
    assert.equal(sent.ftpport, " 21 ");
    assert.equal(sent.ftphost, " 127.0.0.1 ");
    assert.equal(sent.ftpenable, false);
    await dialog.getByText("Verbindung fehlgeschlagen").waitFor({ timeout: 20000 });
    await dialog.getByRole("button", { name: "Speichern" }).click();
    await dialog.waitFor({ state: "detached" });
    const saved = await page.evaluate(() => window.brevantisFrame.stores.currentConfig.get().config);
    assert.deepEqual(saved.FTPConn, {
      ftphost: "127.0.0.1", ftpport: "21", ftpuser: "nutzer", ftppass: " geheim ", ftppath: "/pfad", ftpsshenable: false, ftpplain: false, ftpenable: true,
    });
    assert.equal(saved.owner, "Archiv");
    await context.close();
  });

  test("the owner dialog keeps an unknown licence behind the placeholder", async () => {
    const { page, context } = await openFrame(browser, serve);
    await page.evaluate(() => {
      const { stores, openModal } = window.brevantisFrame;
      stores.currentConfig.set({ config: { owner: "Archiv", license: "Hauslizenz" } });
      openModal("AdvancedConfigOwner");
    });
    const dialog = page.getByRole("dialog");
    const licence = dialog.getByLabel("Lizenz für die Bildrechte");
    assert.equal(await licence.inputValue(), "");
    assert.equal(await licence.locator("option:checked").textContent(), "Bitte die passende Lizenz auswählen");
    assert.deepEqual(await licence.locator("option").allTextContents(), [
      "Bitte die passende Lizenz auswählen", "CC0", "CC BY", "CC BY-SA", "CC BY-ND", "CC BY-NC", "CC BY-NC-SA", "CC BY-NC-ND", "Public Domain",
    ]);
    await dialog.getByLabel("Vor- und Nachname bzw. Bezeichnung Eigentümer:in").fill("  Stadtarchiv ");
    await dialog.getByLabel("Kontakt").fill("post@archiv.example");
    await dialog.getByRole("button", { name: "Speichern" }).click();
    const saved = await page.evaluate(() => window.brevantisFrame.stores.currentConfig.get().config);
    assert.equal(saved.license, "Hauslizenz");
    assert.equal(saved.owner, "  Stadtarchiv ");
    assert.equal(saved.ownercontact, "post@archiv.example");
    await dialog.waitFor({ state: "detached" });

    // A listed licence is selected when the dialog opens again.
    await page.evaluate(() => {
      const { stores, openModal } = window.brevantisFrame;
      stores.currentConfig.set({ config: { license: "CC BY-SA" } });
      openModal("AdvancedConfigOwner");
    });
    assert.equal(await page.getByRole("dialog").getByLabel("Lizenz für die Bildrechte").inputValue(), "CC BY-SA");
    await page.keyboard.press("Escape");
    await context.close();
  });

  test("no serious or critical accessibility violation, dark and light", async () => {
    for (const colorScheme of ["dark", "light"]) {
      const { page, context } = await openFrame(browser, serve, { colorScheme });
      await page.getByText("Willkommen bei Brevantis").waitFor();
      assert.equal(await page.locator("html").getAttribute("data-mantine-color-scheme"), colorScheme);
      assert.deepEqual(await axeViolations(page), [], `${colorScheme}: page`);
      await page.evaluate(() => window.brevantisFrame.openModal("AdvancedConfigFTP"));
      await page.getByRole("dialog").getByText("FTP-Server Einstellungen").waitFor();
      await page.waitForTimeout(600);  // the dialog fades in; half-transparent text has no contrast yet
      assert.deepEqual(await axeViolations(page), [], `${colorScheme}: FTP dialog`);
      await page.screenshot({ path: join(outDir, `frame-ftp-${colorScheme}.png`) });
      await context.close();
    }
  });
});

describe("host keys", () => {
  let sshd;
  before(async () => {
    sshd = await startSshd();
  });
  after(async () => {
    await sshd?.stop();
  });

  async function testConnection(page) {
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "Verbindung testen" }).click();
    return dialog;
  }

  test("an unknown key is shown and trusted; a changed key gets a warning and no trust button", async () => {
    const { page, context } = await openFrame(browser, serve);
    await page.evaluate((port) => {
      const { stores, openModal } = window.brevantisFrame;
      stores.currentConfig.set({
        config: { FTPConn: { ftphost: "127.0.0.1", ftpport: String(port), ftpuser: "niemand", ftppass: "x", ftppath: "/", ftpsshenable: true, ftpenable: false } },
      });
      openModal("AdvancedConfigFTP");
    }, sshd.port);
    let dialog = await testConnection(page);
    const unknown = dialog.locator("[data-hostkey=unknown]");
    await unknown.waitFor({ timeout: 15000 });
    assert.match(await unknown.textContent(), /ssh-ed25519/);
    assert.match(await unknown.textContent(), /Vergleichen Sie den Fingerabdruck mit dem, den Ihnen die Serververwaltung nennt/);
    assert.ok((await unknown.textContent()).includes(sshd.fingerprint()), "shows the SHA256 fingerprint");
    await page.screenshot({ path: join(outDir, "hostkey-unknown.png") });
    const [trust] = await Promise.all([
      page.waitForResponse((r) => r.url().endsWith("/api/call/TrustHostKey")),
      unknown.getByRole("button", { name: "Schlüssel vertrauen" }).click(),
    ]);
    assert.deepEqual(await trust.json(), { result: true });
    await unknown.waitFor({ state: "detached" });
    // Known now: the test goes straight to the connection (whose login fails).
    await dialog.getByText("Verbindung fehlgeschlagen").waitFor({ timeout: 20000 });
    dialog = await testConnection(page);
    await dialog.getByText("Verbindung fehlgeschlagen").waitFor({ timeout: 20000 });
    assert.equal(await dialog.locator("[data-hostkey]").count(), 0);

    await sshd.restart();
    dialog = await testConnection(page);
    const changed = dialog.locator("[data-hostkey=changed]");
    await changed.waitFor({ timeout: 15000 });
    assert.ok((await changed.textContent()).includes(sshd.fingerprint()));
    assert.equal(await dialog.getByRole("button", { name: "Schlüssel vertrauen" }).count(), 0);
    await dialog.getByText("Verbindung fehlgeschlagen").waitFor();
    await page.screenshot({ path: join(outDir, "hostkey-changed.png") });
    await context.close();
  });
});
