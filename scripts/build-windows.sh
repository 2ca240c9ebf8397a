#!/usr/bin/env bash
# Builds brevantis.exe for 64-bit Windows on Debian: Debian's MinGW-w64 cross
# compiler, the libraries built from Debian's own source packages (once per
# machine, kept outside the clone by scripts/windows-deps.sh), one statically
# linked executable with the user interface embedded.
#
# Usage: scripts/build-windows.sh [BUILD_DIR] [ninja targets...]
#        (default build-windows/, target brevantis; "all" builds the tests too)
# May be run again at any time; an interrupted run resumes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(brevantis)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
start=$SECONDS

# The cross compiler, Wine for the tests, and what building the sources takes.
packages=(g++-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev dpkg-dev patch perl make
  cmake ninja-build ccache libbrotli-dev zlib1g-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The user interface's node packages (and the rest of the Linux setup).
"$root/scripts/setup.sh"

deps_log="$build/windows-deps.log"
mkdir -p "$build"
echo "Building the libraries for Windows (log: $deps_log)"
deps="$("$root/scripts/windows-deps.sh" 2> >(tee "$deps_log" | grep --line-buffered '^windows-deps:' >&2) | tail -1)"
[ -f "$deps/lib/libcrypto.a" ] || { echo "Die Bibliotheken für Windows fehlen: siehe $deps_log" >&2; exit 1; }

# The assets' compressor runs on this machine while building.
host_tool="$build/host/brevantis-precompress"
if [ ! -x "$host_tool" ] || [ "$root/frontend/precompress.cpp" -nt "$host_tool" ]; then
  mkdir -p "$build/host"
  g++ -std=c++20 -O2 "$root/frontend/precompress.cpp" -lbrotlienc -lz -o "$host_tool.new"
  mv -f "$host_tool.new" "$host_tool"
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DBREVANTIS_WINDOWS_DEPS="$deps" \
  -DBREVANTIS_HOST_PRECOMPRESS="$host_tool" \
  -DBREVANTIS_TESTS="${BREVANTIS_TESTS:-ON}" >/dev/null
nice -n 5 cmake --build "$build" --target "${targets[@]}"

exe="$build/app/brevantis.exe"
if [ -f "$exe" ]; then
  echo "$exe: $(du -h "$exe" | cut -f1) ($(stat -c %s "$exe") Bytes), $((SECONDS - start)) s"
fi
