#!/usr/bin/env bash
# Full check of a current client with a hot page cache: valdmoor-update --full-check (nothing to
# fetch) against find | xargs -P$(nproc) md5sum over the same files, and against the in-memory
# MD5 limit: $(nproc) times what one core hashes of data already in memory (openssl speed -evp
# md5, 64 KiB buffers), measured in the same rounds; and, as a busy machine stands, what all
# cores hash of in-memory data at once (openssl speed -multi $(nproc)). They run interleaved,
# RUNS rounds (default 10), so that a busy machine slows all of them alike.
# FILES and SIZE_KB size the client (default 2,000 files of 1,000 KiB, about 2 GB);
# COMPARE="BUILD ..." (each a build folder or its valdmoor-update) times other builds in the
# same rounds.
source "$(dirname "$0")/lib.sh"
files=${FILES:-2000} size_kb=${SIZE_KB:-1000} runs=${RUNS:-10}
bench_build

client=$work/client service=$work/service
echo "making $files files of $size_kb KiB in $client" >&2
for ((d = 0; d < (files + 99) / 100; d++)); do mkdir -p "$client/d$d"; done
for ((i = 0; i < files; i++)); do
  head -c $((size_kb * 1024)) /dev/urandom > "$client/d$((i / 100))/f$i.bin"
done
echo "publishing them into $service" >&2
publish_current "$client" "$service"
serve "$service"
"$update" --full-check --dir "$client" "$base" >/dev/null  # warms the cache, must fetch nothing
bytes=$(du -sb --exclude=data.dat "$client" | cut -f1)
cores=$(nproc)

now() { date +%s.%N; }
# seconds COMMAND...: the wall time of one run.
seconds() { local t0; t0=$(now); "$@" >/dev/null; python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$t0" "$(now)"; }
run_update() { "$update" --full-check --dir "$client" "$base"; }
run_other() { "$1" --full-check --dir "$client" "$base"; }
run_xargs() { (cd "$client" && find d* -type f -print0 | xargs -0 -P"$cores" -n 8 md5sum); }
# One core's MD5 of in-memory data, in bytes per second.
md5_rate() { openssl speed "$@" -evp md5 -bytes 65536 -seconds 1 2>/dev/null | awk '$1 == "md5" {sub("k", "", $2); print $2 * 1000}'; }

: > "$work/rounds.txt"
for ((r = 1; r <= runs; r++)); do
  u=$(seconds run_update) x=$(seconds run_xargs) m=$(md5_rate) a=$(md5_rate -multi "$cores") o=
  for other in "${compare_updates[@]}"; do o+=" $(seconds run_other "$other")"; done
  echo "$u $x $m $a$o" >> "$work/rounds.txt"
  echo "round $r: valdmoor-update ${u}s${o:+, COMPARE builds${o}s}, xargs -P$cores md5sum ${x}s, MD5 in memory: one core $(python3 -c "print(f'{$m / 1e6:.0f}')") MB/s, all cores $(python3 -c "print(f'{$a / 1e6:.0f}')") MB/s" >&2
done
python3 - "$work/rounds.txt" "$bytes" "$cores" "$files" "$size_kb" "${compare_names[@]}" <<'PY'
import statistics, sys
rows = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
size, cores = int(sys.argv[2]), int(sys.argv[3])
u = statistics.mean(r[0] for r in rows)
x = statistics.mean(r[1] for r in rows)
rate = statistics.mean(r[2] for r in rows)
together = statistics.mean(r[3] for r in rows)
limit = size / (cores * rate)
now = size / together
print()
print(f"cores: {cores}; files: {sys.argv[4]} x {sys.argv[5]} KiB, {size / 1e9:.2f} GB; rounds: {len(rows)}")
print(f"valdmoor-update --full-check: {u:.3f}s ({size / u / 1e9:.2f} GB/s)")
print(f"xargs -P{cores} -n 8 md5sum:    {x:.3f}s ({size / x / 1e9:.2f} GB/s)")
print(f"in-memory MD5 limit:           {limit:.3f}s ({cores} x {rate / 1e6:.0f} MB/s)")
print(f"all cores at once, in memory:  {now:.3f}s ({together / 1e9:.2f} GB/s)")
print(f"speed relative to xargs -P: {x / u:.2f}x (target >= 1.20x)")
print(f"share of the in-memory limit: {limit / u:.2f} (target >= 0.80)")
print(f"share of all cores at once, in memory: {now / u:.2f}")
print(f"valdmoor-update's range: {min(r[0] for r in rows):.3f}-{max(r[0] for r in rows):.3f}s")
for n, name in enumerate(sys.argv[6:]):
    times = [r[4 + n] for r in rows]
    other = statistics.mean(times)
    print(f"COMPARE {name}: {other:.3f}s ({min(times):.3f}-{max(times):.3f}s, "
          f"{size / other / 1e9:.2f} GB/s): {x / other:.2f}x xargs, {limit / other:.2f} of the "
          f"limit; this build {other / u:.2f}x as fast")
PY
