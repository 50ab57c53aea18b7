#!/usr/bin/env bash
# test-portable.sh: the portable launcher file on Debian 12 (bookworm) and Debian 13 (trixie)
# systems that have only what an X11 desktop brings and no Qt. Builds the file
# (scripts/portable.sh), makes the two systems once (scripts/portable-roots.sh, kept in
# build-portable-test/roots), and runs tests/portable/PortableSystemTest.cpp in each, on a
# fresh overlay of the kept system with /proc, /sys and /dev mounted for the run and unmounted
# after it; then on the host as an ordinary user, where the web engine's sandbox can start.
# Screenshots: build/tests/window/screenshots/portable-*.png. Runs as root.
# PORTABLE_SUITES="bookworm" tests one system; PORTABLE_NO_BUILD=1 takes
# build-portable/valdmoor-launcher as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "test-portable.sh: needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
here=$(pwd)
work=$here/build-portable-test
suites=(${PORTABLE_SUITES:-bookworm trixie})
mkdir -p "$work"

[ -n "${PORTABLE_NO_BUILD:-}" ] || bash scripts/portable.sh build-portable
portable=$here/build-portable/valdmoor-launcher
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; exit 2; }
cmake --build build -j 8 --target portable_system_tests quillmark valdmoor-publish > "$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log" >&2; exit 2; }
bash scripts/portable-roots.sh "$work/roots" "${suites[@]}"

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" 2>/dev/null || true; done
  mounted=()
}
trap cleanup EXIT

status=0
for suite in "${suites[@]}"; do
  lower=$work/roots/$suite
  if find "$lower" -name 'libQt6*' | grep -q .; then
    echo "test-portable.sh: $suite has Qt libraries" >&2; exit 2
  fi
  run=$work/run/$suite
  rm -rf "$run" && mkdir -p "$run"/{upper,work,root}
  mount -t overlay overlay -o "lowerdir=$lower,upperdir=$run/upper,workdir=$run/work" "$run/root"
  mounted+=("$run/root")
  root=$run/root
  mount -t proc proc "$root/proc"; mounted+=("$root/proc")
  mount --rbind /sys "$root/sys"; mount --make-rslave "$root/sys"; mounted+=("$root/sys")
  mount --rbind /dev "$root/dev"; mount --make-rslave "$root/dev"; mounted+=("$root/dev")
  chmod 1777 "$root/tmp"
  echo "test-portable.sh: $suite" >&2
  start=$(date +%s)
  TMPDIR=$root/tmp PORTABLE_TEST_ROOT=$root PORTABLE_TEST_SUITE=$suite PORTABLE_TEST_FILE=$portable \
    build/tests/window/portable_system_tests || status=2
  echo "test-portable.sh: $suite took $(( $(date +%s) - start )) s" >&2
  cleanup
  rm -rf "$run"
done
# The host, whose kernel gives an ordinary user namespaces: there the sandbox stays on.
echo "test-portable.sh: host (sandbox on)" >&2
PORTABLE_TEST_ROOT=/ PORTABLE_TEST_SUITE=host PORTABLE_TEST_FILE=$portable \
  build/tests/window/portable_system_tests --gtest_filter='*SandboxStaysOn*' || status=2
exit $status
