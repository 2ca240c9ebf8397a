#!/usr/bin/env bash
# How the editor copes with a finding aid of about 100 MB: reading it,
# its signature types, the preset, saving and the list, each timed, with
# the longest time the page could not react, in web mode and in the
# desktop window (on a virtual display).
# usage: bench/large_ead_ui.sh BREVANTIS_EXE   (a test build: the probe reports through RaiseEvent)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/ead_synth.py" 50000 "$work/findbuch.xml" "$work/signaturen.txt" --body 1700
echo "finding aid: $(du -m "$work/findbuch.xml" | cut -f1) MB"

BREVANTIS_EXE="$exe" node "$root/bench/large_ead_ui.mjs" "$work/findbuch.xml"

home="$work/home"
mkdir -p "$home"
export XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0
# The window ends itself once the figures are out.
BREVANTIS_SMOKE_SCRIPT="$(sed "s|__EAD_PATH__|$work/findbuch.xml|g" "$root/bench/large_ead_probe.js")
(async () => {
  while (!window.__measured) await new Promise((r) => setTimeout(r, 500));
  await new Promise((r) => setTimeout(r, 1000));
  await window.brevantisFrame.call('Quit').catch(() => {});
})();"
export BREVANTIS_SMOKE_SCRIPT
. "$root/bench/window_measure.sh"
measure_in_window "$exe" "$home"
