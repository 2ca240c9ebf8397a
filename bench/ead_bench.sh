#!/usr/bin/env bash
# Finding-aid benchmarks on synthetic finding aids (bench/ead_synth.py):
#  1. link all N file-level units and write the finding aid back, for
#     N = 5,000 and 50,000: times, their ratio (linear: about 10), peak
#     memory, and the time of "xmllint --format" on the same file;
#  2. validate a finding aid of about 100 MB with "brevantis validate" and
#     with "xmllint --noout --schema" (same schemas): time, peak memory,
#     and whether both print the same lines.
# usage: bench/ead_bench.sh [BUILD_DIR]   (Release build with -DBREVANTIS_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
if [ ! -x "$build/app/brevantis" ] || [ ! -x "$build/bench/brevantis_ead_link_bench" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_BENCH=ON -DBREVANTIS_TESTS=OFF >/dev/null
  cmake --build "$build" --target brevantis brevantis_ead_link_bench >/dev/null
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs a command under /usr/bin/time -v; prints "seconds peak-KiB".
measure() {
  /usr/bin/time -v "$@" >"$work/stdout" 2>"$work/time" || true
  local wall rss
  wall=$(grep "Elapsed (wall clock)" "$work/time" | awk '{print $NF}' | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
  rss=$(grep "Maximum resident set size" "$work/time" | awk '{print $NF}')
  echo "$wall $rss"
}

echo "== link all units and write back =="
declare -A linkTime
for n in 5000 50000; do
  python3 "$root/bench/ead_synth.py" "$n" "$work/f$n.xml" "$work/s$n.txt"
  size=$(stat -c %s "$work/f$n.xml")
  read -r t m < <(measure "$build/bench/brevantis_ead_link_bench" "$work/f$n.xml" "$work/s$n.txt" "$work/o$n.xml")
  detail=$(cat "$work/stdout")
  read -r xt xm < <(measure xmllint --format -o "$work/x$n.xml" "$work/f$n.xml")
  linkTime[$n]=$t
  echo "N=$n file=$((size / 1024)) KiB: link+write ${t}s peak ${m} KiB ($detail)"
  echo "        xmllint --format: ${xt}s peak ${xm} KiB; ratio to it: $(echo "$t / $xt" | bc -l | cut -c1-5)"
done
echo "ratio N=50000 / N=5000: $(echo "${linkTime[50000]} / ${linkTime[5000]}" | bc -l | cut -c1-5) (linear: about 10)"

echo "== validation of a ~100 MB finding aid =="
python3 "$root/bench/ead_synth.py" 100000 "$work/big.xml" "$work/big.txt" --body 560 --invalid-last
size=$(stat -c %s "$work/big.xml")
read -r bt bm < <(measure "$build/app/brevantis" --home "$work" validate "$work/big.xml")
cp "$work/time" "$work/brevantis.err"
read -r xt xm < <(measure xmllint --noout --schema "$root/schema/ead-ddb.xsd" "$work/big.xml")
cp "$work/time" "$work/xmllint.err"
same=no
# The tool's lines come before /usr/bin/time's own report.
if diff <(sed '/Command being timed/,$d' "$work/brevantis.err") <(sed '/Command being timed/,$d' "$work/xmllint.err") >/dev/null; then
  same=yes
fi
echo "file $((size / 1048576)) MiB; brevantis validate ${bt}s peak ${bm} KiB; xmllint ${xt}s peak ${xm} KiB"
echo "ratio time $(echo "$bt / $xt" | bc -l | cut -c1-5), memory $(echo "$bm / $xm" | bc -l | cut -c1-5) (target at most 1.2); same output: $same"
sed '/Command being timed/,$d' "$work/brevantis.err" | cut -c1-160
