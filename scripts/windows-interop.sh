#!/usr/bin/env bash
# Checks the Windows executable (under Wine) against the Linux one:
#  1. a config.db written by either is read by the other, with equal dumps;
#  2. both generate the METS files of the same fixture tree, byte for byte
#     the same once the creation time is masked, and write back the same
#     finding aid.
#
# Usage: scripts/windows-interop.sh LINUX_BREVANTIS WINDOWS_BREVANTIS_EXE
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
linux="$1"
windows="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all
failures=0
fail() { echo "FEHLER: $*" >&2; failures=$((failures + 1)); }

# Wine's output goes to files: its server keeps inherited pipes open.
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
win() { "$wine" "$windows" "$@" > "$work/win.out" 2> "$work/win.err"; }

settings_yaml() {  # images ead
  cat <<YAML
batch: true
metsformat: dfg-viewer
imagefolder: $1
eadpath: $2
internetdir: https://archiv.example/bilder/
creator: Max Muster
archivist: Erika Mustermann
owner: Archiv A & B
ownercontact: mailto:info@archiv.example
ownerlogo: https://archiv.example/logo.png
ownersite: https://archiv.example/
license: CC-BY
YAML
}

# --- 1. The database both ways.
for writer in linux windows; do
  home="$work/home-$writer"
  mkdir -p "$home"
  settings_yaml /tmp/bilder /tmp/findbuch.xml > "$work/job-$writer.yaml"
  if [ "$writer" = linux ]; then
    "$linux" --home "$home" configs import --name "Bestand Ä" "$work/job-$writer.yaml" > /dev/null
  else
    win --home "Z:$home" configs import --name "Bestand Ä" "Z:$work/job-$writer.yaml" || { cat "$work/win.err" >&2; fail "Windows import"; }
  fi
  mkdir -p "$work/dump-$writer-l" "$work/dump-$writer-w"
  (cd "$work/dump-$writer-l" && "$linux" --home "$home" dump > /dev/null)
  (cd "$work/dump-$writer-w" && win --home "Z:$home" dump) || { cat "$work/win.err" >&2; fail "Windows dump"; }
  l="$(ls "$work/dump-$writer-l"/*.json 2>/dev/null | head -1)"
  w="$(ls "$work/dump-$writer-w"/*.json 2>/dev/null | head -1)"
  if [ -z "$l" ] || [ -z "$w" ]; then fail "config.db von $writer: kein Dump"; continue; fi
  if cmp -s "$l" "$w"; then echo "config.db von $writer: gleiche Dumps"; else fail "config.db von $writer: Dumps verschieden"; diff "$l" "$w" | head -20 >&2; fi
done

# --- 2. The same METS files from the same tree.
make_tree() {  # folder
  local t="$1"
  mkdir -p "$t/bilder/A/x" "$t/bilder/B ä" "$t/bilder/C"
  printf '\xff\xd8\xff%0100d' 0 > "$t/bilder/A/p1.jpg"
  printf '\x89PNG\r\n\x1a\n%0200d' 0 > "$t/bilder/A/p2.png"
  printf 'II*\0%0300d' 0 > "$t/bilder/A/x/q.TIFF"
  printf '\x89PNG\r\n\x1a\n%0400d' 0 > "$t/bilder/B ä/s 1.png"
  echo liesmich > "$t/bilder/C/readme.txt"
  cp "$root/tests/fixtures/mets/viewer/findbuch.xml" "$t/findbuch.xml"
}
for side in linux windows; do
  t="$work/tree-$side"
  make_tree "$t"
  if [ "$side" = linux ]; then
    settings_yaml "$t/bilder" "$t/findbuch.xml" > "$t/job.yaml"
    "$linux" --home "$work/home-linux" generate --settings "$t/job.yaml" > "$work/gen-linux.out" 2>&1 || { cat "$work/gen-linux.out" >&2; fail "Linux generate"; }
  else
    settings_yaml "Z:$t/bilder" "Z:$t/findbuch.xml" > "$t/job.yaml"
    win --home "Z:$work/home-windows" generate --settings "Z:$t/job.yaml" || { cat "$work/win.out" "$work/win.err" >&2; fail "Windows generate"; }
  fi
done
mask() { sed -E 's/CREATEDATE="[^"]*"/CREATEDATE="*"/g; s/LASTMODDATE="[^"]*"/LASTMODDATE="*"/g' "$1"; }
compared=0
for mets in "A/mets.xml" "A/x/mets.xml" "B ä/mets.xml"; do
  l="$work/tree-linux/bilder/$mets"
  w="$work/tree-windows/bilder/$mets"
  if [ ! -f "$l" ] || [ ! -f "$w" ]; then fail "$mets fehlt (Linux: $([ -f "$l" ] && echo da || echo fehlt), Windows: $([ -f "$w" ] && echo da || echo fehlt))"; continue; fi
  if diff <(mask "$l") <(mask "$w") > "$work/diff" ; then compared=$((compared + 1)); else fail "$mets verschieden"; head -20 "$work/diff" >&2; fi
done
if diff <(mask "$work/tree-linux/findbuch.xml") <(mask "$work/tree-windows/findbuch.xml") > "$work/diff"; then
  echo "Findbuch: gleich zurückgeschrieben"
else
  fail "Findbuch verschieden"; head -20 "$work/diff" >&2
fi
[ -f "$work/tree-windows/bilder/C/mets.xml" ] && fail "Ordner ohne Bilder hat eine METS-Datei"
echo "METS-Dateien gleich: $compared von 3"
# The Windows build's files validate (METS 1.12.1 + MODS 3.8).
"$linux" validate "$work/tree-windows/bilder/A/mets.xml" "$work/tree-windows/bilder/A/x/mets.xml" \
  "$work/tree-windows/bilder/B ä/mets.xml" > "$work/validate.out" 2>&1 || { cat "$work/validate.out" >&2; fail "Validierung"; }
[ "$failures" -eq 0 ] && echo "Windows und Linux stimmen überein" || exit 1
