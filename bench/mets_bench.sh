#!/usr/bin/env bash
# Batch METS generation over synthetic archives of N = 2,000 and 20,000 units
# with M = 10 images each: wall time and peak memory of `brevantis generate`
# (medians of three runs),
# the ratio between the two sizes (linear: about 10), and the ratio to the
# plain cost of the same input (listing the image sizes with find plus
# parsing the finding aid with xmllint). Each size runs in both METS forms
# (METS_BENCH_FORMATS, default "legacy dfg-viewer"), and the DFG-Viewer
# form's METS files of the smallest size are all checked with
# `brevantis validate` (METS 1.12.1 + MODS 3.8).
#
# Usage: bench/mets_bench.sh [--units N ...] [BREVANTIS_EXE] [WORK_DIR]
#   --units N (repeatable) sets the archive sizes, e.g. --units 20000
#   --units 200000 (the large one needs about 2.2 million inodes and 40 MB of
#   finding aid; sparse image files take no space). METS_BENCH_SIZES does the
#   same.
# Build the executable in Release first, e.g.
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_TESTS=OFF
#   ninja -C build-release brevantis
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
units=() args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --units) units+=("$2"); shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
exe="${args[0]:-$here/../build-release/app/brevantis}"
work="${args[1]:-$(mktemp -d /tmp/mets-bench.XXXXXX)}"
if [ "${#units[@]}" -gt 0 ]; then
  sizes=("${units[@]}")
else
  sizes=(${METS_BENCH_SIZES:-2000 20000})
fi
formats=(${METS_BENCH_FORMATS:-legacy dfg-viewer})
m=10

[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 2; }
command -v xmllint >/dev/null || { echo "xmllint missing (libxml2-utils)" >&2; exit 2; }

. "$here/measure.sh"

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
  times=()
  for run in 1 2 3; do
    res=$(measure sh -c "find '$dir/images' -type f -printf '%s\n' >/dev/null && xmllint --noout '$dir/ead.xml'")
    read -r t k <<<"$res"
    times+=("$t")
  done
  plain[$n]=$(median "${times[@]}")
  for format in "${formats[@]}"; do
    gens=() peaks=()
    for run in 1 2 3; do
      # Every run is a first generation: a fresh finding aid, no METS files yet.
      cp "$dir/ead.orig.xml" "$dir/ead.xml"
      find "$dir/images" -name mets.xml -delete
      rm -rf "$dir/home" && mkdir -p "$dir/home"
      sync
      res=$(measure "$exe" --home "$dir/home" generate --settings "$dir/settings.yaml" --mets-format "$format")
      read -r t k <<<"$res"
      gens+=("$t") peaks+=("$k")
      cmp -s "$dir/ead.xml" "$dir/ead.orig.xml" && { echo "finding aid was not written back" >&2; exit 1; }
      written=$(find "$dir/images" -name mets.xml | wc -l)
      [ "$written" -eq "$n" ] || { echo "expected $n METS files, found $written" >&2; exit 1; }
    done
    key="$n/$format"
    wall[$key]=$(median "${gens[@]}")
    rss[$key]=$(median "${peaks[@]}")
    printf 'N=%-6d M=%d %-10s generate %6.3f s (runs %s)  peak %7d KB   plain (find+xmllint) %6.3f s   ratio to plain %5.2f\n' \
      "$n" "$m" "$format" "${wall[$key]}" "${gens[*]}" "${rss[$key]}" "${plain[$n]}" \
      "$(awk -v a="${wall[$key]}" -v b="${plain[$n]}" 'BEGIN{print (b>0 ? a/b : 0)}')"
    if [ "$format" = dfg-viewer ] && [ "$n" = "${sizes[0]}" ]; then
      # All METS files of the run against the built-in schemas; xmllint's
      # lines, one "validates" per file.
      find "$dir/images" -name mets.xml -print0 | xargs -0 "$exe" validate >"$dir/validate.log" 2>&1 \
        || { echo "schema errors in the DFG-Viewer form, see $dir/validate.log" >&2; exit 1; }
      printf 'N=%-6d dfg-viewer: %d METS files validate against METS 1.12.1 + MODS 3.8\n' \
        "$n" "$(grep -c ' validates$' "$dir/validate.log")"
    fi
  done
done
for format in "${formats[@]}"; do
  if [ "${#sizes[@]}" -eq 2 ]; then
    a=${sizes[0]} b=${sizes[1]}
    printf '%-10s ratio N=%d / N=%d: %.2f (target <= %d)\n' "$format" "$b" "$a" \
      "$(awk -v a="${wall[$b/$format]}" -v b="${wall[$a/$format]}" 'BEGIN{print (b>0 ? a/b : 0)}')" \
      "$((b * 11 / (a * 10)))"
  fi
done
if [ "${#formats[@]}" -eq 2 ]; then
  for n in "${sizes[@]}"; do
    printf 'N=%-6d %s / %s: %.2f\n' "$n" "${formats[1]}" "${formats[0]}" \
      "$(awk -v a="${wall[$n/${formats[1]}]}" -v b="${wall[$n/${formats[0]}]}" 'BEGIN{print (b>0 ? a/b : 0)}')"
  done
fi
[ -n "${args[1]:-}" ] || rm -rf "$work"
