#!/usr/bin/env python3
"""The patch benchmark's tables: medians over the rounds of run.sh's results, as markdown.

    report.py RESULTS SCENARIO_JSON "PATCH_FROM BZ2_PATH" REPUBLISH LINK "RTT RATE" ROUNDS

RESULTS has one line per run: round group tool bytes requests posts wall user sys verified.
PATCH_FROM is the size of the publisher-made deltas v1 -> v2, BZ2_PATH that of the tree's .bz2
files and manifest (what a fresh install by the bzip2 path sends). REPUBLISH is "wall user sys bytes-written" of publishing v2 over the tree of v1.
"""
import json
import statistics
import sys

NAMES = {
    "valdmoor": "valdmoor-update",
    "valdmoor-base": "valdmoor-update of BASE",
    "zsync": "zsync, 4 KiB blocks (changed files only, given for free)",
    "casync64": "casync, 64 KiB average chunks",
    "casync256": "casync, 256 KiB",
    "rsync-a": "rsync -a (a daemon of its own)",
    "rsync-az": "rsync -az",
    "curl-zstd-tar": "`curl \\| zstd -d \\| tar x`",
    "valdmoor-publish": "valdmoor-publish",
    "valdmoor-publish-base": "valdmoor-publish of BASE",
    "tar-zstd": "`tar \\| zstd -T0`",
}
TITLES = {
    "update": "update v1 → v2",
    "older": "update v0 → v2 (one version older)",
    "damaged": "update damaged v1 → v2",
    "fresh": "fresh install of v2",
}


def mb(n):
    return f"{n / 1e6:.1f} MB"


def main():
    results, scenario, sizes, republish, link, shape, rounds = sys.argv[1:8]
    patch_from, bz2_path = map(int, sizes.split())
    info = json.load(open(scenario))
    floor = info["floor"]
    rows = {}
    for line in open(results):
        _, group, tool, *values = line.split()
        rows.setdefault((group, tool), []).append([float(v) for v in values])

    def median(group, tool, k):
        return statistics.median(r[k] for r in rows[(group, tool)])

    rtt, rate = shape.split()
    where = (f"through an emulated home link ({rtt} ms round trip, {int(rate) / 1e6:g} MB/s)"
             if link == "1" else "on 127.0.0.1")
    print(f"Scenario seed {info['seed']}, scale {info['scale']:g}: v1 {mb(info['sizes']['v1'])}, "
          f"v2 {mb(info['sizes']['v2'])} in {len(info['md5']['v2'])} files; new bytes "
          f"{mb(info['new_bytes'])}, their zstd -19 floor {mb(floor)}. Served {where}; "
          f"{rounds} interleaved rounds, medians.\n")
    for group in ("update", "older", "damaged", "fresh"):
        tools = [t for g, t in rows if g == group]
        if not tools:
            continue
        ref, base = {"update": ("× floor", floor), "fresh": ("× .bz2 files", bz2_path)}.get(
            group, ("× rsync -az", median(group, "rsync-az", 0) if (group, "rsync-az") in rows else 0))
        print(f"| {TITLES[group]} | bytes sent | {ref} | requests | wall | client CPU | verified |")
        print("|---|---|---|---|---|---|---|")
        for tool in tools:
            runs = rows[(group, tool)]
            sent, requests, posts = (median(group, tool, k) for k in (0, 1, 2))
            wall, cpu = median(group, tool, 3), statistics.median(r[4] + r[5] for r in runs)
            ok = sum(int(r[6]) for r in runs)
            ratio = f"{sent / base:.2f}" if base else ""
            req = f"{requests:.0f}" + (f" ({posts:.0f} to download.php)" if posts else "")
            print(f"| {NAMES[tool]} | {mb(sent)} | {ratio} | {req} | {wall:.2f} s | {cpu:.1f} s "
                  f"| {ok}/{len(runs)} |")
        if group == "update":
            print(f"| `zstd --long --patch-from=v1 -9` per changed file, made by the publisher | "
                  f"{mb(patch_from)} | {patch_from / floor:.2f} | | | | |")
            print(f"| floor: the {mb(info['new_bytes'])} of new bytes as one zstd -19 stream | "
                  f"{mb(floor)} | 1.00 | | | | |")
        if group == "fresh":
            print(f"| the tree's .bz2 files and files.xml | {mb(bz2_path)} | 1.00 | | | | |")
        print()
    tools = [t for g, t in rows if g == "publish"]
    if tools:
        print("| publish v2 into an empty tree | written | wall | CPU |")
        print("|---|---|---|---|")
        for tool in tools:
            runs = rows[("publish", tool)]
            print(f"| {NAMES[tool]} | {mb(median('publish', tool, 0))} | "
                  f"{median('publish', tool, 3):.2f} s | "
                  f"{statistics.median(r[4] + r[5] for r in runs):.1f} s |")
        print()
    if republish:
        wall, user, system, written = republish.split()
        print(f"Republishing v2 over the tree of v1 (once): {float(wall):.2f} s, "
              f"{float(user) + float(system):.1f} CPU s, {mb(int(written))} written.")


if __name__ == "__main__":
    main()
