#!/usr/bin/env bash
# Builds the Debian package of the program: ondrevel_<version>_<arch>.deb in
# <build folder>/package/. Configures and builds what goes into it first when
# needed. Prints the package's path as its last line.
#   scripts/package.sh [BUILD_FOLDER]        (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target ondrevel ondrevel-cli ondrevel-print ondrevel_print_template -j"$(nproc)" >/dev/null
rm -f "$build"/package/ondrevel_*.deb
(cd "$build" && cpack --config CPackConfig.cmake -G DEB >/dev/null)
deb=$(ls "$build"/package/ondrevel_*.deb)
echo "$deb"
