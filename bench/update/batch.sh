#!/usr/bin/env bash
# FILES small files (default 20,000 of 1-50 KB, half noise and half text) published with
# valdmoor-publish and fetched into an empty client through download.php on php -S
# (PHP_CLI_SERVER_WORKERS=WORKERS, default nproc): this build's valdmoor-update against the
# one of BASE (default main, built from git in a folder of its own), RUNS rounds (default 5)
# interleaved. Reports the time ratio and the requests each made.
#
#   bash bench/update/batch.sh      (BASE=rev to compare with another revision)
source "$(dirname "$0")/lib.sh"
files=${FILES:-20000}
export WORKERS=${WORKERS:-$(nproc)}
bench_build
echo "building valdmoor-update of ${BASE:-main}" >&2
build_base "${BASE:-main}"

game=$work/game service=$work/service
make_game_files "$game" "$files"
"$publish" "$game" "$service" >/dev/null
serve "$service"

run_new() { rm -rf "$work/c1"; mkdir "$work/c1"; "$update" --dir "$work/c1" "$base" >/dev/null; }
run_base() { rm -rf "$work/c2"; mkdir "$work/c2"; "$base_update" --dir "$work/c2" "$base" >/dev/null; }
export -f run_new run_base
export work base update base_update

before=$(requests); run_new; new_requests=$(( $(requests) - before ))
before=$(requests); run_base; base_requests=$(( $(requests) - before ))
diff -r "$game" "$work/c1" --exclude=data.dat --exclude=.valdmoor.lock >/dev/null && diff -r "$game" "$work/c2" --exclude=data.dat --exclude=.valdmoor.lock >/dev/null

interleave "$work/times" this=run_new base=run_base
n=$(mean "$work/times" this) o=$(mean "$work/times" base)
echo
echo "$files files, $(du -sb "$game" | cut -f1) bytes, $(du -sb --exclude=files.xml --exclude=download.php "$service" | cut -f1) bytes served; php -S workers: $WORKERS; ${RUNS:-5} interleaved rounds"
echo "this build:          ${n}s ($(spread "$work/times" this)), $new_requests requests"
echo "${BASE:-main}:                ${o}s ($(spread "$work/times" base)), $base_requests requests"
echo "this build against ${BASE:-main}: $(ratio "$o" "$n")x as fast"
