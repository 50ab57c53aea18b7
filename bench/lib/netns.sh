# Network namespaces and emulated links for the benchmarks (sourced; run as root).
#
#   net_init WORK ID        WORK/pids, WORK/logs and WORK/vde hold what the run starts; ID (a
#                           number below 1000) keeps interface names unique and short
#   make_ns NAME            a namespace with lo up, remembered in made_ns for net_cleanup
#   spawn NS NAME CMD...    CMD in NS (or, for "", where the run is), in a process group of
#                           its own recorded as NAME.group, output in WORK/logs/NAME.log
#   net_bridge NS BRIDGE    a namespace holding one bridge, the network's core
#   net_attach CORE BRIDGE NS IF MAC ADDR/LEN
#                           NS's eth0 straight on the bridge (a data centre's link)
#   home_link CORE BRIDGE NS TAG NAME MAC ADDR/LEN RTT_MS BYTES_PER_S
#                           NS's eth0 on the bridge through a hub (vde_switch) and a wirefilter
#                           that delays each direction by half of RTT_MS and caps it
#   net_cleanup             ends every process the run started (TERM, then KILL), then
#                           removes every namespace it made, with their links
#   template SRC OUT OLD NEW...   SRC with each exact text OLD replaced once (else a failure)
#   nginx_main DIR WORKERS [FORMAT]   nginx's main file for a server whose site is DIR/site.conf,
#                           its access log DIR/access.log in FORMAT (default: msec, request,
#                           status, body bytes, request time)
#
# Every address lives inside the namespaces the run makes; nothing is routed out of them.

net_init() {
  net_work=$1 net_id=$2
  made_ns=()
  mkdir -p "$net_work/pids" "$net_work/logs" "$net_work/vde"
}

signal_started() {  # SIGNAL: the process groups the run started, then the hubs (by pid file)
  for file in "$net_work"/pids/*.group; do
    [ -f "$file" ] && kill "-$1" -- "-$(cat "$file")" 2>/dev/null
  done
  for file in "$net_work"/pids/*.pid; do
    [ -f "$file" ] && kill "-$1" "$(cat "$file")" 2>/dev/null
  done
  return 0
}

net_cleanup() {
  local n pid
  signal_started TERM
  sleep 0.5
  # Whatever still runs inside the run's own namespaces was started by it.
  for n in "${made_ns[@]}"; do
    for pid in $(ip netns pids "$n" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  done
  signal_started KILL
  for n in "${made_ns[@]}"; do ip netns del "$n" 2>/dev/null; done
  made_ns=()
  return 0
}

spawn() {
  local where=$1 name=$2 try enter=(); shift 2
  [ -z "$where" ] || enter=(ip netns exec "$where")
  setsid "${enter[@]}" bash -c 'echo $$ > "$0"; exec "$@"' \
    "$net_work/pids/$name.group" "$@" </dev/null >"$net_work/logs/$name.log" 2>&1 &
  disown $!  # its end, also when the run kills it, is no job of the run's to report
  for try in $(seq 1 500); do [ -s "$net_work/pids/$name.group" ] && return 0; sleep 0.02; done
  echo "spawn: $name did not start" >&2; return 1
}

make_ns() { ip netns add "$1"; made_ns+=("$1"); ip -n "$1" link set lo up; }

mac() { printf '02:76:%02x:%02x:%02x:%02x' "$1" "$2" $(( $3 / 256 )) $(( $3 % 256 )); }

net_bridge() {
  make_ns "$1"
  ip -n "$1" link add "$2" type bridge
  ip -n "$1" link set "$2" up
}

net_attach() {
  local core=$1 bridge=$2 ns=$3 ifname=$4 address=$5 addr=$6
  ip -n "$core" link add "$ifname" type veth peer name eth0 netns "$ns"
  ip -n "$core" link set "$ifname" master "$bridge" up
  ip -n "$ns" link set eth0 address "$address"
  ip -n "$ns" addr add "$addr" dev eth0
  ip -n "$ns" link set eth0 up
}

# veth into a bridge of the link's own with tap A; the hub on A and the wirefilter carry the
# frames to tap B on the network's bridge, delayed and capped in both directions.
home_link() {
  local core=$1 bridge=$2 ns=$3 tag=$4 name=$5 address=$6 addr=$7 rtt=$8 bytes=$9 queue
  {
    echo "link add h$tag type veth peer name eth0 netns $ns"
    echo "link add b$tag type bridge"
    echo "tuntap add a$tag mode tap"
    echo "tuntap add z$tag mode tap"
    echo "link set h$tag master b$tag up"
    echo "link set a$tag master b$tag up"
    echo "link set b$tag up"
    echo "link set z$tag master $bridge up"
  } | ip -n "$core" -batch -
  {
    echo "link set eth0 address $address"
    echo "addr add $addr dev eth0"
    echo "link set eth0 up"
  } | ip -n "$ns" -batch -
  ip netns exec "$core" vde_switch --daemon --hub --tap "a$tag" --sock "$net_work/vde/$name" \
    --pidfile "$net_work/pids/hub$name.pid" </dev/null >"$net_work/logs/hub$name.log" 2>&1
  # Queue at most about 100 ms of the line, so that a full line drops as a real one does.
  queue=$(( bytes / 10 > 65536 ? bytes / 10 : 65536 ))
  spawn "$core" "wire$name" sh -c "sleep infinity | exec wirefilter -v $net_work/vde/$name:tap://z$tag \
    -d $(( rtt / 2 ))+$(( rtt / 20 )) -b $bytes -c $queue"
}

template() {
  python3 - "${0##*/}" "$@" <<'EOF'
import sys
program, source, out, pairs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
text = open(source).read()
for old, new in zip(pairs[0::2], pairs[1::2]):
    if text.count(old) != 1:
        sys.exit(f"{program}: {source} no longer has {old!r} once")
    text = text.replace(old, new)
open(out, "w").write(text)
EOF
}

nginx_main() {
  local format=${3:-'$msec "$request" $status $body_bytes_sent $request_time'}
  cat > "$1/nginx.conf" <<EOF
user root;
worker_processes $2;
pid $1/nginx.pid;
error_log $1/error.log warn;
events { worker_connections 4096; }
http {
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  sendfile on;
  tcp_nopush on;
  log_format scale '$format';
  access_log $1/access.log scale;
  client_body_temp_path $1/body;
  proxy_temp_path $1/proxy;
  fastcgi_temp_path $1/fastcgi;
  uwsgi_temp_path $1/uwsgi;
  scgi_temp_path $1/scgi;
  include $1/site.conf;
}
EOF
  cp /etc/nginx/fastcgi_params "$1/fastcgi_params"
}
