#!/usr/bin/env bash
# The validator with a finding aid of about 95 MB, end to end: in web mode
# through the page (the browser sends the text), and in the desktop window
# (on a virtual display) by path, as the window does for large files.
# usage: bench/large_validate_ui.sh BREVANTIS_EXE   (a test build: the window's probe reports through RaiseEvent)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/ead_synth.py" 44700 "$work/findbuch.xml" "$work/signaturen.txt" --body 1700
echo "finding aid: $(du -m "$work/findbuch.xml" | cut -f1) MB"

BREVANTIS_EXE="$exe" node "$root/bench/large_validate_ui.mjs" "$work/findbuch.xml"

home="$work/home"
mkdir -p "$home"
export XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0
BREVANTIS_SMOKE_SCRIPT="(async () => {
  for (let i = 0; i < 400 && !window.brevantisFrame; i++) await new Promise((r) => setTimeout(r, 50));
  const f = window.brevantisFrame;
  const t = performance.now();
  const size = await f.call('GetFileSize', '$work/findbuch.xml');
  const report = await f.call('ValidateEADFile', '$work/findbuch.xml');
  const text = 'MESSUNG GetFileSize + ValidateEADFile ' + Math.round(performance.now() - t) + ' ms, ' + size + ' Bytes, exitCode ' + report.exitCode;
  await f.call('RaiseEvent', 'message', text).catch(() => {});
  await f.call('Quit').catch(() => {});
})();"
export BREVANTIS_SMOKE_SCRIPT
. "$root/bench/window_measure.sh"
measure_in_window "$exe" "$home"
