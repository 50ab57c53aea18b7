#!/usr/bin/env bash
# Writes the seed corpus of the fuzz targets (fuzz/corpus/TARGET/) with the project's own tools:
# manifests from valdmoor-publish, image packs from valdmoor-pngpack (over tiny pictures drawn
# here), settings blocks from quillmark, executables with embedded data from valdmoor-embed, and
# bzip2 blocks and replies of bzip2 streams from bzip2, lbzip2 and valdmoor-publish.
# The corpus is kept in the repository; run this again when a format changes.
#
#   bash fuzz/make-seeds.sh [BUILD]     (default: build, the normal build, tools built as needed)
#
# Regression inputs (fuzz/corpus/TARGET/regression-*) are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target valdmoor-publish valdmoor-pngpack quillmark valdmoor-embed >/dev/null
publish=$build/src/tools/publish/valdmoor-publish
pngpack=$build/src/tools/pngpack/valdmoor-pngpack
quillmark=$build/src/tools/quillmark/quillmark
embed=$build/src/tools/embed/valdmoor-embed

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$root/fuzz/corpus
for target in manifest settings-block png-pack embedded-data bzip2-block bzip2-stream; do
  mkdir -p "$corpus/$target"
  find "$corpus/$target" -type f ! -name 'regression-*' -delete
done

# --- manifests
mkdir -p "$work/game/bin" "$work/game/config" "$work/game/data/maps" "$work/small"
printf 'launcher build\n' >"$work/game/valdmoor-launcher"
printf 'game client\n' >"$work/game/bin/game.bin"
printf '[client]\nlang=en\n' >"$work/game/config/client.ini"
printf 'map' >"$work/game/data/maps/$(printf 'k\xc3\xb6nigsberg \xd8\xb9.dat')"
: >"$work/game/readme.txt"
printf 'only file\n' >"$work/small/game.exe"
"$publish" --self valdmoor-launcher --critical 'bin/*' --once 'config/*.ini' \
  "$work/game" "$work/service" >/dev/null 2>&1
"$publish" "$work/small" "$work/small-service" >/dev/null 2>&1
cp "$work/service/files.xml" "$corpus/manifest/published.xml"
cp "$work/small-service/files.xml" "$corpus/manifest/published-one-file.xml"
sed 's/$/\r/' "$work/service/files.xml" >"$corpus/manifest/published-crlf.xml"
iconv -f UTF-8 -t UTF-16 "$work/service/files.xml" >"$corpus/manifest/published-utf16.xml"
# A path past the 8,191 characters a manifest path may have (Linux folders cannot publish one).
long_path=$(printf 'folder\\%.0s' {1..1200})readme.txt
manifest=$(<"$work/service/files.xml")
printf '%s\n' "${manifest/path=\"readme.txt\"/path=\"$long_path\"}" \
  >"$corpus/manifest/published-long-path.xml"

# --- image packs: tiny pictures of three PNG colour types
python3 - "$work" <<'PY'
import struct, sys, zlib
def png(path, width, height, colour_type, channels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x * 40 + y * 90 + c * 70) % 256 for x in range(width)
                                  for c in range(channels)) for y in range(height))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows))
                + chunk(b"IEND", b""))
png(sys.argv[1] + "/grey.png", 1, 1, 0, 1)
png(sys.argv[1] + "/rgb.png", 3, 2, 2, 3)
png(sys.argv[1] + "/rgba.png", 4, 3, 6, 4)
PY
"$pngpack" build "$work/one.pack" 1="$work/grey.png"
"$pngpack" build "$work/three.pack" -1="$work/rgba.png" 1="$work/rgb.png" 7="$work/grey.png"
"$pngpack" build "$work/repeated.pack" 2="$work/grey.png" 2="$work/rgb.png"
cp "$work/one.pack" "$corpus/png-pack/one-picture.pack"
cp "$work/three.pack" "$corpus/png-pack/three-pictures.pack"
cp "$work/repeated.pack" "$corpus/png-pack/repeated-id.pack"

# --- settings blocks, branded into a stand-in build that carries an image pack
printf 'a stand-in for a program image\n' >"$work/image"
cp "$work/image" "$work/stub"
"$embed" "$work/stub" RCDATA/1="$work/one.pack"
settings_of() {  # settings_of BUILD OUT: the SETTINGS entry's bytes
  local offset size
  read -r offset size < <("$embed" --list "$1" | awk '$1 == "SETTINGS" { print $2, $3 }')
  tail -c +"$((offset + 1))" "$1" | head -c "$size" >"$2"
}
"$quillmark" --news https://example.org/news.html --base https://updates.example.org/ \
  --run 'bin\game' "$work/stub" "$work/branded"
"$quillmark" --news '' --base http://127.0.0.1:8080/ --run game.exe "$work/stub" "$work/no-news"
"$quillmark" --news about:blank --base "https://$(printf '\xd8\xaa\xd8\xad\xd8\xaf\xd9\x8a\xd8\xab').example/patch/" \
  --run 'system_ar\client-filling-the-whole-block.exe' "$work/stub" "$work/full"
settings_of "$work/branded" "$corpus/settings-block/branded.block"
settings_of "$work/no-news" "$corpus/settings-block/no-news.block"
settings_of "$work/full" "$corpus/settings-block/arabic-host.block"

# --- executables with embedded data
printf 'font bytes' >"$work/font"
cp "$work/image" "$work/three-entries"
"$embed" "$work/three-entries" RCDATA/1="$work/three.pack" \
  "FONTS/$(printf 'inter-\xc3\xa9')"="$work/font" STRINGS="$work/font"
cp "$work/image" "$corpus/embedded-data/no-data.bin"
cp "$work/stub" "$corpus/embedded-data/pack-only.bin"
cp "$work/branded" "$corpus/embedded-data/branded.bin"
cp "$work/three-entries" "$corpus/embedded-data/three-entries.bin"

# --- bzip2 blocks: the one block of small streams, as the fuzz target reads them (a level byte,
# a byte with the range's unused bits of its last byte, then the range from the block's magic
# to the end mark)
block_seed() {  # block_seed STREAM OUT
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
total = len(data) * 8
value = int.from_bytes(data, "big")
bits = lambda at, n: (value >> (total - at - n)) & ((1 << n) - 1)
# The end mark is followed by the 32-bit CRC and at most 7 bits of padding.
end = next(at for pad in range(8) for at in [total - 80 - pad] if bits(at, 48) == 0x177245385090)
length = end - 32
count = (length + 7) // 8
block = bits(32, length) << (count * 8 - length)
with open(sys.argv[2], "wb") as out:
    out.write(bytes([data[3] - ord("1"), (count * 8 - length) << 3]) + block.to_bytes(count, "big"))
PY
}
seq 1 4000 >"$work/numbers"
head -c 3000 /dev/urandom >"$work/noise"
printf 'x' >"$work/one-byte"
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)) + b'a' * 700 + b'b' * 4 + b'c' * 5)" >"$work/bytes-and-runs"
for name in numbers noise one-byte bytes-and-runs; do
  bzip2 -1 -c "$work/$name" >"$work/$name.bz2"
  block_seed "$work/$name.bz2" "$corpus/bzip2-block/bzip2-$name"
  lbzip2 -9 -c "$work/$name" >"$work/$name.lbz2"
  block_seed "$work/$name.lbz2" "$corpus/bzip2-block/lbzip2-$name"
done
block_seed "$work/service/bin/game.bin.bz2" "$corpus/bzip2-block/publish-game-bin"
block_seed "$work/service/config/client.ini.bz2" "$corpus/bzip2-block/publish-client-ini"

# --- replies of bzip2 streams, as the fuzz target reads them (how many chunk sizes follow less
# one, the sizes, a byte whose low bit has the batch's entries decoded block by block, then the
# reply): streams of several blocks in few bytes, whole, cut short, corrupted, one after another
stream_seed() {  # stream_seed OUT SIZES FLAG FILE...: SIZES as octal escapes for printf
  local out=$1 sizes=$2 flag=$3 count
  shift 3
  count=$(printf "$sizes" | wc -c)
  { printf "\\$(printf '%03o' $((count - 1)))$sizes\\$(printf '%03o' "$flag")"; cat "$@"; } >"$out"
}
python3 -c "import sys; sys.stdout.write(''.join('line %d of a pattern\n' % (i % 700)
                                                 for i in range(12000)))" >"$work/periodic"
mkdir -p "$work/large"
cp "$work/periodic" "$work/large/periodic.txt"
"$publish" "$work/large" "$work/large-service" >/dev/null 2>&1
bzip2 -1 -c "$work/periodic" >"$work/periodic.bz2"      # 3 blocks
lbzip2 -1 -n 1 -c "$work/periodic" >"$work/periodic.lbz2"
cp "$work/large-service/periodic.txt.bz2" "$work/periodic.publish"
bzip2 -c "$work/one-byte" >"$work/one-byte.bz2"
bzip2 -c /dev/null >"$work/empty.bz2"
bzip2 -c "$work/noise" >"$work/noise.bz2"
head -c 3000 "$work/periodic.bz2" >"$work/periodic-short.bz2"
python3 - "$work/periodic.bz2" "$work/periodic-flipped.bz2" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
data[len(data) // 2] ^= 0x55  # inside the second block
open(sys.argv[2], "wb").write(data)
PY
printf 'a text where the next stream was due' >"$work/text"
seeds=$corpus/bzip2-stream
stream_seed "$seeds/bzip2-one-chunk" '\377' 0 "$work/periodic.bz2"
stream_seed "$seeds/bzip2-small-chunks" '\020\003\200' 0 "$work/periodic.bz2"
stream_seed "$seeds/lbzip2" '\100\001' 0 "$work/periodic.lbz2"
stream_seed "$seeds/publish" '\177\007' 0 "$work/periodic.publish"
stream_seed "$seeds/cut-short" '\040' 0 "$work/periodic-short.bz2"
stream_seed "$seeds/corrupt-block" '\060\200' 0 "$work/periodic-flipped.bz2"
stream_seed "$seeds/batch" '\030\002\377' 0 "$work/one-byte.bz2" "$work/empty.bz2" \
  "$work/noise.bz2" "$work/periodic.bz2" "$work/service/config/client.ini.bz2" \
  "$work/one-byte.bz2"
stream_seed "$seeds/batch-in-blocks" '\050\220' 1 "$work/periodic.lbz2" "$work/one-byte.bz2" \
  "$work/periodic.publish" "$work/empty.bz2"
stream_seed "$seeds/batch-then-text" '\010\377' 1 "$work/one-byte.bz2" "$work/periodic.bz2" \
  "$work/text"
