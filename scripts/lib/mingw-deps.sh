#!/usr/bin/env bash
# 32-bit Windows builds (MinGW-w64, i686) of what the Qt-free client libraries
# link, for their Windows test run under Wine (tests/windows):
#   OpenSSL's libcrypto, curl (Windows' own TLS, schannel, with zlib) and
#   TinyXML-2, each built from Debian's own source package at a pinned version.
# zlib itself comes from Debian's libz-mingw-w64-dev.
#
#   .deps/mingw-i686/include/     headers
#   .deps/mingw-i686/lib/         libcrypto.a, libcurl.a, libtinyxml2.a,
#                                 curl's and TinyXML-2's CMake and pkg-config files
#
# The sources come through `apt-get source` (scripts/setup.sh enables Debian's
# source lists); where the archive no longer carries a pinned version, from
# snapshot.debian.org by the .dsc's SHA-1. Each .dsc is checked against its
# pinned SHA-256, and dpkg-source checks every file against the .dsc.
#
# Built once: .deps/mingw-i686/.stamp records what was built; a matching stamp
# means nothing is done. Concurrent runs in one checkout wait for each other.
#
# Environment: NUMBRA_DEPS_DIR (default: <repo>/.deps), NUMBRA_DEPS_JOBS (default 2),
# NUMBRA_DEBIAN_SNAPSHOT (default: https://snapshot.debian.org).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
deps="${NUMBRA_DEPS_DIR:-$here/.deps}"
jobs="${NUMBRA_DEPS_JOBS:-2}"
snapshot="${NUMBRA_DEBIAN_SNAPSHOT:-https://snapshot.debian.org}"

# package, version, SHA-256 of its .dsc, SHA-1 of its .dsc
sources=(
  "openssl 3.0.20-1~deb12u2 a614474a2773c23b10c0d65f4eccbcf93fdac4749afb7c26d76e1b0340154d3d 884dc3fb411b10fc188f685967a74bc1f6174702"
  "curl 7.88.1-10+deb12u15 2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4 d0b8754730adcf1f95bb0d38ef4c8613de276db2"
  "tinyxml2 9.0.0+dfsg-3.1 1c60a1d1691419ea45de6a36abc96b6fe12cc519105c617a2a6d891e4455e6e3 babd9a105953b1492222e1816484b30d93b49d66"
)
# Bump when the build recipe below changes, so that existing builds are redone.
recipe=1

triple=i686-w64-mingw32
prefix="$deps/mingw-$(echo "$triple" | cut -d- -f1)"
stamp="$prefix/.stamp"
stamp_text="${sources[*]} recipe $recipe"

ready() {
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ] &&
    [ -f "$prefix/lib/libcrypto.a" ] && [ -f "$prefix/include/openssl/evp.h" ] &&
    [ -f "$prefix/lib/libcurl.a" ] && [ -f "$prefix/lib/cmake/CURL/CURLConfig.cmake" ] &&
    [ -f "$prefix/lib/libtinyxml2.a" ] && [ -f "$prefix/lib/pkgconfig/tinyxml2.pc" ]
}

# shellcheck source=scripts/lib/deps-common.sh
. "$here/scripts/lib/deps-common.sh"
deps_lock mingw ready

start=$SECONDS
download="$deps/download/mingw"
src="$deps/src/mingw"
build="$deps/build/mingw"
log="$deps/mingw-build.log"
: >"$log"


for tool in "$triple-gcc-posix" "$triple-g++-posix" dpkg-source cmake ninja perl make; do
  command -v "$tool" >/dev/null 2>&1 || fail "$tool is needed (scripts/setup.sh installs it)"
done
[ -f "/usr/$triple/lib/libz.a" ] || fail "zlib for $triple is missing (Debian package libz-mingw-w64-dev)"

echo "deps: building OpenSSL, curl and TinyXML-2 for $triple (log: $log)"

# Files of a .dsc's Checksums-Sha1 section: "<sha1> <name>" per line.
dsc_files() {
  awk '/^Checksums-Sha1:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1, $3 }' "$1"
}

# Fetches package=version's source files into $download, by apt or from the
# snapshot archive, and checks the .dsc against its pinned SHA-256.
fetch() {
  local name="$1" version="$2" sha256="$3" sha1="$4"
  local dsc="$download/${name}_${version#*:}.dsc"
  if ! (cd "$download" && apt-get source --download-only -qq "$name=$version") >>"$log" 2>&1; then
    echo "deps: apt-get source $name=$version failed; trying $snapshot" | tee -a "$log"
    curl -fsSL --retry 3 -o "$dsc" "$snapshot/file/$sha1" >>"$log" 2>&1 ||
      fail "cannot fetch $name $version (neither the archive nor $snapshot has it)"
    local file_sha1 file
    while read -r file_sha1 file; do
      curl -fsSL --retry 3 -o "$download/$file" "$snapshot/file/$file_sha1" >>"$log" 2>&1 ||
        fail "cannot fetch $file from $snapshot"
    done < <(dsc_files "$dsc")
  fi
  [ -f "$dsc" ] || fail "no $dsc after fetching $name $version"
  [ "$(sha256sum "$dsc" | cut -d' ' -f1)" = "$sha256" ] ||
    fail "$(basename "$dsc") does not have the pinned SHA-256 $sha256; refusing to build it"
  rm -rf "${src:?}/$name"
  dpkg-source --no-copy -x "$dsc" "$src/$name" >>"$log" 2>&1 || fail "unpacking $(basename "$dsc") failed"
}

rm -rf "$download" "$src" "$build" "$prefix"
mkdir -p "$download" "$src" "$build" "$prefix/include" "$prefix/lib"
for entry in "${sources[@]}"; do
  # shellcheck disable=SC2086
  fetch $entry
done

# OpenSSL: libcrypto alone, static, portable C (its x86 assembly assumes ELF
# relocations in the mingw target), without engines, modules or the console UI.
(
  cd "$src/openssl"
  ./Configure mingw no-asm no-shared no-module no-dso no-engine no-tests no-ui-console \
    --prefix="$prefix" --libdir=lib \
    CC="$triple-gcc-posix" AR="$triple-ar" RANLIB="$triple-ranlib" RC="$triple-windres"
  make -j"$jobs" build_generated
  make -j"$jobs" libcrypto.a
) >>"$log" 2>&1 || fail "building OpenSSL failed"
install -m 644 "$src/openssl/libcrypto.a" "$prefix/lib/libcrypto.a"
mkdir -p "$prefix/include/openssl"
install -m 644 "$src/openssl/include/openssl/"*.h "$prefix/include/openssl/"

cmake_for_windows() {
  local name="$1"
  shift
  cmake -S "$src/$name" -B "$build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-i686.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@" >>"$log" 2>&1 &&
    cmake --build "$build/$name" -j "$jobs" >>"$log" 2>&1 &&
    cmake --install "$build/$name" >>"$log" 2>&1
}

# curl: HTTP and HTTPS only, TLS through schannel, zlib for compressed replies;
# nothing else that would need further libraries.
cmake_for_windows curl \
  -DBUILD_CURL_EXE=OFF -DHTTP_ONLY=ON -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON -DZLIB_USE_STATIC_LIBS=ON \
  -DUSE_LIBIDN2=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_DISABLE_LDAP=ON ||
  fail "building curl failed"

cmake_for_windows tinyxml2 -Dtinyxml2_BUILD_TESTING=OFF || fail "building TinyXML-2 failed"

# Only the installed files stay.
rm -rf "$download" "$src" "$build"
rmdir "$deps/download" "$deps/build" 2>/dev/null || true
printf '%s\n' "$stamp_text" >"$stamp"
ready || fail "the builds ended but their files are not all in $prefix"
echo "deps: OpenSSL, curl and TinyXML-2 for $triple ready in $prefix ($((SECONDS - start)) s)"
