#!/usr/bin/env bash
# The desktop window on a virtual display: it opens with its title, the page
# loads, a bound call goes to the backend and back, the menu's Info (Ctrl+I)
# opens the information dialog, Quit (Ctrl+Q) ends the process with 0, and
# screenshots of the window land in the output folder.
#   desktop_smoke.sh BREVANTIS_EXE OUTPUT_FOLDER
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
  exe=$1 out=$2
  mkdir -p "$out"
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  export XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 LANG=C.UTF-8
  # GTK, fontconfig and WebKit keep their caches until the process ends; in
  # a sanitizer build the leak check would report them, not our code.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  # The page reports through the test-only operation: a round trip of a
  # real call, then the open information dialog (invisible progress
  # records, told apart by ERT).
  export BREVANTIS_SMOKE_SCRIPT='(async () => {
    for (let i = 0; i < 200 && !window.brevantisFrame; i++) await new Promise((r) => setTimeout(r, 50));
    const f = window.brevantisFrame;
    const mark = (ert) => f.call("RaiseEvent", "progress", { Total: 0, Current: 0, Percent: 0, ERT: ert, Message: "" });
    if ((await f.call("CheckForConfigs")) === true) await mark(1);
    // A refused call carries its code, as in web mode.
    await f.call("KeineSolcheOperation").catch((e) => (e.code === "not_found" ? mark(3) : undefined));
    new MutationObserver((_, observer) => {
      const dialog = document.querySelector("[role=dialog]");
      if (dialog && dialog.textContent.includes("Impressum")) {
        observer.disconnect();
        void mark(2);
      }
    }).observe(document.body, { childList: true, subtree: true });
  })();'
  xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- bash "$0" --inside "$exe" "$out" "$home"
  exit $?
fi

exe=$2 out=$3 home=$4
err="$home/brevantis.err"
"$exe" --verbose --home "$home" 2>"$err" &
pid=$!

fail() {
  echo "FAILED: $*" >&2
  echo "--- the program's standard error:" >&2
  cat "$err" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
}
wait_for() {
  for _ in $(seq 1 600); do
    grep -qF -- "$1" "$err" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for: $1"
    sleep 0.1
  done
  fail "not seen within 60 s: $1"
}

win=$(timeout 60 xdotool search --sync --name '^Brevantis v0\.7\.4 \(stable .+\)$' | head -n1) || fail "no window with the title"
title=$(xdotool getwindowname "$win")
echo "window: $title"
wait_for "App started"
wait_for "Seite geladen"
wait_for '"ERT":1'
wait_for '"ERT":3'
sleep 1  # the first paint of the fonts
import -window "$win" "$out/window.png"

# No window manager runs here: give the window the focus, then type real
# key presses (GTK ignores synthetic events sent to a window).
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
xdotool key ctrl+i
wait_for "Ereignis infoscreen"
wait_for '"ERT":2'
sleep 0.5  # the dialog fades in
import -window "$win" "$out/window-info.png"

xdotool key ctrl+q
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "Quit ended the process with $status"
grep -qF "Quitting" "$err" || fail "Quit did not run its steps"
echo "ok: $out/window.png $out/window-info.png"
