#!/usr/bin/env bash
# Installs what is missing and builds the plug-in library (build/reaper_vellumbridge.so).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVB_TESTS=OFF -DVB_BENCH=OFF
cmake --build build --target reaper_vellumbridge -j "$(nproc)"
echo "built: $(pwd)/build/reaper_vellumbridge.so"
