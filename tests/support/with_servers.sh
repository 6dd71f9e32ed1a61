#!/usr/bin/env bash
# Runs one test with private servers of its own, started for it and ended after it (also when the
# test is killed), so that tests which play, record or move the focus run side by side without
# hearing or disturbing one another.
#   with_servers.sh [pulse|pipewire] [display] [wayland|sway] [bus] -- COMMAND [ARG...]
#     pulse      PulseAudio, with a null sink "capture" (the default sink) to record
#     pipewire   PipeWire through pipewire-pulse, the same sink
#     display    Xvfb with openbox (DISPLAY)
#     wayland    weston on its headless backend (WAYLAND_DISPLAY, and QT_QPA_PLATFORM=wayland)
#     sway       sway on wlroots' headless backend (the same, and SWAYSOCK for swaymsg)
#     bus        a D-Bus session bus (DBUS_SESSION_BUS_ADDRESS)
# Exits with the command's status.
set -uo pipefail
source "$(dirname "$0")/../../scripts/test-servers.sh"

sound= display= compositor= bus=
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case $1 in
    pulse | pipewire) sound=$1 ;;
    display) display=1 ;;
    wayland | sway) compositor=$1 ;;
    bus) bus=1 ;;
    *) echo "with_servers.sh: unknown server '$1'" >&2; exit 2 ;;
  esac
  shift
done
[ "${1:-}" = "--" ] && [ $# -gt 1 ] || { echo "usage: with_servers.sh [pulse|pipewire] [display] [wayland|sway] [bus] -- COMMAND..." >&2; exit 2; }
shift

root=$(mktemp -d)
bus_pid=
cleanup() {
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  stop_server "$root/sound"
  stop_server "$root/display"
  stop_server "$root/compositor"
  rm -rf "$root"
}
trap cleanup EXIT
# ctest kills a test that runs over its time with SIGKILL, which leaves no trap to run: a watcher
# ends the servers once this script is gone.
(
  trap '' INT TERM
  while kill -0 $$ 2>/dev/null; do sleep 1; done
  cleanup
) </dev/null >/dev/null 2>&1 &
watcher=$!

if [ -n "$sound" ]; then
  start_${sound}_server "$root/sound" || { echo "with_servers.sh: the private $sound server did not start" >&2; exit 1; }
  export XDG_RUNTIME_DIR=$root/sound
fi
if [ -n "$display" ]; then
  number=$(start_display "$root/display") || { echo "with_servers.sh: the private X display did not start" >&2; exit 1; }
  export DISPLAY=":$number"
fi
if [ -n "$compositor" ]; then
  socket=$(start_$compositor "$root/compositor") || { echo "with_servers.sh: the private $compositor did not start" >&2; exit 1; }
  export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
  [ "$compositor" = sway ] && export SWAYSOCK=$root/compositor/sway.sock
fi
if [ -n "$bus" ]; then
  eval "$(dbus-launch --sh-syntax)" || { echo "with_servers.sh: dbus-launch failed" >&2; exit 1; }
  export DBUS_SESSION_BUS_ADDRESS
  bus_pid=$DBUS_SESSION_BUS_PID
fi

"$@"
status=$?
kill "$watcher" 2>/dev/null
exit $status
