#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the engine and console tests
# again under AddressSanitizer+UBSan and under ThreadSanitizer, then a short run of every fuzz
# target (scripts/fuzz.sh; a crash it finds fails the run and stays in build-fuzz/crashes), then
# the Debian packages of the normal build (scripts/package.sh), then the portable launcher file
# on Debian 12 and 13 systems without Qt (scripts/test-portable.sh, as root), and last the demo.
# Every build treats a compiler warning as an error.
#
# The format check (scripts/check-format.sh, over every tracked C++ file) runs first: a file that
# is not as clang-format writes it fails the run (VALDMOOR_CHECK_FORMAT=0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if [ "${VALDMOOR_CHECK_FORMAT:-1}" = 1 ]; then
  echo "== clang-format"
  bash scripts/check-format.sh
fi

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build
build build-asan -DVALDMOOR_SANITIZE=address -DVALDMOOR_GUI=OFF -DVALDMOOR_BENCH=OFF
build build-tsan -DVALDMOOR_SANITIZE=thread -DVALDMOOR_GUI=OFF -DVALDMOOR_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp"

echo "== AddressSanitizer + UBSan: engine tests"
(cd build-asan && ctest -L engine --output-on-failure -j "$jobs")
echo "== ThreadSanitizer: engine tests"
(cd build-tsan && ctest -L engine --output-on-failure -j "$jobs")
echo "== libFuzzer: every fuzz target for a short while"
bash scripts/fuzz.sh all "${VALDMOOR_FUZZ_SECONDS:-20}"
echo "== all tests"
(cd build && ctest --output-on-failure -j "$jobs")
echo "== Debian packages: lintian, then the unpacked tools and launcher at work"
bash scripts/package.sh build
echo "== the portable launcher file on Debian 12 and 13 systems without Qt"
if [ "$(id -u)" -eq 0 ]; then bash scripts/test-portable.sh; else echo "skipped: it needs root (debootstrap, chroot, mounts)"; fi
echo "== the demo the README starts with"
bash scripts/demo.sh
