#!/usr/bin/env bash
# Publishing speed: valdmoor-publish against what an operator would otherwise run to compress a
# game folder, on the same generated folder in the same run:
#   - tar -cf - SRC | lbzip2   (parallel, but one stream for the whole folder)
#   - bzip2 -k -9 per file     (one core)
# and republishing the unchanged folder (hashing only).
# SKIP_TABLE=1 leaves out the hyperfine table (and its slow bzip2 per file).
#
# usage: bench/publish.sh [BUILD_DIR] [SIZE_MB]     (defaults: build, 512)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
size_mb=${2:-512}
publish="$PWD/$build/src/tools/publish/valdmoor-publish"
[ -x "$publish" ] || { echo "build valdmoor-publish first ($publish)" >&2; exit 1; }

work=$(mktemp -d /tmp/valdmoor-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src/data" "$src/small"

# Three large archives (three quarters of the size) and 2,000 small files, mixed noise and text so
# that bzip2 has real work to do.
set +o pipefail  # head ends the generators early on purpose
large=$((size_mb * 1024 * 1024 / 4))
for i in 1 2 3; do
  { head -c $((large / 2)) /dev/urandom | base64 -w 0; seq 1 100000000 | head -c $((large / 4)); } \
    | head -c "$large" > "$src/data/archive$i.pak"
done
small=$((size_mb * 1024 * 1024 / 4 / 2000))
head -c $((small * 2000)) /dev/urandom | base64 -w 0 | head -c $((small * 2000)) \
  | split -b "$small" -a 4 - "$src/small/file-"
set -o pipefail
echo "data: $(du -sh "$src" | cut -f1) in $(find "$src" -type f | wc -l) files, $(nproc) cores" >&2

# valdmoor-publish against tar | lbzip2 in interleaved rounds (ROUNDS, default 5), so that a
# busy machine slows both alike; then every .bz2 must be exactly one bzip2 stream of its file.
now() { date +%s.%N; }
seconds() { local t0; t0=$(now); bash -c "$1"; python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$t0" "$(now)"; }
: > "$work/rounds.txt"
for ((r = 1; r <= ${ROUNDS:-5}; r++)); do
  rm -rf "$work/out" "$work/tar.bz2"
  p=$(seconds "'$publish' '$src' '$work/out' >/dev/null 2>&1")
  t=$(seconds "tar -cf - -C '$src' . | lbzip2 -9 > '$work/tar.bz2'")
  echo "$p $t" >> "$work/rounds.txt"
  echo "round $r: valdmoor-publish ${p}s, tar | lbzip2 ${t}s" >&2
done
python3 - "$src" "$work/out" <<'PY'
import bz2, os, sys
src, out = sys.argv[1:]
for root, _, names in os.walk(src):
    for name in names:
        path = os.path.join(root, name)
        decoder = bz2.BZ2Decompressor()
        with open(os.path.join(out, os.path.relpath(path, src)) + ".bz2", "rb") as f:
            data = decoder.decompress(f.read())
        with open(path, "rb") as f:
            same = f.read() == data
        if not (decoder.eof and not decoder.unused_data and same):
            sys.exit(f"{path}: not one bzip2 stream of the file")
PY
python3 - "$work/rounds.txt" <<'PY'
import statistics, sys
rows = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
p = statistics.mean(r[0] for r in rows)
t = statistics.mean(r[1] for r in rows)
print(f"valdmoor-publish {p:.2f}s, tar | lbzip2 {t:.2f}s over {len(rows)} interleaved rounds: "
      f"{t / p:.2f}x the speed of tar | lbzip2 (target >= 1.00x); every .bz2 one stream")
PY

[ -n "${SKIP_TABLE:-}" ] && exit 0
hyperfine --runs 3 --export-markdown "$work/result.md" \
  --prepare "rm -rf '$work/out' '$work/tar.bz2'; find '$src' -name '*.bz2' -delete" \
  -n valdmoor-publish "'$publish' '$src' '$work/out' >/dev/null 2>&1" \
  -n 'tar | lbzip2' "tar -cf - -C '$src' . | lbzip2 -9 > '$work/tar.bz2'" \
  -n 'bzip2 per file' "find '$src' -type f -exec bzip2 -k -9 {} +"
"$publish" "$src" "$work/out" >/dev/null 2>&1
hyperfine --runs 3 -n 'republish unchanged' "'$publish' '$src' '$work/out' >/dev/null 2>&1"
cat "$work/result.md"
