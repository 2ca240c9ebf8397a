#!/usr/bin/env bash
# Sets up the machine, builds the program and runs it with the given
# arguments (for example: scripts/run.sh --help). Without arguments it opens
# the window on a desktop, and elsewhere offers the user interface in a
# browser (web mode) and prints the address to open.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_TESTS=OFF >/dev/null
cmake --build "$build" --target brevantis
if [ "$#" -eq 0 ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/app/brevantis" serve
fi
exec "$build/app/brevantis" "$@"
