#!/usr/bin/env bash
# ParseManifest of the files.xml valdmoor-publish writes for ENTRIES small files (default
# 1,000,000, a thousand to a folder), RUNS times in one process (default 5): the
# seconds of each parse and the peak resident set of the whole process (/usr/bin/time -v),
# which holds the body and the entries. bench/update/memory.sh times the check and plan that
# follow, through the console updater. COMPARE="BUILD ..." (each a build folder or its
# valdmoor-update, configured with -DVALDMOOR_BENCH=ON and bench_manifest_parse built) runs the
# other builds' bench_manifest_parse on the same file, ROUNDS processes each (default 1),
# interleaved.
source "$(dirname "$0")/lib.sh"
entries=${ENTRIES:-1000000} rounds=${ROUNDS:-1}
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDMOOR_GUI=OFF \
  -DVALDMOOR_TESTS=OFF -DVALDMOOR_BENCH=ON >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target bench_manifest_parse valdmoor-publish
names=("this build") parsers=("$build/bench/bench_manifest_parse")
for i in "${!compare_builds[@]}"; do
  names+=("${compare_names[i]}") parsers+=("${compare_builds[i]}/bench/bench_manifest_parse")
  [ -x "${parsers[-1]}" ] || { echo "COMPARE: no ${parsers[-1]}: configure that build with -DVALDMOOR_BENCH=ON and build bench_manifest_parse" >&2; exit 1; }
done
echo "making $entries small files and publishing them" >&2
make_small_files "$work/game" "$entries"
publish_current "$work/game" "$work/service"
cp "$work/service/files.xml" "$work/files.xml"
for ((r = 1; r <= rounds; r++)); do
  for n in "${!parsers[@]}"; do
    /usr/bin/time -v -o "$work/parse.time" "${parsers[n]}" "$work/files.xml" "${RUNS:-5}" \
      | sed "s/^/$n /" >> "$work/parse.txt"
    echo "$n $(peak_kb "$work/parse.time")" >> "$work/peaks.txt"
  done
done
python3 - "$work/parse.txt" "$work/peaks.txt" "$(stat -c %s "$work/files.xml")" "$rounds" "${names[@]}" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1])]
peaks = [line.split() for line in open(sys.argv[2])]
size, rounds, names = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5:]
for n, name in enumerate(names):
    times = [float(t) for i, _, t in rows if int(i) == n]
    kib = [int(k) for i, k in peaks if int(i) == n]
    count = next(c for i, c, _ in rows if int(i) == n)
    print(f"{name}: {count} entries, {size} bytes: parse {min(times):.3f}s best, "
          f"{sum(times) / len(times):.3f}s mean of {len(times)} ({min(times):.3f}-{max(times):.3f}) "
          f"in {rounds} process(es); peak RSS {min(kib)}-{max(kib)} KiB")
PY
