#!/usr/bin/env python3
"""The patch scenario: a synthetic game in three versions, the same bytes from the same seed.

    python3 bench/patch/make-scenario.py [--seed N] [--scale X] [--out DIR]
    python3 bench/patch/make-scenario.py damage [--list] CLIENT_DIR [--seed N]

Defaults: seed 1, scale $SCALE or 1, out /work/bench-data/patch/s<seed>-x<scale>-<the first 8
hex digits of this file's SHA-256> (another version of the generator, other folders). It writes

    v1/          four 300 MB archives (data/*.pak) of mixed records, text, binaries and random
                 runs, and 2,000 small files of 1-50 KB under ui/, maps/, scripts/, lang/
    v2/          v1 patched: data/textures.pak has 20 regions of 4-256 KB rewritten in place;
                 data/world.pak 20 regions rewritten and 2 MB inserted in its middle;
                 data/sound.pak unchanged; data/patch.pak 10 MB appended; 50 small files
                 changed (new content and size), 20 added, 10 removed
    v0/          the version before v1 (a client "one version older"): v1 with 20 other regions
                 of textures.pak and 10 of world.pak different, patch.pak 10 MB shorter, 30 small
                 files different, the 10 that v1 added missing and 5 that v1 removed present
    new-bytes.bin  the bytes v2 has and v1 lacks, in the order of the list above: each rewritten
                 region, the insertion, the appended tail, then every changed and added small
                 file whole (the generator knows them; nothing is diffed)
    floor.zst    new-bytes.bin as one zstd -19 stream: the least any update can send
    scenario.json  seed, scale, the changes (file, offset, length), sizes, and the MD5 of every
                 file of v0, v1 and v2 (paths relative to the version's folder)

Sizes: the archives, the insertion and the tail in decimal megabytes (4 x 300 MB), the regions
in KiB, the small files 1-50 KiB. Seed 1 at scale 1: v1 1,252 MB, v2 1,265 MB in 2,014 files,
19.1 MB of new bytes whose floor is 12.3 MB (65 %).

SCALE shrinks the archives, the insertion, the appended tail and the counts of small files (and
of those changed, added and removed, at least 1 each); the 20 regions keep their 4-256 KB, which
is the size that matters to chunking. Files of the same version share one modification time,
and a file v2 leaves alone keeps v1's, as after an install by rsync -a.

`damage CLIENT_DIR` damages a copy of v1 in place, the same way for the same seed: 64 bytes
flipped in three archives, one small file cut short, one emptied, one removed; it prints the
paths it damaged (`--list` prints them and leaves the folder alone).
"""
import argparse
import hashlib
import json
import os
import random
import shutil
import struct
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

KIB = 1024
MIB = 1024 * KIB
MB = 1000 * 1000  # the archives, the insertion and the appended tail are in decimal megabytes
ARCHIVES = ["data/textures.pak", "data/world.pak", "data/sound.pak", "data/patch.pak"]
FOLDERS = [("ui", "png"), ("maps", "map"), ("scripts", "lua"), ("lang", "txt")]
TIMES = {"v0": 1_700_000_000, "v1": 1_710_000_000, "v2": 1_720_000_000}
# Bytes of each kind in the mix; tuned so that fresh bytes compress to about 65 % with zstd -19.
KINDS = [("random", 0.47), ("text", 0.27), ("binary", 0.05), ("records", 0.21)]


def rng_for(seed, *names):
    return random.Random(":".join([str(seed), *map(str, names)]))


# --- the building blocks ------------------------------------------------------------------------

def make_vocabulary():
    rng = random.Random("vocabulary")
    syllables = [a + b for a in "bcdfghklmnprstvwz" for b in ["a", "e", "i", "o", "u", "ar", "en", "or"]]
    words = set()
    while len(words) < 6000:
        words.add("".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))))
    words = sorted(words)
    rng.shuffle(words)
    words += [".\n", ",", "\n\n", "=", "{", "}", "the", "of", "and"]
    weights = [1.0 / (i + 1) ** 1.05 for i in range(len(words))]
    rng.shuffle(weights)
    cum, total = [], 0.0
    for w in weights:
        total += w
        cum.append(total)
    return words, cum


WORDS, CUM = make_vocabulary()
NAMES = [w.encode()[:16].ljust(16, b"\0") for w in WORDS[:4000]]


def binary_table():
    # Machine code and packed assets: a skewed byte alphabet, about 6 bits a byte.
    rng = random.Random("binary")
    common = rng.sample(range(1, 255), 120)
    table = [0] * 40 + [255] * 12
    for v in common[:30]:
        table += [v] * 4
    table += common[30:114]
    assert len(table) == 256
    rng.shuffle(table)
    return bytes(table)


BINARY = binary_table()
RECORD = struct.Struct("<IHHff16sQ8s")  # 48 bytes


def text(rng, n):
    words = rng.choices(WORDS, cum_weights=CUM, k=n // 5 + 8)
    out = " ".join(words).encode()
    while len(out) < n:
        out += b" " + " ".join(rng.choices(WORDS, cum_weights=CUM, k=n // 5 + 8)).encode()
    return out[:n]


def binary(rng, n):
    raw = bytearray(rng.randbytes(n).translate(BINARY))
    # Code repeats short sequences (prologues, calls): copy a few back-references.
    for _ in range(n // 512):
        length = rng.randint(8, 48)
        src = rng.randrange(0, max(1, n - length))
        dst = rng.randrange(0, max(1, n - length))
        raw[dst:dst + length] = raw[src:src + length]
    return bytes(raw)


def records(rng, n):
    count = n // RECORD.size + 1
    first = rng.randrange(1 << 30)
    kind = rng.randrange(1, 40)
    out = b"".join(
        RECORD.pack(first + i, kind, rng.randrange(16), round(rng.uniform(-500, 500), 1),
                    rng.randrange(0, 1000) / 4.0, rng.choice(NAMES),
                    rng.getrandbits(24) << rng.randrange(0, 40, 8), rng.randbytes(3).ljust(8, b"\0"))
        for i in range(count))
    return out[:n]


MAKERS = {"random": lambda rng, n: rng.randbytes(n), "text": text, "binary": binary,
          "records": records}
KIND_NAMES = [k for k, _ in KINDS]
KIND_WEIGHTS = [w for _, w in KINDS]


def pieces(rng, n, largest=64 * KIB):
    """n fresh bytes of the mix, as pieces of 1-64 KiB (or smaller, for small n)."""
    left = n
    while left > 0:
        size = min(left, rng.randint(min(KIB, largest), largest))
        kind = rng.choices(KIND_NAMES, weights=KIND_WEIGHTS)[0]
        yield MAKERS[kind](rng, size)
        left -= size


def fresh(rng, n):
    return b"".join(pieces(rng, n, largest=min(64 * KIB, max(KIB, n // 2))))


# --- the shape of the scenario ------------------------------------------------------------------

class Shape:
    def __init__(self, seed, scale):
        self.seed, self.scale = seed, scale
        self.archive_size = max(4 * MB, int(300 * MB * scale))
        self.insertion = max(64 * KIB, int(2 * MB * scale))
        self.append = max(256 * KIB, int(10 * MB * scale))
        self.small_count = max(40, int(2000 * scale))
        self.changed = max(1, int(50 * scale))
        self.added = max(1, int(20 * scale))
        self.removed = max(1, int(10 * scale))
        rng = rng_for(seed, "small-files")
        self.small = []
        for i in range(self.small_count):
            folder, ext = FOLDERS[i % len(FOLDERS)]
            self.small.append((f"{folder}/{folder[:3]}{i:05d}.{ext}", rng.randint(KIB, 50 * KIB)))
        picked = rng.sample(range(self.small_count), self.changed + self.removed + 30 + 5)
        self.small_changed = sorted(picked[:self.changed])
        self.small_removed = sorted(picked[self.changed:self.changed + self.removed])
        self.older_changed = sorted(picked[self.changed + self.removed:][:30])
        self.older_extra = [(f"{f}/old{i:03d}.{e}", rng.randint(KIB, 50 * KIB))
                            for i, (f, e) in enumerate(FOLDERS * 2)][:5]
        self.small_added = [(f"{FOLDERS[i % 4][0]}/new{i:03d}.{FOLDERS[i % 4][1]}",
                             rng.randint(KIB, 50 * KIB)) for i in range(self.added)]
        self.middle = self.archive_size // 2 + rng.randrange(1, 4096)
        self.regions = {
            ("v2", "data/textures.pak"): self.place(rng, 20, None),
            ("v2", "data/world.pak"): self.place(rng, 20, self.middle),
            ("v0", "data/textures.pak"): self.place(rng, 20, None),
            ("v0", "data/world.pak"): self.place(rng, 10, self.middle),
        }

    def place(self, rng, count, avoid):
        """count regions of 4-256 KiB, one in each of count equal slots, none across avoid."""
        slot = self.archive_size // count
        largest = min(256 * KIB, slot // 3)
        out = []
        for k in range(count):
            length = rng.randint(4 * KIB, largest)
            lo, hi = k * slot + 8 * KIB, (k + 1) * slot - length - 8 * KIB
            if avoid is not None and lo - 8 * KIB <= avoid <= hi + length + 8 * KIB:
                if avoid - lo >= length + 16 * KIB:
                    hi = min(hi, avoid - length - 8 * KIB)
                else:
                    lo = avoid + 8 * KIB
            out.append((rng.randint(lo, max(lo, hi)), length))
        return out


# --- writing ------------------------------------------------------------------------------------

def write_archive(path, seed, name, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rng = rng_for(seed, "v1", name)
    with open(path, "wb") as f:
        for piece in pieces(rng, size):
            f.write(piece)


def rewrite(path, seed, version, name, regions):
    with open(path, "r+b") as f:
        for i, (offset, length) in enumerate(regions):
            f.seek(offset)
            f.write(fresh(rng_for(seed, version, name, "region", i), length))


def small_content(seed, version, path, size):
    return fresh(rng_for(seed, version, path), size)


def write_file(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def md5_of(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        while block := f.read(4 * MIB):
            h.update(block)
    return h.hexdigest()


def build_v1(shape, out, pool):
    root = os.path.join(out, "v1")
    jobs = [pool.submit(write_archive, os.path.join(root, a), shape.seed, a, shape.archive_size)
            for a in ARCHIVES]
    for rel, size in shape.small:
        write_file(root, rel, small_content(shape.seed, "v1", rel, size))
    for j in jobs:
        j.result()


def derive(shape, out, version, pool):
    """v2 (or v0) from v1: copies, then the version's own changes; returns the new bytes."""
    src, root = os.path.join(out, "v1"), os.path.join(out, version)
    seed, new = shape.seed, []
    os.makedirs(os.path.join(root, "data"), exist_ok=True)
    copies = [pool.submit(shutil.copyfile, os.path.join(src, a), os.path.join(root, a))
              for a in ARCHIVES if not (version == "v2" and a == "data/world.pak")]
    for c in copies:
        c.result()
    textures, world = (version, "data/textures.pak"), (version, "data/world.pak")
    rewrite(os.path.join(root, "data/textures.pak"), seed, version, "data/textures.pak",
            shape.regions[textures])
    new += [("data/textures.pak", o, n) for o, n in shape.regions[textures]]
    if version == "v2":
        insert = fresh(rng_for(seed, version, "insertion"), shape.insertion)
        with open(os.path.join(src, "data/world.pak"), "rb") as f, \
                open(os.path.join(root, "data/world.pak"), "wb") as g:
            g.write(f.read(shape.middle))
            g.write(insert)
            shutil.copyfileobj(f, g, 4 * MIB)
    regions = shape.regions[world]
    if version == "v2":  # offsets after the insertion move with it
        regions = [(o + (shape.insertion if o >= shape.middle else 0), n) for o, n in regions]
    rewrite(os.path.join(root, "data/world.pak"), seed, version, "data/world.pak", regions)
    if version == "v2":
        regions = sorted(regions + [(shape.middle, shape.insertion)])
    new += [("data/world.pak", o, n) for o, n in regions]
    if version == "v2":
        with open(os.path.join(root, "data/patch.pak"), "ab") as f:
            f.write(fresh(rng_for(seed, version, "append"), shape.append))
        new.append(("data/patch.pak", shape.archive_size, shape.append))
    else:
        with open(os.path.join(root, "data/patch.pak"), "r+b") as f:
            f.truncate(shape.archive_size - shape.append)
    return new + derive_small(shape, src, root, version)


def derive_small(shape, src, root, version):
    seed, new = shape.seed, []
    changed = shape.small_changed if version == "v2" else shape.older_changed
    removed = shape.small_removed if version == "v2" else []
    for i, (rel, size) in enumerate(shape.small):
        if i in removed:
            continue
        if i in changed:
            size = rng_for(seed, version, rel, "size").randint(KIB, 50 * KIB)
            write_file(root, rel, small_content(seed, version, rel, size))
            new.append((rel, 0, size))
        else:
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            shutil.copyfile(os.path.join(src, rel), os.path.join(root, rel))
    if version == "v2":
        for rel, size in shape.small_added:
            write_file(root, rel, small_content(seed, version, rel, size))
            new.append((rel, 0, size))
    else:  # v1 added what v0 lacks and removed what v0 still has
        for i in shape.small_removed:
            rel, size = shape.small[i]
            write_file(root, rel, small_content(seed, "v0", rel, size))
        for rel, size in shape.older_extra:
            write_file(root, rel, small_content(seed, "v0", rel, size))
    return new


def files_of(root):
    for base, _, names in os.walk(root):
        for name in names:
            yield os.path.relpath(os.path.join(base, name), root)


def stamp(out, version, changed_in_v2):
    root = os.path.join(out, version)
    for rel in files_of(root):
        t = TIMES[version] if version != "v2" or rel in changed_in_v2 else TIMES["v1"]
        os.utime(os.path.join(root, rel), (t, t))


def digests(out, version, pool):
    root = os.path.join(out, version)
    rels = sorted(files_of(root))
    return dict(zip(rels, pool.map(md5_of, [os.path.join(root, r) for r in rels])))


def generate(seed, scale, out):
    shape = Shape(seed, scale)
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    workers = min(8, os.cpu_count() or 1)
    with ProcessPoolExecutor(workers) as pool:
        print(f"make-scenario: v1 in {out}", file=sys.stderr)
        build_v1(shape, out, pool)
        print("make-scenario: v2 and v0", file=sys.stderr)
        new = derive(shape, out, "v2", pool)
        derive(shape, out, "v0", pool)
        changed = {rel for rel, _, _ in new}
        for version in ("v0", "v1", "v2"):
            stamp(out, version, changed)
        with open(os.path.join(out, "new-bytes.bin"), "wb") as f:
            for rel, offset, length in new:
                with open(os.path.join(out, "v2", rel), "rb") as g:
                    g.seek(offset)
                    f.write(g.read(length))
        print("make-scenario: floor (zstd -19)", file=sys.stderr)
        subprocess.run(["zstd", "-19", "-q", "-f", "-o", os.path.join(out, "floor.zst"),
                        os.path.join(out, "new-bytes.bin")], check=True)
        sums = {v: digests(out, v, pool) for v in ("v0", "v1", "v2")}
    new_size = os.path.getsize(os.path.join(out, "new-bytes.bin"))
    floor = os.path.getsize(os.path.join(out, "floor.zst"))
    info = {
        "seed": seed, "scale": scale, "new_bytes": new_size, "floor": floor,
        "changes": [{"file": r, "offset": o, "length": n} for r, o, n in new],
        "changed_files": sorted(changed),
        "removed_files": [shape.small[i][0] for i in shape.small_removed],
        "sizes": {v: sum(os.path.getsize(os.path.join(out, v, r)) for r in sums[v]) for v in sums},
        "md5": sums,
    }
    with open(os.path.join(out, "scenario.json"), "w") as f:
        json.dump(info, f, indent=1, sort_keys=True)
    print(f"make-scenario: v1 {info['sizes']['v1'] / 1e6:.1f} MB, v2 {info['sizes']['v2'] / 1e6:.1f} MB "
          f"in {len(sums['v2'])} files; new bytes {new_size / 1e6:.2f} MB, floor {floor / 1e6:.2f} MB "
          f"({100 * floor / new_size:.0f} %)", file=sys.stderr)


def damage(client, seed, list_only):
    rng = rng_for(seed, "damage")
    # Only the game's own files: a client folder may hold files of its updater beside them.
    small = sorted(r for r in files_of(client) if r.split("/")[0] in dict(FOLDERS))
    flips = [(rel, rng.randrange(os.path.getsize(os.path.join(client, rel)) - 64), rng.randbytes(64))
             for rel in ARCHIVES[:3]]
    cut, empty, gone = rng.sample(small, 3)
    print("\n".join([rel for rel, _, _ in flips] + [cut, empty, gone]))
    if list_only:
        return
    for rel, offset, data in flips:
        with open(os.path.join(client, rel), "r+b") as f:
            f.seek(offset)
            f.write(data)
    os.truncate(os.path.join(client, cut), os.path.getsize(os.path.join(client, cut)) // 2)
    os.truncate(os.path.join(client, empty), 0)
    os.remove(os.path.join(client, gone))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("command", nargs="?", default="make", choices=["make", "damage"])
    p.add_argument("client", nargs="?")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--scale", type=float, default=float(os.environ.get("SCALE", "1")))
    p.add_argument("--out")
    p.add_argument("--list", action="store_true", help="damage: print the paths only")
    a = p.parse_intermixed_args()
    if a.command == "damage":
        if not a.client:
            p.error("damage needs CLIENT_DIR")
        damage(a.client, a.seed, a.list)
        return
    with open(__file__, "rb") as f:
        version = hashlib.sha256(f.read()).hexdigest()[:8]
    out = a.out or f"/work/bench-data/patch/s{a.seed}-x{a.scale:g}-{version}"
    generate(a.seed, a.scale, out)


if __name__ == "__main__":
    main()
