#!/usr/bin/env bash
# FileWriteCallback's throughput on one large bzip2 stream, fed from the page cache in 16 KiB
# chunks, against `bzip2 -d` of the same file on the same machine, in the same run.
#
#   bench/file_write.sh BUILD_DIR [MEGABYTES...]     (default sizes: 64 320)
#
# Prints, per size: both median times (hyperfine), the ratio bzip2/ours (>= 1 means we are as
# fast or faster) from the medians and from the fastest runs (the least disturbed on a shared
# machine), and the maximum resident set size of ours (GNU time), to show memory does not grow
# with the file.
set -euo pipefail
build=${1:?build folder with bench/bench_file_write}
shift
if [ $# -gt 0 ]; then sizes=("$@"); else sizes=(64 320); fi
tool="$build/bench/bench_file_write"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for mb in "${sizes[@]}"; do
  "$tool" generate "$mb" "$work/data.bin"
  bzip2 -9 -k -c "$work/data.bin" > "$work/data.bin.bz2"
  md5=$(md5sum "$work/data.bin" | cut -d' ' -f1)
  rm "$work/data.bin"
  mkdir -p "$work/out"
  "$tool" decode "$work/data.bin.bz2" "$md5" "$work/out"   # warms the page cache, checks the result
  hyperfine --warmup 1 --runs "${RUNS:-7}" --export-json "$work/h.json" \
    -n ours "'$tool' decode '$work/data.bin.bz2' $md5 '$work/out'" \
    -n bzip2 "bzip2 -d -c '$work/data.bin.bz2' > '$work/out/bzip2.bin'" >/dev/null
  rss=$( { /usr/bin/time -f '%M' "$tool" decode "$work/data.bin.bz2" "$md5" "$work/out"; } 2>&1 | tail -1)
  python3 - "$work/h.json" "$mb" "$rss" "$(stat -c %s "$work/data.bin.bz2")" <<'PY'
import json, sys
results = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
ours, bz = results["ours"], results["bzip2"]
mb, rss, size = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
print(f"{mb} MB ({size/1e6:.1f} MB compressed): ours {ours['median']:.3f} s, "
      f"bzip2 -d {bz['median']:.3f} s (medians), ratio {bz['median']/ours['median']:.3f}, "
      f"fastest runs ratio {bz['min']/ours['min']:.3f}, max RSS {rss} KiB")
PY
  rm -rf "$work/out" "$work/data.bin.bz2"
done
