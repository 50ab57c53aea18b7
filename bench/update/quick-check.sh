#!/usr/bin/env bash
# Quick check of a current client of FILES files (default 100,000) with nothing to fetch, against
# the files.xml valdmoor-publish writes for them: the time of the run, RUNS rounds (default 10,
# after 2 untimed ones) interleaved with the builds of COMPARE="BUILD ..." (each a build folder or
# its valdmoor-update) on the same client, and the number of stat-family system calls it makes
# (strace -c -f). Each time includes a bash start of a few ms, alike for every build.
source "$(dirname "$0")/lib.sh"
files=${FILES:-100000}
bench_build

client=$work/client service=$work/service
echo "making $files small files in $client" >&2
make_small_files "$client" "$files"
publish_current "$client" "$service"
write_state "$client" "$newest"
serve "$service"

run_quick() { "$update" --dir "$client" "$base" >/dev/null; }
quick_other() { "$2" --dir "$client" "$base" >/dev/null; }
export -f run_quick quick_other
export client base update
compare_specs quick_other
RUNS=2 interleave "$work/warmup" quick-check=run_quick "${compare_specs[@]}"
RUNS=${RUNS:-10} interleave "$work/times" quick-check=run_quick "${compare_specs[@]}"
t=$(mean "$work/times" quick-check)
strace -c -f -o "$work/strace.txt" "$update" --dir "$client" "$base" >/dev/null
stats=$(awk '$NF ~ /^(stat|lstat|fstat|newfstatat|statx|fstatat64|access|faccessat|faccessat2)$/ {n += $4} END {print n + 0}' "$work/strace.txt")
echo
echo "quick check of $files files, nothing to fetch: ${t}s mean ($(spread "$work/times" quick-check)), ${RUNS:-10} interleaved rounds"
echo "stat-family calls (stat, lstat, fstat, newfstatat, statx, access): $stats ($(ratio "$stats" "$files") per file)"
grep -E 'calls|stat|access|total' "$work/strace.txt"
compare_line "$work/times" quick-check
