#!/usr/bin/env bash
# Full check of a current client with a hot page cache: valdmoor-update --full-check (nothing to
# fetch) against md5sum over the same files and against find | xargs -P$(nproc) md5sum.
# FILES and SIZE_KB size the client (default 2,000 files of 1,000 KiB, about 2 GB).
source "$(dirname "$0")/lib.sh"
files=${FILES:-2000} size_kb=${SIZE_KB:-1000}
bench_build

client=$work/client service=$work/service
echo "making $files files of $size_kb KiB in $client" >&2
for ((d = 0; d < (files + 99) / 100; d++)); do mkdir -p "$client/d$d"; done
for ((i = 0; i < files; i++)); do
  head -c $((size_kb * 1024)) /dev/urandom > "$client/d$((i / 100))/f$i.bin"
done
python3 "$here/make_manifest.py" "$client" "$service"
serve "$service"
"$update" --full-check --dir "$client" "$base" >/dev/null  # warms the cache, must fetch nothing

cd "$client"
hyperfine --warmup 2 --runs ${RUNS:-10} --export-json "$work/full.json" \
  -n valdmoor-update "$update --full-check --dir $client $base" \
  -n md5sum "find d* -type f -print0 | xargs -0 md5sum" \
  -n xargs-md5sum "find d* -type f -print0 | xargs -0 -P$(nproc) -n 8 md5sum"
u=$(mean_of "$work/full.json" 0) m=$(mean_of "$work/full.json" 1) x=$(mean_of "$work/full.json" 2)
echo
echo "cores: $(nproc); files: $files x $size_kb KiB"
echo "valdmoor-update --full-check: ${u}s; md5sum: ${m}s; xargs -P$(nproc) -n 8 md5sum: ${x}s"
echo "speed-up over md5sum: $(ratio "$m" "$u")x (target >= $(python3 -c "print(0.8 * $(nproc))")x)"
echo "speed relative to xargs -P: $(ratio "$x" "$u")x (target >= 1.00x)"
