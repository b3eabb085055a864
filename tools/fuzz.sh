#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (and ASan, UBSan) and runs each for a while.
# Every run starts from the checked-in seeds (tests/fuzz/seeds/<target>/) only, in a throwaway
# copy that libFuzzer may grow and that is removed afterwards, so no run depends on an earlier
# one. A crash leaves its input in <build>/crashes/<target>/; copy it into
# tests/fuzz/seeds/<target>/ once fixed, so every build replays it.
#   VB_FUZZ_SECONDS=n   seconds per target (default 60)
#   VB_FUZZ_RUNS=n      instead: n inputs per target from the fixed random seed 1. With the same
#                       seeds and the same build this explores the same inputs on every run
#                       (CI uses 20000)
#   BUILD_DIR=dir       the build folder (default build-fuzz)
#   VB_CORPUS_DIR=dir   the test corpus (default: shared/corpus beside the checkout)
set -euo pipefail
# shellcheck source=tools/corpus.sh
. "$(dirname "$0")/corpus.sh"
cd "$(dirname "$0")/.."
tools/deps.sh
dir=${BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVB_FUZZ=ON \
  -DVB_BENCH=OFF -DVB_CORPUS_DIR="$(vb_corpus_dir)"
targets=$(cd tests/fuzz && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||')
for t in $targets; do
  cmake --build "$dir" --target "${t}_fuzz_libfuzzer" -j "$(nproc)"
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vb-fuzz-corpus.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
for t in $targets; do
  work="$scratch/$t"
  crashes="$dir/crashes/$t"
  mkdir -p "$work" "$crashes"
  cp tests/fuzz/seeds/"$t"/* "$work"/
  if [ -n "${VB_FUZZ_RUNS:-}" ]; then
    limit=(-runs="$VB_FUZZ_RUNS" -seed=1)
    echo "fuzzing $t for $VB_FUZZ_RUNS inputs from its seeds"
  else
    limit=(-max_total_time="${VB_FUZZ_SECONDS:-60}")
    echo "fuzzing $t for ${VB_FUZZ_SECONDS:-60} s from its seeds"
  fi
  "$dir/tests/fuzz/${t}_fuzz_libfuzzer" "$work" "${limit[@]}" -reload=0 \
    -artifact_prefix="$crashes/" -print_final_stats=1 2>&1 | tail -n 15
  # libFuzzer exits non-zero on a crash, and pipefail carries that out of this script.
  rm -rf "$work"
done
echo "fuzzing found nothing"
