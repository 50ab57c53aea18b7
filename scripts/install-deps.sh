#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, test and benchmark the project.
# Idempotent: when every package is present it prints nothing and changes nothing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git clang-format
  clang libclang-rt-14-dev llvm
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-webengine-dev
  libcurl4-openssl-dev libbz2-dev libssl-dev libpugixml-dev libdivsufsort-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  php-cli php-bz2 php-fpm nginx-light
  xvfb xauth x11-utils fonts-inter fonts-noto-core
  libxcb1-dev libxcb-xtest0-dev libxcb-shape0-dev
  dbus-daemon dbus-bin xcompmgr picom openbox desktop-file-utils libglib2.0-bin
  weston xwayland qt6-wayland
  hyperfine lbzip2 bzip2 curl python3 time procps openssl strace
  dpkg-dev binutils lintian file
  libzstd-dev patchelf debootstrap
  iproute2 vde-switch vde-wirefilter
  zstd zsync casync rsync
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
echo "installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
