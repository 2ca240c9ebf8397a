#!/usr/bin/env bash
# Sets up the machine, builds once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through ctest; then builds
# the concurrency tests with ThreadSanitizer and runs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANTIS_SANITIZE=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:suppressions=$root/scripts/asan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
"$root/bench/tsan_stress.sh"
