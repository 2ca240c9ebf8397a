#!/usr/bin/env bash
# Builds the concurrency tests with ThreadSanitizer and runs them: many
# threads calling a mix of bound operations. Any data race ends the run with
# a report and a non-zero status. scripts/test.sh runs it too.
#   --build-only   build, do not run
# BREVANTIS_TSAN_BUILD: the build folder (default build-tsan/);
# BREVANTIS_TSAN_FRONTEND_ASSETS: an already generated FrontendAssets.cpp to
# embed instead of building the user interface once more.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BREVANTIS_TSAN_BUILD:-$root/build-tsan}"
build_only=false
if [ "${1:-}" = "--build-only" ]; then
  build_only=true
  shift
fi
# Always passed, so that a tree configured with it once builds its own again
# when it is not given.
assets=(-DBREVANTIS_FRONTEND_ASSETS="${BREVANTIS_TSAN_FRONTEND_ASSETS:-}")
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANTIS_TSAN=ON "${assets[@]}" >/dev/null
cmake --build "$build" --target brevantis_app_tests
$build_only && exit 0
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
cd "$build"
ctest --output-on-failure -R 'ConcurrentCalls' "$@"
