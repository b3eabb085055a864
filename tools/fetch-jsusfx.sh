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
# machine outside the .cache folder: apt reads a deb-src list, package lists
# and downloads from a temporary folder of its own, removed at exit.
set -euo pipefail

cache="$(cd "$(dirname "$0")/.." && pwd)/.cache/jsusfx"
lib="$cache/lib/libjsusfx.a"
stamp="$cache/.built"
if [ -f "$stamp" ] && [ -f "$lib" ]; then
  exit 0
fi

fail() { echo "fetch-jsusfx: $*" >&2; exit 1; }
mkdir -p "$cache"
command -v dpkg-source >/dev/null || fail "dpkg-source is missing: run tools/deps.sh (package dpkg-dev)"

# 1. The sources, unpacked into $cache/src.
if [ ! -f "$cache/src/src/jsusfx.cpp" ]; then
  # apt learns where Debian's source packages are from a private setup in a temporary folder:
  # a deb-src list derived from the machine's own Debian entries, its own package lists and
  # download folder. apt is pointed there by options for these two calls only, so the machine's
  # package sources, lists and caches stay exactly as they were, and the folder goes at exit.
  work=$(mktemp -d "${TMPDIR:-/tmp}/vb-jsusfx.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  apt_dir="$work/apt"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
  : > "$apt_dir/sources.list"
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # The same stanzas with only the type changed: same URIs, suites, components and keys.
    awk '/^Types:/ { print "Types: deb-src"; next } { print }' \
      /etc/apt/sources.list.d/debian.sources > "$apt_dir/sources.list.d/debian-src.sources"
  elif grep -qsE '^deb[[:space:]]' /etc/apt/sources.list; then
    sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$apt_dir/sources.list"
  else
    fail "found no Debian archive entry in /etc/apt to derive a deb-src entry from"
  fi
  apt_opts=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list"
            -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
            -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
  dl="$work/download"
  mkdir -p "$dl"
  # apt downloads as its unprivileged user _apt where it may write.
  if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then
    chmod 755 "$work"
    chown _apt "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$dl"
  fi
  log="$work/apt.log"
  apt-get "${apt_opts[@]}" update > "$log" 2>&1 || {
    cat "$log" >&2
    fail "apt-get update of the source package lists failed (is Debian's archive reachable?)"
  }
  fetched=0
  (cd "$dl" && apt-get "${apt_opts[@]}" source jsusfx) > "$log" 2>&1 && fetched=1
  unpacked=""
  if [ "$fetched" = 1 ]; then
    unpacked=$(find "$dl" -mindepth 1 -maxdepth 1 -type d -name 'jsusfx-*' | head -n1)
  else
    # Some mirrors lack the small Debian packaging tarball (apt then reports "404 Not Found" for
    # it) while holding the upstream one. The interpreter core builds from the upstream sources
    # alone, so they are enough once their checksum matches the one in the .dsc (which apt
    # checked against the signed index). apt's messages are shown only if that fails too.
    dsc=$(find "$dl" -maxdepth 1 -name 'jsusfx_*.dsc' | head -n1)
    orig=$(find "$dl" -maxdepth 1 -name 'jsusfx_*.orig.tar.*' | head -n1)
    if [ -z "$dsc" ] || [ -z "$orig" ]; then
      cat "$log" >&2
      fail "apt-get source jsusfx failed (is Debian's archive reachable?)"
    fi
    want=$(awk -v f="$(basename "$orig")" '/^Checksums-Sha256:/ { s = 1; next } /^[^ ]/ { s = 0 } s && $3 == f { print $1 }' "$dsc")
    have=$(sha256sum "$orig" | cut -d' ' -f1)
    if [ -z "$want" ] || [ "$want" != "$have" ]; then
      fail "checksum of $(basename "$orig") does not match its .dsc"
    fi
    echo "fetch-jsusfx: the mirror lacks Debian's packaging tarball of jsusfx (an expected 404);" \
         "using the upstream tarball, whose checksum matches the signed .dsc" >&2
    tar -xf "$orig" -C "$dl" || fail "cannot unpack $(basename "$orig")"
    unpacked=$(find "$dl" -mindepth 1 -maxdepth 1 -type d -name 'jsusfx*' | head -n1)
  fi
  [ -n "$unpacked" ] || fail "found no unpacked jsusfx folder"
  rm -rf "$cache/src"
  mv "$unpacked" "$cache/src"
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
