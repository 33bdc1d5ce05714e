#!/usr/bin/env bash
# Tests the Debian package as an administrator and a desktop user would meet it:
# builds the .deb, checks it with Debian's own tools (lintian without errors or
# warnings, its menu entry and AppStream data), installs it with apt-get, checks
# the installed programs' hardening (hardening-check), their versions, manuals
# and completion, starts the program through its menu entry under a private X
# display until the main window shows (the launcher must make the user's database
# in the XDG data folder and write nothing under the program folder), opens an
# exchange file by its type as the desktop does (gio open) and finds its values
# in the window, which saves it; the companion, run from the home folder, then
# lists what the window saved and makes no second database. Last it removes and
# purges the package (an administrator's server.ini included) and checks that
# nothing is left behind.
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

step "checking it with lintian"
lintian -i -I -E --pedantic "$work/ondrevel.deb" >"$work/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian.log"; then
  fail "lintian reports errors or warnings (above)"
fi

step "checking its contents"
dpkg-deb -c "$work/ondrevel.deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/ondrevel /usr/bin/ondrevel-cli "$program_dir/ondrevel" "$program_dir/ondrevel-cli" \
            "$program_dir/ondrevel-print.so" "$program_dir/config.ini" "$program_dir/skin" "$program_dir/dot" \
            /usr/share/ondrevel/skin/skin.ini /usr/share/ondrevel/dot/Ondrevel.dot \
            "$program_dir/install.ini" "$program_dir/server.ini" /etc/ondrevel/config.ini \
            /etc/ondrevel/install.ini "/usr/share/applications/$app_id.desktop" \
            "/usr/share/metainfo/$app_id.metainfo.xml" "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
            "/usr/share/icons/hicolor/48x48/apps/$app_id.png" "/usr/share/mime/packages/$app_id.xml" \
            /usr/share/man/man1/ondrevel.1.gz /usr/share/man/man1/ondrevel-cli.1.gz \
            /usr/share/man/zh_CN/man1/ondrevel.1.gz /usr/share/man/zh_CN/man1/ondrevel-cli.1.gz \
            /usr/share/bash-completion/completions/ondrevel-cli \
            /usr/share/doc/ondrevel/copyright /usr/share/doc/ondrevel/changelog.gz; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
if grep -vE '^/((usr|etc)(/|$)|$)' "$work/contents" | grep -q .; then
  fail "the package puts files outside /usr and /etc: $(grep -vE '^/((usr|etc)(/|$)|$)' "$work/contents" | head -3)"
fi
dpkg-deb -f "$work/ondrevel.deb" Depends >"$work/depends"
for dependency in libqt6widgets6 libqt6sql6-sqlite libxml2 libxlsxwriter libreoffice-writer fonts-arphic-uming qt6-translations-l10n libssl3; do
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
# Both commands are the one launcher, which runs the program or the companion.
[ "$(readlink -f /usr/bin/ondrevel-cli)" = /usr/bin/ondrevel ] || fail "/usr/bin/ondrevel-cli"
# An administrator's server settings, which the purge must take away too.
printf '[server]\ndriver=postgresql\nhost=db.example.internal\n' >/etc/ondrevel/server.ini

step "checking the installed programs"
# Every binary with Debian's hardening. (Control-flow protection is left out: the
# start files of Debian 12's C library lack its mark, so no program linked on it
# has it; hardening-check finds it missing on /usr/bin/ls too.)
hardening-check --nocfprotection "$program_dir/ondrevel" "$program_dir/ondrevel-cli" \
  "$program_dir/ondrevel-print.so" >"$work/hardening.log" 2>&1 || { cat "$work/hardening.log" >&2; fail "hardening-check"; }
version=$(dpkg-query -W -f='${Version}' ondrevel)
for command in ondrevel ondrevel-cli; do
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$command" --version) || fail "$command --version failed"
  [ "$said" = "$command $version" ] || fail "$command --version says '$said', the package is $version"
done
man -P cat ondrevel-cli 2>/dev/null | grep -q "init-db" || fail "man ondrevel-cli shows no manual"
man -P cat ondrevel 2>/dev/null | grep -q "SYNOPSIS" || fail "man ondrevel shows no English manual"
man -L zh_CN -P cat ondrevel-cli 2>/dev/null | grep -q "名称" || fail "man -L zh_CN ondrevel-cli shows no Chinese manual"
# As bash-completion loads a command's completion when it is first needed.
completion=$(bash -c 'if [ -f /usr/share/bash-completion/bash_completion ]; then
                        . /usr/share/bash-completion/bash_completion; __load_completion ondrevel-cli
                      else . /usr/share/bash-completion/completions/ondrevel-cli; fi
                      complete -p ondrevel-cli') || fail "no bash completion for ondrevel-cli"
echo "$completion" | grep -q "ondrevel-cli" || fail "bash completion: $completion"
offered=$(bash -c '. /usr/share/bash-completion/completions/ondrevel-cli
                   COMP_WORDS=(ondrevel-cli list --ver); COMP_CWORD=2; _ondrevel_cli; echo "${COMPREPLY[*]}"')
[ "$offered" = "--verbose" ] || fail "bash completion of 'ondrevel-cli list --ver' offers '$offered'"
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
# Started from the menu no file is given: the desktop drops the entry's %f.
exec_line=$(sed -n 's/^Exec=//p' "/usr/share/applications/$app_id.desktop" | sed 's/ %[fFuU]//')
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
step "opening an exchange file by its type, as the desktop does"
mkdir -p "$home/文档"
exchange=$home/文档/包测申请.xml
# GB2312 as the export writes it, CR LF line ends; a file name and values in Chinese.
printf '%s\r\n' "<?xml version='1.0' encoding='GB2312'?>" "<EntrustRegister>" "" "  <Register>" \
  "    <SerialNumber><![CDATA[PKG-0001]]></SerialNumber>" \
  "    <EntName><![CDATA[包测药业有限公司]]></EntName>" \
  "    <DrugName><![CDATA[包测颗粒]]></DrugName>" "  </Register>" "" "</EntrustRegister>" |
  iconv -f UTF-8 -t GB18030 >"$exchange"
printf '%s\n' '<?xml version="1.0"?>' '<other/>' >"$home/文档/other.xml"
cat >"$work/open.sh" <<OPEN
#!/usr/bin/env bash
# The desktop's way: the file's type from its content, the program from the type.
set -u
cd "\$HOME"
type=\$(gio info -a standard::content-type "$exchange" | sed -n 's/.*standard::content-type: //p')
[ "\$type" = application/x-ondrevel-exchange+xml ] || { echo "the exchange file's type is '\$type'"; exit 1; }
other=\$(gio info -a standard::content-type "$home/文档/other.xml" | sed -n 's/.*standard::content-type: //p')
[ "\$other" = application/xml ] || { echo "another XML file's type is '\$other'"; exit 1; }
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
gio open "$exchange" || { echo "gio open failed"; exit 1; }
/usr/bin/python3 "$root/tests/e2e/opened-file.py" "$title" 包测药业有限公司 PKG-0001 包测药业有限公司 \
  >"$work/opened.log" 2>&1
status=\$?
pid=\$(tail -n1 "$work/opened.log")
case \$pid in ''|*[!0-9]*) ;; *) kill "\$pid" 2>/dev/null ;; esac
[ \$status = 0 ] || { echo "the window did not show the file and save it:"; cat "$work/opened.log"; exit 1; }
OPEN
chmod +x "$work/open.sh"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_DATA_DIRS HOME="$home" "$root/tests/e2e/with-display.sh" "$work/open.sh" ||
  fail "the exchange file did not open in the program by its type"
exchange_uri=$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$exchange")
grep -qF "href=\"$exchange_uri\"" "$home/.local/share/recently-used.xbel" ||
  fail "the opened file is not in the desktop's recently-used list"

step "the companion on the window's database, from the home folder"
listed=$(cd "$home" && env -u XDG_DATA_HOME HOME="$home" ondrevel-cli list --tsv) || fail "ondrevel-cli list: $listed"
echo "$listed" | grep -q "PKG-0001" || fail "ondrevel-cli list from the home folder does not list what the window saved: $listed"
said=$(cd "$home" && env -u XDG_DATA_HOME HOME="$home" ondrevel-cli list --verbose 2>&1 >/dev/null)
echo "$said" | grep -qF "$home/.local/share/ondrevel/dbs/EntDBS.db" || fail "ondrevel-cli list --verbose says: $said"
if (cd "$home" && env -u XDG_DATA_HOME HOME="$home" ondrevel-cli init-db >"$work/init-db.log" 2>&1); then
  fail "init-db in the home folder made a database: $(cat "$work/init-db.log")"
fi
grep -qF "$home/.local/share/ondrevel/dbs/EntDBS.db" "$work/init-db.log" || fail "init-db does not say which file: $(cat "$work/init-db.log")"
[ ! -e "$home/dbs" ] || fail "init-db in the home folder made $home/dbs"
# The office's numbers from the same database: a list and a report as workbooks.
(cd "$home" && env -u XDG_DATA_HOME HOME="$home" ondrevel-cli list --columns 受理编号,受理日期,委托方省份 --xlsx 列表.xlsx &&
  env -u XDG_DATA_HOME HOME="$home" ondrevel-cli report --xlsx 统计.xlsx) >"$work/numbers.log" 2>&1 ||
  fail "ondrevel-cli list --xlsx / report --xlsx: $(cat "$work/numbers.log")"
for workbook in 列表.xlsx 统计.xlsx; do
  [ "$(head -c 2 "$home/$workbook")" = PK ] || fail "ondrevel-cli wrote no workbook $workbook"
done
grep -q "列表.xlsx：1份申报资料" "$work/numbers.log" || fail "ondrevel-cli list --xlsx says: $(cat "$work/numbers.log")"

written=$(find "$program_dir" /etc/ondrevel -newer "$work/installed-mark" ! -name server.ini | head -5)
[ -z "$written" ] || fail "the program wrote under its program folder: $written"
dpkg --verify ondrevel || fail "installed files were changed"

step "removing it"
apt_get remove ondrevel >"$work/apt-remove.log" 2>&1 || { cat "$work/apt-remove.log" >&2; fail "apt-get remove"; }
[ ! -e "$program_dir" ] || fail "$program_dir is left after the removal: $(find "$program_dir" | head -5)"
[ -f /etc/ondrevel/config.ini ] && [ -f /etc/ondrevel/install.ini ] && [ -f /etc/ondrevel/server.ini ] ||
  fail "the configuration files did not stay after the removal"
apt_get purge ondrevel >"$work/apt-purge.log" 2>&1 || { cat "$work/apt-purge.log" >&2; fail "apt-get purge"; }
installed=
for path in "$program_dir" /etc/ondrevel /usr/bin/ondrevel /usr/bin/ondrevel-cli /usr/share/ondrevel \
            "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml" \
            "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" "/usr/share/mime/packages/$app_id.xml" \
            /usr/share/man/man1/ondrevel-cli.1.gz /usr/share/bash-completion/completions/ondrevel-cli \
            /usr/share/doc/ondrevel; do
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after the purge"
done
# The desktop forgets the type again.
if grep -q "application/x-ondrevel-exchange+xml" /usr/share/mime/types 2>/dev/null; then
  fail "the exchange file type is still known after the purge"
fi
echo "test-package: the package installs, starts and goes away cleanly"
