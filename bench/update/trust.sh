#!/usr/bin/env bash
# What signed manifests and strong digests cost, each case against the same files unsigned, in
# the same run and interleaved (ABBA), so that both see the same machine:
#  - a full install: a game folder published with --sign and served as published (files.xml
#    with SHA-256s, files.xml.sig) and as a plain tree (the same .bz2 files, files.xml without
#    the SHA-256s, no signature), fetched into an empty client with --key and without;
#  - a full check of a current client (hot page cache), as bench/update/full-check.sh makes it,
#    against the client's files published with --sign, with --key, and against the same
#    manifest without the SHA-256s and signature.
# Reports the medians of wall and CPU time (valdmoor-update's user + system, which other work on
# the machine disturbs less) and the overhead, also as the median of each round's own ratio.
# FILES x SIZE_KB size the game (default 200 x 1,000 KiB), CHECK_FILES x SIZE_KB the checked
# client (default 2,000: about 2 GB); RUNS rounds of installs (default 6), CHECK_RUNS of checks
# (default 20). COMPARE="BUILD ..." (each a build folder or its valdmoor-update) runs other
# builds alike in each round, in turn, each with its own figures.
source "$(dirname "$0")/lib.sh"
files=${FILES:-200} check_files=${CHECK_FILES:-2000} size_kb=${SIZE_KB:-1000}
runs=${RUNS:-6} check_runs=${CHECK_RUNS:-20}
export WORKERS=${WORKERS:-$(nproc)}
bench_build

game=$work/game service=$work/service client=$work/check-client
echo "making $files files of $size_kb KiB in $game" >&2
python3 - "$game" "$files" "$size_kb" <<'PY'
import os, sys
root, n, kb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    d = os.path.join(root, f"d{i // 100}")
    os.makedirs(d, exist_ok=True)
    size = kb * 1024
    # Half random, half repeated text: about as compressible as game data.
    body = os.urandom(size // 2) + (b"valdmoor %d " % i) * (size // 24 + 1)
    with open(os.path.join(d, f"f{i}.bin"), "wb") as f:
        f.write(body[:size])
PY
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
chmod 600 "$work/key.pem"
openssl pkey -in "$work/key.pem" -pubout -out "$work/key.pub"
"$publish" "${publish_options[@]}" --sign "$work/key.pem" "$game" "$service/signed" >/dev/null 2>&1
# The plain tree links the same .bz2 files; only its manifest differs.
cp -al "$service/signed" "$service/plain"
rm "$service/plain/files.xml" "$service/plain/files.xml.sig"
sed -E 's/ sha256="[0-9a-f]{64}"//' "$service/signed/files.xml" > "$service/plain/files.xml"
grep -q sha256 "$service/plain/files.xml" && { echo "plain tree kept a SHA-256" >&2; exit 1; }

echo "making $check_files files of $size_kb KiB in $client" >&2
for ((d = 0; d < (check_files + 99) / 100; d++)); do mkdir -p "$client/d$d"; done
for ((i = 0; i < check_files; i++)); do
  head -c $((size_kb * 1024)) /dev/urandom > "$client/d$((i / 100))/f$i.bin"
done
publish_current "$client" "$service/check-signed" --sign "$work/key.pem"
mkdir "$service/check-plain"
sed -E 's/ sha256="[0-9a-f]{64}"//' "$service/check-signed/files.xml" > "$service/check-plain/files.xml"
serve "$service"

builds=("this build" "$update")
for i in "${!compare_updates[@]}"; do builds+=("${compare_names[i]}" "${compare_updates[i]}"); done
python3 - "$base" "$work" "$runs" "$check_runs" "$work/key.pub" "${builds[@]}" <<'PY'
import os, resource, shutil, statistics, subprocess, sys, time
base, work, key = sys.argv[1], sys.argv[2], sys.argv[5]
runs, check_runs = int(sys.argv[3]), int(sys.argv[4])
builds = list(zip(sys.argv[6::2], sys.argv[7::2]))
keys = {"plain": [], "signed": ["--key", key]}

def run(update, kind, tree, client, extra):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([update, "--dir", client, *keys[kind], *extra, f"{base}{tree}/"],
                   check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

def install(update, kind):
    client = os.path.join(work, "install-" + kind)
    shutil.rmtree(client, ignore_errors=True)
    os.makedirs(client)
    return run(update, kind, kind, client, [])

def check(update, kind):
    return run(update, kind, "check-" + kind, os.path.join(work, "check-client"), ["--full-check"])

for _, update in builds:  # must fetch nothing, and warms the page cache
    for kind in keys:
        check(update, kind)
        install(update, kind)

for name, step, rounds in (("full install", install, runs), ("full check", check, check_runs)):
    times = {build: {kind: [] for kind in keys} for build, _ in builds}
    for round in range(rounds):
        order = ["plain", "signed"] if round % 2 == 0 else ["signed", "plain"]
        for build, update in builds:
            for kind in order:
                times[build][kind].append(step(update, kind))
    for build, _ in builds:
        for what, index in (("wall", 0), ("cpu", 1)):
            plain, signed = (statistics.median(t[index] for t in times[build][k]) for k in keys)
            # Each round's own ratio: both runs of a round saw the same machine.
            paired = statistics.median(s[index] / p[index]
                                       for p, s in zip(times[build]["plain"], times[build]["signed"]))
            spans = ", ".join(f"{k} {min(t[index] for t in times[build][k]):.3f}-"
                              f"{max(t[index] for t in times[build][k]):.3f}s" for k in keys)
            print(f"{build}: {name} ({what}): plain {plain:.3f}s, signed with SHA-256s {signed:.3f}s "
                  f"(medians of {rounds}; {spans}); overhead {100 * (signed / plain - 1):+.1f}%, "
                  f"median of the rounds' own {100 * (paired - 1):+.1f}% (target < 5%)")
PY
echo "cores: $(nproc); installed: $files x $size_kb KiB; checked: $check_files x $size_kb KiB"
