#!/usr/bin/env bash
# Every update benchmark with COMPARE="BUILD ..." (each a build folder or its valdmoor-update;
# parse.sh needs their bench/bench_manifest_parse), in sizes that keep the whole set to about a
# quarter of an hour; each script's output goes to OUT/NAME.txt (default a new folder under /tmp).
# The scripts run one after the other, each with its own interleaved rounds. They publish without
# the chunk store (STORE=0) unless STORE=1 is given: a build that predates the store fetches the
# .bz2 files only, so that is the path both builds take.
#
#   COMPARE=/work/before/build-bench bash bench/update/compare.sh [NAME...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ -n "${COMPARE:-}" ] || { echo "COMPARE: the builds to compare with" >&2; exit 2; }
export STORE=${STORE:-0}
out=${OUT:-$(mktemp -d -t valdmoor-compare.XXXXXX)}
mkdir -p "$out"
declare -A sizes=(
  [quick-check]="FILES=100000 RUNS=10"
  [full-check]="FILES=2000 SIZE_KB=1000 RUNS=5"
  [batch]="FILES=20000 RUNS=5"
  [fetch]="FILES=5000 PAUSE=20 RUNS=3"
  [large-file]="RUNS=3"
  [memory]="LARGE_MB=512 ENTRIES=100000 RUNS=2"
  [mid-files]="COUNT=100 RUNS=3"
  [parse]="ENTRIES=300000 RUNS=5 ROUNDS=3"
  [resume]="RUNS=3"
  [trust]="FILES=200 CHECK_FILES=1000 RUNS=4 CHECK_RUNS=8"
  [install]="SCALE=0.25 RUNS=3"
)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(quick-check full-check batch fetch large-file memory mid-files parse resume trust install)
for name in "${names[@]}"; do
  [ -n "${sizes[$name]:-}" ] || { echo "no benchmark $name" >&2; exit 2; }
  echo "== $name: ${sizes[$name]} STORE=$STORE COMPARE=$COMPARE ($(date -u +%H:%M:%S))" | tee "$out/$name.txt"
  start=$SECONDS
  # shellcheck disable=SC2086 # the sizes are NAME=VALUE words
  env ${sizes[$name]} bash "$here/$name.sh" >> "$out/$name.txt" 2>&1 || echo "$name failed" | tee -a "$out/$name.txt"
  echo "== $name took $((SECONDS - start)) s" | tee -a "$out/$name.txt"
done
echo "outputs in $out"
