#!/usr/bin/env bash
# Tests the Debian package as an administrator and a desktop user would meet it:
# builds the .deb, checks its menu entry and AppStream data, installs it with
# apt-get, starts the program through its menu entry under a private X display
# until the main window shows (the launcher must make the user's database in the
# XDG data folder and write nothing under the program folder), then removes and
# purges it and checks that nothing is left behind.
# Needs root (it installs into the system); exits with 77 (skipped) otherwise, and
# when a package "ondrevel" is installed already (it would be replaced).
#   scripts/test-package.sh [BUILD_FOLDER]   (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
title="Ondrevel电子填报系统"
app_id=org.ondrevel.Ondrevel
program_dir=/usr/lib/ondrevel

fail() { echo "test-package: FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

if [ "$(id -u)" != 0 ]; then
  echo "test-package: needs root to install the package; skipped"; exit 77
fi
if dpkg-query -W -f='${Status}' ondrevel 2>/dev/null | grep -q "ok installed"; then
  echo "test-package: a package ondrevel is installed on this machine already; left alone, skipped"; exit 77
fi

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 -y -q "$@"
}

work=$(mktemp -d /tmp/ondrevel-package.XXXXXX)
chmod 0755 "$work"
installed=
cleanup() {
  if [ -n "$installed" ]; then apt_get purge ondrevel >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

step "building the package"
deb=$("$root/scripts/package.sh" "$build" | tail -n1)
cp "$deb" "$work/ondrevel.deb"
chmod 0644 "$work/ondrevel.deb"

step "checking its contents"
dpkg-deb -c "$work/ondrevel.deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/ondrevel /usr/bin/ondrevel-cli "$program_dir/ondrevel" "$program_dir/ondrevel-cli" \
            "$program_dir/ondrevel-print.so" "$program_dir/config.ini" "$program_dir/skin/skin.ini" "$program_dir/dot/Ondrevel.dot" \
            "$program_dir/install.ini" "$program_dir/server.ini" /etc/ondrevel/config.ini \
            /etc/ondrevel/install.ini "/usr/share/applications/$app_id.desktop" \
            "/usr/share/metainfo/$app_id.metainfo.xml" "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
            "/usr/share/icons/hicolor/48x48/apps/$app_id.png"; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
if grep -vE '^/(usr|etc)(/|$)' "$work/contents" | grep -q .; then
  fail "the package puts files outside /usr and /etc: $(grep -vE '^/(usr|etc)(/|$)' "$work/contents" | head -3)"
fi
dpkg-deb -f "$work/ondrevel.deb" Depends >"$work/depends"
for dependency in libqt6widgets6 libqt6sql6-sqlite libxml2 libreoffice-writer fonts-arphic-uming qt6-translations-l10n; do
  grep -q "$dependency" "$work/depends" || fail "the package does not depend on $dependency: $(cat "$work/depends")"
done
# Writer's menus in Chinese, as the program's.
dpkg-deb -f "$work/ondrevel.deb" Recommends | grep -q libreoffice-l10n-zh-cn ||
  fail "the package does not recommend the office's Chinese language pack libreoffice-l10n-zh-cn"
mkdir "$work/unpacked"
dpkg-deb -x "$work/ondrevel.deb" "$work/unpacked"
desktop-file-validate "$work/unpacked/usr/share/applications/$app_id.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$work/unpacked/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
  fail "the AppStream metainfo is not valid"

step "installing it with apt-get"
installed=yes
apt_get install --no-install-recommends "$work/ondrevel.deb" >"$work/apt-install.log" 2>&1 ||
  { cat "$work/apt-install.log" >&2; fail "apt-get install"; }
dpkg-query -W -f='${Status}' ondrevel | grep -q "ok installed" || fail "the package is not installed"
[ "$(readlink -f /usr/bin/ondrevel-cli)" = "$program_dir/ondrevel-cli" ] || fail "/usr/bin/ondrevel-cli"
# The print plug-in finds the office's UNO libraries where it is installed, and
# the executables do not need them.
if ldd "$program_dir/ondrevel-print.so" | grep -q "not found"; then
  fail "the print plug-in lacks libraries: $(ldd "$program_dir/ondrevel-print.so" | grep "not found" | head -3)"
fi
for executable in ondrevel ondrevel-cli; do
  if ldd "$program_dir/$executable" | grep -qE "libuno_|/libreoffice/"; then
    fail "$executable links the office client: $(ldd "$program_dir/$executable" | grep -E "libuno_|/libreoffice/" | head -3)"
  fi
done
touch "$work/installed-mark"

step "starting it from the menu entry as a desktop user"
exec_line=$(sed -n 's/^Exec=//p' "/usr/share/applications/$app_id.desktop")
command -v "${exec_line%% *}" >/dev/null || fail "the menu entry's command '$exec_line' is not on the path"
home=$work/home
mkdir -p "$home"
cat >"$work/start.sh" <<START
#!/usr/bin/env bash
# Started the way the desktop starts a menu entry: its Exec line, in the home folder.
set -u
cd "\$HOME"
$exec_line >"$work/program.log" 2>&1 &
pid=\$!
for _ in \$(seq 1 120); do
  if xdotool search --name "^$title\\\$" >/dev/null 2>&1; then
    sleep 1
    kill "\$pid"; wait "\$pid" 2>/dev/null
    exit 0
  fi
  kill -0 "\$pid" 2>/dev/null || { echo "the program ended:"; cat "$work/program.log"; exit 1; }
  sleep 0.5
done
echo "no window named $title within a minute:"; cat "$work/program.log"
kill "\$pid"; exit 1
START
chmod +x "$work/start.sh"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" "$root/tests/e2e/with-display.sh" "$work/start.sh" ||
  fail "the installed program did not show its main window"
[ -f "$home/.local/share/ondrevel/dbs/EntDBS.db" ] ||
  fail "the launcher did not make the database in the user's data folder"
written=$(find "$program_dir" /etc/ondrevel -newer "$work/installed-mark" | head -5)
[ -z "$written" ] || fail "the program wrote under its program folder: $written"
dpkg --verify ondrevel || fail "installed files were changed"

step "removing it"
apt_get remove ondrevel >"$work/apt-remove.log" 2>&1 || { cat "$work/apt-remove.log" >&2; fail "apt-get remove"; }
[ ! -e "$program_dir" ] || fail "$program_dir is left after the removal: $(find "$program_dir" | head -5)"
[ -f /etc/ondrevel/config.ini ] && [ -f /etc/ondrevel/install.ini ] ||
  fail "the configuration files did not stay after the removal"
apt_get purge ondrevel >"$work/apt-purge.log" 2>&1 || { cat "$work/apt-purge.log" >&2; fail "apt-get purge"; }
installed=
for path in "$program_dir" /etc/ondrevel /usr/bin/ondrevel /usr/bin/ondrevel-cli \
            "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
            "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the purge"
done
echo "test-package: the package installs, starts and goes away cleanly"
