#!/usr/bin/env bash
# How config.db grows with repeated runs on a large finding aid: one stored
# configuration holding a finding aid of about 100 MB (ead_synth.py), RUNS
# generations of it (default 100) over a small image tree, each storing its
# log. Afterwards config.db's size is set against what it must hold: the
# stored texts (the values of every bucket, read back with bbolt's own
# reader, .tools/boltcheck) — the finding-aid text and the logs without it.
# Target: config.db < 1.2 × those texts.
#
# Usage: bench/db_growth_bench.sh BREVANTIS_EXE [WORK_DIR] [RUNS] [UNITS]
#   UNITS: units of the synthetic finding aid (20000 with --body 4400 is
#   about 95 MB, as bench/log_pages_bench.sh makes it).
#
# Measured 2026-12-18, Release build, 101 MB finding aid (20,000 units):
#   before (the file doubled up to 1 GiB): 59 runs: config.db 134.2 MB,
#   stored texts 103.0 MB, ratio 1.303 (2 runs: 1.311); pages in use 1.000.
#   after (past 16 MiB it grows by an eighth): 100 runs, 973 s at load 5-8:
#   config.db 113.2 MB, stored texts 102.8 MB (configs 102.3, logs 0.5),
#   ratio 1.101; pages in use 103.0 MB, ratio 1.002.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="$(realpath "$1")"
work="${2:-$(mktemp -d /tmp/db-growth-bench.XXXXXX)}"
runs="${3:-100}"
units="${4:-20000}"
boltcheck="$root/.tools/boltcheck"
[ -x "$boltcheck" ] || { echo "run scripts/setup.sh first (.tools/boltcheck)" >&2; exit 2; }
mkdir -p "$work"
work="$(realpath "$work")"
ead="$work/findbuch-$units.xml"
[ -f "$ead" ] || python3 "$root/bench/ead_synth.py" "$units" "$ead" "$work/signaturen-$units.txt" --body 4400
home="$work/home"
rm -rf "$home" && mkdir -p "$home"
export XDG_CONFIG_HOME="$home/xdg"

# Five unit folders of the finding aid, one small image each.
images="$work/bilder"
rm -rf "$images"
head -n 5 "$work/signaturen-$units.txt" | while read -r sig; do
  mkdir -p "$images/$sig"
  printf '\xff\xd8\xff\xe0jpeg' > "$images/$sig/p1.jpg"
done
cat > "$work/job.yaml" <<YAML
batch: true
eadpath: "$ead"
imagefolder: "$images"
internetdir: "https://digital.example.org/bilder"
owner: "Archiv"
metsformat: legacy
YAML
"$exe" --home "$home" -q configs import --name Wachstum "$work/job.yaml" >/dev/null
for run in $(seq 1 "$runs"); do
  "$exe" --home "$home" -q generate --config Wachstum >/dev/null
done

"$boltcheck" dump "$home/config.db" > "$work/dump.json"
# The pages in use (the high-water mark of the newer meta page): the file
# itself grows in steps, so at small sizes one step outweighs the contents.
used=$("$boltcheck" info "$home/config.db" | awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "hwm") h = kv[2]; if (kv[1] == "pagesize") p = kv[2] } } END { print h * p }')
python3 - "$work/dump.json" "$home/config.db" "$ead" "$runs" "$used" <<'PY'
import base64, json, os, sys
dump = json.load(open(sys.argv[1], encoding="utf-8"))
def size(bucket):
    total = 0
    for key, value in bucket.items():
        if isinstance(value, str):
            total += len(value.encode("utf-8"))
        elif set(value) == {"base64"}:
            total += len(base64.b64decode(value["base64"]))
        else:
            total += size(value)
    return total
per_bucket = {name: size(bucket) for name, bucket in dump.items()}
texts = sum(per_bucket.values())
db = os.path.getsize(sys.argv[2])
print("finding aid: %.1f MB; runs: %s" % (os.path.getsize(sys.argv[3]) / 1e6, sys.argv[4]))
for name, n in sorted(per_bucket.items()):
    print("  stored in %-10s %10.1f MB" % (name + ":", n / 1e6))
used = int(sys.argv[5])
print("config.db: %.1f MB; stored texts: %.1f MB; ratio %.3f (target < 1.2)" % (db / 1e6, texts / 1e6, db / texts))
print("pages in use: %.1f MB; ratio %.3f" % (used / 1e6, used / texts))
PY
