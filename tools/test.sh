#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux suite, then the
# Windows build's under wine (tools/test-windows.sh). Fails as well when the run changed anything
# in the shared files beside the checkout (the corpus the tests read), naming what it changed.
#   VB_SANITIZE=1      builds and runs under AddressSanitizer and UndefinedBehaviorSanitizer
#                      (the Linux suite only)
#   BUILD_DIR=dir      the build folder (build-test, or build-asan with VB_SANITIZE=1); the
#                      Windows build goes to dir-windows
#   VB_SKIP_WINDOWS=1  leaves the Windows suite out
#   VB_CORPUS_DIR=dir  the test corpus (default: shared/corpus beside the checkout)
set -euo pipefail
# shellcheck source=tools/corpus.sh
. "$(dirname "$0")/corpus.sh"
cd "$(dirname "$0")/.."
tools/deps.sh
[ -x tools/fetch-jsusfx.sh ] && tools/fetch-jsusfx.sh
tools/fetch-static-deps.sh linux
san=${VB_SANITIZE:-0}
if [ "$san" = 1 ]; then dir=${BUILD_DIR:-build-asan}; else dir=${BUILD_DIR:-build-test}; fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVB_SANITIZE=$([ "$san" = 1 ] && echo ON || echo OFF) \
  -DVB_STATIC_DEPS=ON -DVB_CORPUS_DIR="$(vb_corpus_dir)"
cmake --build "$dir" -j "$(nproc)"
vb_guard_shared
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$dir" && ctest --output-on-failure -j "$(nproc)")
if [ "$san" != 1 ] && [ "${VB_SKIP_WINDOWS:-0}" != 1 ]; then
  BUILD_DIR="$dir-windows" tools/test-windows.sh
fi
