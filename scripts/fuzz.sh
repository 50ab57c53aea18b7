#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer, AddressSanitizer+UBSan) in build-fuzz and runs
# fuzz targets for a while, each from its seed corpus in fuzz/corpus/TARGET.
#
#   bash scripts/fuzz.sh TARGET SECONDS    one target: manifest, settings-block, png-pack,
#                                          embedded-data, bzip2-block, bzip2-stream,
#                                          chunk-index, store-attributes
#   bash scripts/fuzz.sh all SECONDS       every target, side by side, SECONDS each
#
# New inputs that reach new code go to build-fuzz/corpus/TARGET (kept for the next run); an input
# that crashes a target, trips a sanitizer, times out or breaks one of its properties is written
# to build-fuzz/crashes/TARGET-*, and the script then ends with status 1. Reproduce one with
#   build-fuzz/fuzz/fuzz-TARGET build-fuzz/crashes/TARGET-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
targets=(manifest settings-block png-pack embedded-data bzip2-block bzip2-stream chunk-index
  store-attributes)

usage() {
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS   (TARGET: ${targets[*]})" >&2
  exit 1
}
[ $# -eq 2 ] || usage
[[ $2 =~ ^[1-9][0-9]*$ ]] || usage
seconds=$2
if [ "$1" = all ]; then
  chosen=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $1 "* ]]; then
  chosen=("$1")
else
  usage
fi

bash scripts/install-deps.sh
build=$root/build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVALDMOOR_FUZZ=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${chosen[@]/#/fuzz-}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {  # run TARGET: libFuzzer for the chosen time; its exit status
  local target=$1
  local extra=()
  [ -f "fuzz/$target.dict" ] && extra+=(-dict="$root/fuzz/$target.dict")
  # Paths only become too long past 8,191 characters.
  [ "$target" = manifest ] && extra+=(-max_len=32768)
  # Under the sanitizers' runtime a target's memory creeps up over millions of inputs (~1 GB
  # after ten minutes); room above libFuzzer's default 2 GB keeps an hour's run from stopping
  # there.
  extra+=(-rss_limit_mb=3072)
  mkdir -p "$build/corpus/$target" "$build/crashes"
  "$build/fuzz/fuzz-$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    "${extra[@]}" \
    -artifact_prefix="$build/crashes/$target-" \
    "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$build/fuzz-$target.log" 2>&1
}

declare -A pids
for target in "${chosen[@]}"; do
  run "$target" &
  pids[$target]=$!
done
failed=0
for target in "${chosen[@]}"; do
  if wait "${pids[$target]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz-$target.log")
    echo "fuzz-$target: ${runs:-?} inputs in ${seconds} s, nothing found"
  else
    failed=1
    echo "fuzz-$target: FOUND A FAULT (log: build-fuzz/fuzz-$target.log)"
    tail -n 60 "$build/fuzz-$target.log"
    ls "$build/crashes/$target-"* 2>/dev/null | sed 's/^/  reproducer: /' || true
  fi
done
exit "$failed"
