# Shared helpers of the update benchmarks (sourced). Everything runs on 127.0.0.1.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${BUILD:-$repo/build-bench}
update=$build/src/tools/update/valdmoor-update
publish=$build/src/tools/publish/valdmoor-publish
here=$repo/bench/update
work=${WORK:-$(mktemp -d -t valdmoor-bench.XXXXXX)}
# STORE=0 publishes without the chunk store (--no-chunk-store): every build then fetches the
# .bz2 files, a launcher that reads the store as well as one that predates it.
publish_options=()
[ "${STORE:-1}" != 0 ] || publish_options=(--no-chunk-store)
server_pid=

bench_build() {
  bash "$repo/scripts/install-deps.sh"
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDMOOR_GUI=OFF \
    -DVALDMOOR_TESTS=OFF -DVALDMOOR_BENCH=OFF >/dev/null
  cmake --build "$build" -j "${JOBS:-8}" --target valdmoor-update valdmoor-publish
}

# php -S (and nginx with php-fpm) run in process groups of their own, so that their workers end
# with them.
stop_server() {
  local pid
  for pid in $server_pid $fpm_pid; do
    kill -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  server_pid= fpm_pid=
}
fpm_pid=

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

# serve_nginx DIR: the shipped nginx site and PHP-FPM pool (service/) over DIR on a free
# loopback port, each process's own settings in $work/nginx; sets base.
serve_nginx() {
  local d=$work/nginx port fpm
  mkdir -p "$d"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  fpm=$(command -v php-fpm || command -v php-fpm8.2 || ls /usr/sbin/php-fpm* | head -1)
  sed -e "s|^listen = .*|listen = $d/fpm.sock|" -e '/^user = /d; /^group = /d; /^listen.owner/d; /^listen.group/d' \
    "$repo/service/php-fpm-pool.conf" > "$d/pool.conf"
  printf '[global]\nerror_log = %s/php-fpm.log\ndaemonize = no\ninclude = %s/pool.conf\n' "$d" "$d" > "$d/php-fpm.conf"
  local root_flag=; [ "$(id -u)" -eq 0 ] && root_flag=--allow-to-run-as-root
  setsid "$fpm" --nodaemonize --fpm-config "$d/php-fpm.conf" --prefix "$d" $root_flag >"$d/fpm.out" 2>&1 &
  fpm_pid=$!
  for _ in $(seq 1 100); do [ -S "$d/fpm.sock" ] && break; sleep 0.1; done
  sed -e "s|    listen 80;|    listen 127.0.0.1:$port;|" -e '/listen \[::\]:80;/d' \
    -e "s|    root /srv/valdmoor;|    root $1;|" -e "s|unix:/run/php/valdmoor-fpm.sock;|unix:$d/fpm.sock;|" \
    "$repo/service/nginx-site.conf" > "$d/site.conf"
  cp /etc/nginx/fastcgi_params "$d/fastcgi_params"
  # As root the pool runs as root too (its socket is root's): the workers must then be root.
  [ "$(id -u)" -eq 0 ] && echo 'user root;' > "$d/nginx.conf"
  cat >> "$d/nginx.conf" <<NGINX
worker_processes 4;
pid $d/nginx.pid;
error_log $d/nginx-error.log warn;
events { worker_connections 256; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  sendfile on;
  access_log $d/access.log;
  client_body_temp_path $d/body;
  proxy_temp_path $d/proxy;
  fastcgi_temp_path $d/fastcgi;
  uwsgi_temp_path $d/uwsgi;
  scgi_temp_path $d/scgi;
  include $d/site.conf;
}
NGINX
  setsid nginx -p "$d" -c "$d/nginx.conf" -g 'daemon off;' >"$d/nginx.out" 2>&1 &
  server_pid=$!
  base="http://127.0.0.1:$port/"
  log=$d/access.log
  for _ in $(seq 1 100); do curl -s -o /dev/null "${base}files.xml" && return 0; sleep 0.1; done
  echo "nginx did not start" >&2; return 1
}

# interleave OUT NAME=FUNCTION ...: RUNS rounds (default 5), each function once per round in
# turn, so that a change in the machine's load falls on all of them alike; OUT gets one
# "NAME SECONDS" line per run. A spec without a name (no "=") runs untimed, a pause, say. The
# functions must be exported (export -f).
interleave() {
  local out=$1 round spec t0 t1; shift
  : > "$out"
  for round in $(seq 1 "${RUNS:-5}"); do
    for spec in "$@"; do
      [[ $spec == *=* ]] || { bash -c "$spec"; continue; }
      t0=$(date +%s.%N); bash -c "${spec#*=}"; t1=$(date +%s.%N)
      echo "${spec%%=*} $(python3 -c "print($t1 - $t0)")" >> "$out"
    done
  done
}
# mean OUT NAME / spread OUT NAME: mean and range of NAME's runs in an interleave file.
mean() { awk -v n="$2" '$1 == n {s += $2; c++} END {printf "%.3f", s / c}' "$1"; }
spread() { awk -v n="$2" '$1 == n {if (min == "" || $2 < min) min = $2; if ($2 > max) max = $2} END {printf "%.3f-%.3f", min, max}' "$1"; }

# build_base REV: valdmoor-update of another revision (today's main, say), built in a folder
# of its own under $work; sets base_update.
build_base() {
  local src=$work/base-src out=$work/base-build
  mkdir -p "$src"
  git -C "$repo" archive "$1" | tar -x -C "$src"
  cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVALDMOOR_GUI=OFF \
    -DVALDMOOR_TESTS=OFF -DVALDMOOR_BENCH=OFF >/dev/null
  cmake --build "$out" -j "${JOBS:-8}" --target valdmoor-update >/dev/null
  base_update=$out/src/tools/update/valdmoor-update
}

# Requests the server has logged so far.
requests() { grep -cE '\] 127\.0\.0\.1:[0-9]+ \[[0-9]+\]: (GET|POST)|"(GET|POST) ' "$log" || true; }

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
# make_game_files DIR N: N files of 1-50 KB, 500 to a folder, half random and half repeated
# text: about as compressible as game data. The same files on every call.
make_game_files() {
  echo "making $2 files of 1-50 KB in $1" >&2
  python3 - "$1" "$2" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(n):
    d = os.path.join(root, f"d{i // 500}")
    if i % 500 == 0:
        os.makedirs(d, exist_ok=True)
    size = rng.randint(1000, 50000)
    body = os.urandom(size // 2) + (b"valdmoor %d " % i) * (size // 24 + 1)
    with open(os.path.join(d, f"f{i}.dat"), "wb") as f:
        f.write(body[:size])
PY
}
write_state() { python3 -c "import struct,sys; open(sys.argv[1]+'/data.dat','wb').write(struct.pack('<d', float(sys.argv[2])))" "$1" "$2"; }
# publish_current DIR OUT [OPTION...]: valdmoor-publish of DIR's files into OUT, so that a
# benchmark reads the publisher's own files.xml (its layout, its attributes); sets newest, the
# newest timestamp in it, for write_state.
publish_current() {
  local dir=$1 out=$2; shift 2
  "$publish" "${publish_options[@]}" "$@" "$dir" "$out" >/dev/null 2>&1
  newest=$(python3 - "$out/files.xml" <<'PY'
import re, struct, sys
stamps = re.findall(rb'timestamp="([0-9a-fA-F]{16})"', open(sys.argv[1], "rb").read())
print(repr(max(struct.unpack("<d", struct.pack("<Q", int(s, 16)))[0] for s in stamps)))
PY
)
}

# peak_kb TIME_V_OUTPUT: the maximum resident set, in KiB, of a /usr/bin/time -v report.
peak_kb() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }

# mean_of JSON INDEX: mean seconds of the INDEXth command of a hyperfine export.
mean_of() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][int(sys.argv[2])]['mean'])" "$1" "$2"; }
ratio() { python3 -c "import sys; print(f'{float(sys.argv[1]) / float(sys.argv[2]):.2f}')" "$1" "$2"; }

# An install of the served game into an empty client: by valdmoor-update (into c1), by
# `curl | lbzip2 -d | tar x` of $service/game.tar.bz2 (into c2), by another build (into cN).
install_update() { rm -rf "$work/c1"; mkdir "$work/c1"; "$update" --dir "$work/c1" "$base" >/dev/null; }
install_tar() { rm -rf "$work/c2"; mkdir "$work/c2"; curl -sS "${base}game.tar.bz2" | lbzip2 -d -n "$(nproc)" | tar -x -C "$work/c2"; }
install_other() { rm -rf "$work/c$1"; mkdir "$work/c$1"; "$2" --dir "$work/c$1" "$base" >/dev/null; }
# install_rounds: RUNS interleaved rounds of the first two and of each build in COMPARE, into
# $work/times; sets u and t, the mean seconds of valdmoor-update and of tar.
install_rounds() {
  export -f install_update install_tar install_other
  export work base update
  compare_specs install_other
  interleave "$work/times" valdmoor-update=install_update tar=install_tar "${compare_specs[@]}"
  u=$(mean "$work/times" valdmoor-update) t=$(mean "$work/times" tar)
}
# report_compare: each build of COMPARE with its mean, range and ratio to t.
report_compare() {
  local i o
  for i in "${!compare_updates[@]}"; do
    o=$(mean "$work/times" "compare$((i + 3))")
    echo "${compare_names[i]}: ${o}s ($(spread "$work/times" "compare$((i + 3))")): $(ratio "$o" "$t")x"
  done
}

# COMPARE="BUILD ...": other builds measured in the same interleaved rounds as this one, the
# build before a change, say. Each BUILD is a build folder or its valdmoor-update. Sets
# compare_updates (their valdmoor-update), compare_builds (their build folders, for the bench
# binaries) and compare_names (as given); exits if one has no valdmoor-update that runs.
compare_resolve() {
  local item
  compare_updates=() compare_builds=() compare_names=()
  read -ra items <<<"${COMPARE:-}"
  for item in "${items[@]}"; do
    if [ -d "$item" ]; then
      compare_builds+=("$(cd "$item" && pwd)")
      compare_updates+=("${compare_builds[-1]}/src/tools/update/valdmoor-update")
    else
      compare_updates+=("$(cd "$(dirname "$item")" && pwd)/$(basename "$item")")
      compare_builds+=("$(cd "$(dirname "$item")/../../.." && pwd)")
    fi
    compare_names+=("$item")
    "${compare_updates[-1]}" --version >/dev/null 2>&1 || {
      echo "COMPARE: $item has no valdmoor-update that runs (${compare_updates[-1]})" >&2; exit 1; }
  done
}
compare_resolve
# compare_specs FUNCTION: one interleave spec per build of COMPARE, "compareN=FUNCTION N UPDATE"
# with N from 3 (1 and 2 are the script's own), into the array compare_specs.
compare_specs() {
  local i
  compare_specs=()
  for i in "${!compare_updates[@]}"; do
    compare_specs+=("compare$((i + 3))=$1 $((i + 3)) ${compare_updates[i]}")
  done
}
# compare_line TIMES THIS_NAME: for each build of COMPARE, its mean and range in TIMES and how
# many times as fast this build (THIS_NAME's runs) is.
compare_line() {
  local i n o m
  m=$(mean "$1" "$2")
  for i in "${!compare_updates[@]}"; do
    n=compare$((i + 3)) o=$(mean "$1" "compare$((i + 3))")
    echo "COMPARE ${compare_names[i]}: ${o}s ($(spread "$1" "$n")); this build ${m}s ($(spread "$1" "$2")): $(ratio "$o" "$m")x as fast"
  done
}
