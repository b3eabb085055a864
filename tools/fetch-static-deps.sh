#!/usr/bin/env bash
# Builds the libraries that the plug-in links statically, from Debian's own source packages, so
# each deliverable is one file that needs nothing beyond the system's C and C++ runtimes and zlib:
#   linux    libzip, position-independent, into .cache/static/linux
#   windows  libzip and GoogleTest (the test programs' framework) for x86_64-w64-mingw32,
#            into .cache/static/windows, with zlib from Debian's libz-mingw-w64-dev; all static,
#            so they share the plug-in's C runtime (msvcrt) and bring no DLL of their own
# and for both, pugixml's source in .cache/static/src/pugixml, which the build compiles into the
# plug-in in pugixml's header-only mode.
# Usage: tools/fetch-static-deps.sh [linux|windows]... (both when none is named).
# Idempotent: a prefix already built is left alone. Sources come through tools/debian-source.sh,
# which changes nothing on the machine outside .cache; GoogleTest's sources are the ones
# libgtest-dev installs in /usr/src/googletest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cache="$root/.cache"
fail() { echo "fetch-static-deps: $*" >&2; exit 1; }
jobs=${VB_JOBS:-$(nproc)}

# libzip with only zlib: no other compression, no encryption, no tools, tests or documents.
libzip_options=(-DBUILD_SHARED_LIBS=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF
                -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF
                -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DBUILD_TOOLS=OFF
                -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF)

source_of() {  # source_of PACKAGE -> unpacked once into .cache/static/src/PACKAGE
  local dir="$cache/static/src/$1"
  if [ ! -f "$dir/CMakeLists.txt" ]; then
    # shellcheck source=tools/debian-source.sh
    . "$root/tools/debian-source.sh"
    fetch_debian_source "$1" "$dir" >&2 || fail "cannot fetch Debian's source package $1"
  fi
  echo "$dir"
}

build() {  # build NAME SOURCE PREFIX CMAKE-ARGS... (once: a stamp marks it built)
  local name=$1 src=$2 prefix=$3
  shift 3
  [ -f "$prefix/.built-$name" ] && return 0
  local dir="$cache/static/build/$(basename "$prefix")-$name"
  rm -rf "$dir"; mkdir -p "$(dirname "$dir")"
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib "$@" > "$dir.log" 2>&1 || { cat "$dir.log" >&2; fail "cannot configure $name"; }
  cmake --build "$dir" -j "$jobs" >> "$dir.log" 2>&1 || { tail -n 40 "$dir.log" >&2; fail "cannot build $name"; }
  cmake --install "$dir" >> "$dir.log" 2>&1 || { cat "$dir.log" >&2; fail "cannot install $name"; }
  rm -rf "$dir"; mkdir -p "$(dirname "$dir")"
}

linux_stamp="libzip static, position-independent, without arc4random"

build_linux() {
  local prefix="$cache/static/linux"
  source_of pugixml > /dev/null
  # A prefix built by an older version of this script is built again (one built with arc4random
  # made the plug-in need glibc 2.36).
  [ "$(cat "$prefix/.built" 2>/dev/null)" = "$linux_stamp" ] && return 0
  rm -rf "$prefix"
  # libzip takes arc4random when the C library has it (glibc 2.36 and later), which would raise
  # the glibc the plug-in needs to 2.36; without it, libzip reads /dev/urandom.
  build libzip "$(source_of libzip)" "$prefix" "${libzip_options[@]}" -DHAVE_ARC4RANDOM=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_C_VISIBILITY_PRESET=hidden
  nm "$prefix/lib/libzip.a" | grep -q ' U arc4random' && fail "libzip still calls arc4random"
  echo "$linux_stamp" > "$prefix/.built"
  echo "fetch-static-deps: built $prefix"
}

windows_stamp="libzip (without ADVAPI32) and GoogleTest static for x86_64-w64-mingw32"

build_windows() {
  local prefix="$cache/static/windows"
  source_of pugixml > /dev/null
  # A prefix built by an older version of this script is built again.
  [ "$(cat "$prefix/.built" 2>/dev/null)" = "$windows_stamp" ] && return 0
  rm -rf "$prefix"
  command -v x86_64-w64-mingw32-g++-posix >/dev/null || fail "mingw-w64 is missing: run tools/deps.sh"
  [ -f /usr/x86_64-w64-mingw32/lib/libz.a ] || fail "mingw zlib is missing: run tools/deps.sh"
  [ -f /usr/src/googletest/CMakeLists.txt ] || fail "/usr/src/googletest is missing: run tools/deps.sh"
  local toolchain=("-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-w64-x86_64.cmake")
  # A patched copy of libzip's source, so the DLL imports nothing from ADVAPI32.
  local libzip_src="$cache/static/src/libzip-windows"
  rm -rf "$libzip_src"
  cp -a "$(source_of libzip)" "$libzip_src"
  patch -p1 -s -d "$libzip_src" < "$root/tools/libzip-windows.patch" || fail "cannot patch libzip"
  build libzip "$libzip_src" "$prefix" "${toolchain[@]}" "${libzip_options[@]}"
  build googletest /usr/src/googletest "$prefix" "${toolchain[@]}" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  echo "$windows_stamp" > "$prefix/.built"
  echo "fetch-static-deps: built $prefix"
}

targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(linux windows)
for t in "${targets[@]}"; do
  case "$t" in
    linux) build_linux ;;
    windows) build_windows ;;
    *) fail "unknown target $t (linux or windows)" ;;
  esac
done
