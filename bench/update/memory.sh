#!/usr/bin/env bash
# Peak memory (maximum resident set, /usr/bin/time -v) of valdmoor-update fetching one large
# file of LARGE_MB MiB (default 1024) and of a quick check against a manifest of ENTRIES
# entries (default 100,000), with the times of that check's steps as its status lines show
# them: the list fetched and parsed ("Downloading updates list" to "Checking files"), then the
# check and the plan (to the last status line); and of a dry run of an empty client against the
# same manifest. Each manifest is the one valdmoor-publish writes for the files.
# COMPARE="BUILD ..." (each a build folder or its valdmoor-update) measures other builds alike,
# RUNS rounds (default 1) interleaved: each figure is then the range over the rounds.
source "$(dirname "$0")/lib.sh"
large_mb=${LARGE_MB:-1024} entries=${ENTRIES:-100000} runs=${RUNS:-1}
bench_build
names=("this build" "${compare_names[@]}") updates=("$update" "${compare_updates[@]}")

echo "making a $large_mb MiB file" >&2
mkdir -p "$work/large"
head -c $((large_mb * 1024 * 1024)) /dev/urandom > "$work/large/world.pak"
publish_current "$work/large" "$work/large-service"
echo "making $entries small files" >&2
make_small_files "$work/many" "$entries"
publish_current "$work/many" "$work/many-service"
write_state "$work/many" "$newest"
manifest_bytes=$(stat -c %s "$work/many-service/files.xml")

# large N UPDATE: the large file's fetch into an empty client; its peak into large-N.kb.
large() {
  rm -rf "$work/large-client"; mkdir "$work/large-client"
  /usr/bin/time -v -o "$work/large.time" "$2" --dir "$work/large-client" "$base" >/dev/null
  cmp "$work/large/world.pak" "$work/large-client/world.pak"
  peak_kb "$work/large.time" >> "$work/large-$1.kb"
}
# many N UPDATE: the quick check and the dry run of an empty client, then the check's steps.
many() {
  /usr/bin/time -v -o "$work/many.time" "$2" --dir "$work/many" "$base" >/dev/null
  peak_kb "$work/many.time" >> "$work/many-$1.kb"
  # A dry run of an empty client plans every entry: it holds the list once, as a real run does.
  rm -rf "$work/many-empty"; mkdir "$work/many-empty"
  /usr/bin/time -v -o "$work/dry.time" "$2" --dry-run --dir "$work/many-empty" "$base" >/dev/null
  peak_kb "$work/dry.time" >> "$work/dry-$1.kb"
  # Each status line with the seconds since the start.
  python3 - "$2" --dir "$work/many" "$base" > "$work/many.steps" <<'PY'
import subprocess, sys, time
start = time.monotonic()
run = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
for line in run.stdout:
    print(f"{time.monotonic() - start:.3f} {line.decode().rstrip()}")
print(f"{time.monotonic() - start:.3f} (exit {run.wait()})")
PY
  awk 'NR == 1 {a = $1} NR == 2 {b = $1} END {print b - a, $1 - b, $1}' "$work/many.steps" >> "$work/steps-$1.txt"
}
# range FILE [COLUMN]: "MIN-MAX" of a column, or the one value.
range() { awk -v c="${2:-1}" 'NR == 1 || $c < lo {lo = $c} NR == 1 || $c > hi {hi = $c} END {print (lo == hi ? lo : lo "-" hi)}' "$1"; }

serve "$work/large-service"
for ((r = 1; r <= runs; r++)); do
  for n in "${!updates[@]}"; do large "$n" "${updates[n]}"; done
done
stop_server
serve "$work/many-service"
for ((r = 1; r <= runs; r++)); do
  for n in "${!updates[@]}"; do many "$n" "${updates[n]}"; done
done

echo
echo "$runs round(s); a $large_mb MiB file; a $entries-entry manifest of $manifest_bytes bytes"
for n in "${!updates[@]}"; do
  echo "${names[n]}:"
  echo "  fetch of one $large_mb MiB file: peak RSS $(range "$work/large-$n.kb") KiB ($(ratio "$(sort -n "$work/large-$n.kb" | tail -1)" $((large_mb * 1024))) of the file size at most)"
  echo "  quick check of the $entries-entry manifest: peak RSS $(range "$work/many-$n.kb") KiB"
  echo "  dry run of an empty client against it (every entry planned): peak RSS $(range "$work/dry-$n.kb") KiB"
  echo "  list fetched and parsed $(range "$work/steps-$n.txt" 1)s, check and plan $(range "$work/steps-$n.txt" 2)s, whole run $(range "$work/steps-$n.txt" 3)s"
done
