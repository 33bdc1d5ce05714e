#!/usr/bin/env bash
# The throwaway PostgreSQL of the test script leaves its superuser's password in
# no file that another user may read, and in no process's arguments.
set -euo pipefail
script=${1:?path of pg-test-server.sh}
if ! ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1; then
  echo "PostgreSQL is not installed: skipped"; exit 77
fi
if [ "$(id -u)" = 0 ] && ! id postgres >/dev/null 2>&1; then
  echo "no postgres user: skipped"; exit 77
fi
base=$(mktemp -d /tmp/ondrevel-pg-modes.XXXXXX)
chmod 0755 "$base"
dir="$base/pg"
trap '"$script" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$base"' EXIT

"$script" start "$dir"
password=$(sed -n 's/^export ONDREVEL_TEST_PGPASSWORD=//p' "$dir/env")
[ -n "$password" ] || { echo "FAIL: no password in $dir/env"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The folder itself: only its owner may enter.
mode=$(stat -c '%a' "$dir")
[ "$mode" = 700 ] || fail "$dir has mode $mode"
# No file anywhere below it that group or others may read holds the password,
# and the password file given to initdb is gone.
while IFS= read -r -d '' file; do
  if grep -qF -- "$password" "$file" 2>/dev/null; then fail "$file is readable by others and holds the password"; fi
done < <(find "$dir" -type f -perm /044 -print0)
env_mode=$(stat -c '%a' "$dir/env")
[ "$env_mode" = 600 ] || fail "$dir/env has mode $env_mode"
[ ! -e "$dir/pw" ] || fail "$dir/pw is still there"
# No running process shows it in its arguments.
if grep -qF -- "$password" /proc/[0-9]*/cmdline 2>/dev/null; then fail "a process shows the password in its arguments"; fi

"$script" stop "$dir"
[ ! -e "$dir" ] || fail "$dir is left after stop"
if [ "$failures" -eq 0 ]; then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; exit 1; fi
