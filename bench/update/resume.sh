#!/usr/bin/env bash
# One large file (MB, default 200, about as compressible as game data) published with
# valdmoor-publish and served by the shipped nginx site (which answers Range requests): an
# install whose valdmoor-update is killed (SIGKILL) at 30 %, 60 % and 90 % of the file's stream,
# each time started again, against an install that is never interrupted. Reports the bytes
# nginx sent for the file in each (its access log's body bytes), as a multiple of the stream's
# size: about 1 for an install that continues where it stopped, 2.8 for one that starts over.
# Each kill also loses what was in flight in the sockets' buffers on loopback (a few MB), which
# weighs on a small file (MB=20: about 1.8) and hardly on a large one. RUNS rounds (default 3);
# COMPARE="BUILD ..." (each a build folder or its valdmoor-update) runs other builds alike in
# each round, in turn.
source "$(dirname "$0")/lib.sh"
mb=${MB:-200}
bench_build

game=$work/game service=$work/service
mkdir -p "$game"
echo "making a file of $mb MB in $game" >&2
python3 - "$game/big.pak" "$mb" <<'PY'
import os, sys
path, mb = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    for i in range(mb):
        # Each MiB half random, half repeated text.
        text = (b"valdmoor %08d " % i) * ((1 << 19) // 18 + 1)
        f.write(os.urandom(1 << 19) + text[: 1 << 19])
PY
# The file's own .bz2 stream is what is resumed: published without the chunk store, whose chunks
# a run would take instead.
"$publish" --no-chunk-store "$game" "$service" >/dev/null
stream=$(stat -c %s "$service/big.pak.bz2")

# The shipped site serves the file statically and answers Range; its access log counts the
# body bytes.
serve_nginx "$service"

# Body bytes nginx has sent for the file so far (field 10 of the combined log).
sent() { awk '$7 == "/big.pak.bz2" {s += $10} END {printf "%d", s}' "$log"; }
kept_size() { stat -c %s "$1"/.valdmoor-*.kept 2>/dev/null || echo 0; }

# interrupted UPDATE CLIENT: killed at each share of the stream, then run to its end; fails if
# a run ends before its share (a fast loopback outruns the polling now and then).
interrupted() {
  local update=$1 client=$2 share pid
  for share in 30 60 90; do
    "$update" --dir "$client" "$base" >/dev/null 2>&1 &
    pid=$!
    while [ "$(kept_size "$client")" -lt $((stream * share / 100)) ]; do
      kill -0 "$pid" 2>/dev/null || { echo "valdmoor-update ended before $share %" >&2; return 1; }
      sleep 0.005
    done
    kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
  done
  "$update" --dir "$client" "$base" >/dev/null
}
seconds_since() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$1" "$(date +%s.%N)"; }

# one_round NAME UPDATE: an uninterrupted install and an interrupted one; a line of NAME's
# figures into $work/resume.txt.
one_round() {
  local name=$1 update=$2 before t0 whole wt broken bt try note
  rm -rf "$work/c1" "$work/c2"; mkdir "$work/c1" "$work/c2"
  before=$(sent); t0=$(date +%s.%N)
  "$update" --dir "$work/c1" "$base" >/dev/null
  wt=$(seconds_since "$t0"); whole=$(( $(sent) - before ))
  # Up to 3 tries of the interrupted install, each from an empty client.
  for try in 1 2 3; do
    rm -rf "$work/c2"; mkdir "$work/c2"
    before=$(sent); t0=$(date +%s.%N)
    interrupted "$update" "$work/c2" && break
    [ "$try" -lt 3 ] || return 1
  done
  bt=$(seconds_since "$t0"); broken=$(( $(sent) - before )) note=
  [ "$try" -eq 1 ] || note=" (try $try)"
  cmp "$game/big.pak" "$work/c1/big.pak" && cmp "$game/big.pak" "$work/c2/big.pak"
  echo "round $round, $name: uninterrupted $(ratio "$whole" "$stream")x the stream in ${wt}s;" \
       "killed at 30/60/90 % $(ratio "$broken" "$stream")x in ${bt}s${note}" | tee -a "$work/resume.txt"
}

names=("this build" "${compare_names[@]}") updates=("$update" "${compare_updates[@]}")
for round in $(seq 1 "${RUNS:-3}"); do
  for n in "${!updates[@]}"; do one_round "${names[n]}" "${updates[n]}"; done
done
python3 - "$work/resume.txt" <<'PY'
import re, sys
figures = {}
for line in open(sys.argv[1]):
    name, rest = re.match(r"round \d+, (.*?): (.*)", line).groups()
    figures.setdefault(name, []).append([float(x) for x in re.findall(r"([0-9.]+)[xs]\b", rest)])
for name, rows in figures.items():
    span = lambda k, unit: f"{min(r[k] for r in rows):.2f}-{max(r[k] for r in rows):.2f}{unit}"
    print(f"{name}: uninterrupted {span(0, 'x')} in {span(1, 's')}; "
          f"killed at 30/60/90 % {span(2, 'x')} in {span(3, 's')} ({len(rows)} rounds)")
PY
echo "file: $((mb << 20)) bytes, stream: $stream bytes; starting over each time would send 2.80x"
