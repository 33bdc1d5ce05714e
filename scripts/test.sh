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
ctest --test-dir "$root/build" --output-on-failure -j2 -LE office || status=$?
# The tests that drive a real office run one at a time.
ctest --test-dir "$root/build" --output-on-failure -L office || status=$?
if [ -x "$root/scripts/fuzz-exchange.sh" ]; then
  "$root/scripts/fuzz-exchange.sh" 60 || status=$?
fi
exit $status
