#!/usr/bin/env bash
# Sets up the machine, builds once with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through ctest; meanwhile
# the concurrency tests are built with ThreadSanitizer (at the lowest
# priority, in the time the tests leave the processors idle) and run after.
# Last the Windows build, its tests under Wine and its comparison with Linux.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
started=$(date +%s)
phase() { echo "== $1 (nach $(( $(date +%s) - started )) s)"; }

"$root/scripts/setup.sh"
phase "Einrichtung fertig"

# The compiler cache lives outside the clone; paths below the clone are
# taken relative to it, so a fresh clone elsewhere finds the same objects.
export CCACHE_BASEDIR="$root"
# Debug information names the build folder, which by default makes it part of
# every cache key: each clone would then start cold. The folder only matters
# to a debugger, so it is left out of the key.
export CCACHE_NOHASHDIR=1
build="$root/build-test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANTIS_SANITIZE=ON >/dev/null
cmake --build "$build"
phase "Build fertig"

# The ThreadSanitizer tree takes the user interface this tree embedded.
tsan_log="$build/tsan-build.log"
BREVANTIS_TSAN_FRONTEND_ASSETS="$build/generated/FrontendAssets.cpp" \
  nice -n 19 "$root/bench/tsan_stress.sh" --build-only >"$tsan_log" 2>&1 &
tsan_build=$!
# The Windows tree builds meanwhile too, after the ThreadSanitizer one (the
# first run on a machine also builds the libraries for Windows, which are
# cached outside the clone); its tests run last.
windows_build_dir="$root/build-windows"
windows_log="$build/windows-build.log"
(while kill -0 "$tsan_build" 2>/dev/null; do sleep 5; done
 nice -n 19 "$root/scripts/test-windows.sh" --build-only "$windows_build_dir" >"$windows_log" 2>&1) &
windows_build=$!

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:suppressions=$root/scripts/asan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@") || status=$?
phase "Tests fertig"

if ! wait "$tsan_build"; then
  cat "$tsan_log" >&2
  echo "ThreadSanitizer-Build fehlgeschlagen" >&2
  exit 1
fi
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
"$root/bench/tsan_stress.sh"
phase "ThreadSanitizer-Tests fertig"

# The Windows leg: brevantis.exe and its test programs under Wine, and
# compared with the Linux program built above.
if ! wait "$windows_build"; then
  tail -50 "$windows_log" >&2
  echo "Windows-Build fehlgeschlagen" >&2
  exit 1
fi
phase "Windows-Build fertig"
if ! "$root/scripts/test-windows.sh" "$windows_build_dir" "$build/app/brevantis"; then
  echo "Windows-Tests fehlgeschlagen" >&2
  status=1
fi
phase "Windows-Tests fertig"
exit "$status"
