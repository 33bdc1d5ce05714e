#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang, warnings as errors) into build-asan/ and runs the unit tests there: every
# test but the office, desktop and package ones, which the plain build runs.
# Each finding is written to a report file of its own, whichever process (a test,
# or the companion it started) made it; any report fails the run and is printed.
#   scripts/sanitizer-tests.sh
# The server cases use the test PostgreSQL named by the variables scripts/test.sh
# sets; without them ctest shows those cases as skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ONDREVEL_ASAN_BUILD_DIR:-$root/build-asan}
cxx=${ONDREVEL_ASAN_CXX:-$(command -v clang++-14 || command -v clang++)}
cc=${ONDREVEL_ASAN_CC:-$(command -v clang-14 || command -v clang)}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DONDREVEL_SANITIZE=ON -DONDREVEL_WERROR=ON -DONDREVEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

reports=$(mktemp -d /tmp/ondrevel-sanitizer.XXXXXX)
trap 'rm -rf "$reports"' EXIT
# Reports go to files, not to the stderr that a test may capture and never show.
export ASAN_OPTIONS="log_path=$reports/report:log_exe_name=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$reports/report:log_exe_name=1:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"

status=0
ctest --test-dir "$build" --output-on-failure -j2 -LE "office|gui|package" || status=$?

shopt -s nullglob
found=("$reports"/report*)
if [ ${#found[@]} -gt 0 ]; then
  for report in "${found[@]}"; do
    echo "==== ${report#"$reports"/}"
    cat "$report"
  done
  echo "THE SANITIZERS FOUND ${#found[@]} PROBLEM(S) (reports above, one per process)"
  status=1
else
  echo "No sanitizer report"
fi
exit $status
