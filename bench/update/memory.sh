#!/usr/bin/env bash
# Peak memory (maximum resident set, /usr/bin/time -v) of valdmoor-update fetching one large
# file of LARGE_MB MiB (default 1024) and of a quick check against a manifest of ENTRIES
# entries (default 100,000), with the times of that check's steps as its status lines show
# them: the list fetched and parsed ("Downloading updates list" to "Checking files"), then the
# check and the plan (to the last status line); and of a dry run of an empty client against the
# same manifest. Each manifest is the one valdmoor-publish writes for the files.
source "$(dirname "$0")/lib.sh"
large_mb=${LARGE_MB:-1024} entries=${ENTRIES:-100000}
bench_build

echo "making a $large_mb MiB file" >&2
mkdir -p "$work/large"
head -c $((large_mb * 1024 * 1024)) /dev/urandom > "$work/large/world.pak"
publish_current "$work/large" "$work/large-service"
serve "$work/large-service"
mkdir "$work/large-client"
/usr/bin/time -v -o "$work/large.time" "$update" --dir "$work/large-client" "$base" >/dev/null
cmp "$work/large/world.pak" "$work/large-client/world.pak"
large_peak=$(peak_kb "$work/large.time")
stop_server

echo "making $entries small files" >&2
make_small_files "$work/many" "$entries"
publish_current "$work/many" "$work/many-service"
write_state "$work/many" "$newest"
serve "$work/many-service"
/usr/bin/time -v -o "$work/many.time" "$update" --dir "$work/many" "$base" >/dev/null
many_peak=$(peak_kb "$work/many.time")
# A dry run of an empty client plans every entry: it holds the list once, as a real run does.
mkdir "$work/many-empty"
/usr/bin/time -v -o "$work/dry.time" "$update" --dry-run --dir "$work/many-empty" "$base" >/dev/null
dry_peak=$(peak_kb "$work/dry.time")
# Each status line with the seconds since the start.
python3 - "$update" --dir "$work/many" "$base" > "$work/many.steps" <<'PY'
import subprocess, sys, time
start = time.monotonic()
run = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
for line in run.stdout:
    print(f"{time.monotonic() - start:.3f} {line.decode().rstrip()}")
print(f"{time.monotonic() - start:.3f} (exit {run.wait()})")
PY
steps=$(awk 'NR == 1 {a = $1} NR == 2 {b = $1} END {printf "list fetched and parsed %.2fs, check and plan %.2fs, whole run %.2fs", b - a, $1 - b, $1}' "$work/many.steps")
manifest_bytes=$(stat -c %s "$work/many-service/files.xml")

echo
echo "fetch of one $large_mb MiB file: peak RSS $large_peak KiB ($(ratio "$large_peak" $((large_mb * 1024))) of the file size)"
echo "quick check of a $entries-entry manifest ($manifest_bytes bytes): peak RSS $many_peak KiB"
echo "dry run of an empty client against it (every entry planned): peak RSS $dry_peak KiB"
echo "  $steps"
