#!/usr/bin/env bash
# Builds the Debian package of the program: ondrevel_<version>_<arch>.deb in
# <build folder>/package/. The package's programs are built apart, in
# <build folder>/package-build/, with Debian's own compiler and linker flags
# (dpkg-buildflags, every hardening feature on: stack protector, _FORTIFY_SOURCE,
# PIE, read-only relocations, immediate binding), as Debian builds its packages;
# the tests' build keeps its own flags. Prints the package's path as its last line.
#   scripts/package.sh [BUILD_FOLDER]        (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
package_build=$build/package-build

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Beyond what Debian 12's dpkg turns on: the probes against stack clashes, which
# Debian's later releases give every package, and the fortified checks of calls
# whose object sizes are only known at run time (_FORTIFY_SOURCE=3, gcc 12).
# (Not the processor's control-flow protection: Debian 12's C library start files
# lack its mark, so no program linked here can carry it.)
export DEB_CFLAGS_MAINT_APPEND="-fstack-clash-protection"
export DEB_CXXFLAGS_MAINT_APPEND="-fstack-clash-protection"
export DEB_CPPFLAGS_MAINT_APPEND="-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3"
flag() { dpkg-buildflags --get "$1"; }
cppflags=$(flag CPPFLAGS)
# CMake's "None" build type adds no flags of its own to Debian's (-O2 -g ...).
cmake -S "$root" -B "$package_build" -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DONDREVEL_BUILD_TESTS=OFF -DONDREVEL_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(flag CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(flag CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(flag LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flag LDFLAGS)" >/dev/null
cmake --build "$package_build" -j"$(nproc)" --target ondrevel ondrevel-cli ondrevel-print \
  ondrevel_print_template ondrevel_manuals ondrevel_changelog >/dev/null
rm -f "$package_build"/package/ondrevel_*.deb
(cd "$package_build" && cpack --config CPackConfig.cmake -G DEB >/dev/null)
built=$(ls "$package_build"/package/ondrevel_*.deb)

# CPack gives any package with a shared object under /usr/lib a postinst that
# runs ldconfig. The print plug-in is private to the program (loaded by its path,
# no soname, nothing else links it), so ldconfig has nothing to do for it: the
# package goes without that script.
unpacked=$(mktemp -d "$package_build/unpacked.XXXXXX")
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -R "$built" "$unpacked"
if [ -f "$unpacked/DEBIAN/postinst" ]; then
  if grep -vxE '#!/bin/sh|set -e|if \[ "\$1" = "configure" \]; then|[[:space:]]*ldconfig|fi|' \
       "$unpacked/DEBIAN/postinst" | grep -q .; then
    echo "package.sh: CPack's postinst does more than run ldconfig; left as it is" >&2
  else
    rm "$unpacked/DEBIAN/postinst"
  fi
fi
# As Debian's own packages are stripped (dh_strip): without the compiler's notes.
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q '^ELF'; then
    strip --remove-section=.comment --remove-section=.note "$file"
  fi
done < <(find "$unpacked" -path "$unpacked/DEBIAN" -prune -o -type f -print0)
(cd "$unpacked" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) \
  >"$unpacked/DEBIAN/md5sums"
mkdir -p "$build/package"
rm -f "$build"/package/ondrevel_*.deb
deb=$build/package/$(basename "$built")
dpkg-deb --root-owner-group -Zxz --build "$unpacked" "$deb" >/dev/null
echo "$deb"
