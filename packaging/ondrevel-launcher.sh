#!/bin/sh
# Starts the installed Ondrevel programs for a desktop user, as /usr/bin/ondrevel
# (the window) and /usr/bin/ondrevel-cli (the companion, a link to this script).
#
# The local database is dbs/EntDBS.db relative to the working directory. The
# user's own database lies in the user's data folder (XDG data home), which is
# decided here, once, for both programs:
#   - the window works in that folder, so every user has their own database and
#     nothing is ever written under the program folder; the database is created
#     there on the first start;
#   - the companion works where it is started (its file arguments are relative to
#     that folder) and uses the window's database through ONDREVEL_DATA_FOLDER,
#     unless the folder it is started in has a dbs/ of its own.
set -u

self=$(readlink -f "$0")
program_dir=$(cd "$(dirname "$self")/../lib/ondrevel" && pwd) || exit 1

# XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
case "${XDG_DATA_HOME:-}" in
  /*) data_home=$XDG_DATA_HOME ;;
  *) data_home=${HOME:?HOME is not set}/.local/share ;;
esac
data_dir=$data_home/ondrevel

case "$(basename "$0")" in
  ondrevel-cli*)
    if [ ! -d dbs ]; then
      ONDREVEL_DATA_FOLDER=$data_dir
      export ONDREVEL_DATA_FOLDER
    fi
    exec "$program_dir/ondrevel-cli" "$@"
    ;;
esac

# Questions that open no window are answered where they are asked.
for argument in "$@"; do
  case $argument in
    --help|-h|--version) exec "$program_dir/ondrevel" "$@" ;;
    --) break ;;
  esac
done

# The window leaves this folder: a file named relative to it is named in full.
# (The values of Qt's own options, such as -platform xcb, are no files.)
if [ $# -gt 0 ]; then
  here=$(pwd)
  value_next=
  options_ended=
  for argument in "$@"; do
    if [ -n "$value_next" ]; then
      value_next=
    elif [ -z "$options_ended" ] && [ "$argument" = -- ]; then
      options_ended=yes
    else
      case $options_ended$argument in
        -platform|-platformpluginpath|-platformtheme|-plugin|-display|-style|-stylesheet|-session|-qwindow*|-geometry|-title|-name)
          value_next=yes ;;
        /*|-*|*://*|yes/*|yes*://*) ;;
        yes*) argument=$here/$argument ;;
        *) argument=$here/$argument ;;
      esac
    fi
    set -- "$@" "$argument"
    shift
  done
fi

# The applications are the user's own: keep the folder private.
mkdir -p "$data_home" && mkdir -p -m 0700 "$data_dir" || exit 1
cd "$data_dir" || exit 1

if [ ! -e dbs/EntDBS.db ]; then
  # A failure here is not fatal: the program itself then tells the user that the
  # database cannot be opened, and why.
  "$program_dir/ondrevel-cli" init-db >/dev/null || \
    echo "ondrevel: could not create $data_dir/dbs/EntDBS.db" >&2
fi

exec "$program_dir/ondrevel" "$@"
