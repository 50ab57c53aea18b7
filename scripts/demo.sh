#!/usr/bin/env bash
# The built-in demo: publishes a small game folder as an update service on 127.0.0.1, brings an
# empty client folder up to date from it with valdmoor-update, showing the progress, and then
# lets the launcher window do the same for a second client: on your display when there is one,
# otherwise under a virtual display (Xvfb), with a screenshot saved.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

echo "== building" >&2
cmake -S . -B build -G Ninja >/dev/null
cmake --build build

publish=$PWD/build/src/tools/publish/valdmoor-publish
update=$PWD/build/src/tools/update/valdmoor-update
launcher=$PWD/build/src/launcher/valdmoor-launcher
quillmark=$PWD/build/src/tools/quillmark/quillmark
screenshot_tool=$PWD/build/tests/support/x/x-screenshot
screenshot=$PWD/build/demo-launcher.png
work=$(mktemp -d -t valdmoor-demo.XXXXXX)
server_pid= xvfb_pid= launcher_pid=
cleanup() {
  if [ -n "$launcher_pid" ]; then kill "$launcher_pid" 2>/dev/null || true; wait "$launcher_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  # php -S runs in a process group of its own, so that its workers end with it.
  if [ -n "$server_pid" ]; then kill -- "-$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

game=$work/game service=$work/service client=$work/client log=$work/server.log

echo "== making a demo game folder in $game" >&2
mkdir -p "$game"/{bin,data/maps,data/sounds/ambient,data/textures/{world,ui},lang}
head -c 300000 /dev/urandom > "$game/bin/client.bin"
printf 'resolution=1280x720\nlanguage=en\n' > "$game/data/config.ini"
# Random data does not compress, so this one stays above 9 MiB as served: fetched on its own.
head -c $((10 * 1024 * 1024)) /dev/urandom > "$game/data/world.pak"
for i in $(seq 1 120); do head -c $((RANDOM % 4000 + 100)) /dev/urandom > "$game/data/maps/map$i.dat"; done
for i in $(seq 1 60); do head -c $((RANDOM * 4 + 2000)) /dev/urandom > "$game/data/sounds/ambient/wind$i.ogg"; done
for i in $(seq 1 80); do head -c $((RANDOM + 500)) /dev/urandom > "$game/data/textures/world/tile$i.tex"; done
for i in $(seq 1 40); do { yes "icon $i" || true; } | head -c $((RANDOM + 1)) > "$game/data/textures/ui/icon$i.tex"; done
for l in en ar de fr pl; do printf 'greeting=hello %s\n' "$l" > "$game/lang/$l.txt"; done
# What PLAY starts: a stand-in for the game client.
printf '#!/bin/sh\necho "The game would start here (in %s)."\n' '$PWD' > "$game/bin/start-game.sh"
files=$(find "$game" -type f | wc -l)
bytes=$(du -sb "$game" | cut -f1)

echo "== publishing it into $service" >&2
"$publish" --critical 'bin/client.bin' "$game" "$service" 2>>"$work/publish.log" || { cat "$work/publish.log" >&2; exit 1; }

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "== serving it with php -S 127.0.0.1:$port" >&2
PHP_CLI_SERVER_WORKERS=4 setsid php -S "127.0.0.1:$port" -t "$service" >"$log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/files.xml" && break
  sleep 0.1
done
base="http://127.0.0.1:$port/"
requests() { grep -cE '\] 127\.0\.0\.1:[0-9]+ \[[0-9]+\]: (GET|POST)' "$log" || true; }

mkdir -p "$client"
echo "== first run: an empty client folder" >&2
before=$(requests)
start=$(date +%s.%N)
"$update" --dir "$client" "$base"
first_time=$(python3 -c "print(f'{$(date +%s.%N) - $start:.2f}')")
first_requests=$(( $(requests) - before ))

echo "== changing one file and publishing again" >&2
printf 'resolution=1920x1080\nlanguage=en\n' > "$game/data/config.ini"
"$publish" --critical 'bin/client.bin' "$game" "$service" 2>>"$work/publish.log" || { cat "$work/publish.log" >&2; exit 1; }

echo "== second run: a quick check fetches the changed file" >&2
before=$(requests)
start=$(date +%s.%N)
"$update" --dir "$client" "$base"
second_time=$(python3 -c "print(f'{$(date +%s.%N) - $start:.2f}')")
second_requests=$(( $(requests) - before ))

# The lock file is the update runs' own, not a game file.
diff -r --exclude=data.dat --exclude=.valdmoor.lock "$game" "$client"

# The launcher's news page lives beside the service tree's files.
cat > "$service/news.html" <<'HTML'
<!doctype html><html><head><meta charset="utf-8"><style>
body{margin:0;padding:28px 36px;background:#1b1926;color:#e6dcc0;font:16px sans-serif}
h1{color:#d8b96c;font-weight:600;margin:0 0 12px}p{max-width:46em;line-height:1.5}
</style></head><body><h1>Welcome to Valdmoor</h1>
<p>This news page is served by the demo's update service on 127.0.0.1. The launcher shows it
once it has loaded; every link on it opens in your own browser.</p></body></html>
HTML

echo "== the launcher window: branding a build for this service" >&2
window_client=$work/window-client
mkdir -p "$window_client"
"$quillmark" --news "${base}news.html" --base "$base" --run 'bin\start-game.sh' \
  "$launcher" "$window_client/valdmoor-launcher"
window_done() { [ -f "$window_client/bin/data.dat" ]; }
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== the launcher updates $window_client on your display; press PLAY or close it to end" >&2
  (cd "$work" && "$window_client/valdmoor-launcher") || true
  window_result="shown on your display"
else
  echo "== no display: the launcher runs under Xvfb, and a screenshot is saved" >&2
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>>"$work/xvfb.log")
  xvfb_pid=$!
  read -r -t 20 number <&3
  (cd "$work" && DISPLAY=":$number" exec "$window_client/valdmoor-launcher") >>"$work/launcher.log" 2>&1 &
  launcher_pid=$!
  for _ in $(seq 1 600); do window_done && break; sleep 0.1; done
  sleep 1
  DISPLAY=":$number" "$screenshot_tool" "$screenshot"
  window_result="under Xvfb; screenshot: $screenshot"
fi
window_done && diff -r --exclude=data.dat --exclude=.valdmoor.lock --exclude=valdmoor-launcher "$game" "$window_client" \
  && window_state="equals the game folder" || window_state="not complete (closed early?)"

cat <<SUMMARY

Demo summary
  game folder:  $files files, $bytes bytes, published to $service
  first run:    ${first_time}s, $first_requests requests (the manifest, chunk indexes and reads of the chunk store's packs)
  second run:   ${second_time}s, $second_requests requests (the manifest and one read of the changed file's chunk)
  result:       the client folder equals the game folder (diff -r)
  launcher:     $window_result; its client $window_state
SUMMARY
