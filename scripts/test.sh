#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite. Starts a throwaway PostgreSQL on
# 127.0.0.1 for the server tests and stops it at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

work=$(mktemp -d /tmp/ondrevel-test.XXXXXX)
chmod 0755 "$work"
cleanup() {
  "$root/scripts/pg-test-server.sh" stop "$work/pg" || true
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/pg-test-server.sh" start "$work/pg"
# shellcheck disable=SC1091
. "$work/pg/env"

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 0700 "$XDG_RUNTIME_DIR"

status=0
# A bounded fuzzing run of the exchange file reader; its chatter goes to a log.
echo "Fuzzing the exchange file reader for 60 s"
if "$root/scripts/fuzz-exchange.sh" 60 >"$work/fuzz.log" 2>&1; then
  grep -E "^stat::number_of_executed_units" "$work/fuzz.log" || true
else
  status=1
  tail -n 60 "$work/fuzz.log"
  echo "FUZZING FOUND A PROBLEM (input kept in build-fuzz-exchange/artifacts/)"
fi
ctest --test-dir "$root/build" --output-on-failure -j2 -LE office || status=$?
# The tests that drive a real office or a real desktop session run one at a time.
ctest --test-dir "$root/build" --output-on-failure -L office || status=$?
exit $status
