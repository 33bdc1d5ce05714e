#!/usr/bin/env bash
# Sets up, builds and starts the program on the local database dbs/EntDBS.db
# under the current folder, creating that database when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ ! -e dbs/EntDBS.db ]; then
  "$root/build/bin/ondrevel-cli" init-db
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d /tmp/ondrevel-runtime.XXXXXX)
fi
exec "$root/build/bin/ondrevel"
