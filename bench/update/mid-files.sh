#!/usr/bin/env bash
# An update of many files of a few MB each (COUNT, default 200, of 2-6 MB of table-like records,
# about 1-3 MB compressed: several bzip2 blocks each, several of them in every batch) through
# nginx + PHP-FPM into an empty client, against `curl | lbzip2 -d | tar x` of the same files,
# RUNS rounds (default 3) interleaved; COMPARE="BUILD ..." (each a build folder or its
# valdmoor-update) times other builds in the same rounds.
source "$(dirname "$0")/lib.sh"
bench_build
export RUNS=${RUNS:-3}
game=$work/game service=$work/service
python3 - "$game" "${COUNT:-200}" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
os.makedirs(os.path.join(root, "data"), exist_ok=True)
for n in range(count):
    size, out, i = rng.randint(2_000_000, 6_000_000), bytearray(), 0
    while len(out) < size:
        out += b"%08d;%6d;" % (i, i * 7 % 100000) + os.urandom(6).hex().encode() + b"\n"
        i += 1
    with open(os.path.join(root, "data", "m%d.pak" % n), "wb") as f:
        f.write(out[:size])
PY
"$publish" "${publish_options[@]}" "$game" "$service" >/dev/null
tar -cf - -C "$game" . | lbzip2 -n "$(nproc)" > "$service/game.tar.bz2"
serve_nginx "$service"
install_update
diff -r "$game" "$work/c1" --exclude=data.dat --exclude=digests.dat --exclude=.valdmoor.lock >/dev/null
install_rounds
echo
echo "$(find "$game" -type f | wc -l) files, $(du -sb "$game" | cut -f1) bytes, $(du -sb --exclude=files.xml --exclude=download.php --exclude=game.tar.bz2 "$service" | cut -f1) bytes published; ${RUNS} interleaved rounds"
echo "valdmoor-update:          ${u}s ($(spread "$work/times" valdmoor-update)): $(ratio "$u" "$t")x"
echo "curl | lbzip2 -d | tar x: ${t}s ($(spread "$work/times" tar))"
report_compare
compare_line "$work/times" valdmoor-update
