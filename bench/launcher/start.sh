#!/usr/bin/env bash
# The launcher's start as a player sees it, against the console updater on the same service and
# the same client folder, which is already current (a start with nothing to fetch, warm caches):
#   - valdmoor-launcher, branded for the service: exec to its windows mapped, to the first
#     paint of the control window (StartBtn shows its face) and to the update run's first status
#     text in lblStatus, read from the screen of a private Xvfb;
#   - valdmoor-update --dir CLIENT BASE: exec to its first status line on stdout.
# Interleaved in one loop (bench_launcher_start), since this machine is shared and noisy; prints
# medians and spread, and what the window adds (the budget is 300 ms).
#
#   bench/launcher/start.sh [BUILD]
#
# Without BUILD it builds in build-launcher-bench, configured Release without tests (not
# build-bench, which bench/update/lib.sh configures without the GUI); a BUILD given is configured
# the same way only when it has no CMake cache yet.
# RUNS (default 15) runs of each; WM=1 runs openbox on the X server, COMPOSITOR=1 xcompmgr;
# COMPARE="FILE..." measures other (unbranded) launcher builds in the same loop, such as ones
# built from earlier commits; TRACE=DIR keeps every distinct picture of the two areas; KEEP=1 keeps
# the work folder.
source "$(dirname "$0")/../update/lib.sh"
build=$(realpath -m "${1:-$repo/build-launcher-bench}")
bench_bin=$build/bench/launcher/bench_launcher_start
launcher_build=$build/src/launcher/valdmoor-launcher
quillmark=$build/src/tools/quillmark/quillmark
update=$build/src/tools/update/valdmoor-update
publish=$build/src/tools/publish/valdmoor-publish

bash "$repo/scripts/install-deps.sh"
if [ $# -eq 0 ] || [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDMOOR_TESTS=OFF \
    -DVALDMOOR_BENCH=ON >/dev/null
fi
cmake --build "$build" -j "${JOBS:-8}" --target valdmoor-launcher valdmoor-update \
  valdmoor-publish quillmark bench_launcher_start >/dev/null

# A demo game of the size of scripts/demo.sh: 300 files, one of 10 MiB.
game=$work/game service=$work/service client=$work/client
mkdir -p "$game"/{bin,data/maps,data/sounds,data/textures,lang} "$client"
printf '#!/bin/sh\nexec "$(dirname "$0")/bin/client.bin" "$@"\n' > "$game/client.sh"
head -c 300000 /dev/urandom > "$game/bin/client.bin"
head -c $((10 * 1024 * 1024)) /dev/urandom > "$game/data/world.pak"
for i in $(seq 1 120); do head -c $((RANDOM % 4000 + 100)) /dev/urandom > "$game/data/maps/map$i.dat"; done
for i in $(seq 1 60); do head -c $((RANDOM * 4 + 2000)) /dev/urandom > "$game/data/sounds/wind$i.ogg"; done
for i in $(seq 1 110); do head -c $((RANDOM + 500)) /dev/urandom > "$game/data/textures/tile$i.tex"; done
for l in en ar de fr pl; do printf 'greeting=hello %s\n' "$l" > "$game/lang/$l.txt"; done
"$publish" "$game" "$service" >"$work/publish.log" 2>&1 || { cat "$work/publish.log" >&2; exit 1; }
printf '<!doctype html><title>News</title><body style="background:#222;color:#ddd">%s</body>\n' \
  '<h1>Valdmoor news</h1><p>The servers are up.</p>' > "$service/news.html"
serve "$service"

# The player's client: installed once, then current. The launcher's data.dat lies beside
# client.sh, in the client folder, where valdmoor-update --dir keeps it too.
"$update" --dir "$client" "$base" >/dev/null
"$quillmark" --news "${base}news.html" --base "$base" --run client.sh "$launcher_build" \
  "$client/valdmoor-launcher" >/dev/null
command=("$bench_bin" --runs "${RUNS:-15}" --launcher "$client/valdmoor-launcher")
read -ra compared <<<"${COMPARE:-}"
for i in "${!compared[@]}"; do
  "$quillmark" --news "${base}news.html" --base "$base" --run client.sh "${compared[$i]}" \
    "$client/valdmoor-launcher-compared-$((i + 1))" >/dev/null
  command+=(--launcher "$client/valdmoor-launcher-compared-$((i + 1))")
done
command+=(--update "$update" --quillmark "$quillmark")
before=$(requests)

[ -n "${WM:-}" ] && command+=(--window-manager)
[ -n "${COMPOSITOR:-}" ] && command+=(--compositor)
[ -n "${TRACE:-}" ] && command+=(--trace "$(realpath -m "$TRACE")")
command+=("$base")
echo "command: ${command[*]}" >&2
"${command[@]}"

# What the service saw: the manifests and news pages asked for, and nothing fetched.
grep -E '\] 127\.0\.0\.1:[0-9]+ \[[0-9]+\]: (GET|POST)' "$log" | tail -n +$((before + 1)) |
  awk '{ if ($NF == "/files.xml") m++; else if ($NF == "/news.html") n++; else o++ }
       END { printf "\nservice requests during the bench: %d GET files.xml, %d GET news.html, %d others\n", m, n, o }'
echo "game: $(find "$game" -type f | wc -l) files, $(du -sb "$game" | cut -f1) bytes; cores: $(nproc); load: $(cut -d' ' -f1-3 /proc/loadavg)"
