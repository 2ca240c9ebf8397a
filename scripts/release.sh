#!/usr/bin/env bash
# The publisher's tool for Brevantis releases (see docs/releases.md).
#
#   release.sh keygen KEYFILE
#       Makes a 2048-bit RSA release key pair. KEYFILE gets the private key
#       (mode 0600; keep it safe and out of any repository); the public key
#       is printed as the one line that BREVANTIS_RELEASE_PUBKEY takes.
#
#   release.sh publish --key KEYFILE --artifact FILE --version X.Y.Z
#                      --channel CHANNEL --days N --out DIR
#                      [--os OS] [--arch ARCH] [--env FILE]
#       Writes DIR/<account>/<product>/<channel>/<os>-<arch>/ with the
#       artifact, manifest.json and manifest.json.sig, valid for N days.
#       OS and ARCH default to this machine's (linux, amd64); the account and
#       product identifiers come from update/release.env.
#
#   release.sh sign --key KEYFILE MANIFEST
#       (Re)signs an existing manifest.json into MANIFEST.sig.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

die() { echo "release.sh: $*" >&2; exit 1; }

sign() {  # key manifest
  [ -f "$1" ] || die "no key file $1"
  [ -f "$2" ] || die "no manifest $2"
  # RSA-PSS, SHA-256, MGF1 with SHA-256, 32-byte salt, over the file's bytes.
  openssl dgst -sha256 -sign "$1" -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 \
    -sigopt rsa_mgf1_md:sha256 "$2" | base64 -w0 > "$2.sig.tmp"
  echo >> "$2.sig.tmp"
  mv -f "$2.sig.tmp" "$2.sig"
}

env_value() {  # file key
  sed -n "s/^[[:space:]]*$2[[:space:]]*=[[:space:]]*[\"']\{0,1\}\([0-9a-fA-F-]*\)[\"']\{0,1\}[[:space:]]*$/\1/p" "$1" | head -n1
}

machine_os() { uname -s | tr '[:upper:]' '[:lower:]'; }
machine_arch() {
  case "$(uname -m)" in
    x86_64) echo amd64 ;;
    aarch64 | arm64) echo arm64 ;;
    i?86) echo 386 ;;
    *) uname -m ;;
  esac
}

cmd="${1:-}"
[ -n "$cmd" ] || die "usage: release.sh keygen|publish|sign ... (see the head of this file)"
shift

case "$cmd" in
  keygen)
    [ $# -eq 1 ] || die "usage: release.sh keygen KEYFILE"
    [ ! -e "$1" ] || die "$1 exists; not overwritten"
    (umask 077 && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null)
    openssl pkey -in "$1" -pubout | base64 -w0
    echo
    ;;

  sign)
    key=""
    while [ $# -gt 1 ]; do
      case "$1" in
        --key) key="$2"; shift 2 ;;
        *) die "unknown option $1" ;;
      esac
    done
    [ -n "$key" ] && [ $# -eq 1 ] || die "usage: release.sh sign --key KEYFILE MANIFEST"
    sign "$key" "$1"
    ;;

  publish)
    key="" artifact="" version="" channel="" days="" out=""
    os="$(machine_os)" arch="$(machine_arch)" envfile="$root/update/release.env"
    while [ $# -gt 0 ]; do
      [ $# -ge 2 ] || die "option $1 needs a value"
      case "$1" in
        --key) key="$2" ;;
        --artifact) artifact="$2" ;;
        --version) version="$2" ;;
        --channel) channel="$2" ;;
        --days) days="$2" ;;
        --out) out="$2" ;;
        --os) os="$2" ;;
        --arch) arch="$2" ;;
        --env) envfile="$2" ;;
        *) die "unknown option $1" ;;
      esac
      shift 2
    done
    for v in key artifact version channel days out; do
      [ -n "${!v}" ] || die "--$v missing"
    done
    [ -f "$artifact" ] || die "no artifact $artifact"
    [[ "$version" =~ ^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$ ]] \
      || die "version $version is not a semantic version"
    [[ "$channel" =~ ^[a-z0-9][a-z0-9-]*$ ]] || die "channel $channel: lower-case letters, digits and -"
    [[ "$os" =~ ^[a-z0-9]+$ && "$arch" =~ ^[a-z0-9]+$ ]] || die "os and arch: lower-case letters and digits"
    [[ "$days" =~ ^[1-9][0-9]*$ ]] || die "--days must be a whole number of days, at least 1"
    account="$(env_value "$envfile" RELEASE_ACCOUNT)"
    product="$(env_value "$envfile" RELEASE_PRODUCT)"
    uuid='^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$'
    [[ "$account" =~ $uuid && "$product" =~ $uuid ]] || die "$envfile lacks RELEASE_ACCOUNT or RELEASE_PRODUCT UUIDs"

    dir="$out/$account/$product/$channel/$os-$arch"
    mkdir -p "$dir"
    name="brevantis-$version-$os-$arch"
    [ "$os" = windows ] && name="$name.exe"
    cp -f "$artifact" "$dir/$name"
    size="$(stat -c %s "$dir/$name")"
    sha="$(sha256sum "$dir/$name" | cut -d' ' -f1)"
    created="$(date +%Y-%m-%dT%H:%M:%S%:z)"
    expires="$(date -u -d "+$days days" +%Y-%m-%dT%H:%M:%SZ)"
    cat > "$dir/manifest.json" <<JSON
{
  "account": "$account",
  "product": "$product",
  "version": "$version",
  "channel": "$channel",
  "os": "$os",
  "arch": "$arch",
  "created": "$created",
  "expires": "$expires",
  "artifact": {
    "name": "$name",
    "size": $size,
    "sha256": "$sha"
  }
}
JSON
    sign "$key" "$dir/manifest.json"
    echo "$dir"
    ;;

  *) die "unknown command $cmd" ;;
esac
