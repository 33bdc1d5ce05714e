#!/usr/bin/env bash
# Fuzzes the exchange file reader for a bounded time with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer (clang), starting from exchange/fuzz/corpus.
#   scripts/fuzz-exchange.sh [SECONDS]      (default 60)
# Exit status 0 when nothing was found; otherwise the failing input is left in
# build-fuzz-exchange/artifacts/ and the status is non-zero.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${ONDREVEL_FUZZ_BUILD_DIR:-$root/build-fuzz-exchange}
cxx=${ONDREVEL_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}

cmake -S "$root/exchange/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 >/dev/null

# New inputs go to a corpus of the build's own; the committed seeds stay as they are.
# The tests' tables of hand-written files (hostile shapes at full size, the longest
# values, every encoding) are written fresh as seeds beside them; inputs may be as
# long as the largest file the reader must answer (one byte past its size limit).
mkdir -p "$build/corpus" "$build/artifacts"
rm -rf "$build/seeds"
max_len=$("$build/fuzz_exchange_seeds" "$build/seeds")
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$build/fuzz_exchange_reader" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
  -dict="$root/exchange/fuzz/exchange.dict" \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  "$build/corpus" "$root/exchange/fuzz/corpus" "$build/seeds"
