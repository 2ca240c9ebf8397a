#!/usr/bin/env bash
# The log pages with large logs, and the validator with a large finding aid,
# in web mode (Debian's chromium) and in the window (path route, Xvfb):
#   - LOGS logs of ENTRIES entries each (default 3 × 500,000, about 55 MB a
#     log, as one batch run over 20,000 folders writes), stored by
#     brevantis_log_seed;
#   - a finding aid of about 95 MB from ead_synth.py with one violation at
#     its end, so that the whole file is read and a line is reported.
#
# Usage: bench/log_pages_bench.sh [BUILD_DIR] [WORK_DIR]
# BUILD_DIR is built with the benchmarks, in Release, e.g.
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_BENCH=ON -DBREVANTIS_TESTS=OFF
#   ninja -C build-release brevantis brevantis_log_seed
# and the node packages of frontend/ are installed (npm ci).
#
# Measured 2026-12-18 (logs with outcome, name and filter; Release build,
# 3 x 500,000 entries, 284 MB database, a 102 MB finding aid; shared 2-core
# machine, load 4.2-7.0 with another benchmark writing 100 MB files):
#   overview of 3 logs shown                                   986 ms
#   detail page: first rows after the click on Details         428 ms
#   detail page: first rows after loading its address          662 ms
#   drag to the end of 500000 entries: last rows filled after  1369 ms
#     frame times during the drag (p50 / p95 / max)            17 ms / 67 ms / 83 ms
#   wheel scrolling, 180 steps of 400 px: frame times          17 ms / 17 ms / 33 ms
#   GetLogEntries, the last 200 entries (HTTP round trip)      384 ms
#   GetLogSummaries over 3 logs (HTTP round trip)              642 ms
#   validator, 102 MB, web mode, file chosen to shown          19246 ms
#   validator, 102 MB, web mode, text route (click to findings) 16794 ms
#   validator, 102 MB, path route ValidateEADFile (exit 3)     1100 ms
# (before the logs knew their outcome, at load ~4: overview 541 ms, first
# rows 301 / 501 ms, drag 903 ms, frames 17/33/50 and 17/17/50 ms.)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-$here/../build-release}")"
work="${2:-$(mktemp -d /tmp/log-pages-bench.XXXXXX)}"
entries=${LOG_BENCH_ENTRIES:-500000}
logs=${LOG_BENCH_LOGS:-3}
exe="$build/app/brevantis"
seed="$build/bench/brevantis_log_seed"
[ -x "$exe" ] && [ -x "$seed" ] || { echo "build brevantis and brevantis_log_seed in $build first" >&2; exit 2; }

mkdir -p "$work/home"
rm -f "$work/home/config.db"
"$seed" "$work/home/config.db" "$entries" "$logs" > "$work/ids.txt"
echo "database: $(du -m "$work/home/config.db" | cut -f1) MB, $logs logs of $entries entries"

ead="$work/findbuch-95mb.xml"
[ -f "$ead" ] || python3 "$here/ead_synth.py" 20000 "$ead" "$work/signatures.txt" --body 4400 --invalid-last
echo "finding aid: $(du -m "$ead" | cut -f1) MB"

BREVANTIS_EXE="$exe" node "$here/log_pages.bench.mjs" "$work/home" "$work/ids.txt" "$ead"

# The window: the page validates a chosen file by its path. The script in
# the page times the bound call and reports the figure through a notice (a
# read of a path that names it), which --verbose writes to standard error.
# The window runs such a script only in a build with the test operations
# (-DBREVANTIS_TEST_OPERATIONS=ON, which lists RaiseEvent); without them it
# would wait for its time limit.
if ! "$exe" call --list 2>/dev/null | grep -q '^RaiseEvent('; then
  echo "validator in the window: skipped (build with -DBREVANTIS_TEST_OPERATIONS=ON to measure it)"
elif command -v xvfb-run >/dev/null; then
  export BREVANTIS_SMOKE_SCRIPT="(async () => {
    for (let i = 0; i < 400 && !window.brevantisFrame; i++) await new Promise((r) => setTimeout(r, 50));
    const f = window.brevantisFrame;
    const t = performance.now();
    const report = await f.call('ValidateEADFile', '$ead');
    const took = Math.round(performance.now() - t);
    await f.call('ReadEAD', '/brevantis-bench/window-path-route-ms=' + took + '-exit=' + report.exitCode);
    await f.call('Quit');
  })();"
  err="$work/window.err"
  XDG_CONFIG_HOME="$work/xdg" XDG_DATA_HOME="$work/xdg" XDG_CACHE_HOME="$work/xdg" WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    timeout 600 xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- "$exe" --verbose --home "$work/home" 2>"$err" || true
  figure=$(grep -o 'window-path-route-ms=[0-9]*-exit=[0-9]*' "$err" | head -n1 || true)
  [ -n "$figure" ] || figure="no figure (see $err)"
  printf '%-58s %s\n' "validator, $(du -m "$ead" | cut -f1) MB, window, path route (call to answer)" \
    "$(echo "$figure" | sed 's/window-path-route-ms=\([0-9]*\)-exit=\([0-9]*\)/\1 ms (exit \2)/')"
fi
