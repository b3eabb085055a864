#!/usr/bin/env bash
# Fetches Debian's source package jsusfx (an open-source interpreter of the
# JSFX effect language, with the EEL2 compiler it runs on) and builds it into
# one static library, so the tests can compile our four bundled effects and
# run signals through them.
#
# Result, in <checkout>/.cache/jsusfx (git-ignored):
#   src/            the unpacked sources (headers under src/src)
#   lib/libjsusfx.a the interpreter, built in EEL2's portable mode (no nasm
#                   or php needed); users of its headers must define
#                   EEL_TARGET_PORTABLE and WDL_FFT_REALSIZE=8 as well.
# Idempotent: does nothing once the library is built. Fails loudly when the
# sources cannot be fetched or built, because the effect tests need them.
# Runs on Debian 12 and needs nothing but Debian's own archive and the packages
# of tools/deps.sh (dpkg-dev for apt-get source). It changes nothing on the
# machine outside the .cache folder (see tools/debian-source.sh).
set -euo pipefail

cache="$(cd "$(dirname "$0")/.." && pwd)/.cache/jsusfx"
lib="$cache/lib/libjsusfx.a"
stamp="$cache/.built"
if [ -f "$stamp" ] && [ -f "$lib" ]; then
  exit 0
fi

fail() { echo "fetch-jsusfx: $*" >&2; exit 1; }
mkdir -p "$cache"

# 1. The sources, unpacked into $cache/src.
if [ ! -f "$cache/src/src/jsusfx.cpp" ]; then
  # shellcheck source=tools/debian-source.sh
  . "$(dirname "$0")/debian-source.sh"
  fetch_debian_source jsusfx "$cache/src" || fail "cannot fetch Debian's source package jsusfx"
fi
s="$cache/src/src"
if [ ! -f "$s/jsusfx.cpp" ] || [ ! -f "$s/WDL/eel2/nseel-compiler.c" ]; then
  fail "unexpected layout of the jsusfx sources"
fi

# 2. The library. EEL2's portable mode interprets its own byte code, so no
# assembler stubs are needed.
flags=(-O2 -g -w -fPIC -DEEL_TARGET_PORTABLE -DWDL_FFT_REALSIZE=8 -I"$s")
obj="$cache/obj"
rm -rf "$obj" "${cache:?}/lib" "$stamp"
mkdir -p "$obj" "$cache/lib"
for f in jsusfx.cpp jsusfx_file.cpp jsusfx_gfx.cpp jsusfx_serialize.cpp riff.cpp; do
  g++ "${flags[@]}" -c "$s/$f" -o "$obj/${f%.*}.o" || fail "cannot compile $f"
done
for f in WDL/eel2/nseel-compiler.c WDL/eel2/nseel-eval.c WDL/eel2/nseel-ram.c \
         WDL/eel2/nseel-yylex.c WDL/eel2/nseel-cfunc.c WDL/fft.c; do
  b=$(basename "$f")
  gcc "${flags[@]}" -c "$s/$f" -o "$obj/${b%.*}.o" || fail "cannot compile $f"
done
ar rcs "$lib.tmp" "$obj"/*.o || fail "cannot archive the library"
mv "$lib.tmp" "$lib"
echo "jsusfx built in EEL2 portable mode" > "$stamp"
echo "fetch-jsusfx: built $lib"
