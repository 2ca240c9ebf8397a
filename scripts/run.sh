#!/usr/bin/env bash
# Sets up the machine, builds the program and runs it with the given
# arguments (for example: scripts/run.sh --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTIS_TESTS=OFF >/dev/null
cmake --build "$build" --target brevantis
exec "$build/app/brevantis" "$@"
