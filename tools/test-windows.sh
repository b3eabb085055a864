#!/usr/bin/env bash
# Cross-builds the Windows x64 plug-in (reaper_vellumbridge-x64.dll) and the Windows test programs
# with mingw-w64, and runs the programs under wine.
#   BUILD_DIR=dir      the build folder (default build-windows)
#   VB_CORPUS_DIR=dir  the test corpus (default: shared/corpus beside the checkout)
# wine runs in a fresh prefix in a folder of this run in the temporary folder, with its own
# debug output off, in a UTF-8 locale (without one, wine cannot make files whose names are not
# ASCII), and without its menu builder (which would write menu entries and file associations
# into $HOME). wine's TMPDIR is that folder too, so the server folder it makes there
# (wine-XXXXXX/server-<device>-<inode>) goes with it: at the end its wineserver is stopped and the
# folder removed. The prefix's temporary folder is set in its registry, which is what
# GetTempPathW reads there (not the Unix TMP).
set -euo pipefail
# shellcheck source=tools/corpus.sh
. "$(dirname "$0")/corpus.sh"
cd "$(dirname "$0")/.."
tools/fetch-static-deps.sh windows
dir=${BUILD_DIR:-build-windows}
# The toolchain file is read when a build folder is first configured, and kept in its cache:
# given again, CMake warns that it is unused.
toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
grep -q '^CMAKE_TOOLCHAIN_FILE:' "$dir/CMakeCache.txt" 2>/dev/null && toolchain=()
cmake -S . -B "$dir" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVB_BENCH=OFF \
  -DVB_CORPUS_DIR="$(vb_corpus_dir)"
cmake --build "$dir" -j "${VB_JOBS:-$(nproc)}"

run=$(mktemp -d "${TMPDIR:-/tmp}/vb-wine.XXXXXX")
prefix=$run/prefix
mkdir "$prefix" "$run/tmp"
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64 TMPDIR="$run/tmp" LC_ALL=C.UTF-8 \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$run"; }
trap cleanup EXIT
wineboot -i > /dev/null 2>&1 || true
mkdir -p "$prefix/drive_c/vbtemp"
wine reg add 'HKCU\Environment' /v TMP /d 'C:\vbtemp\' /f > /dev/null 2>&1
wine reg add 'HKCU\Environment' /v TEMP /d 'C:\vbtemp\' /f > /dev/null 2>&1
wineserver -w
cd "$dir"
ctest --output-on-failure -j "${VB_JOBS:-$(nproc)}"
