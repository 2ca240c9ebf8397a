#!/usr/bin/env bash
# Screenshots of the work pages in the desktop window on a virtual display,
# for README: docs/screenshots/<page>.png. The window's home gets two
# configurations and the log of one batch run (made with the command line);
# a script in the page walks through the pages and marks each one through
# the test-only operation, and this script then takes the picture.
#   scripts/screenshots.sh BREVANTIS_EXE [OUTPUT_FOLDER]
# BREVANTIS_EXE must be a test build (-DBREVANTIS_TEST_OPERATIONS=ON).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" != "--inside" ]; then
  exe=$(realpath "$1") out=$(realpath -m "${2:-$root/docs/screenshots}")
  mkdir -p "$out"
  work=/tmp/brevantis-beispiel
  rm -rf "$work"
  mkdir -p "$work/home" "$work/Bilder" "$work/ead"
  trap 'rm -rf "$work"' EXIT
  export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 LANG=C.UTF-8
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

  # The batch fixture: units A, "B ä" and C with a few images.
  for f in A/0001.jpg A/0002.jpg "B ä/0001.png" C/0001.jpg C/0002.jpg C/0003.jpg; do
    mkdir -p "$work/Bilder/$(dirname "$f")"
    head -c 2048 /dev/zero > "$work/Bilder/$f"
  done
  cp "$root/tests/fixtures/mets/batch/findbuch.xml" "$work/ead/findbuch.xml"
  config() {  # name batch
    python3 - "$1" "$2" "$work" <<'PY'
import json, sys, uuid
name, batch, work = sys.argv[1], sys.argv[2] == "true", sys.argv[3]
ead = open(work + "/ead/findbuch.xml", encoding="utf-8").read()
print(json.dumps({"config": {"batch": batch, "ead": ead, "eadpath": work + "/ead/findbuch.xml",
                             "eadname": "findbuch.xml", "internetdir": "https://digital.example.org/bilder",
                             "imagefolder": work + "/Bilder", "creator": "Max Muster", "archivist": "Erika Mustermann",
                             "owner": "Stadtarchiv Beispielstadt", "license": "CC BY", "signaturetype": "",
                             "quvstructure": False, "debug": False},
                  "name": name, "id": str(uuid.uuid4()), "Logger": None, "created_at": ""}))
PY
  }
  "$exe" --home "$work/home" call NewConfig "$(config "Stadtarchiv – Akten (Stapel)" true)" >/dev/null 2>&1
  "$exe" --home "$work/home" call NewConfig "$(config "Stadtarchiv – Einzelakte" false)" >/dev/null 2>&1
  "$exe" --home "$work/home" generate --config "Stadtarchiv – Akten (Stapel)" >/dev/null 2>&1

  export BREVANTIS_SMOKE_SCRIPT='(async () => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    for (let i = 0; i < 400 && !window.brevantisFrame; i++) await sleep(50);
    const f = window.brevantisFrame;
    const mark = async (n) => { await f.call("RaiseEvent", "progress", { Total: 0, Current: 0, Percent: 0, ERT: n, Message: "" }); await sleep(2500); };
    const go = async (href) => { document.querySelector(`nav a[href="${href}"]`).click(); await sleep(1500); };
    const byText = (sel, text) => [...document.querySelectorAll(sel)].find((e) => e.textContent.trim() === text);
    await go("/settings");
    if (document.documentElement.dataset.mantineColorScheme !== "dark") document.querySelector("input[role=switch]").click();
    await sleep(800);
    await mark(1);
    await go("/");
    await mark(2);
    await go("/generator");
    document.querySelector("input[type=radio]").click();
    await sleep(300);
    byText("button", "Weiter").click();
    await sleep(800);
    await mark(3);
    await go("/logs");
    document.querySelector("[role=option]").click();
    await sleep(800);
    await mark(4);
    byText("a", "Details").click();
    await sleep(2000);
    await mark(5);
    await go("/merger");
    await mark(6);
    await go("/validator");
    await mark(7);
    // The transfer view: two records a second apart give speed and time left;
    // the second one marks the picture (a total keeps the view up).
    const MB = 1024 * 1024;
    await f.call("RaiseEvent", "progress", { Total: 1146 * MB, Current: 286 * MB, Percent: 24, ERT: 0, Message: "" });
    await sleep(1500);
    await f.call("RaiseEvent", "progress", { Total: 1146 * MB, Current: 331 * MB, Percent: 28, ERT: 8, Message: "", FilesDone: 412, FilesTotal: 1650, File: "Bestand_A_17/0023.jpg" });
    await sleep(2500);
    await f.call("RaiseEvent", "progress", { Total: 0, Current: 0, Percent: 0, ERT: 0, Message: "" });
    await sleep(500);
    f.stores.currentConfig.set({ config: { FTPConn: { ftphost: "sftp.archiv.example", ftpuser: "archiv", ftppass: "x", ftppath: "/www/digitalisate", ftpsshenable: true } } });
    f.openModal("AdvancedConfigFTP");
    await sleep(800);
    await mark(9);
    await f.call("Quit");
  })();'
  xvfb-run -a -s "-screen 0 1280x860x24" dbus-run-session -- bash "$0" --inside "$exe" "$out" "$work"
  exit $?
fi

exe=$2 out=$3 work=$4
err="$work/brevantis.err"
"$exe" --verbose --home "$work/home" 2>"$err" &
pid=$!
wait_for() {
  for _ in $(seq 1 600); do
    grep -qF -- "$1" "$err" && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$err" >&2; echo "the program ended while waiting for: $1" >&2; exit 1; }
    sleep 0.1
  done
  echo "not seen within 60 s: $1" >&2
  exit 1
}
win=$(timeout 60 xdotool search --sync --name '^Brevantis ' | head -n1)
n=0
for name in settings desktop-window generator logs log-details merger validator transfer ftp-dialog; do
  n=$((n + 1))
  wait_for "\"ERT\":$n"
  import -window "$win" "$out/$name.png"
done
wait "$pid" || true
echo "screenshots in $out"
