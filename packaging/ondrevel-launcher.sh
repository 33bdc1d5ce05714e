#!/bin/sh
# Starts Ondrevel for the desktop user. The program keeps its local database at
# dbs/EntDBS.db relative to the working directory, so the launcher makes the
# user's own data folder (XDG data home) the working directory: every user has
# their own database, and nothing is ever written under the program folder.
# The database is created there on the first start.
set -u

self=$(readlink -f "$0")
program_dir=$(cd "$(dirname "$self")/../lib/ondrevel" && pwd) || exit 1

# XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
case "${XDG_DATA_HOME:-}" in
  /*) data_home=$XDG_DATA_HOME ;;
  *) data_home=${HOME:?HOME is not set}/.local/share ;;
esac
data_dir=$data_home/ondrevel

# The applications are the user's own: keep the folder private.
mkdir -p "$data_home" && mkdir -p -m 0700 "$data_dir" || exit 1
cd "$data_dir" || exit 1

if [ ! -e dbs/EntDBS.db ]; then
  # A failure here is not fatal: the program itself then tells the user that the
  # database cannot be opened.
  "$program_dir/ondrevel-cli" init-db >/dev/null || \
    echo "ondrevel: could not create $data_dir/dbs/EntDBS.db" >&2
fi

exec "$program_dir/ondrevel" "$@"
