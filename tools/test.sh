#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux suite, then the
# Windows build's under wine (tools/test-windows.sh). Fails as well when the run changed anything
# in the shared files beside the checkout (the corpus the tests read), naming what it changed.
#   VB_SANITIZE=1      builds with clang and runs under AddressSanitizer and
#                      UndefinedBehaviorSanitizer (the Linux suite only); the first report fails
#                      the test that makes it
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
if [ "$san" = 1 ]; then
  dir=${BUILD_DIR:-build-asan}
  # clang's UndefinedBehaviorSanitizer also checks pointer arithmetic (an offset added to a null
  # pointer), which GCC's does not. Named on every run, so a folder configured with another
  # compiler is configured again rather than kept as it was; by full path, which is how the cache
  # keeps it (a bare name would differ from it and start the cache afresh once more).
  config=(-DVB_SANITIZE=ON -DCMAKE_C_COMPILER="$(command -v clang)"
          -DCMAKE_CXX_COMPILER="$(command -v clang++)")
else
  dir=${BUILD_DIR:-build-test}
  config=(-DVB_SANITIZE=OFF)
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${config[@]}" -DVB_STATIC_DEPS=ON \
  -DVB_CORPUS_DIR="$(vb_corpus_dir)"
cmake --build "$dir" -j "$(nproc)"
vb_guard_shared
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$dir" && ctest --output-on-failure -j "$(nproc)")
if [ "$san" != 1 ] && [ "${VB_SKIP_WINDOWS:-0}" != 1 ]; then
  BUILD_DIR="$dir-windows" tools/test-windows.sh
fi
