#!/usr/bin/env bash
# How fast `brevantis serve` answers for the user interface: index.html and
# the main script, each five times, with brotli, gzip and without
# compression; prints the time of each answer and its size.
# usage: bench/asset_serve.sh BREVANTIS_EXE
set -euo pipefail
exe="$(realpath "$1")"
home="$(mktemp -d)"
out="$home/serve.out"
"$exe" --home "$home" serve >"$out" 2>/dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
for _ in $(seq 1 100); do [ -s "$out" ] && break; sleep 0.1; done
address="$(head -n1 "$out")"
origin="${address%%/\?token=*}"
token="${address##*token=}"
auth="Authorization: Bearer $token"
script="$(curl -s -H "$auth" "$origin/" | grep -o 'src="/assets/[^"]*\.js"' | head -n1 | cut -d'"' -f2)"
for path in / "$script"; do
  for encoding in br gzip identity; do
    times=()
    for _ in 1 2 3 4 5; do
      times+=("$(curl -s -o "$home/body" -w '%{time_total}' -H "$auth" -H "Accept-Encoding: $encoding" "$origin$path")")
    done
    printf '%-32s %-8s %8s bytes  %s s\n' "$path" "$encoding" "$(stat -c %s "$home/body")" "${times[*]}"
  done
done
