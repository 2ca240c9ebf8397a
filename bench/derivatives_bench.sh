#!/usr/bin/env bash
# Web derivatives against vipsthumbnail (libvips-tools): the same DEFAULT
# (1500 px) and THUMBS (150 px) images from the same masters, both on all
# cores, then a re-run over the unchanged tree and a quality comparison.
#
#   bench/derivatives_bench.sh BENCH_BINARY [JPEG_COUNT] [TIFF_COUNT]
#
# Defaults: 2000 JPEG masters of 4000 x 3000 and 200 uncompressed TIFF
# masters of 6000 x 4500 (16 GB; pass smaller counts on a small disk).
set -euo pipefail
bench="$(realpath "$1")"
jpegs="${2:-2000}"
tiffs="${3:-200}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/derivatives-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cores="$(nproc)"

# One master with detail everywhere (a plasma and noise), copied: every copy
# decodes like the first, and the disk cache holds what the machine holds.
make_masters() {  # kind width height count
  local kind="$1" w="$2" h="$3" n="$4" dir="$work/$1"
  mkdir -p "$dir"
  if [ "$kind" = jpeg ]; then
    convert -size "${w}x${h}" plasma:fractal -attenuate 0.3 +noise Gaussian -quality 92 "$dir/m0.jpg"
  else
    convert -size "${w}x${h}" plasma:fractal -attenuate 0.3 +noise Gaussian -depth 8 -compress none "$dir/m0.tif"
  fi
  local ext; ext="$( [ "$kind" = jpeg ] && echo jpg || echo tif )"
  for i in $(seq 1 $((n - 1))); do cp "$dir/m0.$ext" "$dir/m$i.$ext"; done
}

peak() { grep "Maximum resident" "$1" | awk '{print $NF " KB"}'; }

run_case() {  # kind
  local kind="$1" dir="$work/$1"
  local files; files=("$dir"/m*)
  echo "== $kind: ${#files[@]} masters"
  sync; rm -rf "$work/out-$kind" "$work/vips-$kind"
  /usr/bin/time -v "$bench" "$work/out-$kind" "$cores" "${files[@]}" 2>"$work/time-b" | tee "$work/first"
  echo "brevantis peak memory: $(peak "$work/time-b")"
  /usr/bin/time -v "$bench" "$work/out-$kind" "$cores" --incremental "${files[@]}" 2>"$work/time-r" | sed 's/^/re-run: /'
  mkdir -p "$work/vips-$kind/thumbs"
  local start end
  start=$(date +%s.%N)
  # Both sizes, the files split over one process per core (vips threads too).
  /usr/bin/time -v sh -c "
    printf '%s\n' \"\$@\" | xargs -P $cores -n 25 vipsthumbnail -s 1500 -o '$work/vips-$kind/%s.jpg[Q=85]'
    printf '%s\n' \"\$@\" | xargs -P $cores -n 25 vipsthumbnail -s 150 -o '$work/vips-$kind/thumbs/%s.jpg[Q=85]'
  " sh "${files[@]}" 2>"$work/time-v"
  end=$(date +%s.%N)
  echo "vipsthumbnail: seconds=$(echo "$end - $start" | bc) images_per_second=$(echo "${#files[@]} / ($end - $start)" | bc -l | cut -c1-6)"
  echo "vipsthumbnail peak memory (largest process): $(peak "$work/time-v")"
  python3 "$here/image_compare.py" "$work/out-$kind/m0.jpg" "$work/vips-$kind/m0.jpg"
}

make_masters jpeg 4000 3000 "$jpegs"
run_case jpeg
rm -rf "$work/jpeg" "$work/out-jpeg" "$work/vips-jpeg"
make_masters tiff 6000 4500 "$tiffs"
run_case tiff
