#!/usr/bin/env bash
# Builds the Windows test executables and runs them under Wine, one ctest
# entry per executable.
#
# Then the executable itself against the Linux one (scripts/windows-interop.sh):
# config.db read both ways, the same METS files from the same tree.
#
# Usage: scripts/test-windows.sh [--build-only] [BUILD_DIR] [LINUX_BREVANTIS]
#        (default build-windows/ and build-test/app/brevantis; --build-only
#        builds what the tests need and stops, so that the test command can
#        build while other tests run)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_only=0
if [ "${1:-}" = "--build-only" ]; then
  build_only=1
  shift
fi
build="${1:-$root/build-windows}"
linux_exe="${2:-$root/build-test/app/brevantis}"
start=$SECONDS

# The test executables that build for Windows so far (docs/platforms.md
# lists what is not ported yet).
targets=(brevantis_core_tests brevantis_kvstore_tests brevantis_base_tests brevantis_types_mets_tests
  brevantis_types_ead_tests brevantis_config_tests brevantis_imagetree_tests brevantis_update_tests
  brevantis_logger_tests brevantis_types_settings_tests brevantis_appdb_tests brevantis_schema_tests
  brevantis_derivatives_tests)

BREVANTIS_TESTS=ON "$root/scripts/build-windows.sh" "$build" "${targets[@]}" brevantis
built=$SECONDS
[ "$build_only" -eq 0 ] || exit 0

export WINEDEBUG=-all
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
# Wine's server outlives the tests and keeps inherited pipes open: its
# output goes to a file, never into a pipeline.
pattern="$(IFS='|'; echo "^(${targets[*]})\$")"
status=0
ctest --test-dir "$build" -R "$pattern" --output-on-failure > "$build/ctest-wine.log" 2>&1 || status=$?
cat "$build/ctest-wine.log"

# The program prints German through the console unharmed.
"$wine" "$build/app/brevantis.exe" --version > "$build/version.txt" 2>&1 || status=1
grep -q "Brevantis" "$build/version.txt" || { echo "brevantis.exe --version: $(cat "$build/version.txt")"; status=1; }
"$wine" "$build/app/brevantis.exe" --help > "$build/help.txt" 2>&1 || status=1
grep -q "Oberfläche" "$build/help.txt" || { echo "brevantis.exe --help zeigt keine Umlaute"; status=1; }

if [ -x "$linux_exe" ]; then
  "$root/scripts/windows-interop.sh" "$linux_exe" "$build/app/brevantis.exe" > "$build/interop.log" 2>&1 || status=1
  cat "$build/interop.log"
else
  echo "Kein Linux-Programm unter $linux_exe: der Vergleich mit Linux fehlt"
  status=1
fi
echo "Windows leg: build $((built - start)) s, tests under Wine $((SECONDS - built)) s"
exit "$status"
