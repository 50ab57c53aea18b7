#!/usr/bin/env bash
# ParseManifest of the files.xml valdmoor-publish writes for ENTRIES small files (default
# 1,000,000, a thousand to a folder), RUNS times in one process (default 5): the
# seconds of each parse and the peak resident set of the whole process (/usr/bin/time -v),
# which holds the body and the entries. bench/update/memory.sh times the check and plan that
# follow, through the console updater.
source "$(dirname "$0")/lib.sh"
entries=${ENTRIES:-1000000}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDMOOR_GUI=OFF \
  -DVALDMOOR_TESTS=OFF -DVALDMOOR_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target bench_manifest_parse valdmoor-publish
echo "making $entries small files and publishing them" >&2
make_small_files "$work/game" "$entries"
publish_current "$work/game" "$work/service"
cp "$work/service/files.xml" "$work/files.xml"
/usr/bin/time -v -o "$work/parse.time" "$build/bench/bench_manifest_parse" "$work/files.xml" \
  "${RUNS:-5}" > "$work/parse.txt"
peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/parse.time")
python3 - "$work/parse.txt" "$(stat -c %s "$work/files.xml")" "$peak" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1])]
times = [float(t) for _, t in rows]
print(f"{rows[0][0]} entries, {int(sys.argv[2])} bytes: parse {min(times):.3f}s best, "
      f"{sum(times) / len(times):.3f}s mean of {len(times)}; peak RSS {sys.argv[3]} KiB")
PY
