#!/usr/bin/env bash
# Batch METS generation over synthetic archives of N = 2,000 and 20,000 units
# with M = 10 images each: wall time and peak memory of `brevantis generate`
# (medians of three runs),
# the ratio between the two sizes (linear: about 10), and the ratio to the
# plain cost of the same input (listing the image sizes with find plus
# parsing the finding aid with xmllint).
#
# Usage: bench/mets_bench.sh [BREVANTIS_EXE] [WORK_DIR]
# Build the executable in Release first, e.g.
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_TESTS=OFF
#   ninja -C build-release brevantis
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exe="${1:-$here/../build-release/app/brevantis}"
work="${2:-$(mktemp -d /tmp/mets-bench.XXXXXX)}"
sizes=(${METS_BENCH_SIZES:-2000 20000})
m=10

[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 2; }
command -v xmllint >/dev/null || { echo "xmllint missing (libxml2-utils)" >&2; exit 2; }

# Runs a command under /usr/bin/time; prints "seconds kilobytes".
measure() {
  local f status=0 start end
  f=$(mktemp)
  # Wall time to the millisecond: /usr/bin/time's own figure has 10 ms steps,
  # too coarse for the small archive.
  start=$(date +%s%N)
  /usr/bin/time -o "$f" -f "%M" "$@" >/dev/null 2>&1 || status=$?
  end=$(date +%s%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", (b-a)/1e9}') $(tail -1 "$f")"
  rm -f "$f"
  [ "$status" -eq 0 ] || { echo "failed ($status): $*" >&2; exit 1; }
}

# The median of three runs: single runs on a shared machine vary by 10-20 %.
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

declare -A wall rss plain
for n in "${sizes[@]}"; do
  dir="$work/n$n"
  rm -rf "$dir"
  python3 "$here/mets_archive.py" "$n" "$m" "$dir"
  cp "$dir/ead.xml" "$dir/ead.orig.xml"
  sync
  # Warm the caches the same way for both measurements.
  find "$dir/images" -type f -printf '%s\n' >/dev/null
  times=() gens=() peaks=()
  for run in 1 2 3; do
    res=$(measure sh -c "find '$dir/images' -type f -printf '%s\n' >/dev/null && xmllint --noout '$dir/ead.xml'")
    read -r t k <<<"$res"
    times+=("$t")
  done
  plain[$n]=$(median "${times[@]}")
  for run in 1 2 3; do
    # Every run is a first generation: a fresh finding aid, no METS files yet.
    cp "$dir/ead.orig.xml" "$dir/ead.xml"
    find "$dir/images" -name mets.xml -delete
    rm -rf "$dir/home" && mkdir -p "$dir/home"
    sync
    res=$(measure "$exe" --home "$dir/home" generate --settings "$dir/settings.yaml")
    read -r t k <<<"$res"
    gens+=("$t") peaks+=("$k")
    cmp -s "$dir/ead.xml" "$dir/ead.orig.xml" && { echo "finding aid was not written back" >&2; exit 1; }
    written=$(find "$dir/images" -name mets.xml | wc -l)
    [ "$written" -eq "$n" ] || { echo "expected $n METS files, found $written" >&2; exit 1; }
  done
  wall[$n]=$(median "${gens[@]}")
  rss[$n]=$(median "${peaks[@]}")
  printf 'N=%-6d M=%d  generate %6.3f s (runs %s)  peak %7d KB   plain (find+xmllint) %6.3f s   ratio to plain %5.2f\n' \
    "$n" "$m" "${wall[$n]}" "${gens[*]}" "${rss[$n]}" "${plain[$n]}" "$(awk -v a="${wall[$n]}" -v b="${plain[$n]}" 'BEGIN{print (b>0 ? a/b : 0)}')"
done
if [ "${#sizes[@]}" -eq 2 ]; then
  a=${sizes[0]} b=${sizes[1]}
  printf 'ratio N=%d / N=%d: %.2f (target <= 11)\n' "$b" "$a" "$(awk -v a="${wall[$b]}" -v b="${wall[$a]}" 'BEGIN{print (b>0 ? a/b : 0)}')"
fi
[ -n "${2:-}" ] || rm -rf "$work"
