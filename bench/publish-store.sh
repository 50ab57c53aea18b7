#!/usr/bin/env bash
# Publishing with the chunk store against publishing without it (--no-chunk-store), on the patch
# scenario (bench/patch/make-scenario.py): a fresh publish of v1, then the republish of v2 over
# it, in interleaved rounds so that a busy machine slows both alike. Prints each round, the
# medians, the ratios, and what the store holds and the republish added.
#
# usage: bench/publish-store.sh [BUILD_DIR] [SCENARIO_DIR]
#        (defaults: build, /work/bench-data/patch/s1-x1; ROUNDS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scenario=${2:-/work/bench-data/patch/s1-x1}
publish="$PWD/$build/src/tools/publish/valdmoor-publish"
[ -x "$publish" ] || { echo "build valdmoor-publish first ($publish)" >&2; exit 1; }
[ -d "$scenario/v1" ] || { echo "make the scenario first: python3 bench/patch/make-scenario.py" >&2; exit 1; }

work=$(mktemp -d /tmp/valdmoor-bench-store-XXXXXX)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
timed() {  # timed LOG ARGS...: the wall seconds of one publish
  local t0; t0=$(now)
  "$publish" "${@:2}" > "$1" 2>&1
  python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$t0" "$(now)"
}
: > "$work/rounds.txt"
for ((r = 1; r <= ${ROUNDS:-3}; r++)); do
  rm -rf "$work/with" "$work/without"
  a=$(timed "$work/with-v1.log" "$scenario/v1" "$work/with")
  b=$(timed "$work/without-v1.log" --no-chunk-store "$scenario/v1" "$work/without")
  c=$(timed "$work/with-v2.log" "$scenario/v2" "$work/with")
  d=$(timed "$work/without-v2.log" --no-chunk-store "$scenario/v2" "$work/without")
  echo "$a $b $c $d" >> "$work/rounds.txt"
  echo "round $r: v1 with store ${a}s, without ${b}s; republish v2 with ${c}s, without ${d}s" >&2
done
python3 - "$work/rounds.txt" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
m = [statistics.median(col) for col in zip(*rows)]
print(f"fresh publish of v1: {m[0]:.2f} s with the store, {m[1]:.2f} s without ({m[0] / m[1]:.2f} x)")
print(f"republish of v2:     {m[2]:.2f} s with the store, {m[3]:.2f} s without ({m[2] / m[3]:.2f} x)")
PY
grep -h "^chunk store" "$work/with-v1.log" "$work/with-v2.log"
echo "store after v2: $(du -sb "$work/with/store/packs" | cut -f1) bytes of packs," \
     "$(du -sb "$work/with/store/index" | cut -f1) of indexes," \
     "$(du -sb "$work/with/store/patches" 2>/dev/null | cut -f1) of patches;" \
     ".bz2 files: $(find "$work/without" -name '*.bz2' -printf '%s\n' | awk '{s += $1} END {print s}') bytes"
grep -o 'patches="[^"]*"' "$work/with/files.xml" | sed 's/^/  /'
