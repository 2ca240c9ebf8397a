// What the browser tests share: a real `brevantis serve` with a temporary
// home, Debian's chromium driven by playwright-core, and axe-core.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

export const exe = process.env.BREVANTIS_EXE;
export const outDir = process.env.E2E_OUT ?? tmpdir();
if (!exe) throw new Error("BREVANTIS_EXE names the brevantis executable to test");
mkdirSync(outDir, { recursive: true });

export async function startServe() {
  const home = mkdtempSync(join(tmpdir(), "brevantis-e2e-"));
  const child = spawn(exe, ["--home", home, "serve"], {
    env: { ...process.env, XDG_CONFIG_HOME: join(home, "config"), HOME: home },
    stdio: ["ignore", "pipe", "inherit"],
  });
  mkdirSync(join(home, "config"), { recursive: true });
  const address = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`brevantis serve ended with ${code}`)));
  });
  const url = new URL(address);
  return {
    home,
    address,
    origin: url.origin,
    token: url.searchParams.get("token"),
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Playwright gives every launch a fresh, empty profile of its own.
export async function startBrowser() {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return browser;
}

// A fresh page, logged in through the address with the token.
export async function openFrame(browser, serve, { width = 1024, height = 768, colorScheme } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  if (colorScheme) {
    await context.addInitScript((scheme) => localStorage.setItem("mantine-color-scheme-value", scheme), colorScheme);
  }
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(serve.address);
  await page.waitForSelector("main[data-ready=true]");
  await page.waitForSelector("html[data-backend-events=open]", { state: "attached" });
  return { page, context, errors };
}

// Raises an event through the test-only bound operation.
export async function raise(serve, event, argument) {
  const res = await fetch(`${serve.origin}/api/call/RaiseEvent`, {
    method: "POST",
    headers: { Authorization: `Bearer ${serve.token}`, "Content-Type": "application/json" },
    body: JSON.stringify([event, argument]),
  });
  const body = await res.json();
  if (res.status !== 200 || body.error) throw new Error(`RaiseEvent: ${res.status} ${JSON.stringify(body)}`);
}

const axeSource = readFileSync(new URL("../node_modules/axe-core/axe.min.js", import.meta.url), "utf8");

// Serious and critical accessibility violations on the page as it is now.
export async function axeViolations(page) {
  await page.addScriptTag({ content: axeSource });
  const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
  return results.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`);
}

export function freePort() {
  return new Promise((resolve) => {
    const s = createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// OpenSSH's sshd on loopback with a fresh ed25519 host key; restart() gives
// it a new key on the same port (a changed server).
export async function startSshd() {
  const dir = mkdtempSync(join(tmpdir(), "brevantis-sshd-"));
  mkdirSync("/run/sshd", { recursive: true });
  const port = await freePort();
  let child;
  const start = async () => {
    rmSync(join(dir, "hostkey"), { force: true });
    rmSync(join(dir, "hostkey.pub"), { force: true });
    execFileSync("ssh-keygen", ["-q", "-t", "ed25519", "-N", "", "-f", join(dir, "hostkey")]);
    writeFileSync(
      join(dir, "sshd_config"),
      `Port ${port}\nListenAddress 127.0.0.1\nHostKey ${join(dir, "hostkey")}\nPasswordAuthentication yes\n` +
        `KbdInteractiveAuthentication no\nUsePAM yes\nPidFile ${join(dir, "sshd.pid")}\nSubsystem sftp internal-sftp\nStrictModes no\n`,
    );
    child = spawn("/usr/sbin/sshd", ["-D", "-f", join(dir, "sshd_config"), "-E", join(dir, "sshd.log")], { stdio: "ignore" });
    for (let i = 0; i < 100; i++) {
      const up = await new Promise((r) => {
        const s = connect(port, "127.0.0.1", () => {
          s.end();
          r(true);
        });
        s.on("error", () => r(false));
      });
      if (up) return;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error("sshd did not start");
  };
  const stopChild = async () => {
    if (!child || child.exitCode !== null) return;
    child.kill("SIGTERM");
    await new Promise((r) => child.once("exit", r));
  };
  await start();
  return {
    port,
    fingerprint: () =>
      execFileSync("ssh-keygen", ["-l", "-E", "sha256", "-f", join(dir, "hostkey.pub")]).toString().split(" ")[1],
    async restart() {
      await stopChild();
      await start();
    },
    async stop() {
      await stopChild();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

