# Shared helpers of the update benchmarks (sourced). Everything runs on 127.0.0.1.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD:-$repo/build-bench}
update=$build/src/tools/update/valdmoor-update
publish=$build/src/tools/publish/valdmoor-publish
here=$repo/bench/update
work=${WORK:-$(mktemp -d -t valdmoor-bench.XXXXXX)}
server_pid=

bench_build() {
  bash "$repo/scripts/install-deps.sh"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDMOOR_GUI=OFF \
    -DVALDMOOR_TESTS=OFF -DVALDMOOR_BENCH=OFF >/dev/null
  cmake --build "$build" -j "${JOBS:-8}" --target valdmoor-update valdmoor-publish
}

# php -S runs in a process group of its own, so that its workers end with it.
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -- "-$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}

bench_cleanup() {
  stop_server
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap bench_cleanup EXIT

# serve DIR: php -S on a free loopback port with PHP_CLI_SERVER_WORKERS; sets base and log.
serve() {
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  log=$work/server.log
  PHP_CLI_SERVER_WORKERS=${WORKERS:-4} setsid php -S "127.0.0.1:$port" -t "$1" >"$log" 2>&1 &
  server_pid=$!
  base="http://127.0.0.1:$port/"
  for _ in $(seq 1 100); do curl -s -o /dev/null "${base}files.xml" && return 0; sleep 0.1; done
  echo "server did not start" >&2; return 1
}

# Requests the server has logged so far.
requests() { grep -cE '\] 127\.0\.0\.1:[0-9]+ \[[0-9]+\]: (GET|POST)' "$log" || true; }

# write_state DIR TIMESTAMP: data.dat holding TIMESTAMP, so that the next run is a quick check.
# make_small_files DIR N: N tiny distinct files, a thousand to a folder.
make_small_files() {
  python3 - "$1" "$2" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, f"d{i // 1000}")
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{i}.dat"), "wb") as f:
        f.write(b"x%d" % i)
PY
}
write_state() { python3 -c "import struct,sys; open(sys.argv[1]+'/data.dat','wb').write(struct.pack('<d', float(sys.argv[2])))" "$1" "$2"; }

# mean_of JSON INDEX: mean seconds of the INDEXth command of a hyperfine export.
mean_of() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['mean'])" "$1" "$2"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.2f}')" "$1" "$2"; }
