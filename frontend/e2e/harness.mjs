// What the browser tests share: a real `brevantis serve` with a temporary
// home, Debian's chromium driven by playwright-core, and axe-core.
import { spawn, execFileSync } from "node:child_process";
import { chmodSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { connect, createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

export const exe = process.env.BREVANTIS_EXE;
export const outDir = process.env.E2E_OUT ?? tmpdir();
if (!exe) throw new Error("BREVANTIS_EXE names the brevantis executable to test");
mkdirSync(outDir, { recursive: true });

// The server works in its home: a database dump lands there too. A home
// that is given is kept; one made here is removed on stop. The address it
// prints carries the token; the page takes it from there and keeps it for
// its tab (no cookie), so every tab opens this address first.
export async function startServe({ program = exe, env = {}, home: given, args = [] } = {}) {
  const home = given ?? mkdtempSync(join(tmpdir(), "brevantis-e2e-"));
  const child = spawn(program, ["--home", home, "serve", ...args], {
    env: { ...process.env, XDG_CONFIG_HOME: join(home, "config"), HOME: home, ...env },
    cwd: home,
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
      if (!given) rmSync(home, { recursive: true, force: true });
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

// A fresh page (a new tab in a new browser profile), opened through the
// address with the token.
// colorScheme is the stored choice of the page, system the preference the
// browser reports.
export async function openFrame(browser, serve, { width = 1024, height = 768, colorScheme, system = "light" } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme: system });
  if (colorScheme) {
    await context.addInitScript((scheme) => localStorage.setItem("mantine-color-scheme-value", scheme), colorScheme);
  }
  const page = await context.newPage();
  page.setDefaultTimeout(Number(process.env.E2E_TIMEOUT_MS ?? 10000));
  const errors = [];
  page.on("pageerror", (e) => errors.push(e));
  await page.goto(serve.address);
  await page.waitForSelector("main[data-ready=true]");
  await page.waitForSelector("html[data-backend-events=open]", { state: "attached" });
  return { page, context, errors };
}

// Calls one bound operation from outside the page; answers its result.
export async function call(serve, operation, ...args) {
  const res = await fetch(`${serve.origin}/api/call/${operation}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${serve.token}`, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (res.status !== 200 || body.error) throw new Error(`${operation}: ${res.status} ${JSON.stringify(body)}`);
  return body.result;
}

// Raises an event through the test-only bound operation.
export async function raise(serve, event, argument) {
  await call(serve, "RaiseEvent", event, argument);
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
    await waitForPort(port);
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


// vsftpd on loopback (plain FTP) with a fresh local user; rate limits each
// transfer in bytes per second, so that an upload lasts long enough to be
// watched and cancelled.
export async function startVsftpd({ rate = 0 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "brevantis-vsftpd-"));
  chmodSync(dir, 0o755); // the user's home lies inside
  const root = join(dir, "root");
  mkdirSync(root);
  mkdirSync("/var/run/vsftpd/empty", { recursive: true });
  const user = `brvw${process.pid}`;
  const password = `Pw-${Math.random().toString(36).slice(2, 14)}`;
  execFileSync("useradd", ["-M", "-N", "-g", "nogroup", "-d", root, "-s", "/bin/sh", user]);
  execFileSync("chpasswd", { input: `${user}:${password}\n` });
  execFileSync("chown", [user, root]);
  const port = await freePort();
  const pasv = 31000 + (process.pid % 1000) * 20;
  writeFileSync(
    join(dir, "vsftpd.conf"),
    [
      "listen=YES", "listen_address=127.0.0.1", `listen_port=${port}`, "background=NO", "anonymous_enable=NO",
      "local_enable=YES", "write_enable=YES", "pasv_enable=YES", `pasv_min_port=${pasv}`, `pasv_max_port=${pasv + 19}`,
      "pasv_address=127.0.0.1", "seccomp_sandbox=NO", "secure_chroot_dir=/var/run/vsftpd/empty",
      "pam_service_name=vsftpd", "ssl_enable=NO", ...(rate ? [`local_max_rate=${rate}`] : []),
    ].join("\n") + "\n",
  );
  const child = spawn("/usr/sbin/vsftpd", [join(dir, "vsftpd.conf")], { stdio: ["pipe", "ignore", "ignore"] });
  await waitForPort(port);
  return {
    port,
    user,
    password,
    root,
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => child.once("exit", r));
      }
      for (let i = 0; i < 50; i++) {
        try {
          execFileSync("userdel", ["-f", user], { stdio: "ignore" });
          break;
        } catch {
          await new Promise((r) => setTimeout(r, 100));
        }
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function waitForPort(port) {
  for (let i = 0; i < 200; i++) {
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
  throw new Error(`nothing listens on ${port}`);
}

// A stored time as the pages show it: "2026.12.18 03:36:40" and
// "18 Dec 26 03:36 UTC" both as "18.12.2026 03:36" (local time).
export function shownDate(text) {
  const two = (n) => String(n).padStart(2, "0");
  let m = /^(\d{4})\.(\d{2})\.(\d{2}) (\d{2}):(\d{2})(:\d{2})?$/.exec(text);
  if (m) return `${m[3]}.${m[2]}.${m[1]} ${m[4]}:${m[5]}`;
  m = /^(\d{1,2}) ([A-Z][a-z]{2}) (\d{2}) (\d{2}):(\d{2}) UTC$/.exec(text);
  if (!m) return text;
  const months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
  const d = new Date(Date.UTC(2000 + Number(m[3]), months.indexOf(m[2]), Number(m[1]), Number(m[4]), Number(m[5])));
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}.${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}`;
}
