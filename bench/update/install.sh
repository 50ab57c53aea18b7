#!/usr/bin/env bash
# The full install of a game (default about 3,000 files and 1.2 GB: many small files, some of a
# few MB, a few large archives; text, structured records and noise, so partly compressible)
# published by valdmoor-publish and served by nginx with PHP-FPM through the shipped site and
# pool (service/), into an empty client by valdmoor-update, against `curl | lbzip2 -d | tar x`
# of the same game as one .tar.bz2 from the same nginx, RUNS rounds (default 3) interleaved.
#
#   bash bench/update/install.sh      (SCALE=0.25 for a quarter of the game; COMPARE="BUILD ..."
#   times other builds, each a build folder or its valdmoor-update, in the same rounds)
source "$(dirname "$0")/lib.sh"
bench_build
scale=${SCALE:-1}
export RUNS=${RUNS:-3}

game=$work/game service=$work/service
echo "making the game in $game" >&2
python3 - "$game" "$scale" <<'PY'
import os, random, sys
root, scale = sys.argv[1], float(sys.argv[2])
rng = random.Random(11)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += b" ".join(rng.choice(words) for _ in range(64)) + b"\n"
    return bytes(out[:n])
def records(n):  # fixed-width rows with counters and a little noise, like game tables
    out = bytearray()
    i = 0
    while len(out) < n:
        out += b"%08d;%6d;%s;" % (i, i * 7 % 100000, rng.choice(words)) + os.urandom(6).hex().encode() + b"\n"
        i += 1
    return bytes(out[:n])
def body(n):
    kind = rng.random()
    if kind < 0.35: return os.urandom(n)                     # packed textures, sounds
    if kind < 0.65: return records(n)
    if kind < 0.85: return text(n)
    return os.urandom(n // 2) + text(n - n // 2)
plan = ([("data/small%d/f%d.dat" % (i // 200, i), rng.randint(1_000, 200_000)) for i in range(2_900)] +
        [("data/mid/m%d.pak" % i, rng.randint(1_000_000, 10_000_000)) for i in range(90)] +
        [("archives/a%d.pak" % i, rng.randint(40_000_000, 80_000_000)) for i in range(10)])
for path, size in plan:
    size = max(1, int(size * scale))
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(body(size))
PY
"$publish" "${publish_options[@]}" "$game" "$service" >/dev/null
tar -cf - -C "$game" . | lbzip2 -n "$(nproc)" > "$service/game.tar.bz2"
serve_nginx "$service"

before=$(requests); install_update; update_requests=$(( $(requests) - before ))
install_tar
diff -r "$game" "$work/c1" --exclude=data.dat --exclude=digests.dat --exclude=.valdmoor.lock >/dev/null
diff -r "$game" "$work/c2" >/dev/null

install_rounds
echo
echo "$(find "$game" -type f | wc -l) files, $(du -sb "$game" | cut -f1) bytes, $(du -sb --exclude=files.xml --exclude=download.php --exclude=game.tar.bz2 "$service" | cut -f1) bytes published, $(stat -c %s "$service/game.tar.bz2") as one .tar.bz2; nginx + PHP-FPM; ${RUNS:-5} interleaved rounds"
echo "valdmoor-update:                 ${u}s ($(spread "$work/times" valdmoor-update)), $update_requests requests"
echo "curl | lbzip2 -d | tar x:        ${t}s ($(spread "$work/times" tar))"
echo "valdmoor-update takes $(ratio "$u" "$t")x the time of curl | lbzip2 -d | tar x"
report_compare
compare_line "$work/times" valdmoor-update
