#!/usr/bin/env bash
# Quick check of a current client of FILES files (default 100,000) with nothing to fetch, against
# the files.xml valdmoor-publish writes for them: the time of the run and the number of stat-family system calls it makes (strace -c -f).
# COMPARE=OTHER_VALDMOOR_UPDATE times another build on the same client in the same run.
source "$(dirname "$0")/lib.sh"
files=${FILES:-100000}
bench_build

client=$work/client service=$work/service
echo "making $files small files in $client" >&2
make_small_files "$client" "$files"
publish_current "$client" "$service"
write_state "$client" "$newest"
serve "$service"

others=()
[ -n "${COMPARE:-}" ] && others=(-n other "$COMPARE --dir $client $base")
hyperfine --warmup 2 --runs ${RUNS:-10} --export-json "$work/quick.json" \
  -n quick-check "$update --dir $client $base" "${others[@]}"
t=$(mean_of "$work/quick.json" 0)
[ -n "${COMPARE:-}" ] && echo "other build: $(mean_of "$work/quick.json" 1)s mean"
strace -c -f -o "$work/strace.txt" "$update" --dir "$client" "$base" >/dev/null
stats=$(awk '$NF ~ /^(stat|lstat|fstat|newfstatat|statx|fstatat64|access|faccessat|faccessat2)$/ {n += $4} END {print n + 0}' "$work/strace.txt")
echo
echo "quick check of $files files, nothing to fetch: ${t}s mean"
echo "stat-family calls (stat, lstat, fstat, newfstatat, statx, access): $stats ($(ratio "$stats" "$files") per file)"
grep -E 'calls|stat|access|total' "$work/strace.txt"
