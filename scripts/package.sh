#!/usr/bin/env bash
# Builds the Debian packages (valdmoor-tools, valdmoor-launcher) in BUILD_DIR (default:
# build-package), checks them with lintian (an error fails, warnings are listed) and then uses
# them as an operator would, unpacked with dpkg -x into a temporary folder: the installed
# quillmark brands the installed, stripped launcher, valdmoor-publish publishes it with a small
# game, php -S serves the tree on 127.0.0.1 and valdmoor-update brings an empty client up to date,
# self entry included; quillmark --show reads the client's launcher. scripts/test.sh runs it on
# its build.
#
#   bash scripts/package.sh [BUILD_DIR]        the .deb files are left in BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

echo "== packages in $build"
# Packages install under /usr, which the man pages name; changing the prefix recompiles nothing.
cmake -S . -B "$build" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
debs=("$build"/valdmoor-tools_*.deb "$build"/valdmoor-launcher_*.deb)
ls -l "${debs[@]}"

echo "== lintian"
# Fails on errors only; warnings and notes are listed. As root (in CI) lintian says so first,
# which is not about the packages.
status=0
lintian --pedantic -I "${debs[@]}" >"$build/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$build/lintian.log" || true
if [ "$status" -ne 0 ] || grep -q '^E: ' "$build/lintian.log"; then
  echo "lintian reports errors (or did not run: scripts/install-deps.sh installs it)" >&2
  exit 1
fi

work=$(mktemp -d -t valdmoor-package.XXXXXX)
server_pid=
cleanup() {
  # php -S runs in a process group of its own, so that its workers end with it.
  if [ -n "$server_pid" ]; then kill -- "-$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== the unpacked packages"
root=$work/root
for deb in "${debs[@]}"; do dpkg -x "$deb" "$root"; done
bin=$root/usr/bin
launcher=$root/usr/libexec/valdmoor/valdmoor-launcher
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
fail() { echo "package check: $*" >&2; exit 1; }

for tool in valdmoor-update valdmoor-publish quillmark valdmoor-pngpack valdmoor-embed; do
  [ "$("$bin/$tool" --version)" = "$tool $version" ] || fail "$tool --version"
  [ -f "$root/usr/share/man/man1/$tool.1.gz" ] || fail "no man page for $tool"
done
for file in download.php nginx-site.conf php-fpm-pool.conf nginx-edge.conf; do
  [ -f "$root/usr/share/valdmoor/service/$file" ] || fail "no service/$file"
done
[ -f "$root/usr/share/valdmoor/skin/valdmoor-skin.pack" ] || fail "no default skin"
"$bin/valdmoor-pngpack" list "$root/usr/share/valdmoor/skin/valdmoor-skin.pack" >/dev/null
file "$launcher" | grep -q ', stripped' || fail "the packaged launcher is not stripped"

game=$work/game service=$work/service client=$work/client
mkdir -p "$game/bin" "$game/data/sub dir" "$client"
# The client starts with the unbranded build, as after an earlier release: the update replaces it.
cp "$launcher" "$client/valdmoor-launcher"
printf 'resolution=1280x720\n' > "$game/data/config.ini"
head -c 200000 /dev/urandom > "$game/bin/client.bin"
head -c 50000 /dev/urandom > "$game/data/sub dir/pack 1.dat"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port/"
"$bin/quillmark" --news about:blank --base "$base" --run 'bin\client.bin' \
  "$launcher" "$game/valdmoor-launcher"
"$bin/valdmoor-publish" --self valdmoor-launcher "$game" "$service" >/dev/null 2>"$work/publish.log" ||
  { cat "$work/publish.log" >&2; fail "valdmoor-publish failed"; }

PHP_CLI_SERVER_WORKERS=4 setsid php -S "127.0.0.1:$port" -t "$service" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  curl -s -o /dev/null "${base}files.xml" && break
  sleep 0.1
done

"$bin/valdmoor-update" --dir "$client" --launcher "$client/valdmoor-launcher" "$base" \
  >"$work/update.log" 2>&1 || { cat "$work/update.log" "$work/server.log" >&2; fail "valdmoor-update failed"; }
for file in bin/client.bin data/config.ini "data/sub dir/pack 1.dat" valdmoor-launcher; do
  cmp -s "$game/$file" "$client/$file" || fail "$file did not arrive as published"
done
expected="news: about:blank
base: $base
run: bin\\client.bin
version: $version"
[ "$("$bin/quillmark" --show "$client/valdmoor-launcher")" = "$expected" ] ||
  fail "quillmark --show on the client's launcher"
echo "the unpacked tools published, updated a client and read its stripped, branded launcher"
