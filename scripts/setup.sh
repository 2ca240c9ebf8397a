#!/usr/bin/env bash
# Installs everything the project needs on Debian 12. Safe to run again:
# it only installs what is missing. Uses sudo only when not run as root.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

packages=(
  # build and tests
  build-essential cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev
  # libraries
  libxml2-dev libxml2-utils libyaml-cpp-dev nlohmann-json3-dev libzip-dev
  libcurl4-openssl-dev libssh2-1-dev libssl-dev libutf8proc-dev libcli11-dev libcpp-httplib-dev
  # the web derivatives of the masters
  libjpeg62-turbo-dev libtiff-dev libpng-dev liblcms2-dev
  # interop checks of the database format, test servers, comparison tools
  golang-go golang-github-coreos-bbolt-dev
  vsftpd openssh-server openssh-client lftp openssl unzip zip procps iproute2 time
  # local time zones (release dates are shown in the local zone)
  tzdata
  # the trace of system calls in the durability test
  strace
  # synthetic inputs of the benchmarks, and the derivatives' comparison tool
  python3 libvips-tools
  # the desktop window, and its smoke test on a virtual display
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth dbus xdotool imagemagick
  # browser tests of the user interface
  chromium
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
# Built from tools/boltcheck with Debian's Go and bbolt only (no module
# downloads); rebuilt when any of its sources is newer than the binary.
tool_src="$root/tools/boltcheck"
tool="$root/.tools/boltcheck"
if [ ! -x "$tool" ] || [ -n "$(find "$tool_src" -name '*.go' -newer "$tool")" ]; then
  echo "Building $tool"
  mkdir -p "$root/.tools"
  # Into a temporary name first, so a failed build never leaves a broken tool.
  (cd "$tool_src" && GO111MODULE=off GOPATH=/usr/share/gocode GOFLAGS= \
    GOCACHE="$root/.tools/go-cache" go build -o "$tool.new" .)
  mv -f "$tool.new" "$tool"
fi

# The user interface's node packages, exactly as the committed lock file
# says; again only when the lock file changed since the last install.
frontend="$root/frontend"
if ! command -v npm >/dev/null; then
  echo "npm fehlt: Node.js 20 mit npm wird für die Oberfläche gebraucht" >&2
  exit 1
fi
if [ ! -f "$frontend/node_modules/.package-lock.json" ] ||
   [ "$frontend/package-lock.json" -nt "$frontend/node_modules/.package-lock.json" ]; then
  echo "Installing the user interface's node packages (npm ci)"
  (cd "$frontend" && npm ci --no-audit --no-fund --loglevel=error)
fi
