#!/usr/bin/env bash
# Sets up, builds (warnings are errors) and runs the whole test suite. Starts a
# throwaway PostgreSQL on 127.0.0.1 for the server tests and stops it at the end.
# Last, the unit tests run once more in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitizer-tests.sh, build-asan/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS
"$root/scripts/setup.sh"
ONDREVEL_WERROR=ON "$root/scripts/build.sh"

work=$(mktemp -d /tmp/ondrevel-test.XXXXXX)
chmod 0755 "$work"
cleanup() {
  "$root/scripts/pg-test-server.sh" stop "$work/pg" || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server cases must run here: a server that does not come up fails the run,
# and the cases fail rather than skip should its variables be lost on the way.
if ! "$root/scripts/pg-test-server.sh" start "$work/pg"; then
  echo "FAILED: the test PostgreSQL did not start"
  cat "$work/pg/initdb.log" "$work/pg/server.log" 2>/dev/null || true
  exit 1
fi
# shellcheck disable=SC1091
. "$work/pg/env"
export ONDREVEL_TEST_REQUIRE_PG=1

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"

status=0
failed=()
# A bounded fuzzing run of the exchange file reader; its chatter goes to a log.
echo "Fuzzing the exchange file reader for 60 s"
if "$root/scripts/fuzz-exchange.sh" 60 >"$work/fuzz.log" 2>&1; then
  grep -E "^stat::number_of_executed_units" "$work/fuzz.log" || true
else
  status=1
  failed+=("fuzzing")
  tail -n 60 "$work/fuzz.log"
  echo "FUZZING FOUND A PROBLEM (input kept in build-fuzz-exchange/artifacts/)"
fi
ctest --test-dir "$root/build" --output-on-failure -j2 -LE office || { status=1; failed+=("tests"); }
# The tests that drive a real office or a real desktop session run one at a time.
ctest --test-dir "$root/build" --output-on-failure -L office || { status=1; failed+=("office tests"); }
echo "Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
sanitized=$SECONDS
"$root/scripts/sanitizer-tests.sh" || { status=1; failed+=("sanitizer tests"); }
echo "Sanitizer build and tests: $((SECONDS - sanitized)) s; whole run: $((SECONDS - started)) s"
if [ $status -ne 0 ]; then echo "FAILED: ${failed[*]}"; fi
exit $status
