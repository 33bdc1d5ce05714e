#!/usr/bin/env bash
# Runs a command on a private X display inside its own D-Bus session, as a
# desktop would give it: Xvfb on a free display number (chosen by Xvfb itself),
# no TCP, an authority cookie of its own, a private XDG_RUNTIME_DIR, and a fresh
# session bus (the accessibility bus is started on it on demand). Everything is
# stopped and removed again when the command ends; its exit status is returned.
# With --wm a window manager (openbox) runs on the display, as on a desk: it
# frames, stacks and focuses the windows and names them from their titles.
#   with-display.sh [--screen WxHxD] [--wm] COMMAND [ARGS...]
set -euo pipefail

screen=1280x1024x24
wm=
while [ $# -gt 0 ]; do
  case $1 in
    --screen) screen=$2; shift 2 ;;
    --wm) wm=openbox; shift ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--screen WxHxD] [--wm] COMMAND [ARGS...]" >&2; exit 2; }

for tool in Xvfb xauth dbus-run-session mcookie xprop $wm; do
  command -v "$tool" >/dev/null || { echo "with-display: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/ondrevel-display.XXXXXX)
xvfb_pid=
wm_pid=
cleanup() {
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
child=
stop() {
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null
  wait "$child" 2>/dev/null
  exit 143
}
trap stop INT TERM

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export XAUTHORITY=$work/Xauthority
cookie=$(mcookie)
# The server accepts every cookie in its file whatever display it names; the
# clients look theirs up by display number, added once the number is known.
touch "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie"

# -displayfd: Xvfb takes the first free display number and writes it to the pipe.
mkfifo "$work/displayfd"
# -noreset: the server must not start over whenever its last client leaves (a
# program connecting at that moment would be refused).
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" \
  3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r -t 30 display <"$work/displayfd"; then
  echo "with-display: Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1
fi
export DISPLAY=:$display
xauth -q add "$DISPLAY" . "$cookie"

if [ -n "$wm" ]; then
  # Its own settings folder, so nothing of the user's desk changes it.
  XDG_CONFIG_HOME=$work/wm-config openbox --sm-disable >"$work/wm.log" 2>&1 &
  wm_pid=$!
  # Ready once it names itself on the root window.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || { echo "with-display: openbox ended:" >&2; cat "$work/wm.log" >&2; exit 1; }
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' || {
    echo "with-display: openbox did not start:" >&2; cat "$work/wm.log" >&2; exit 1; }
fi

# In the background, so that a stop request reaches the command at once.
dbus-run-session -- "$@" &
child=$!
status=0
wait "$child" || status=$?
child=
exit $status
