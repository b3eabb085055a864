#!/usr/bin/env bash
# Cross-builds the Windows x64 plug-in (reaper_vellumbridge-x64.dll) and the Windows test programs
# with mingw-w64, and runs the programs under wine.
#   BUILD_DIR=dir  the build folder (default build-windows)
# wine runs in a fresh prefix in the temporary folder (removed afterwards, its wineserver stopped),
# with its own debug output off. The prefix's temporary folder is set in its registry, which is
# what GetTempPathW reads there (not the Unix TMP).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/fetch-static-deps.sh windows
dir=${BUILD_DIR:-build-windows}
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVB_BENCH=OFF
cmake --build "$dir" -j "${VB_JOBS:-$(nproc)}"

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vb-wine.XXXXXX")
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$prefix"; }
trap cleanup EXIT
wineboot -i > /dev/null 2>&1 || true
mkdir -p "$prefix/drive_c/vbtemp"
wine reg add 'HKCU\Environment' /v TMP /d 'C:\vbtemp\' /f > /dev/null 2>&1
wine reg add 'HKCU\Environment' /v TEMP /d 'C:\vbtemp\' /f > /dev/null 2>&1
wineserver -w
cd "$dir"
ctest --output-on-failure -j "${VB_JOBS:-$(nproc)}"
