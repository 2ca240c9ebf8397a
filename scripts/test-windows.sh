#!/usr/bin/env bash
# Builds the Windows test executables and runs them under Wine, one ctest
# entry per executable.
#
# Usage: scripts/test-windows.sh [BUILD_DIR]   (default build-windows/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"
start=$SECONDS

# The test executables that build for Windows so far (docs/platforms.md
# lists what is not ported yet).
targets=(brevantis_core_tests brevantis_kvstore_tests)

BREVANTIS_TESTS=ON "$root/scripts/build-windows.sh" "$build" "${targets[@]}"
built=$SECONDS

export WINEDEBUG=-all
# Wine's server outlives the tests and keeps inherited pipes open: its
# output goes to a file, never into a pipeline.
pattern="$(IFS='|'; echo "^(${targets[*]})\$")"
status=0
ctest --test-dir "$build" -R "$pattern" --output-on-failure > "$build/ctest-wine.log" 2>&1 || status=$?
cat "$build/ctest-wine.log"
echo "Windows leg: build $((built - start)) s, tests under Wine $((SECONDS - built)) s"
exit "$status"
