#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs that are not installed yet.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  unixodbc-dev tdsodbc libxml2-dev libsqlite3-dev sqlite3 libpq-dev
  # The companion's workbooks, the spreadsheet that tests them (LibreOffice Calc) and
  # the tool that opens their parts.
  libxlsxwriter-dev libreoffice-calc unzip
  xvfb xauth openbox imagemagick xdotool dbus dbus-x11 at-spi2-core python3-pyatspi python3-uno
  desktop-file-utils appstream x11-utils x11-xserver-utils
  fonts-arphic-uming fonts-arphic-ukai fonts-wqy-zenhei fonts-noto-cjk
  postgresql poppler-utils libreoffice-writer libreoffice-dev
  locales
  libreoffice-script-provider-python libreoffice-l10n-zh-cn
  clang libclang-rt-14-dev
  strace
  # The desktop and the package: the exchange file's type and its opening (gio),
  # the recent-files list (GLib), the manuals and completion, Debian's checks.
  shared-mime-info desktop-file-utils xdg-utils libglib2.0-bin libglib2.0-dev
  python3 man-db bash-completion file lintian devscripts
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
