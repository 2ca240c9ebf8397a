#!/usr/bin/env bash
# Builds the concurrency tests with ThreadSanitizer and runs them: many
# threads calling a mix of bound operations. Any data race ends the run with
# a report and a non-zero status. scripts/test.sh runs it too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BREVANTIS_TSAN_BUILD:-$root/build-tsan}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANTIS_TSAN=ON >/dev/null
cmake --build "$build" --target brevantis_app_tests
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$build"
ctest --output-on-failure -R 'ConcurrentCalls' "$@"
