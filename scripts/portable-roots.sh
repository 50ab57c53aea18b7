#!/usr/bin/env bash
# portable-roots.sh ROOTS_DIR SUITE...: makes (once) a minimal Debian system per suite in
# ROOTS_DIR/SUITE with only what an X11 desktop brings (the X client libraries, GL, fontconfig
# and a font) and no Qt; a made root is kept (ROOTS_DIR/SUITE/.made, .desktop: the packages
# installed) and reused by later runs.
# Uses the package source apt uses on this machine. Runs as root.
set -euo pipefail

roots=$1; shift
mirror=$(grep -rhoE '^(URIs:|deb) +https?://[^ ]+/debian/?( |$)' /etc/apt/sources.list /etc/apt/sources.list.d 2>/dev/null \
         | grep -oE 'https?://[^ ]+' | head -1 || true)
mirror=${mirror:-http://deb.debian.org/debian}

# What a desktop has: the X and xcb client libraries, GL (Mesa), fontconfig with one font.
desktop=(
  libx11-6 libx11-xcb1 libxcb1 libxcb-glx0 libxcb-randr0 libxcb-shm0 libxcb-sync1
  libxcb-xfixes0 libxcb-render0 libxcb-shape0 libxcb-xkb1 libxcb-xinput0 libxcb-dri3-0
  libxext6 libxrender1 libxi6 libxrandr2 libxfixes3 libxcomposite1 libxdamage1 libxtst6
  libxkbcommon0 libxshmfence1 libgl1 libegl1 libopengl0 libglx-mesa0 libgl1-mesa-dri libgbm1
  fontconfig fonts-dejavu-core
)

for suite in "$@"; do
  root=$roots/$suite
  if [ ! -e "$root/.made" ]; then
    rm -rf "$root" && mkdir -p "$root"
    echo "portable-roots: debootstrap $suite from $mirror" >&2
    debootstrap --variant=minbase "$suite" "$root" "$mirror" > "$roots/$suite.log" 2>&1 ||
      { tail -20 "$roots/$suite.log" >&2; exit 2; }
    touch "$root/.made"
  fi
  [ "$(cat "$root/.desktop" 2>/dev/null)" = "${desktop[*]}" ] && continue
  mount -t proc proc "$root/proc"
  trap 'umount "$root/proc" 2>/dev/null || true' EXIT
  { chroot "$root" apt-get update -qq &&
    chroot "$root" apt-get install -y -qq --no-install-recommends "${desktop[@]}"; } >> "$roots/$suite.log" 2>&1 ||
    { tail -20 "$roots/$suite.log" >&2; exit 2; }
  chroot "$root" apt-get clean
  umount "$root/proc"; trap - EXIT
  if find "$root" -name 'libQt6*' | grep -q .; then
    echo "portable-roots: $suite has Qt libraries" >&2; exit 2
  fi
  echo "${desktop[*]}" > "$root/.desktop"
done
