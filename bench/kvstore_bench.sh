#!/usr/bin/env bash
# Compares the key/value engine with the independent reference implementation
# (boltcheck, built on bbolt) on the same workload: N commits of one put each
# (values of SIZE bytes, every commit synced to disk by both), then a full
# read. Runs both sides ROUNDS times, side by side on fresh files in the same
# folder, and prints the median times and the ratio ours / reference.
#
# Usage: bench/kvstore_bench.sh [N] [SIZE] [ROUNDS]
# Builds build-bench/ (Release, -DBREVANTIS_BENCH=ON) when needed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
n="${1:-10000}"
size="${2:-4096}"
rounds="${3:-3}"
build="${KVSTORE_BENCH_BUILD:-$root/build-bench}"
boltcheck="$root/.tools/boltcheck"
[ -x "$boltcheck" ] || { echo "missing $boltcheck (run scripts/setup.sh)" >&2; exit 2; }

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_BENCH=ON -DBREVANTIS_TESTS=OFF >/dev/null
fi
ninja -C "$build" brevantis_kvstore_bench >"$build/kvstore_bench_build.log" 2>&1 ||
  { cat "$build/kvstore_bench_build.log" >&2; exit 1; }
ours="$build/bench/brevantis_kvstore_bench"

work="$(mktemp -d "${TMPDIR:-/tmp}/kvstore-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

: >"$work/ours" ; : >"$work/ref"
# Both sides run at the same time, each on its own fresh file: sync latency on
# a shared machine drifts by a factor of two or three within minutes, so runs
# one after the other compare the moments more than the engines. Started
# together, both meet the same disk and the same load.
for r in $(seq "$rounds"); do
  rm -f "$work/a.db" "$work/b.db"; sync; sleep 1
  "$ours" "$work/a.db" "$n" "$size" >>"$work/ours" &
  pid=$!
  "$boltcheck" bench "$work/b.db" "$n" "$size" >>"$work/ref"
  wait "$pid"
  "$boltcheck" check "$work/a.db" >/dev/null || { echo "our file fails boltcheck check" >&2; exit 1; }
done

ours_put=$(field put_s <"$work/ours" | median); ours_get=$(field get_s <"$work/ours" | median)
ref_put=$(field put_s <"$work/ref" | median);   ref_get=$(field get_s <"$work/ref" | median)
echo "workload: $n commits of one ${size}-byte put (synced), then a full read; median of $rounds each"
echo "runs (put_s): kvstore $(field put_s <"$work/ours" | tr '\n' ' ')| boltcheck $(field put_s <"$work/ref" | tr '\n' ' ')"
printf 'kvstore:   put_s=%s get_s=%s\n' "$ours_put" "$ours_get"
printf 'boltcheck: put_s=%s get_s=%s\n' "$ref_put" "$ref_get"
awk -v a="$ours_put" -v b="$ref_put" -v c="$ours_get" -v d="$ref_get" \
  'BEGIN { printf "ratio ours/reference: put %.3f, read %.3f (below 1 = faster)\n", a / b, (d > 0 ? c / d : 0) }'
