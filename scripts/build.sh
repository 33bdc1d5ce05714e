#!/usr/bin/env bash
# Builds everything (program, companion, tests, benchmarks) into build/.
# ONDREVEL_WERROR=ON (as scripts/test.sh builds) makes every compiler warning an
# error; without it the build keeps the setting it was configured with (off at first).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
options=()
[ -z "${ONDREVEL_WERROR:-}" ] || options+=(-DONDREVEL_WERROR="$ONDREVEL_WERROR")
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$root/build" -j"$(nproc)"
