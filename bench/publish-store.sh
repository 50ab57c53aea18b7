#!/usr/bin/env bash
# Publishing with the chunk store against publishing without it (--no-chunk-store), on the patch
# scenario (bench/patch/make-scenario.py): a fresh publish of v1, then the republish of v2 over
# it, in interleaved rounds so that a busy machine slows both alike. Prints each round, the
# medians of wall and CPU seconds (user + system: on a shared machine the steadier figure), the
# ratios, and what the store holds and the republish added.
#
# usage: bench/publish-store.sh [BUILD_DIR] [SCENARIO_DIR]
#        (defaults: build, the folder bench/patch/run.sh makes for seed 1, scale 1; ROUNDS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
scenario=${2:-/work/bench-data/patch/s1-x1-$(sha256sum bench/patch/make-scenario.py | cut -c1-8)}
publish="$build/src/tools/publish/valdmoor-publish"
[ -x "$publish" ] || { echo "build valdmoor-publish first ($publish)" >&2; exit 1; }
[ -d "$scenario/v1" ] || { echo "make the scenario first: python3 bench/patch/make-scenario.py" >&2; exit 1; }

work=$(mktemp -d /tmp/valdmoor-bench-store-XXXXXX)
trap 'rm -rf "$work"' EXIT
timed() {  # timed LOG ARGS...: "wall/cpu" seconds of one publish, which must succeed
  if ! /usr/bin/time -o "$1.time" -f "%e %U %S" "$publish" "${@:2}" > "$1" 2>&1; then
    echo "valdmoor-publish ${*:2} failed:" >&2
    tail -n 5 "$1" >&2
    exit 1
  fi
  awk '{printf "%.2f/%.1f\n", $1, $2 + $3}' "$1.time"
}
: > "$work/rounds.txt"
for ((r = 1; r <= ${ROUNDS:-3}; r++)); do
  rm -rf "$work/with" "$work/without"
  a=$(timed "$work/with-v1.log" "$scenario/v1" "$work/with")
  b=$(timed "$work/without-v1.log" --no-chunk-store "$scenario/v1" "$work/without")
  c=$(timed "$work/with-v2.log" "$scenario/v2" "$work/with")
  d=$(timed "$work/without-v2.log" --no-chunk-store "$scenario/v2" "$work/without")
  echo "$a $b $c $d" >> "$work/rounds.txt"
  echo "round $r (wall/CPU s): v1 with store $a, without $b; republish v2 with $c, without $d" >&2
done
python3 - "$work/rounds.txt" <<'PY'
import statistics, sys
rows = [[tuple(map(float, cell.split("/"))) for cell in line.split()] for line in open(sys.argv[1])]
wall = [statistics.median(c[0] for c in col) for col in zip(*rows)]
cpu = [statistics.median(c[1] for c in col) for col in zip(*rows)]
for name, a, b in (("fresh publish of v1", 0, 1), ("republish of v2    ", 2, 3)):
    print(f"{name}: wall {wall[a]:.2f} s with the store, {wall[b]:.2f} s without "
          f"({wall[a] / wall[b]:.2f} x); CPU {cpu[a]:.1f} s against {cpu[b]:.1f} s ({cpu[a] / cpu[b]:.2f} x)")
PY
grep -h "^chunk store" "$work/with-v1.log" "$work/with-v2.log"
echo "store after v2: $(du -sb "$work/with/store/packs" | cut -f1) bytes of packs," \
     "$(du -sb "$work/with/store/index" | cut -f1) of indexes," \
     "$(du -sb "$work/with/store/patches" 2>/dev/null | cut -f1) of patches;" \
     ".bz2 files: $(find "$work/without" -name '*.bz2' -printf '%s\n' | awk '{s += $1} END {print s}') bytes"
grep -o 'patches="[^"]*"' "$work/with/files.xml" | sed 's/^/  /'
