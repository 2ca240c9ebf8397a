#!/usr/bin/env bash
# Installs everything the project needs on Debian 12. Safe to run again:
# it only installs what is missing. Uses sudo only when not run as root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

packages=(
  # build and tests
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries
  libxml2-dev libxml2-utils libyaml-cpp-dev nlohmann-json3-dev libzip-dev
  libcurl4-openssl-dev libssl-dev libutf8proc-dev libcli11-dev libcpp-httplib-dev
  # interop checks of the database format, test servers, comparison tools
  golang-go golang-github-coreos-bbolt-dev
  vsftpd openssh-server openssh-client lftp openssl unzip zip procps iproute2 time
  # synthetic inputs of the benchmarks
  python3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The independent reader/writer of the database format, used by interop tests.
mkdir -p "$root/.tools"
if [ ! -x "$root/.tools/boltcheck" ]; then
  shared="$root/../shared/tools/boltcheck/build.sh"
  if [ -x "$shared" ] || [ -f "$shared" ]; then
    sh "$shared" "$root/.tools/boltcheck"
  fi
fi
