#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (and ASan, UBSan) and runs each for a while.
# Every run starts from the checked-in seeds (tests/fuzz/seeds/<target>/) only (the whole-archive
# import also from the corpus's small archives), in a throwaway
# copy that libFuzzer may grow and that is removed afterwards, so no run depends on an earlier
# one. Each target also gets a fresh temporary folder of a fixed name ($TMPDIR for it), and the
# targets and the library name their files from counters, so a run with a fixed random seed
# explores the same inputs every time. A crash leaves its input in <build>/crashes/<target>/;
# copy it into tests/fuzz/seeds/<target>/ once fixed, so every build replays it.
#   VB_FUZZ_CI=1        CI's run: each target runs the number of inputs in the table below from
#                       the fixed random seed 1 (each target under a minute on one core, all
#                       seven about 3 to 5 minutes on 2 cores)
#   VB_FUZZ_RUNS=n      instead: n inputs per target from the fixed random seed 1 (with
#                       VB_FUZZ_CI=1 too, n replaces every count of the table)
#   VB_FUZZ_SECONDS=n   otherwise: seconds per target (default 60)
#   VB_FUZZ_JOBS=n      targets fuzzed at once (default: the number of cores)
#   BUILD_DIR=dir       the build folder (default build-fuzz)
#   VB_CORPUS_DIR=dir   the test corpus (default: shared/corpus beside the checkout)
set -euo pipefail
# shellcheck source=tools/corpus.sh
. "$(dirname "$0")/corpus.sh"
cd "$(dirname "$0")/.."

# CI's inputs per target, sized so that every target fuzzes for a similar time: each count took
# 39 to 53 s on one core of the machine it was sized on (taskset to two cores, two targets at a
# time as on CI), where the whole run took 3 min 3 s. CI's cores are slower: an earlier table's
# run, 2 min 45 s to 3 min on that machine, took 4 min 16 s on CI. The import target converts
# with bounds on repetition a hundredth of the import's (tests/fuzz/import_fuzz.cpp): at the
# import's own, a looping seed and every input made from it spend the whole budget, seconds each.
# The counts come from timed runs to the count, not from a target's speed at the start: its
# inputs grow slower as its corpus and their length grow (the import's first 12,000 took 8 s,
# its first 48,000 from 48 to 97 s). That range is the other thing to know: the time moves with
# the run's path, which reaches the inputs through the temporary folder's name, so the same count
# can take twice as long in a checkout at another path. Longest first, so the longest runs start
# first when targets share the cores.
ci_table=(
  import_archive=50000
  plugin_state=40000
  container=120000
  export=18000
  rpp=80000
  audio_probe=200000
  import=54000
)
ci_count() {  # target
  local row
  for row in "${ci_table[@]}"; do
    if [ "${row%%=*}" = "$1" ]; then echo "${row#*=}"; return; fi
  done
}

tools/deps.sh
dir=${BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVB_FUZZ=ON \
  -DVB_BENCH=OFF -DVB_CORPUS_DIR="$(vb_corpus_dir)"
targets=$(cd tests/fuzz && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||')
for t in $targets; do
  cmake --build "$dir" --target "${t}_fuzz_libfuzzer" -j "$(nproc)"
done
if [ "${VB_FUZZ_CI:-0}" = 1 ]; then
  for t in $targets; do
    [ -n "$(ci_count "$t")" ] || { echo "tools/fuzz.sh: no CI count for the target $t" >&2; exit 1; }
  done
  targets=$(printf '%s\n' "${ci_table[@]}" | sed 's/=.*//')
fi

# A fixed absolute path: the temporary folder's name reaches the inputs (paths in the projects),
# so it must be the same in every run of one build.
run="$(cd "$dir" && pwd)/fuzz-run"
rm -rf "$run"
mkdir -p "$run"
trap 'rm -rf "$run"' EXIT

fuzz_one() {  # target; its output goes to $run/<target>.log
  local t=$1 work="$run/$1" crashes="$dir/crashes/$1" limit
  mkdir -p "$work/corpus" "$work/tmp" "$crashes"
  cp tests/fuzz/seeds/"$t"/* "$work/corpus"/
  # The whole-archive import also starts from the corpus's archives, read from where they stand
  # (the project keeps no copy of them). Only the small ones: libFuzzer sizes its inputs after
  # the largest seed, and the large archives are replayed by ctest.
  if [ "$t" = import_archive ]; then
    find "$(vb_corpus_dir)/dawproject" -type f -name '*.dawproject' -size -200k \
      -exec cp {} "$work/corpus"/ \;
  fi
  if [ -n "${VB_FUZZ_RUNS:-}" ] || [ "${VB_FUZZ_CI:-0}" = 1 ]; then
    local runs=${VB_FUZZ_RUNS:-$(ci_count "$t")}
    limit=(-runs="$runs" -seed=1)
    echo "fuzzing $t for $runs inputs from its seeds"
  else
    limit=(-max_total_time="${VB_FUZZ_SECONDS:-60}")
    echo "fuzzing $t for ${VB_FUZZ_SECONDS:-60} s from its seeds"
  fi
  local start=$SECONDS status=0
  # libFuzzer takes the operands of comparisons as material for its mutations, pointers among
  # them. So that a pointer has the same value in every run: no address randomisation, a fixed
  # environment (its size moves the stack), and no report of slow inputs (a report depends on the
  # clock, and its allocations move later heap blocks). The targets are built to stop at the first
  # sanitizer report; halt_on_error says so again for anything built without that.
  env -i PATH="$PATH" TMPDIR="$work/tmp" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    setarch "$(uname -m)" -R \
    "$dir/tests/fuzz/${t}_fuzz_libfuzzer" "$work/corpus" "${limit[@]}" -reload=0 \
    -report_slow_units=1000000 -artifact_prefix="$crashes/" -print_final_stats=1 \
    >"$work.out" 2>&1 || status=$?
  tail -n 15 "$work.out"
  echo "$t: $(grep -c $'\tNEW ' "$work.out" || true) new inputs, $(ls "$work/corpus" | wc -l) in" \
    "its corpus, $((SECONDS - start)) s, exit status $status"
  rm -rf "$work"
  return "$status"
}

# Up to VB_FUZZ_JOBS targets at once; each one's output is printed whole when it ends.
jobs=${VB_FUZZ_JOBS:-$(nproc)}
failed=0
declare -A running=()
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  cat "$run/${running[$pid]}.log"
  [ "$status" = 0 ] || failed=1
  unset "running[$pid]"
}
for t in $targets; do
  while [ "${#running[@]}" -ge "$jobs" ]; do finish_one; done
  fuzz_one "$t" >"$run/$t.log" 2>&1 &
  running[$!]=$t
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done
if [ "$failed" != 0 ]; then
  echo "fuzzing found a fault (the inputs are in $dir/crashes/)" >&2
  exit 1
fi
echo "fuzzing found nothing"
