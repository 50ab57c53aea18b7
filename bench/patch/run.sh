#!/usr/bin/env bash
# The patch benchmark: a game's update v1 -> v2 with valdmoor-update against zsync, casync,
# rsync and curl | zstd, in one interleaved run, as root:
#
#   bash bench/patch/run.sh [BUILD]      (BUILD: a build folder with valdmoor-update and
#                                         valdmoor-publish, default build)
#
#   ROUNDS=3     interleaved rounds; the table gives medians
#   SCALE=1      the scenario's size (make-scenario.py), SEED=1 its seed; SCENARIO=DIR a
#                scenario made before (default /work/bench-data/patch/s<SEED>-x<SCALE>-<the
#                generator's digest>, made when missing, once when runs start together)
#   LINK=1       through an emulated home link instead of loopback: the servers in a network
#                namespace of the run's own, the client in another, joined by a hub
#                (vde_switch) and a wirefilter (RTT_MS=40 round trip, RATE=10000000 bytes/s)
#   ONLY=LIST    the groups to run, of: update (a client holding v1), older (v0), damaged
#                (v1 with a few files damaged), fresh (an empty folder), publish
#                (default: all on loopback, update on a link)
#   BASE=DIR     another build folder (today's main, say) measured in the same rounds: its
#                valdmoor-update from its own client folders against the same served tree (a
#                client that reads only files.xml and the .bz2 files), and its valdmoor-publish
#   LIMIT=600    seconds any one client or publish run may take before it is ended
#   KEEP=1       keep the run's folder (under /work/bench-data/patch/); RESULTS=FILE keeps
#                the raw results (one line per run) in FILE
#
# valdmoor-publish writes v0, v1 and v2 in turn into one tree, served by the shipped nginx site
# and PHP-FPM pool (service/); the client folders for v0 and v1 are installed from it by
# valdmoor-update. The other tools start from a copy of the version's folder (as rsync -a
# leaves it) and read a static nginx (zsync with 4 KiB blocks, for the files that differ only,
# which it is told for free; casync with 64 and 256 KiB chunks, zstd; a tar | zstd -T0 of v2)
# or an rsync daemon. Bytes sent are the servers' own count ($bytes_sent in nginx's access log,
# indexes and manifests included; rsync's "Total bytes received" on the client), requests
# those logged (one connection for rsync), client CPU the user + system time of the client's
# process tree. Every client folder is checked against v2's MD5s after each run; the run prints
# one markdown table per group. Nothing leaves 127.0.0.1 or the run's own namespaces, and the
# trap ends every process and removes every namespace the run made.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
here=$src/bench/patch
source "$src/bench/lib/netns.sh"
build=$(cd "${1:-$src/build}" && pwd)
update=$build/src/tools/update/valdmoor-update
publish=$build/src/tools/publish/valdmoor-publish
base=${BASE:+$(cd "$BASE" && pwd)}
base_update=${base:+$base/src/tools/update/valdmoor-update}
base_publish=${base:+$base/src/tools/publish/valdmoor-publish}
rounds=${ROUNDS:-3}
link=${LINK:-0}
limit=${LIMIT:-600}
scale=${SCALE:-1}
seed=${SEED:-1}
# Each version of the generator has folders of its own, so that runs of another never meet them.
scenario=${SCENARIO:-/work/bench-data/patch/s$seed-x$scale-$(sha256sum "$here/make-scenario.py" | cut -c1-8)}
if [ "$link" = 1 ]; then only=${ONLY:-update}; else only=${ONLY:-update,older,damaged,fresh,publish}; fi

[ "$(id -u)" -eq 0 ] || { echo "run.sh: run as root (nginx, namespaces)" >&2; exit 1; }
[ "$rounds" -ge 1 ] && [ "$rounds" -le 9 ] || { echo "run.sh: ROUNDS must be 1-9" >&2; exit 1; }
for tool in "$update" "$publish" $base_update $base_publish; do
  [ -x "$tool" ] || { echo "run.sh: $tool is missing: build first" >&2; exit 1; }
done
fpm=$(command -v php-fpm8.2 || command -v php-fpm || echo /usr/sbin/php-fpm8.2)
for tool in nginx "$fpm" zsync zsyncmake casync rsync zstd curl vde_switch wirefilter ip python3; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: bash scripts/install-deps.sh" >&2; exit 1; }
done
mkdir -p "$(dirname "$scenario")"
flock "$scenario.lock" bash -c '[ -f "$1/scenario.json" ] || {
    python3 "$2" --seed "$3" --scale "$4" --out "$1.making" && mv "$1.making" "$1"; }' \
  make "$scenario" "$here/make-scenario.py" "$seed" "$scale"

mkdir -p /work/bench-data/patch
work=$(mktemp -d /work/bench-data/patch/run.XXXXXX)
id=$(( $$ % 900 + 100 ))
net_init "$work" "$id"
cleanup() {
  trap - EXIT INT TERM
  set +e
  net_cleanup
  [ -n "${KEEP:-}" ] && echo "run.sh: kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
say() { echo "run.sh: $*" >&2; }

# --- where the servers and the client run ---------------------------------------------------
if [ "$link" = 1 ]; then
  ns_srv=vpatch$id-srv ns_cli=vpatch$id-cli core=vpatch$id-net
  net_bridge "$core" p$id
  make_ns "$ns_srv"
  net_attach "$core" p$id "$ns_srv" s${id}p "$(mac 3 0 1)" 10.214.0.1/16
  make_ns "$ns_cli"
  home_link "$core" p$id "$ns_cli" ${id}c c "$(mac 3 1 1)" 10.214.0.2/16 "${RTT_MS:-40}" "${RATE:-10000000}"
  addr=10.214.0.1 bind=
  port_site=8080 port_static=8081 port_rsync=8873
else
  ns_srv= ns_cli=
  addr=127.0.0.1 bind=127.0.0.1:
  free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
  port_site=$(free_port) port_static=$(free_port) port_rsync=$(free_port)
fi
srv() { if [ -n "$ns_srv" ]; then ip netns exec "$ns_srv" "$@"; else "$@"; fi; }
cli() { if [ -n "$ns_cli" ]; then ip netns exec "$ns_cli" "$@"; else "$@"; fi; }
site=http://$addr:$port_site/ static=http://$addr:$port_static/

# --- the published tree, the static tree, the servers -----------------------------------------
www=$work/www stat=$work/static n=$work/nginx
mkdir -p "$www" "$stat" "$n" "$work/clients"
ln -s "$scenario/v2" "$stat/v2"

template "$src/service/php-fpm-pool.conf" "$n/pool.conf" \
  $'\nlisten = /run/php/valdmoor-fpm.sock\n' $'\nlisten = '"$n/fpm.sock"$'\n' \
  $'\nuser = www-data\n' $'\n' $'\ngroup = www-data\n' $'\n' \
  $'\nlisten.owner = www-data\n' $'\n' $'\nlisten.group = www-data\n' $'\n'
printf '[global]\nerror_log = %s/php-fpm.log\ndaemonize = no\ninclude = %s/pool.conf\n' "$n" "$n" > "$n/php-fpm.conf"
template "$src/service/nginx-site.conf" "$n/site.conf" \
  $'    listen 80;\n' $'    listen '"$bind$port_site"$';\n' $'    listen [::]:80;\n' '' \
  $'    root /srv/valdmoor;\n' $'    root '"$www"$';\n' \
  'unix:/run/php/valdmoor-fpm.sock;' "unix:$n/fpm.sock;"
cat >> "$n/site.conf" <<EOF
# The other tools' files, as any static web server serves them.
server {
    listen $bind$port_static;
    root $stat;
}
EOF
nginx_main "$n" 4 '$server_port $msec "$request" $status $bytes_sent $request_time'
cat > "$work/rsyncd.conf" <<EOF
pid file = $work/rsyncd.pid
use chroot = no
[v2]
    path = $scenario/v2
    read only = yes
EOF

spawn "$ns_srv" fpm "$fpm" --nodaemonize --fpm-config "$n/php-fpm.conf" --prefix "$n" --allow-to-run-as-root
for _ in $(seq 1 100); do [ -S "$n/fpm.sock" ] && break; sleep 0.1; done
spawn "$ns_srv" nginx nginx -p "$n" -c "$n/nginx.conf" -g 'daemon off;'
spawn "$ns_srv" rsyncd rsync --daemon --no-detach --config="$work/rsyncd.conf" --port="$port_rsync" \
  ${bind:+--address="${bind%:}"}
for try in $(seq 1 100); do
  cli curl -s -o /dev/null "${static}v2/" && cli bash -c "exec 3<>/dev/tcp/$addr/$port_rsync" 2>/dev/null && break
  [ "$try" = 100 ] && { say "the servers do not answer at $addr"; exit 2; }
  sleep 0.1
done

# Runs one timed command; appends "wall user sys" to $work/time.
timed() {
  local rc=0
  timeout -k 5 "$limit" /usr/bin/time -f '%e %U %S' -o "$work/time.one" "$@" >"$work/last.out" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { say "failed ($rc): $*"; tail -5 "$work/last.out" >&2; }
  return "$rc"
}

# Publish v0, v1, v2 in turn into one tree; install the client folders of v0 and v1 from it.
republish_line=
for v in v0 v1 v2; do
  say "publishing $v"
  touch "$work/before-publish"
  timed "$publish" "$scenario/$v" "$www"
  if [ "$v" = v2 ]; then
    written=$(find "$www"/ -type f -newer "$work/before-publish" -printf '%s\n' | awk '{s += $1} END {print s + 0}')
    republish_line="$(cat "$work/time.one") $written"
  else
    say "installing the client of $v"
    mkdir -p "$work/clients/valdmoor-$v"
    srv "$update" --dir "$work/clients/valdmoor-$v" "http://127.0.0.1:$port_site/" >/dev/null
    if [ -n "$base" ]; then
      mkdir -p "$work/clients/valdmoor-base-$v"
      srv "$base_update" --dir "$work/clients/valdmoor-base-$v" "http://127.0.0.1:$port_site/" >/dev/null
    fi
  fi
done

say "making the static tree: zsync files, casync stores, tar | zstd"
python3 - "$scenario" "$work" <<'EOF'
import json, os, sys
scenario, work = sys.argv[1:]
info = json.load(open(os.path.join(scenario, "scenario.json")))
new, old = info["md5"]["v2"], {v: info["md5"][v] for v in ("v0", "v1")}
for v in ("v0", "v1"):
    with open(os.path.join(work, f"differs-{v}"), "w") as f:
        f.writelines(r + "\n" for r in sorted(new) if old[v].get(r) != new[r])
    with open(os.path.join(work, f"gone-{v}"), "w") as f:
        f.writelines(r + "\n" for r in sorted(old[v]) if r not in new)
with open(os.path.join(work, "v2.md5"), "w") as f:
    f.writelines(f"{new[r]}  {r}\n" for r in sorted(new))
EOF
python3 "$here/make-scenario.py" damage --seed "$seed" --list "$scenario/v1" > "$work/damaged"
sort -u "$work/differs-v1" "$work/damaged" > "$work/differs-damaged"
cp "$work/gone-v1" "$work/gone-damaged"
sort -u "$work/differs-v0" "$work/differs-v1" "$work/differs-damaged" | while read -r rel; do
  [ -f "$scenario/v2/$rel" ] || continue
  mkdir -p "$(dirname "$stat/zsync/$rel")"
  zsyncmake -b 4096 -u "${static}v2/$rel" -o "$stat/zsync/$rel.zsync" "$scenario/v2/$rel" >/dev/null
done
for size in 64 256; do
  mkdir -p "$stat/casync$size"
  casync make --store="$stat/casync$size/store" --chunk-size=$(( size * 1024 )) --compression=zstd \
    "$stat/casync$size/v2.caidx" "$scenario/v2" >/dev/null
done
tar -cf - -C "$scenario/v2" . | zstd -T0 -q > "$stat/v2.tar.zst"

# --- the clients --------------------------------------------------------------------------------
# A client folder in the state START (v1, v0, damaged or empty) for TOOL, at $work/client.
prepare() {
  local start=$1 tool=$2 c=$work/client
  rm -rf "$c"
  case $start in
    empty) mkdir -p "$c" ;;
    *)
      local v=${start/damaged/v1}
      case $tool in
        valdmoor*) cp -a "$work/clients/$tool-$v" "$c" ;;
        *) cp -a "$scenario/$v" "$c" ;;
      esac
      if [ "$start" = damaged ]; then python3 "$here/make-scenario.py" damage --seed "$seed" "$c" >/dev/null; fi
      # zsync is told for free which files differ; what v2 removed goes for free too.
      if [ "$tool" = zsync ]; then
        (cd "$c" && xargs -r -d '\n' rm -f < "$work/gone-$start")
      fi
      ;;
  esac
}

# The client command of TOOL for a client that starts in state START.
client_run() {
  local start=$1 tool=$2 c=$work/client
  case $tool in
    valdmoor | valdmoor-base)
      local check= program=$update
      [ "$start" = damaged ] && check=--full-check
      [ "$tool" = valdmoor-base ] && program=$base_update
      cli "$program" $check --dir "$c" "$site" ;;
    zsync)
      cli bash -c 'cd "$1" && while read -r rel; do
          mkdir -p "$(dirname "$rel")"
          zsync -q -o "$rel" "$2zsync/$rel.zsync" || exit 1
          rm -f "$rel.zs-old"
        done < "$3"' zsync "$c" "$static" "$work/differs-$start" ;;
    casync64 | casync256)
      cli casync extract --store="${static}${tool}/store" "${static}${tool}/v2.caidx" "$c" ;;
    rsync-a) cli rsync -a --delete --stats "rsync://$addr:$port_rsync/v2/" "$c/" ;;
    rsync-az) cli rsync -az --delete --stats "rsync://$addr:$port_rsync/v2/" "$c/" ;;
    curl-zstd-tar) cli bash -c 'curl -sf "$1" | zstd -d -q | tar -x -C "$2"' curl "${static}v2.tar.zst" "$c" ;;
  esac
}

log_mark() { stat -c %s "$n/access.log" 2>/dev/null || echo 0; }
# Bytes sent and requests (and posts to download.php) since MARK on PORT.
log_since() {
  tail -c +$(( $1 + 1 )) "$n/access.log" | awk -v p="$2" '$1 == p { b += $(NF - 1); r++; if ($4 ~ /download\.php/) d++ }
    END { printf "%d %d %d", b, r, d }'
}

verified() {  # 1 when the client folder holds every file of v2 with its MD5
  (cd "$work/client" && md5sum --status -c "$work/v2.md5" 2>/dev/null) && echo 1 || echo 0
}

case_of() {  # GROUP TOOL: one measured run, one line of results
  local group=$1 tool=$2 start mark bytes reqs posts rc=0
  case $group in update) start=v1 ;; older) start=v0 ;; damaged) start=damaged ;; fresh) start=empty ;; esac
  prepare "$start" "$tool"
  sync -f "$work/client" 2>/dev/null || true
  mark=$(log_mark)
  timed bash -c 'client_run "$@"' client "$start" "$tool" || rc=$?
  case $tool in
    rsync-*) bytes=$(awk '/^Total bytes received:/ { gsub(",", "", $4); print $4 }' "$work/last.out"); reqs=1 posts=0 ;;
    valdmoor*) read -r bytes reqs posts <<< "$(log_since "$mark" "$port_site")" ;;
    *) read -r bytes reqs posts <<< "$(log_since "$mark" "$port_static")" ;;
  esac
  local ok=0; [ "$rc" = 0 ] && ok=$(verified)
  echo "$round $group $tool ${bytes:-0} $reqs $posts $(cat "$work/time.one" 2>/dev/null || echo '0 0 0') $ok" >> "$work/results"
  say "round $round $group $tool: $(tail -1 "$work/results" | cut -d' ' -f4-)"
}

# timed runs a program: the client's command is a function, run by a shell of its own.
export -f client_run cli
export work update base_update site static addr port_rsync ns_cli

publish_case() {  # TOOL: a publish of v2 into an empty tree
  local tool=$1 rc=0 out=$work/publish-out
  rm -rf "$out" "$out.tar.zst"
  case $tool in
    valdmoor-publish) timed "$publish" "$scenario/v2" "$out" || rc=$? ;;
    valdmoor-publish-base) timed "$base_publish" "$scenario/v2" "$out" || rc=$? ;;
    tar-zstd) timed bash -c 'tar -cf - -C "$1" . | zstd -T0 -q > "$2"' tar "$scenario/v2" "$out.tar.zst" || rc=$? ;;
  esac
  local bytes; bytes=$( (du -sb "$out" 2>/dev/null || du -sb "$out.tar.zst") | cut -f1)
  echo "$round publish $tool $bytes 0 0 $(cat "$work/time.one") $([ "$rc" = 0 ] && echo 1 || echo 0)" >> "$work/results"
  say "round $round publish $tool: $(tail -1 "$work/results" | cut -d' ' -f4-)"
  rm -rf "$out" "$out.tar.zst"
}

: > "$work/results"
tools_update="valdmoor ${base:+valdmoor-base} zsync casync64 casync256 rsync-a rsync-az"
tools_fresh="valdmoor ${base:+valdmoor-base} curl-zstd-tar rsync-a casync64 casync256"
tools_publish="valdmoor-publish ${base:+valdmoor-publish-base} tar-zstd"
for round in $(seq 1 "$rounds"); do
  for group in update older damaged fresh publish; do
    [[ ",$only," == *",$group,"* ]] || continue
    case $group in
      publish) for t in $tools_publish; do publish_case "$t"; done ;;
      fresh) for t in $tools_fresh; do case_of "$group" "$t"; done ;;
      *) for t in $tools_update; do case_of "$group" "$t"; done ;;
    esac
  done
done
rm -rf "$work/client"
[ -z "${RESULTS:-}" ] || cp "$work/results" "$RESULTS"

# The publisher-made delta: zstd --patch-from per changed file, as a publisher holding both
# versions would write it.
patch_from=0
while read -r rel; do
  if [ -f "$scenario/v1/$rel" ]; then
    size=$(zstd -q -c --long=31 -9 -T8 --patch-from="$scenario/v1/$rel" "$scenario/v2/$rel" | wc -c)
  else
    size=$(zstd -q -c -9 "$scenario/v2/$rel" | wc -c)
  fi
  patch_from=$(( patch_from + size ))
done < "$work/differs-v1"

# What today's path sends for a fresh install: every .bz2 file of the tree, and the manifest.
bz2_path=$(find "$www"/ -type f \( -name '*.bz2' -o -name files.xml \) -printf '%s\n' | awk '{s += $1} END {print s + 0}')
echo "BUILD $build: $("$update" --version 2>&1 | head -1)${base:+; BASE $base: $("$base_update" --version 2>&1 | head -1)}"
python3 "$here/report.py" "$work/results" "$scenario/scenario.json" "$patch_from $bz2_path" "$republish_line" \
  "$link" "${RTT_MS:-40} ${RATE:-10000000}" "$rounds"
