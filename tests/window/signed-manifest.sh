#!/bin/bash
# The launcher window takes the keys quillmark branded into it: against a service signed with
# another key it asks for files.xml.sig and fetches nothing; against one signed with its key it
# brings the client up to date. Runs the real build under a private Xvfb and php -S on free
# loopback ports; every process it starts is stopped by its id at the end, php -S and the
# launcher with their process groups (php's workers, the web engine's processes).
#   signed-manifest.sh LAUNCHER QUILLMARK PUBLISH
set -euo pipefail
launcher_build=$1 quillmark=$2 publish=$3

work=$(mktemp -d)
pids=() groups=()
cleanup() {
  for group in "${groups[@]}"; do kill -- "-$group" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${groups[@]}" "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/launcher.log" ] && tail -20 "$work/launcher.log" >&2; exit 1; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

mkdir -p "$work/game" "$work/client" "$work/home"
echo "alpha" > "$work/game/a.txt"
for name in ours theirs; do
  openssl genpkey -algorithm ed25519 -out "$work/$name.pem" 2>/dev/null
  chmod 600 "$work/$name.pem"
  openssl pkey -in "$work/$name.pem" -pubout -out "$work/$name.pub"
done

# A free display, chosen by Xvfb itself.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -nolisten tcp -screen 0 1280x800x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 30 -u "$displayfd" display || fail "Xvfb did not start"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port/"
"$publish" --sign "$work/theirs.pem" "$work/game" "$work/www" >/dev/null 2>&1 ||
  fail "publish signed with the other key"
PHP_CLI_SERVER_WORKERS=2 setsid php -S "127.0.0.1:$port" -t "$work/www" >"$work/php.log" 2>&1 &
groups+=($!)
wait_for 10 curl -sf -o /dev/null "${base}files.xml" || fail "php -S did not start"

"$quillmark" --news '' --base "$base" --run 'bin\client.sh' --key "$work/ours.pub" \
  "$launcher_build" "$work/client/valdmoor-launcher" || fail "quillmark --key"

start_launcher() {
  setsid env -i PATH=/usr/bin:/bin HOME="$work/home" DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    ${QTWEBENGINE_DISABLE_SANDBOX:+QTWEBENGINE_DISABLE_SANDBOX=1} \
    "$work/client/valdmoor-launcher" >"$work/launcher.log" 2>&1 &
  launcher=$!
  groups+=("$launcher")
}
refusal_shown() {
  xwininfo -display ":$display" -root -tree | grep -q '"Update list refused"'
}
stop_launcher() {
  kill -- "-$launcher" 2>/dev/null || true
  wait "$launcher" 2>/dev/null || true
}
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# Signed with another key: the signature is asked for, nothing else, and nothing is written.
start_launcher
wait_for 60 grep -q "GET /files.xml.sig" "$work/php.log" || fail "the window never asked for files.xml.sig"
# The refusal is shown once the signature is judged; the run asks for nothing after it.
wait_for 30 refusal_shown || fail "the window never showed the refused list"
grep -q "a.txt.bz2\|POST /download.php" "$work/php.log" && fail "a file was fetched under a bad signature"
[ -e "$work/client/a.txt" ] && fail "a.txt written under a bad signature"
[ -e "$work/client/bin/serial.dat" ] && fail "serial.dat written under a bad signature"
stop_launcher

# Signed with its key: the client is brought up to date and the serial kept.
"$publish" --sign "$work/ours.pem" "$work/game" "$work/www" >/dev/null 2>&1 ||
  fail "publish signed with the launcher's key"
start_launcher
wait_for 60 test -e "$work/client/a.txt" || fail "a.txt did not arrive under a good signature"
wait_for 10 test -e "$work/client/bin/serial.dat" || fail "serial.dat not written"
[ "$(cat "$work/client/a.txt")" = alpha ] || fail "a.txt has the wrong content"
echo "ok"
