#!/usr/bin/env bash
# A simulated internet for the update service, on one machine, as root:
#
#   bash bench/scale/run.sh [BUILD]        (PLAYERS=100 SPREAD=60 KILL_EDGE=0 by default)
#
# An origin (nginx and PHP-FPM with the shipped site and pool, serving what valdmoor-publish
# wrote), two CDN edges (nginx with the shipped edge site) and PLAYERS players, each in a
# network namespace of its own, on one bridge inside a namespace of the run's own. Each
# player's link goes through a hub (vde_switch) and a wirefilter that delays it (a round trip
# of 30-150 ms) and caps its bandwidth (10-50 Mbit/s, as a home line), the edges' and the
# origin's links are a data centre's. Every player installs the game with valdmoor-update,
# starting within SPREAD seconds, through the edge its base address names (odd players the
# first, even the second); then the game is republished with a patch and every player updates.
# Where valdmoor-update takes --mirror, each player also names the other edge as a mirror and
# takes only update lists signed with the run's own key (the game is published with --sign), so
# that the list may come from either edge; the origin is in no player's list, so that the
# edges carry every static byte. KILL_EDGE=1 kills the second edge half-way through the
# install's start window: with mirrors its players fail over to the first edge, without them
# they fail. MIRRORS=0 gives each player its edge alone, as before mirrors. DIRECT=1 sends
# every player to the origin instead, as without edges.
#
# It prints, per phase: players done and failed, verified client folders, p50/p95 times, the
# bytes the edges delivered and the origin served for the static files and for the batch
# posts, the origin's CPU per GB delivered and the PHP-FPM workers the batches held.
#
# Bounded: every run of valdmoor-update ends within PHASE_LIMIT seconds (default 300), the
# whole run within about 15 minutes. Addresses are those of 10.213.0.0/16 inside the run's
# own namespaces only; the trap removes every namespace (with its bridges and taps) and ends
# every process the run started, also when it is interrupted.
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
source "$src/bench/lib/netns.sh"
build=$(cd "${1:-$src/build}" && pwd)
players=${PLAYERS:-100}
spread=${SPREAD:-60}
kill_edge=${KILL_EDGE:-0}
direct=${DIRECT:-0}
phase_limit=${PHASE_LIMIT:-300}
update=$build/src/tools/update/valdmoor-update
publish=$build/src/tools/publish/valdmoor-publish

[ "$(id -u)" -eq 0 ] || { echo "run.sh: run as root (it makes network namespaces)" >&2; exit 1; }
[ "$players" -ge 2 ] && [ "$players" -le 250 ] || { echo "run.sh: PLAYERS must be 2-250" >&2; exit 1; }
for tool in "$update" "$publish"; do
  [ -x "$tool" ] || { echo "run.sh: $tool is missing: build first" >&2; exit 1; }
done
fpm=$(command -v php-fpm8.2 || command -v php-fpm || echo /usr/sbin/php-fpm8.2)
for tool in nginx "$fpm" vde_switch wirefilter ip python3 openssl; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing: bash scripts/install-deps.sh" >&2; exit 1; }
done

id=$(( $$ % 900 + 100 ))  # keeps interface names unique per run and under 15 characters
ns=vscale$id
work=$(mktemp -d /tmp/valdmoor-scale.XXXXXX)
net_init "$work" "$id"
mkdir -p "$work/results"
player_jobs=()

cleanup() {
  trap - EXIT INT TERM
  set +e
  for pid in "${player_jobs[@]}"; do kill "$pid" 2>/dev/null; done
  net_cleanup
  [ -n "${KEEP:-}" ] && echo "run.sh: kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

player_ip() { echo "10.213.$(( 1 + ($1 - 1) / 250 )).$(( ($1 - 1) % 250 + 1 ))"; }

# --- the network: one bridge in the run's core namespace --------------------------------------
core=$ns-net
net_bridge "$core" m$id

# Servers: 1 the origin, 2 and 3 the edges, each straight on the bridge.
servers=(origin edge1 edge2)
for k in 1 2 3; do
  n=$ns-${servers[$((k - 1))]}
  make_ns "$n"
  net_attach "$core" m$id "$n" s${id}n$k "$(mac 0 0 $k)" 10.213.0.$k/16
done

# Players: each on the bridge through a home link of its own, delayed and capped.
echo "setting up $players players..." >&2
for i in $(seq 1 "$players"); do
  n=$ns-p$i
  make_ns "$n"
  rtt=$(( 30 + (i * 37) % 121 ))                    # 30-150 ms
  mbit=$(( 10 + 10 * ((i * 7) % 5) ))               # 10-50 Mbit/s
  bytes=$(( mbit * 125000 ))
  echo "$i $rtt $mbit" >> "$work/links"
  home_link "$core" m$id "$n" ${id}x$i "$i" "$(mac 1 0 "$i")" "$(player_ip "$i")/16" "$rtt" "$bytes"
  for k in 1 2 3; do echo "neigh add 10.213.0.$k lladdr $(mac 0 0 $k) dev eth0 nud permanent"; done \
    | ip -n "$n" -batch -
done
for k in 1 2 3; do
  for i in $(seq 1 "$players"); do
    echo "neigh add $(player_ip "$i") lladdr $(mac 1 0 "$i") dev eth0 nud permanent"
  done | ip -n "$ns-${servers[$((k - 1))]}" -batch -
done

# --- the game and its publish ------------------------------------------------------------------
game=$work/game www=$work/www
mkdir -p "$game/data" "$game/maps" "$www"
small_files=${SMALL_FILES:-200}
for f in $(seq 1 "$small_files"); do
  head -c $(( (16 + (f * 53) % 240) * 1024 )) /dev/urandom > "$game/data/asset$f.pak"
done
head -c 10000000 /dev/urandom > "$game/maps/world1.map"
head -c 14000000 /dev/urandom > "$game/maps/world2.map"
printf 'version=1\n' > "$game/game.ini"
# A player that may take its update list from another address takes only a signed one.
sign=()
if "$update" --help 2>&1 | grep -q -- '--mirror'; then
  openssl genpkey -algorithm ed25519 -out "$work/publish-key.pem" 2>/dev/null
  chmod 600 "$work/publish-key.pem"
  openssl pkey -in "$work/publish-key.pem" -pubout -out "$work/publish-key.pub"
  sign=(--sign "$work/publish-key.pem")
fi
"$publish" "${sign[@]}" "$game" "$www" >"$work/logs/publish.log" 2>&1

# --- the origin ------------------------------------------------------------------------------
o=$work/origin e1=$work/edge1 e2=$work/edge2
mkdir -p "$o" "$e1/cache" "$e2/cache"
cat > "$o/php-fpm.conf" <<EOF
[global]
error_log = $o/php-fpm.log
daemonize = no
include = $o/pool.conf
EOF
template "$src/service/php-fpm-pool.conf" "$o/pool.conf" \
  $'\nlisten = /run/php/valdmoor-fpm.sock\n' $'\nlisten = '"$o/fpm.sock"$'\n' \
  $'\nuser = www-data\n' $'\n' $'\ngroup = www-data\n' $'\n' \
  $'\nlisten.owner = www-data\n' $'\n' $'\nlisten.group = www-data\n' $'\n'
template "$src/service/nginx-site.conf" "$o/site.conf" \
  $'    listen 80;\n' $'    listen 10.213.0.1:80;\n' $'    listen [::]:80;\n' '' \
  $'    root /srv/valdmoor;\n' $'    root '"$www"$';\n' \
  'unix:/run/php/valdmoor-fpm.sock;' "unix:$o/fpm.sock;"
nginx_main "$o" 4
spawn "$ns-origin" fpm "$fpm" --nodaemonize --fpm-config "$o/php-fpm.conf" --prefix "$o" \
  --allow-to-run-as-root
while [ ! -S "$o/fpm.sock" ]; do sleep 0.05; done
spawn "$ns-origin" origin nginx -p "$o" -c "$o/nginx.conf" -g 'daemon off;'

# --- the edges ---------------------------------------------------------------------------------
for k in 2 3; do
  e=$work/edge$(( k - 1 ))
  template "$src/service/nginx-edge.conf" "$e/site.conf" \
    'proxy_cache_path /var/cache/nginx/valdmoor ' "proxy_cache_path $e/cache " \
    $'    server updates.valdmoor.example:80;\n' $'    server 10.213.0.1:80;\n' \
    $'    listen 80;\n' $'    listen 10.213.0.'"$k"$':80;\n' $'    listen [::]:80;\n' '' \
    '/var/log/nginx/valdmoor-edge.log valdmoor_edge' "$e/access.log scale"
  nginx_main "$e" 2
  spawn "$ns-edge$(( k - 1 ))" edge$(( k - 1 )) nginx -p "$e" -c "$e/nginx.conf" -g 'daemon off;'
done
for k in 1 2 3; do
  for try in $(seq 1 100); do
    ip netns exec "$ns-p1" bash -c "exec 3<>/dev/tcp/10.213.0.$k/80" 2>/dev/null && break
    [ "$try" = 100 ] && { echo "run.sh: 10.213.0.$k does not answer" >&2; exit 2; }
    sleep 0.1
  done
done

# The round trip of a player's link: the quickest of five TCP connects.
round_trip() {  # PLAYER SERVER
  ip netns exec "$ns-p$1" python3 - "10.213.0.$2" <<'EOF'
import socket, sys, time
times = []
for _ in range(5):
    start = time.monotonic()
    socket.create_connection((sys.argv[1], 80), timeout=5).close()
    times.append(time.monotonic() - start)
print(f"{min(times) * 1000:.0f}")
EOF
}
rtt_seen="$(round_trip 1 2) ms to connect with no load"

# --- the phases ----------------------------------------------------------------------------------
cpu_of() {  # NAMESPACE...: CPU seconds of its processes and their reaped children, per command
  for n in "$@"; do
    for pid in $(ip netns pids "$n" 2>/dev/null); do
      [ -r "/proc/$pid/stat" ] && echo "$(cat "/proc/$pid/comm") $(cut -d')' -f2 "/proc/$pid/stat")"
    done
  done | awk -v tck="$(getconf CLK_TCK)" '{ t[$1] += ($13 + $14 + $15 + $16) / tck }
    END { for (c in t) printf "%s=%.2f ", c, t[c] }'
}

mark_logs() {  # PHASE: where each server's access log stands
  for s in origin edge1 edge2; do
    echo "$s $(stat -c %s "$work/$s/access.log" 2>/dev/null || echo 0)"
  done > "$work/results/$1.marks"
}

# The other address of the same tree, for a valdmoor-update that takes a mirror list: the
# other edge, with the key its update list must be signed with. Without one, a player has its
# base address alone.
mirrors_of() {  # SERVER (2 or 3)
  [ "$mirrors" = 1 ] && [ "$direct" != 1 ] || return 0
  echo "--key $work/publish-key.pub --mirror http://10.213.0.$(( $1 == 2 ? 3 : 2 ))/"
}
mirrors=0
"$update" --help 2>&1 | grep -q -- '--mirror' && [ "${MIRRORS:-1}" = 1 ] && mirrors=1

run_phase() {  # PHASE: every player runs valdmoor-update once, starting within $spread s
  local phase=$1 start
  mark_logs "$phase-start"
  echo "origin $(cpu_of "$ns-origin")" > "$work/results/$phase.cpu-start"
  echo "edges $(cpu_of "$ns-edge1" "$ns-edge2")" >> "$work/results/$phase.cpu-start"
  start=$(date +%s.%N)
  player_jobs=()
  for i in $(seq 1 "$players"); do
    local edge=$(( direct == 1 ? 1 : i % 2 == 1 ? 2 : 3 ))
    local delay
    delay=$(awk -v i="$i" -v n="$players" -v s="$spread" 'BEGIN { printf "%.2f", s * (i - 1) / n }')
    (
      sleep "$delay"
      mkdir -p "$work/clients/$i"
      t0=$(date +%s.%N)
      rc=0
      timeout -k 5 "$phase_limit" ip netns exec "$ns-p$i" "$update" --dir "$work/clients/$i" \
        $(mirrors_of "$edge") "http://10.213.0.$edge/" >"$work/logs/$phase-p$i.out" 2>&1 || rc=$?
      t1=$(date +%s.%N)
      echo "$i $edge $rc $(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')" \
        > "$work/results/$phase-p$i"
    ) &
    player_jobs+=($!)
  done
  # Under load: the last player, whose own link is still idle then, to a server that is never
  # killed, half-way through the start window (the CPUs that carry every link are busy).
  ( sleep "$(( spread / 2 ))"
    round_trip "$players" "$(( direct == 1 ? 1 : 2 ))" > "$work/results/$phase.rtt" 2>/dev/null ||
      echo "?" > "$work/results/$phase.rtt" ) &
  player_jobs+=($!)
  if [ "$kill_edge" = 1 ] && [ "$phase" = install ]; then
    sleep "$(( spread / 2 ))"
    echo "killing the second edge, $(( spread / 2 )) s into the install" >&2
    kill -KILL -- "-$(cat "$work/pids/edge2.group")"
    rm -f "$work/pids/edge2.group"
  fi
  wait "${player_jobs[@]}" || true
  player_jobs=()
  local end
  end=$(date +%s.%N)
  echo "$start $end" > "$work/results/$phase.window"
  echo "origin $(cpu_of "$ns-origin")" > "$work/results/$phase.cpu-end"
  echo "edges $(cpu_of "$ns-edge1" "$ns-edge2")" >> "$work/results/$phase.cpu-end"
  mark_logs "$phase-end"
  # Verified: every file of the game, byte for byte, in the player's folder.
  (cd "$game" && find . -type f -print0 | xargs -0 md5sum) > "$work/results/$phase.md5"
  for i in $(seq 1 "$players"); do
    if (cd "$work/clients/$i" && md5sum --status -c "$work/results/$phase.md5" 2>/dev/null); then
      echo "$i" >> "$work/results/$phase.verified"
    fi
  done
  touch "$work/results/$phase.verified"
}

echo "install: $players players, starting within $spread s" >&2
run_phase install

# The patch: a tenth of the small files and the first map change.
for f in $(seq 1 10 "$small_files"); do
  head -c $(( (16 + (f * 53) % 240) * 1024 )) /dev/urandom > "$game/data/asset$f.pak"
done
head -c 10000000 /dev/urandom > "$game/maps/world1.map"
printf 'version=2\n' > "$game/game.ini"
"$publish" "${sign[@]}" "$game" "$www" >"$work/logs/publish-patch.log" 2>&1
echo "patch: every player updates" >&2
run_phase patch

# --- the figures ---------------------------------------------------------------------------------
python3 - "$work" "$players" "$spread" "$kill_edge $direct $mirrors" "$rtt_seen" <<'EOF'
import os, re, sys
work, players, spread, (kill_edge, direct, mirrors), rtt_seen = (
    sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].split(), sys.argv[5])
results = os.path.join(work, "results")
line_re = re.compile(r'^(\S+) "(\S+) (\S+)[^"]*" (\d+) (\d+) (\S+)')

def marks(name):
    return dict((s, int(n)) for s, n in (l.split() for l in open(os.path.join(results, name + ".marks"))))

def requests(server, phase):
    start, end = marks(phase + "-start")[server], marks(phase + "-end")[server]
    with open(os.path.join(work, server, "access.log"), "rb") as f:
        f.seek(start)
        text = f.read(end - start).decode(errors="replace")
    for line in text.splitlines():
        m = line_re.match(line)
        if m:
            yield float(m[1]), m[2], m[3], int(m[4]), int(m[5]), float(m[6])

def cpu(phase):
    def read(name):
        out = {}
        for line in open(os.path.join(results, f"{phase}.{name}")):
            who, *parts = line.split()
            out[who] = {p.split("=")[0]: float(p.split("=")[1]) for p in parts}
        return out
    a, b = read("cpu-start"), read("cpu-end")
    return {who: {c: b[who].get(c, 0) - a[who].get(c, 0) for c in b[who]} for who in b}

def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))] if values else float("nan")

MB = 1e6
print(f"players {players}, starting within {spread} s, links 30-150 ms round trip "
      f"(player 1: {rtt_seen}), 10-50 Mbit/s; KILL_EDGE={kill_edge} DIRECT={direct}")
print("each player has its edge's address alone (this valdmoor-update takes no --mirror)"
      if mirrors == "0" else "each player has its edge, then the other edge (--mirror), and takes "
      "signed update lists only (--key)")
links = [l.split() for l in open(os.path.join(work, "links"))]
for phase in ("install", "patch"):
    rows = [open(os.path.join(results, f"{phase}-p{i}")).read().split() for i in range(1, players + 1)
            if os.path.exists(os.path.join(results, f"{phase}-p{i}"))]
    done = [r for r in rows if r[2] == "0"]
    failed = [r for r in rows if r[2] != "0"]
    verified = len(open(os.path.join(results, phase + ".verified")).read().split())
    times = [float(r[3]) for r in done]
    start, end = map(float, open(os.path.join(results, phase + ".window")).read().split())
    print(f"\n{phase}: {len(done)} done, {len(failed)} failed "
          f"(of the second edge's players: {sum(1 for r in failed if r[1] == '3')}), "
          f"{verified} client folders verified; wall {end - start:.0f} s; a player's round "
          f"trip under load {open(os.path.join(results, phase + '.rtt')).read().strip()} ms")
    print(f"  time per player: p50 {pct(times, 50):.1f} s, p95 {pct(times, 95):.1f} s, "
          f"max {max(times) if times else float('nan'):.1f} s")
    parts = {}
    for server in ("edge1", "edge2", "origin"):
        for t, method, path, status, size, rt in requests(server, phase):
            part = "batch" if method == "POST" else "static"
            side = "origin" if server == "origin" else "edges"
            d = parts.setdefault((side, part),
                                 {"bytes": 0, "requests": 0, "304": 0, "spans": [], "sizes": []})
            d["bytes"] += size
            d["requests"] += 1
            d["304"] += status == 304
            d["spans"].append((t - rt, t))
            d["sizes"].append(size)
    # What the players received: from the edges, or from the origin when they go there.
    to_players = "origin" if direct == "1" else "edges"
    delivered = sum(d["bytes"] for (side, _), d in parts.items() if side == to_players)
    for part in ("static", "batch"):
        e = parts.get(("edges", part), {"bytes": 0, "requests": 0, "304": 0, "spans": []})
        o = parts.get(("origin", part), {"bytes": 0, "requests": 0, "304": 0, "spans": []})
        extra = f", {o['304']} answered 304" if part == "static" else ""
        origin = f"origin served {o['bytes'] / MB:8.1f} MB in {o['requests']:5} requests{extra}"
        if direct == "1":
            print(f"  {part:6}: {origin}")
            continue
        ratio = (f"1/{e['bytes'] / o['bytes']:.1f} of what the edges delivered" if o["bytes"]
                 else "none of what the edges delivered")
        print(f"  {part:6}: edges delivered {e['bytes'] / MB:8.1f} MB in {e['requests']:5} requests; "
              f"{origin} ({ratio})")
    # PHP-FPM workers held by batches: request time at the origin, summed and at its peak.
    spans = parts.get(("origin", "batch"), {"spans": []})["spans"]
    events = sorted([(a, 1) for a, b in spans] + [(b, -1) for a, b in spans])
    peak = running = 0
    for _, step in events:
        running += step
        peak = max(peak, running)
    held = sum(b - a for a, b in spans)
    c = cpu(phase)
    origin_cpu = sum(c["origin"].values())
    edge_cpu = sum(c["edges"].values())
    per_gb = lambda seconds: seconds / (delivered / 1e9) if delivered else float("nan")
    print(f"  origin CPU {origin_cpu:.1f} s ("
          + ", ".join(f"{k} {v:.1f} s" for k, v in sorted(c["origin"].items()))
          + f") = {per_gb(origin_cpu):.1f} s per GB delivered; the edges' {edge_cpu:.1f} s "
          f"= {per_gb(edge_cpu):.1f} s per GB")
    print(f"  batches held PHP-FPM workers {held:.1f} worker-seconds, at most {peak} at once "
          f"(the pool allows 32)")
    # Bandwidth: each request's bytes spread over its time, in one-second steps.
    def peak_mbit(side):
        steps = {}
        for (s, _), d in parts.items():
            if s != side: continue
            for (a, b), size in zip(d["spans"], d["sizes"]):
                first, last = int(a), int(b)
                for sec in range(first, last + 1):
                    share = (min(b, sec + 1) - max(a, sec)) / (b - a) if b > a else 1.0
                    steps[sec] = steps.get(sec, 0) + size * share
        return max(steps.values()) * 8 / 1e6 if steps else 0.0
    wall = end - start
    print(f"  bandwidth: to the players {delivered * 8 / 1e6 / wall:.0f} Mbit/s on average, "
          f"{peak_mbit(to_players):.0f} at the peak second; the origin "
          f"{sum(d['bytes'] for (s, _), d in parts.items() if s == 'origin') * 8 / 1e6 / wall:.0f}"
          f" Mbit/s on average, {peak_mbit('origin'):.0f} at the peak second")
EOF
