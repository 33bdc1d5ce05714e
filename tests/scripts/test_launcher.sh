#!/usr/bin/env bash
# The installed launcher, laid out as the package lays it out (bin/ondrevel, the
# link bin/ondrevel-cli, the program folder lib/ondrevel/) around the built
# companion and a stand-in for the window that says where it runs and what it is
# given. The launcher decides the user's database once for both programs: the
# window works in the data folder; the companion, wherever it is started, uses
# that database unless the folder it runs in has a dbs/ of its own.
#   test_launcher.sh LAUNCHER BUILT_COMPANION
set -euo pipefail
launcher=${1:?path of ondrevel-launcher.sh}
companion=${2:?path of the built ondrevel-cli}
base=$(mktemp -d /tmp/ondrevel-launcher.XXXXXX)
trap 'rm -rf "$base"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$base/usr
mkdir -p "$prefix/bin" "$prefix/lib/ondrevel"
cp "$launcher" "$prefix/bin/ondrevel"
ln -s ondrevel "$prefix/bin/ondrevel-cli"
ln -s "$companion" "$prefix/lib/ondrevel/ondrevel-cli"
cat >"$prefix/lib/ondrevel/ondrevel" <<'WINDOW'
#!/bin/sh
echo "cwd=$PWD"
for argument in "$@"; do echo "arg=$argument"; done
WINDOW
chmod +x "$prefix/lib/ondrevel/ondrevel"

home=$base/home
work=$base/work
mkdir -p "$home" "$work/inbox"
run() { (cd "$1" && shift && env -u XDG_DATA_HOME -u ONDREVEL_DATA_FOLDER HOME="$home" "$@"); }
data=$home/.local/share/ondrevel
database=$data/dbs/EntDBS.db

# The window: in the data folder, its database made there, a relative file named in full.
said=$(run "$work" "$prefix/bin/ondrevel" inbox/a.xml -platform offscreen -- -b.xml)
[ -f "$database" ] || fail "the window's launcher did not make $database"
[ "$(stat -c %a "$data")" = 700 ] || fail "$data is not private"
expected="cwd=$data
arg=$work/inbox/a.xml
arg=-platform
arg=offscreen
arg=--
arg=$work/-b.xml"
[ "$said" = "$expected" ] || fail "the window was started as:
$said
expected:
$expected"
# Questions that open no window make no data folder.
rm -rf "$home/.local"
said=$(run "$work" "$prefix/bin/ondrevel" --version)
[ "$said" = "cwd=$work
arg=--version" ] || fail "--version was passed on as: $said"
[ ! -e "$home/.local" ] || fail "--version made the data folder"

# The companion from a folder without dbs/: the window's database, named in full.
said=$(run "$work" "$prefix/bin/ondrevel-cli" init-db) || fail "init-db: $said"
[ "$said" = "已创建数据库文件“$database”" ] || fail "init-db said: $said"
[ ! -e "$work/dbs" ] || fail "init-db made a second database under $work"
if said=$(run "$work" "$prefix/bin/ondrevel-cli" init-db 2>&1); then fail "a second init-db succeeded: $said"; fi
echo "$said" | grep -qF "$database" || fail "a second init-db does not name the database: $said"
# (An empty list ends with status 1; what counts here is the line about the database.)
said=$(run "$home" "$prefix/bin/ondrevel-cli" list --verbose 2>&1 >/dev/null | head -n1 || true)
[ "$said" = "数据库：本地数据库文件 $database" ] || fail "list --verbose said: $said"

# A folder with its own dbs/ keeps it; --db names a file relative to where it runs.
mkdir "$work/dbs"
said=$(run "$work" "$prefix/bin/ondrevel-cli" init-db) || fail "init-db in a folder with dbs/: $said"
[ -f "$work/dbs/EntDBS.db" ] || fail "init-db in a folder with dbs/ did not use it: $said"
said=$(run "$home" "$prefix/bin/ondrevel-cli" init-db --db mine.db) || fail "init-db --db: $said"
[ -f "$home/mine.db" ] || fail "--db mine.db was not made in the folder it ran in: $said"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "the launcher gives both programs the user's one database"
