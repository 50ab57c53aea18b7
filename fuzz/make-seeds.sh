#!/usr/bin/env bash
# Writes the seed corpus of the fuzz targets (fuzz/corpus/TARGET/) with the project's own tools:
# manifests from valdmoor-publish, image packs from valdmoor-pngpack (over tiny pictures drawn
# here), settings blocks from quillmark, executables with embedded data from valdmoor-embed.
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
for target in manifest settings-block png-pack embedded-data; do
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
