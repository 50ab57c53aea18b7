#!/usr/bin/env bash
# What signed manifests and strong digests cost: one game folder published with --sign, served
# twice by one php -S, once as published (files.xml with SHA-256s, files.xml.sig) and once as a
# plain tree (the same .bz2 files, files.xml without the SHA-256s, no signature). A full install
# into an empty client and a full check of a current one, each run against the plain tree
# without a key and against the signed tree with --key, interleaved in the same run (ABBA), so
# that both see the same machine. Reports the medians of wall and CPU time and the overhead,
# also as the median of each round's own ratio.
# FILES and SIZE_KB size the game (default 200 files of 1,000 KiB); RUNS rounds of installs
# (default 6) and CHECK_RUNS of checks (default 30: a check is short, its noise larger).
source "$(dirname "$0")/lib.sh"
files=${FILES:-200} size_kb=${SIZE_KB:-1000} runs=${RUNS:-6} check_runs=${CHECK_RUNS:-30}
export WORKERS=${WORKERS:-$(nproc)}
bench_build

game=$work/game service=$work/service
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
"$publish" --sign "$work/key.pem" "$game" "$service/signed" >/dev/null 2>&1
# The plain tree links the same .bz2 files; only its manifest differs.
cp -al "$service/signed" "$service/plain"
rm "$service/plain/files.xml" "$service/plain/files.xml.sig"
sed -E 's/ sha256="[0-9a-f]{64}"//' "$service/signed/files.xml" > "$service/plain/files.xml"
grep -q sha256 "$service/plain/files.xml" && { echo "plain tree kept a SHA-256" >&2; exit 1; }
serve "$service"

python3 - "$update" "$base" "$work" "$runs" "$check_runs" "$work/key.pub" <<'PY'
import os, resource, shutil, statistics, subprocess, sys, time
update, base, work, key = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[6]
runs, check_runs = int(sys.argv[4]), int(sys.argv[5])
kinds = {"plain": [], "signed": ["--key", key]}

# Wall time, and the CPU time of valdmoor-update (user + system), which other work on the
# machine disturbs less.
def run(kind, client, extra):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([update, "--dir", client, *kinds[kind], *extra, f"{base}{kind}/"],
                   check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)

def install(kind):
    client = os.path.join(work, "install-" + kind)
    shutil.rmtree(client, ignore_errors=True)
    os.makedirs(client)
    return run(kind, client, [])

def check(kind):
    return run(kind, os.path.join(work, "check-" + kind), ["--full-check"])

for kind in kinds:  # the clients of the check, and a warm page cache
    os.makedirs(os.path.join(work, "check-" + kind), exist_ok=True)
    check(kind)
    install(kind)

for name, step, rounds in (("full install", install, runs), ("full check", check, check_runs)):
    times = {kind: [] for kind in kinds}
    for round in range(rounds):
        order = ["plain", "signed"] if round % 2 == 0 else ["signed", "plain"]
        for kind in order:
            times[kind].append(step(kind))
    for what, index in (("wall", 0), ("cpu", 1)):
        plain, signed = (statistics.median(t[index] for t in times[k]) for k in kinds)
        # Each round's own ratio: both runs of a round saw the same machine.
        paired = statistics.median(s[index] / p[index]
                                   for p, s in zip(times["plain"], times["signed"]))
        print(f"{name} ({what}): plain {plain:.3f}s, signed with SHA-256s {signed:.3f}s "
              f"(medians of {rounds}); overhead {100 * (signed / plain - 1):+.1f}%, "
              f"median of the rounds' own {100 * (paired - 1):+.1f}% (target < 5%)")
PY
echo "cores: $(nproc); files: $files x $size_kb KiB"
