#!/usr/bin/env bash
# FILES small files (default 20,000 of 1-50 KB) published with valdmoor-publish and fetched
# into an empty client through php -S (PHP_CLI_SERVER_WORKERS=WORKERS, default nproc): by
# valdmoor-update in batches against one curl per file (xargs -P$(nproc), each piped through
# bzip2 -d into its file), RUNS rounds (default 3) interleaved; COMPARE="BUILD ..." (each a
# build folder or its valdmoor-update) times other builds in the same rounds. Reports the
# requests each made and the time.
source "$(dirname "$0")/lib.sh"
files=${FILES:-20000}
export WORKERS=${WORKERS:-$(nproc)} RUNS=${RUNS:-3}
bench_build

game=$work/game service=$work/service
make_game_files "$game" "$files"
"$publish" "${publish_options[@]}" "$game" "$service"
(cd "$service" && find . -name '*.bz2' | sed 's|^\./||; s|\.bz2$||') > "$work/paths.txt"
serve "$service"

run_update() { rm -rf "$work/c1"; mkdir "$work/c1"; "$update" --dir "$work/c1" "$base" >/dev/null; }
run_curl() {
  rm -rf "$work/c2"; mkdir "$work/c2"
  (cd "$game" && find . -type d) | (cd "$work/c2" && xargs mkdir -p)
  # What an operator would script: fetch each .bz2 (retrying a failed transfer, as curl can),
  # then decompress it in place.
  xargs -P"$(nproc)" -n 64 sh -c 'out=$1; shift; for p; do curl -sSf --retry 3 --retry-all-errors -o "$out/$p.bz2" "$0$p.bz2" && bzip2 -d "$out/$p.bz2" || exit 1; done' "$base" "$work/c2" < "$work/paths.txt" 2>>"$work/curl-errors.log"
}
export -f run_update run_curl
export work base update game

before=$(requests); run_update; update_requests=$(( $(requests) - before ))
sleep "${PAUSE:-65}"
before=$(requests); run_curl; curl_requests=$(( $(requests) - before ))
diff -r "$game" "$work/c1" --exclude=data.dat --exclude=digests.dat --exclude=.valdmoor.lock >/dev/null
diff -r "$game" "$work/c2" --exclude=.valdmoor.lock >/dev/null

# One curl per file opens a connection per file (php -S closes each one): each round waits
# (untimed) until the closed connections' local ports (TIME_WAIT, 60 s) are free again, then
# runs curl and each valdmoor-update, which open a few connections only.
compare_specs install_other
export -f install_other
interleave "$work/times" "sleep ${PAUSE:-65}" curl-per-file=run_curl valdmoor-update=run_update \
  "${compare_specs[@]}"
u=$(mean "$work/times" valdmoor-update) c=$(mean "$work/times" curl-per-file)
echo
echo "$files files, $(du -sb "$game" | cut -f1) bytes, $(du -sb --exclude=files.xml --exclude=download.php "$service" | cut -f1) bytes served; php -S workers: $WORKERS; curl processes: $(nproc); ${RUNS} interleaved rounds"
echo "valdmoor-update: $update_requests requests, ${u}s ($(spread "$work/times" valdmoor-update))"
echo "curl per file:   $curl_requests requests, ${c}s ($(spread "$work/times" curl-per-file))"
if [ -s "$work/curl-errors.log" ]; then echo "curl reported (and retried):"; sort "$work/curl-errors.log" | uniq -c | sort -rn | head -5; fi
echo "time ratio curl / valdmoor-update: $(ratio "$c" "$u")x; request ratio: $(ratio "$curl_requests" "$update_requests")x"
compare_line "$work/times" valdmoor-update
