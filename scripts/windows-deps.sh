#!/usr/bin/env bash
# Builds the libraries the Windows executable links, as static libraries for
# x86_64-w64-mingw32, from Debian's own source packages (apt verifies them
# against the signed archive). Prints the install prefix as its last line.
#
# The prefix lies outside the clone, keyed by the source versions, this
# recipe and the compiler, so a machine builds each set once. A finished
# library is marked with a stamp and never rebuilt: an interrupted run
# resumes with the next one.
#
# Usage: scripts/windows-deps.sh            (builds what is missing)
#        JOBS=2 NICE=10 scripts/windows-deps.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-2}"
nice_level="${NICE:-10}"
cache_root="${BREVANTIS_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brevantis-windows-deps}"
host=x86_64-w64-mingw32
cc="$host-gcc-posix"
cxx="$host-g++-posix"

# Source packages, in build order (OpenSSL before the two that link it,
# libjpeg-turbo before libtiff, which reads JPEG-compressed TIFFs with it).
packages=(openssl zlib libssh2 curl libxml2 yaml-cpp utf8proc libzip brotli googletest
  libjpeg-turbo libpng1.6 tiff lcms2 cpp-httplib)

log() { echo "windows-deps: $*" >&2; }

# --- A private apt state that knows the source archive of the running
# release, so the machine's own apt configuration stays untouched.
. /etc/os-release
codename="${VERSION_CODENAME:?}"
apt_dir="$cache_root/apt-$codename"
mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat > "$apt_dir/sources.list.new" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
mv -f "$apt_dir/sources.list.new" "$apt_dir/sources.list"
apt_opts=(-o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
# The index is refreshed at most once a day.
if [ -z "$(find "$apt_dir/state/lists" -maxdepth 1 -name '*Sources*' -mtime -1 2>/dev/null | head -1)" ]; then
  log "reading the source index of $codename"
  apt-get "${apt_opts[@]}" -qq update >&2
fi

# The versions the archive offers for a package, highest first.
source_versions() {
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk -v p="$1" '
    /^Package: / { pkg = $2 } /^Version: / && pkg == p { print $2 }' | sort -uVr
}
source_version() { source_versions "$1" | head -1; }
versions=""
for p in "${packages[@]}"; do
  [ "$p" = zlib ] && v="$(dpkg-query -W -f='${Version}' libz-mingw-w64-dev)" || v="$(source_version "$p")"
  [ -n "$v" ] || { log "no source package $p"; exit 1; }
  versions+="$p=$v"$'\n'
done
# The prefix is keyed by the versions and the compiler; each library's stamp
# also holds its flags, so changing one library's flags rebuilds only it.
layout=1
key="$( { printf '%s' "$versions"; echo "$layout"; "$cxx" --version | head -1; } | sha256sum | cut -c1-16)"
prefix="$cache_root/$key"
src_dir="$cache_root/src"
compiler="$(echo "$layout"; "$cxx" --version | head -1)"
# A new set (a library added or updated) starts from the newest set this
# compiler built: the stamps below then rebuild only what differs.
if [ ! -d "$prefix" ]; then
  for old in $(ls -td "$cache_root"/????????????????/ 2>/dev/null); do
    if [ -f "$old/compiler.txt" ] && [ "$(cat "$old/compiler.txt")" = "$compiler" ]; then
      log "starting from the libraries in $old"
      rm -rf "$prefix.new" && cp -a "$old" "$prefix.new" && mv "$prefix.new" "$prefix"
      break
    fi
  done
fi
mkdir -p "$prefix/stamps" "$src_dir"
printf '%s' "$versions" > "$prefix/versions.txt"
printf '%s\n' "$compiler" > "$prefix/compiler.txt"

# --- Fetching and unpacking one source package with Debian's patches. A
# mirror may lack the files of the newest version (a security update not
# yet mirrored): the next lower version the archive lists is taken then.
unpack() {
  local pkg="$1" version="$2" v
  for v in $version $(source_versions "$pkg" | grep -vxF "$version"); do
    if unpack_version "$pkg" "$v"; then return 0; fi
    log "$pkg $v is not to be had; trying an older version"
  done
  return 1
}

unpack_version() {
  local pkg="$1" version="$2" dest="$src_dir/$1-${2#*:}"  # no epoch ("1:") in a path
  if [ -f "$dest/.unpacked" ]; then echo "$dest"; return; fi
  rm -rf "$dest" "$src_dir/dl-$pkg"
  mkdir -p "$src_dir/dl-$pkg"
  (cd "$src_dir/dl-$pkg" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg=$version" >&2) || true
  local dsc
  dsc="$(ls "$src_dir/dl-$pkg"/*.dsc 2>/dev/null | head -1 || true)"
  if [ -n "$dsc" ]; then
    dpkg-source --no-check -x "$dsc" "$dest" >&2 || return 1
  else
    # Some mirrors lose the .dsc of a security update while its tarballs
    # stay; apt has checked each tarball's hash against the signed index.
    local orig deb
    orig="$(ls "$src_dir/dl-$pkg"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1 || true)"
    deb="$(ls "$src_dir/dl-$pkg"/*.debian.tar.* 2>/dev/null | head -1 || true)"
    [ -n "$orig" ] && [ -n "$deb" ] || return 1
    mkdir -p "$dest"
    tar -xf "$orig" -C "$dest" --strip-components=1 || return 1
    tar -xf "$deb" -C "$dest" || return 1
    if [ -f "$dest/debian/patches/series" ]; then
      grep -v '^\s*#' "$dest/debian/patches/series" | sed '/^\s*$/d' | while read -r patch _; do
        patch -d "$dest" -p1 -s < "$dest/debian/patches/$patch" >&2 || exit 1
      done || return 1
    fi
  fi
  touch "$dest/.unpacked"
  echo "$dest"
}

cmake_lib() {
  local name="$1" srcdir="$2"; shift 2
  local bdir="$cache_root/build/$key/$name"
  rm -rf "$bdir"
  nice -n "$nice_level" cmake -S "$srcdir" -B "$bdir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBREVANTIS_WINDOWS_DEPS="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >&2
  nice -n "$nice_level" cmake --build "$bdir" -j "$jobs" >&2
  cmake --install "$bdir" >&2
  rm -rf "$bdir"
}

declare -A flags=(
  [openssl]="no-shared no-tests no-module"
  [libssh2]="-DCRYPTO_BACKEND=OpenSSL -DBUILD_EXAMPLES=OFF -DENABLE_ZLIB_COMPRESSION=OFF"
  [curl]="-DBUILD_CURL_EXE=OFF -DCURL_USE_OPENSSL=ON -DCURL_USE_LIBSSH2=ON -DCURL_USE_SCHANNEL=OFF
    -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF
    -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DENABLE_MANUAL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
    -DCURL_USE_LIBPSL=OFF"
  [libxml2]="-DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF
    -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_HTTP=OFF
    -DLIBXML2_WITH_FTP=OFF"
  [yaml-cpp]="-DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_CPP_BUILD_CONTRIB=OFF
    -DYAML_BUILD_SHARED_LIBS=OFF"
  [utf8proc]=""
  [libzip]="-DENABLE_WINDOWS_CRYPTO=ON -DENABLE_OPENSSL=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF
    -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF"
  [brotli]="-DBROTLI_DISABLE_TESTS=ON"
  [googletest]="-DBUILD_GMOCK=ON -DINSTALL_GTEST=ON"
  [zlib]=""
  [libjpeg-turbo]="-DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF"
  [libpng1.6]="-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF"
  [tiff]="-Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF -Djpeg=ON -Dzlib=ON
    -Djbig=OFF -Djpeg12=OFF -Dlerc=OFF -Dlibdeflate=OFF -Dlzma=OFF -Dwebp=OFF -Dzstd=OFF"
  [cpp-httplib]=""
  [lcms2]="--enable-static --disable-shared --without-jpeg --without-tiff --without-zlib"
)

build_one() {
  local pkg="$1" version="$2" s
  # shellcheck disable=SC2086 # the flags are words by design
  case "$pkg" in
    zlib)
      # Debian ships zlib for MinGW as a package; its static library is used.
      test -f "/usr/$host/lib/libz.a" ;;
    openssl)
      s="$(unpack "$pkg" "$version")"
      (cd "$s" && { make distclean >/dev/null 2>&1 || true; }
       nice -n "$nice_level" perl Configure mingw64 --cross-compile-prefix="$host-" \
         ${flags[openssl]} --prefix="$prefix" --libdir=lib >&2
       nice -n "$nice_level" make -j "$jobs" build_libs >&2
       make install_dev >&2) ;;
    cpp-httplib)
      # The single header as its authors ship it: Debian's -dev package
      # splits it into a header and a shared library.
      s="$(unpack "$pkg" "$version")"
      cp "$s/httplib.h" "$prefix/include/httplib.h" ;;
    lcms2)
      # Autotools only; just the library and its headers.
      s="$(unpack "$pkg" "$version")"
      (cd "$s" && { make distclean >/dev/null 2>&1 || true; }
       nice -n "$nice_level" ./configure --host="$host" CC="$cc" --prefix="$prefix" ${flags[lcms2]} >&2
       nice -n "$nice_level" make -C src -j "$jobs" >&2
       make -C src install >&2 && make -C include install >&2) ;;
    libssh2|curl)
      s="$(unpack "$pkg" "$version")"
      cmake_lib "$pkg" "$s" -DOPENSSL_ROOT_DIR="$prefix" ${flags[$pkg]} ;;
    *)
      s="$(unpack "$pkg" "$version")"
      cmake_lib "$pkg" "$s" ${flags[$pkg]} ;;
  esac
}

# ONLY="a b" builds just those (the others are left as they are).
build_list=("${packages[@]}")
[ -z "${ONLY:-}" ] || read -r -a build_list <<< "$ONLY"
for p in "${build_list[@]}"; do
  stamp="$prefix/stamps/$p"
  v="$(printf '%s' "$versions" | sed -n "s/^$p=//p")"
  want="$(echo "$v" ${flags[$p]})"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && continue
  log "building $p $v"
  start=$SECONDS
  build_one "$p" "$v"
  log "$p done in $((SECONDS - start)) s"
  echo "$want" > "$stamp"
done

# The header-only libraries come from Debian's own -dev packages of the host:
# they are plain headers, the same text for any target.
hdr="$prefix/include"
if [ ! -f "$prefix/stamps/headers" ]; then
  cp -r /usr/include/nlohmann "$hdr/"
  cp -r /usr/include/CLI "$hdr/"
  touch "$prefix/stamps/headers"
fi
echo "$prefix"
