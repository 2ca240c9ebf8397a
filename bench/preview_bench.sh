#!/usr/bin/env bash
# The generator page's "Probelauf" (PreviewRun) over an archive of N unit
# folders (default 20,000, 10 images each; made by mets_archive.py): the
# planning pass of `generate --dry-run` plus what an upload would send.
# Target: under 2 s at 20,000 folders on the release build.
#
# Prints the plan's own time (the "milliseconds" of the answer, the figure
# the page waits for apart from carrying the answer) and the wall time of
# `brevantis call PreviewRun` (process start, config.db, JSON out), the
# median of five runs each, and checks that nothing was written.
#
# Usage: bench/preview_bench.sh [BUILD_DIR] [WORK_DIR] [N]
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_TESTS=OFF
#   ninja -C build-release brevantis
#
# Measured 2026-12-18, Release build, shared 2-core machine (other builds):
#   before (the upload's count read the first bytes of all 200,000 images,
#   after the plan, on one thread), load 3.2-3.5: plan 4.62 s, call 4.97 s;
#   CPU 1.25 s user + 2.62 s system.
#   after (counted by name, type and size beside the plan, its folders on
#   the worker threads), load 3.3-4.3: plan 1.80 s, call 2.16 s; load 7-8:
#   plan 2.60 s, call 3.01 s; CPU 0.6-0.8 s user + 1.0-1.1 s system.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-$here/../build-release}")"
work="${2:-$(mktemp -d /tmp/preview-bench.XXXXXX)}"
n="${3:-20000}"
exe="$build/app/brevantis"
[ -x "$exe" ] || { echo "build brevantis in $build first" >&2; exit 2; }

dir="$work/n$n"
[ -d "$dir/images" ] || python3 "$here/mets_archive.py" "$n" 10 "$dir"
mkdir -p "$dir/home"
python3 - "$dir" > "$dir/args.json" <<'PY'
import json, os, sys
d = sys.argv[1]
ead = os.path.join(d, "ead.xml")
config = {"batch": True, "ead": open(ead, encoding="utf-8").read(), "eadpath": ead, "eadname": "ead.xml",
          "imagefolder": os.path.join(d, "images"), "internetdir": "https://digital.example.org/bilder",
          "owner": "Archiv", "metsformat": "dfg-viewer"}
print(json.dumps([{"config": config, "name": "Vorschau", "id": "0d9c7c55-0000-4000-8000-00000000b001"}]))
PY
sum_before=$(md5sum "$dir/ead.xml")
find "$dir/images" -type f -printf '%s\n' >/dev/null  # warm caches as a second look would find them

median() { printf '%s\n' "$@" | sort -g | sed -n 3p; }
plans=() walls=()
for run in 1 2 3 4 5; do
  start=$(date +%s.%N)
  "$exe" --home "$dir/home" -q call PreviewRun - < "$dir/args.json" > "$dir/plan.json" 2>/dev/null
  end=$(date +%s.%N)
  walls+=("$(echo "$end - $start" | bc)")
  plans+=("$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["milliseconds"] / 1000)' "$dir/plan.json")")
done
python3 - "$dir/plan.json" "$n" <<'PY'
import json, sys
plan = json.load(open(sys.argv[1]))
n = int(sys.argv[2])
assert plan["folders"] == n and plan["matched"] == n and plan["deeper"] == 0, (plan["folders"], plan["matched"])
# The preview counts by name and type without opening a file (the upload
# itself refuses the synthetic images, sparse files without a JPEG header).
assert plan["upload"]["files"] == 10 * n and plan["upload"]["refused"] == 0, plan["upload"]
PY
[ "$(md5sum "$dir/ead.xml")" = "$sum_before" ] || { echo "the finding aid was changed" >&2; exit 1; }
[ -z "$(find "$dir/images" -name mets.xml -print -quit)" ] || { echo "a METS file was written" >&2; exit 1; }
printf '%-52s %s s\n' "PreviewRun, $n folders, plan (median of 5)" "$(median "${plans[@]}")"
printf '%-52s %s s\n' "PreviewRun, $n folders, brevantis call (median of 5)" "$(median "${walls[@]}")"
