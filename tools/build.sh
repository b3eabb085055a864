#!/usr/bin/env bash
# Installs what is missing and builds both plug-in libraries, each one file with pugixml and
# libzip linked in: build/reaper_vellumbridge.so (Linux) and
# build-windows-release/reaper_vellumbridge-x64.dll (Windows x64, cross-built with mingw-w64).
#   VB_SKIP_WINDOWS=1  builds the Linux library only
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/fetch-static-deps.sh linux
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVB_TESTS=OFF -DVB_BENCH=OFF -DVB_STATIC_DEPS=ON
cmake --build build --target reaper_vellumbridge -j "$(nproc)"
echo "built: $(pwd)/build/reaper_vellumbridge.so"
if [ "${VB_SKIP_WINDOWS:-0}" != 1 ]; then
  tools/fetch-static-deps.sh windows
  # The toolchain file is read when a build folder is first configured, and kept in its cache:
  # given again, CMake warns that it is unused.
  toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
  grep -q '^CMAKE_TOOLCHAIN_FILE:' build-windows-release/CMakeCache.txt 2>/dev/null && toolchain=()
  cmake -S . -B build-windows-release "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DVB_TESTS=OFF \
    -DVB_BENCH=OFF
  cmake --build build-windows-release --target reaper_vellumbridge -j "$(nproc)"
  echo "built: $(pwd)/build-windows-release/reaper_vellumbridge-x64.dll"
fi
