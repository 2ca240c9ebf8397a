#!/usr/bin/env bash
# A batch run against its floor, side by side on the same archive.
#
# The floor is what any program must do for the same output, written
# plainly: stat every image file and write every unit's mets.xml with a small
# C writer (bench/mets_floor.c), parse the finding aid once
# (xmllint --noout) and write the linked finding aid once.
#
# Prints, as medians of paired runs (floor, then brevantis, in each pair):
#  - wall time of `brevantis generate` against the floor, and the ratio; and
#    against the floor with its files flushed to the disk at the end (sync),
#    which a run must pay that keeps its promise that the METS files are on
#    the disk before the finding aid that links them is replaced;
#  - peak memory of `brevantis generate` against `xmllint --noout` on the
#    linked finding aid it wrote, and the ratio;
#  - with the link benchmark built (-DBREVANTIS_BENCH=ON): linking every unit
#    and writing the finding aid back, against `xmllint --format` on the
#    finding aid as read and on the linked one (which writes the same
#    amount of text as the write-back), and both ratios; once as the whole
#    process (reading and parsing the finding aid and freeing it included),
#    once the link and write-back alone, as the benchmark times them inside.
#
# usage: bench/floor.sh [--units N] [--runs R] [--format F] [BUILD_DIR] [WORK_DIR]
#   N: units (default 20000), 10 images each; R: paired runs (default 5);
#   F: METS form (default dfg-viewer). WORK_DIR is kept when given (the
#   archive is made once and reused), else removed.
# The machine should be otherwise idle; on a shared one, say so with the figures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
units=20000 runs=5 format=dfg-viewer
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --units) units="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --format) format="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
build="${args[0]:-$here/../build-release}"
exe="$build/app/brevantis"
linkbench="$build/bench/brevantis_ead_link_bench"
work="${args[1]:-}"
keep=1
[ -n "$work" ] || { work="$(mktemp -d /tmp/mets-floor.XXXXXX)"; keep=0; }
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 2; }
command -v xmllint >/dev/null || { echo "xmllint missing (libxml2-utils)" >&2; exit 2; }
mkdir -p "$work"
cc -O2 -o "$work/mets_floor" "$here/mets_floor.c"

dir="$work/n$units"
if [ ! -f "$dir/ead.orig.xml" ]; then
  rm -rf "$dir"
  python3 "$here/mets_archive.py" "$units" 10 "$dir"
  cp "$dir/ead.xml" "$dir/ead.orig.xml"
fi

. "$here/measure.sh"
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END{print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", (b>0 ? a/b : 0)}'; }

reset() {
  cp "$dir/ead.orig.xml" "$dir/ead.xml"
  rm -f "$dir/ead.xml.bak"
  find "$dir/images" -name mets.xml -delete
  rm -rf "$dir/home" && mkdir -p "$dir/home"
  sync
}
generate() { "$exe" --home "$dir/home" generate --settings "$dir/settings.yaml" --mets-format "$format"; }
floor() {
  "$work/mets_floor" "$dir/images" https://digital.example.org/bilder >/dev/null
  xmllint --noout "$dir/ead.orig.xml"
  cat "$dir/linked.xml" >"$dir/floor-ead.xml"
}
floor_synced() { floor; sync; }
export -f floor floor_synced
export dir work

# One run first: the linked finding aid the floor writes, and warm caches.
reset
generate >/dev/null 2>&1
cp "$dir/ead.xml" "$dir/linked.xml"
written=$(find "$dir/images" -name mets.xml | wc -l)
[ "$written" -eq "$units" ] || { echo "expected $units METS files, found $written" >&2; exit 1; }

ours=() floors=() synced=() peaks=() lintpeaks=()
for run in $(seq "$runs"); do
  reset
  read -r t k <<<"$(measure bash -c floor)"
  floors+=("$t")
  reset
  read -r t k <<<"$(measure bash -c floor_synced)"
  synced+=("$t")
  reset
  read -r t k <<<"$(measure "$exe" --home "$dir/home" generate --settings "$dir/settings.yaml" --mets-format "$format")"
  ours+=("$t") peaks+=("$k")
  read -r t k <<<"$(measure xmllint --noout "$dir/ead.xml")"
  lintpeaks+=("$k")
done
t_ours=$(median "${ours[@]}") t_floor=$(median "${floors[@]}") t_synced=$(median "${synced[@]}")
m_ours=$(median "${peaks[@]}") m_lint=$(median "${lintpeaks[@]}")
printf 'N=%d %s, %d paired runs\n' "$units" "$format" "$runs"
printf '  time    brevantis %7.3f s  floor %7.3f s  ratio %s (runs: %s | %s)\n' \
  "$t_ours" "$t_floor" "$(ratio "$t_ours" "$t_floor")" "${ours[*]}" "${floors[*]}"
printf '          floor with sync %7.3f s  ratio %s (runs: %s)\n' "$t_synced" "$(ratio "$t_ours" "$t_synced")" "${synced[*]}"
printf '  memory  brevantis %7d KB  xmllint --noout (linked, %d bytes) %7d KB  ratio %s\n' \
  "$m_ours" "$(stat -c %s "$dir/ead.xml")" "$m_lint" "$(ratio "$m_ours" "$m_lint")"

if [ -x "$linkbench" ]; then
  grep -o '<unitid>[^<]*</unitid>' "$dir/ead.orig.xml" | sed 's/<[^>]*>//g' >"$dir/signatures.txt"
  links=() alone=() lints=() linkedlints=()
  for run in $(seq "$runs"); do
    read -r t k <<<"$(measure "$linkbench" "$dir/ead.orig.xml" "$dir/signatures.txt" "$dir/linkbench-out.xml")"
    links+=("$t")
    alone+=("$("$linkbench" "$dir/ead.orig.xml" "$dir/signatures.txt" "$dir/linkbench-out.xml" |
      awk '{for (i = 1; i < NF; i++) { if ($i == "link") l = $(i + 1); if ($i == "write") w = $(i + 1) }} END {printf "%.3f", l + w}')")
    read -r t k <<<"$(measure xmllint --format --output "$dir/format-out.xml" "$dir/ead.orig.xml")"
    lints+=("$t")
    read -r t k <<<"$(measure xmllint --format --output "$dir/format-out.xml" "$dir/linked.xml")"
    linkedlints+=("$t")
  done
  t_link=$(median "${links[@]}") t_alone=$(median "${alone[@]}")
  t_fmt=$(median "${lints[@]}") t_fmtl=$(median "${linkedlints[@]}")
  printf '  xmllint --format: as read %7.3f s; linked %7.3f s\n' "$t_fmt" "$t_fmtl"
  printf '  link+write-back, whole process %7.3f s  ratios %s (as read) %s (linked)\n' \
    "$t_link" "$(ratio "$t_link" "$t_fmt")" "$(ratio "$t_link" "$t_fmtl")"
  printf '  link+write-back alone          %7.3f s  ratios %s (as read) %s (linked)\n' \
    "$t_alone" "$(ratio "$t_alone" "$t_fmt")" "$(ratio "$t_alone" "$t_fmtl")"
fi
[ "$keep" -eq 1 ] || rm -rf "$work"
