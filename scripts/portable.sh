#!/usr/bin/env bash
# portable.sh [OUT_DIR]: builds the portable launcher file, OUT_DIR/valdmoor-launcher (default
# build-portable/): the launcher with the Qt, Qt WebEngine, ICU, NSS and other libraries a
# desktop does not bring, packed into one file that quillmark brands like the plain build.
# Prints the file's size and its runtime's unpacked size. Builds in OUT_DIR/build.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-portable}")
build=$out/build
stage=$out/runtime
bash scripts/install-deps.sh
mkdir -p "$out"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVALDMOOR_TESTS=OFF \
      -DVALDMOOR_BENCH=OFF > "$out/cmake.log" 2>&1 || { cat "$out/cmake.log" >&2; exit 2; }
cmake --build "$build" -j 8 --target valdmoor-launcher valdmoor-portable-start \
      valdmoor-portable-pack > "$out/build.log" 2>&1 || { tail -30 "$out/build.log" >&2; exit 2; }

multiarch=/usr/lib/x86_64-linux-gnu
qtplugins=$multiarch/qt6/plugins
rm -rf "$stage" && mkdir -p "$stage"/{bin,lib,libexec,plugins,resources,translations/qtwebengine_locales}

# The launcher carries only the mark that makes it read its data from the portable file.
"$build/src/portable/valdmoor-portable-pack" --inner "$build/src/launcher/valdmoor-launcher" \
    "$stage/bin/valdmoor-launcher"
cp /usr/lib/qt6/libexec/QtWebEngineProcess "$stage/libexec/"
# Plug-ins: the X11 platform and its GL integrations, Wayland for sessions without X, SVG
# pictures and icons, compose-key input.
for folder in platforms xcbglintegrations imageformats iconengines platforminputcontexts \
              wayland-shell-integration wayland-graphics-integration-client \
              wayland-decoration-client; do
  mkdir -p "$stage/plugins/$folder"
done
cp $qtplugins/platforms/{libqxcb.so,libqwayland-generic.so,libqwayland-egl.so} "$stage/plugins/platforms/"
cp $qtplugins/xcbglintegrations/*.so "$stage/plugins/xcbglintegrations/"
cp $qtplugins/imageformats/libqsvg.so "$stage/plugins/imageformats/"
cp $qtplugins/iconengines/libqsvgicon.so "$stage/plugins/iconengines/"
cp $qtplugins/platforminputcontexts/libcomposeplatforminputcontextplugin.so "$stage/plugins/platforminputcontexts/"
cp $qtplugins/wayland-shell-integration/libxdg-shell.so "$stage/plugins/wayland-shell-integration/"
cp $qtplugins/wayland-graphics-integration-client/libqt-plugin-wayland-egl.so "$stage/plugins/wayland-graphics-integration-client/"
cp $qtplugins/wayland-decoration-client/libbradient.so "$stage/plugins/wayland-decoration-client/"
# The web engine's resources and the locales of the launcher's two languages.
cp /usr/share/qt6/resources/qtwebengine_resources{,_100p,_200p}.pak "$stage/resources/"
cp /usr/share/qt6/translations/qtwebengine_locales/{en-US,ar}.pak "$stage/translations/qtwebengine_locales/"
for folder in bin libexec; do
  printf '[Paths]\nPrefix=..\nLibraries=lib\nLibraryExecutables=libexec\nPlugins=plugins\nData=.\nTranslations=translations\n' \
    > "$stage/$folder/qt.conf"
done

# What the desktop brings and must not be bundled (README, "The portable launcher file"):
#   the C library and its loader; the C++ runtime (a desktop's GL driver may need a newer one
#   than ours, and an older one than the system's would win); GL and the graphics driver's
#   libraries; the X, xcb and Wayland client libraries and the keyboard map library; fontconfig
#   and FreeType with what they load (expat, libpng, zlib, brotli, bzip2), and zstd, which the
#   GL driver loads too.
excluded='^(linux-vdso|ld-linux-x86-64|libc|libm|libdl|libpthread|librt|libresolv|libutil|libanl|libstdc\+\+|libgcc_s|libGL|libGLX|libGLdispatch|libOpenGL|libEGL|libgbm|libdrm.*|libX11|libX11-xcb|libXau|libXdmcp|libXext|libXrender|libXi|libXrandr|libXfixes|libXcomposite|libXdamage|libXtst|libxshmfence|libxcb|libxcb-(glx|randr|shm|sync|xfixes|render|shape|xkb|xinput|dri2|dri3|present)|libxkbcommon|libwayland-.*|libfontconfig|libfreetype|libexpat|libpng16|libz|libbrotlidec|libbrotlicommon|libbz2|libzstd)\.so'

# NSS loads its crypto modules by name from its own folder.
for module in libsoftokn3.so libfreeblpriv3.so libfreebl3.so libnssckbi.so libnssdbm3.so; do
  cp "$multiarch/$module" "$stage/lib/"
  [ -f "$multiarch/${module%.so}.chk" ] && cp "$multiarch/${module%.so}.chk" "$stage/lib/"
done
# The libraries every program and plug-in needs, found the way the loader finds them here.
while :; do
  added=0
  while read -r soname path; do
    [ -e "$stage/lib/$soname" ] && continue
    echo "$soname" | grep -qE "$excluded" && continue
    cp -L "$path" "$stage/lib/$soname"; added=1
  done < <(find "$stage" -type f \( -name '*.so*' -o -perm -u+x \) -exec sh -c 'file -b "$1" | grep -q ELF && ldd "$1"' _ {} \; 2>/dev/null \
           | awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}' | sort -u)
  [ $added -eq 0 ] && break
done
find "$stage" -type f -exec sh -c 'file -b "$1" | grep -q ELF' _ {} \; -print | while read -r elf; do
  strip --strip-unneeded "$elf" 2>/dev/null || true
done
# The programs find the bundled libraries first, and so does every library they load (RPATH,
# not RUNPATH, for which the loader would look only for a program's own needs).
patchelf --force-rpath --set-rpath '$ORIGIN/../lib' "$stage/bin/valdmoor-launcher" "$stage/libexec/QtWebEngineProcess"
for plugin in "$stage"/plugins/*/*.so; do patchelf --force-rpath --set-rpath '$ORIGIN/../../lib' "$plugin"; done
for library in "$stage"/lib/*.so*; do patchelf --force-rpath --set-rpath '$ORIGIN' "$library"; done

strip --strip-unneeded -o "$out/valdmoor-portable-start" "$build/src/portable/valdmoor-portable-start"
"$build/src/portable/valdmoor-portable-pack" "$out/valdmoor-portable-start" "$stage" \
    "$build/src/launcher/valdmoor-launcher" "$out/valdmoor-launcher"
file_size=$(stat -c %s "$out/valdmoor-launcher")
unpacked=$(du -sb "$stage" | cut -f1)
awk -v file="$out/valdmoor-launcher" -v size="$file_size" -v unpacked="$unpacked" 'BEGIN {
  printf "portable.sh: %s: %d bytes (%.1f MB); unpacked runtime %d bytes (%.1f MB)\n",
         file, size, size / 1e6, unpacked, unpacked / 1e6 }'
