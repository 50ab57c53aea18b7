#!/usr/bin/env bash
# FILES small files (default 20,000 of 1-50 KB, half noise and half text) published with
# valdmoor-publish and fetched into an empty client through download.php on php -S
# (PHP_CLI_SERVER_WORKERS=WORKERS, default nproc): this build's valdmoor-update against the
# builds of COMPARE="BUILD ..." (each a build folder or its valdmoor-update) or, without it, the
# one of BASE (default main, built from git in a folder of its own), RUNS rounds (default 5)
# interleaved. Reports the time ratio and the requests each made.
#
#   bash bench/update/batch.sh      (BASE=rev to compare with another revision)
source "$(dirname "$0")/lib.sh"
files=${FILES:-20000}
export WORKERS=${WORKERS:-$(nproc)}
bench_build
if [ ${#compare_updates[@]} -eq 0 ]; then
  echo "building valdmoor-update of ${BASE:-main}" >&2
  build_base "${BASE:-main}"
  compare_updates=("$base_update") compare_names=("${BASE:-main}")
fi

game=$work/game service=$work/service
make_game_files "$game" "$files"
"$publish" "${publish_options[@]}" "$game" "$service" >/dev/null
serve "$service"

run_new() { rm -rf "$work/c1"; mkdir "$work/c1"; "$update" --dir "$work/c1" "$base" >/dev/null; }
export -f run_new install_other
export work base update

same() { diff -r "$game" "$1" --exclude=data.dat --exclude=digests.dat --exclude=.valdmoor.lock >/dev/null; }
before=$(requests); run_new; new_requests=$(( $(requests) - before )); same "$work/c1"
other_requests=()
for i in "${!compare_updates[@]}"; do
  before=$(requests); install_other "$((i + 3))" "${compare_updates[i]}"
  other_requests+=($(( $(requests) - before ))); same "$work/c$((i + 3))"
done

compare_specs install_other
interleave "$work/times" this=run_new "${compare_specs[@]}"
echo
echo "$files files, $(du -sb "$game" | cut -f1) bytes, $(du -sb --exclude=files.xml --exclude=download.php "$service" | cut -f1) bytes served; php -S workers: $WORKERS; ${RUNS:-5} interleaved rounds"
echo "this build:          $(mean "$work/times" this)s ($(spread "$work/times" this)), $new_requests requests"
for i in "${!compare_updates[@]}"; do
  echo "${compare_names[i]}: ${other_requests[i]} requests"
done
compare_line "$work/times" this
