#!/usr/bin/env bash
# One large file (LARGE_MB MiB, default 175: a third text, a third base64 noise, a third raw
# noise) published by valdmoor-publish and served by php -S, fetched into an empty client by
# valdmoor-update, against the same .bz2 through `curl | bzip2 -d` and `curl | lbzip2 -d` into
# a file, and the latter followed by `sync -f` (valdmoor-update syncs the client's file system
# before it writes data.dat), RUNS rounds (default 5) interleaved. Reports the ratios and
# valdmoor-update's peak RSS.
#
#   bash bench/update/large-file.sh      (BUILD=dir to use another build, KEEP=1 to keep $work,
#                                        COMPARE="BUILD ..." times other builds, each a build
#                                        folder or its valdmoor-update, in the same rounds)
source "$(dirname "$0")/lib.sh"
large_mb=${LARGE_MB:-175}
bench_build

game=$work/game service=$work/service
mkdir -p "$game"
echo "making a $large_mb MiB file in $game" >&2
set +o pipefail  # head ends the generators early on purpose
part=$((large_mb * 1024 * 1024 / 3))
{ seq 1 100000000 | head -c "$part"; head -c $((part * 3 / 4)) /dev/urandom | base64 -w 0 | head -c "$part"
  head -c "$part" /dev/urandom; } > "$game/world.pak"
set -o pipefail
"$publish" "${publish_options[@]}" "$game" "$service" >/dev/null
serve "$service"
url="${base}world.pak.bz2"

run_update() { rm -rf "$work/c1"; mkdir "$work/c1"; "$update" --dir "$work/c1" "$base" >/dev/null; }
run_bzip2() { curl -sS "$url" | bzip2 -d > "$work/out-bzip2"; }
run_lbzip2() { curl -sS "$url" | lbzip2 -d -n "$(nproc)" > "$work/out-lbzip2"; }
run_lbzip2_sync() { run_lbzip2 && sync -f "$work/out-lbzip2"; }
export -f run_update run_bzip2 run_lbzip2 run_lbzip2_sync install_other
export work base update url

run_update && cmp "$game/world.pak" "$work/c1/world.pak"
rm -rf "$work/c1"; mkdir "$work/c1"
/usr/bin/time -v -o "$work/update.time" "$update" --dir "$work/c1" "$base" >/dev/null
peak=$(peak_kb "$work/update.time")

for i in "${!compare_updates[@]}"; do
  install_other "$((i + 3))" "${compare_updates[i]}" && cmp "$game/world.pak" "$work/c$((i + 3))/world.pak"
  rm -rf "$work/c$((i + 3))"; mkdir "$work/c$((i + 3))"
  /usr/bin/time -v -o "$work/compare$((i + 3)).time" "${compare_updates[i]}" --dir "$work/c$((i + 3))" "$base" >/dev/null
done
compare_specs install_other
interleave "$work/times" valdmoor-update=run_update bzip2=run_bzip2 lbzip2=run_lbzip2 \
  lbzip2-sync=run_lbzip2_sync "${compare_specs[@]}"
u=$(mean "$work/times" valdmoor-update) b=$(mean "$work/times" bzip2) l=$(mean "$work/times" lbzip2)
s=$(mean "$work/times" lbzip2-sync)
echo
echo "one file of $(stat -c %s "$game/world.pak") bytes, $(stat -c %s "$service/world.pak.bz2") compressed; $(nproc) cores; php -S workers: ${WORKERS:-4}; ${RUNS:-5} interleaved rounds"
echo "valdmoor-update   ${u}s ($(spread "$work/times" valdmoor-update))"
echo "curl | bzip2 -d   ${b}s ($(spread "$work/times" bzip2))"
echo "curl | lbzip2 -d  ${l}s ($(spread "$work/times" lbzip2))"
echo "  and sync -f     ${s}s ($(spread "$work/times" lbzip2-sync))"
echo "valdmoor-update against bzip2 -d: $(ratio "$b" "$u")x as fast; against lbzip2 -d: $(ratio "$l" "$u")x as fast (with sync: $(ratio "$s" "$u")x)"
echo "valdmoor-update peak RSS: $peak KiB"
compare_line "$work/times" valdmoor-update
for i in "${!compare_updates[@]}"; do
  echo "COMPARE ${compare_names[i]}: peak RSS $(peak_kb "$work/compare$((i + 3)).time") KiB"
done
