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
# Runs as root on Debian 12 and needs nothing but Debian's own archive.
set -euo pipefail

cache="$(cd "$(dirname "$0")/.." && pwd)/.cache/jsusfx"
lib="$cache/lib/libjsusfx.a"
stamp="$cache/.built"
if [ -f "$stamp" ] && [ -f "$lib" ]; then
  exit 0
fi

fail() { echo "fetch-jsusfx: $*" >&2; exit 1; }
mkdir -p "$cache"

# 1. A deb-src entry for the archive this machine already uses.
have_src() {
  grep -rqsE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' \
    /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! have_src; then
  [ "$(id -u)" = 0 ] || fail "no deb-src entry in the apt sources, and only root can add one"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # The same stanzas with only the type changed: same URIs, suites,
    # components and keys.
    awk '/^Types:/ { print "Types: deb-src"; next } { print }' \
      /etc/apt/sources.list.d/debian.sources > /etc/apt/sources.list.d/vb-src.sources.tmp
    mv /etc/apt/sources.list.d/vb-src.sources.tmp /etc/apt/sources.list.d/vb-src.sources
  elif grep -qsE '^deb[[:space:]]' /etc/apt/sources.list; then
    sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/vb-src.list.tmp
    mv /etc/apt/sources.list.d/vb-src.list.tmp /etc/apt/sources.list.d/vb-src.list
  else
    fail "found no Debian archive entry to derive a deb-src entry from"
  fi
  apt-get update -q || fail "apt-get update failed"
fi
command -v dpkg-source >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q dpkg-dev || fail "cannot install dpkg-dev"
}

# 2. The sources, unpacked into $cache/src.
if [ ! -f "$cache/src/src/jsusfx.cpp" ]; then
  dl="$cache/download"
  mkdir -p "$dl"
  fetched=0
  for attempt in 1 2; do
    if (cd "$dl" && apt-get source -q jsusfx); then
      fetched=1
      break
    fi
    # The package lists may predate the deb-src entry.
    [ "$attempt" = 1 ] && { apt-get update -q || fail "apt-get update failed"; }
  done
  unpacked=""
  if [ "$fetched" = 1 ]; then
    unpacked=$(find "$dl" -mindepth 1 -maxdepth 1 -type d -name 'jsusfx-*' | head -n1)
  else
    # Some mirrors lack the small Debian packaging tarball while holding the
    # upstream one. The interpreter core builds from the upstream sources
    # alone, so they are enough once their checksum matches the one in the
    # .dsc (which apt checked against the signed index).
    dsc=$(find "$dl" -maxdepth 1 -name 'jsusfx_*.dsc' | head -n1)
    orig=$(find "$dl" -maxdepth 1 -name 'jsusfx_*.orig.tar.*' | head -n1)
    if [ -z "$dsc" ] || [ -z "$orig" ]; then
      fail "apt-get source jsusfx failed (is a deb-src entry for Debian's archive reachable?)"
    fi
    want=$(awk -v f="$(basename "$orig")" '/^Checksums-Sha256:/ { s = 1; next } /^[^ ]/ { s = 0 } s && $3 == f { print $1 }' "$dsc")
    have=$(sha256sum "$orig" | cut -d' ' -f1)
    if [ -z "$want" ] || [ "$want" != "$have" ]; then
      fail "checksum of $(basename "$orig") does not match its .dsc"
    fi
    echo "fetch-jsusfx: Debian packaging tarball unavailable; using the verified upstream tarball" >&2
    tar -xf "$orig" -C "$dl" || fail "cannot unpack $(basename "$orig")"
    unpacked=$(find "$dl" -mindepth 1 -maxdepth 1 -type d -name 'jsusfx*' | head -n1)
  fi
  [ -n "$unpacked" ] || fail "found no unpacked jsusfx folder"
  rm -rf "$cache/src"
  mv "$unpacked" "$cache/src"
  rm -rf "$dl"
fi
s="$cache/src/src"
if [ ! -f "$s/jsusfx.cpp" ] || [ ! -f "$s/WDL/eel2/nseel-compiler.c" ]; then
  fail "unexpected layout of the jsusfx sources"
fi

# 3. The library. EEL2's portable mode interprets its own byte code, so no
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
