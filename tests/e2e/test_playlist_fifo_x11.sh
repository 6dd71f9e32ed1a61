#!/usr/bin/env bash
# The real player on a real X display (scripts/test.sh starts Xvfb and openbox): "Open playlist"
# on a named pipe that nobody writes to. The player must refuse it at once with its error box (it
# used to wait for a writer, the window frozen), stay usable, and end cleanly when closed.
# Usage: test_playlist_fifo_x11.sh PLAYER ARTIFACTS_DIR. Exit code 77 (skipped) without a display.
set -uo pipefail
player=$1
artifacts=$2
mkdir -p "$artifacts"

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "no X display: skipped"
  exit 77
fi

pid=
work=$(mktemp -d)
fail() {
  echo "FAIL: $*" >&2
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
  exit 1
}
# Polls a condition for up to $1 tenths of a second.
eventually() {
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# The first visible window of the player other than the main one whose name matches $1.
other_window() {
  xdotool search --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | grep -vx "$wid" | head -n1
}

suppressions=$artifacts/lsan.supp
cat "$(dirname "$0")/../lsan.supp" >"$suppressions"
echo "leak:libdbus-1.so" >>"$suppressions"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions:print_suppressions=0"

pipe=$work/playlist.dat
mkfifo "$pipe" || fail "mkfifo"

"$player" >"$artifacts/playlist_fifo_x11.log" 2>&1 &
pid=$!
wid=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^MP3 Player$' 2>/dev/null | head -n1)
[ -n "$wid" ] || fail "no visible window \"MP3 Player\" of the player"
xdotool windowactivate --sync "$wid" 2>/dev/null
sleep 0.5

# A right click in the playlist (at 16,39, 280 x 106 in the playlist group at 0,0) opens its menu:
# "Save playlist", "Clear playlist", "Open playlist", "Delete" (separators are skipped).
xdotool mousemove --window "$wid" 100 90 click 3
eventually 50 bash -c "[ -n \"\$(xdotool search --onlyvisible --pid $pid --name '.' 2>/dev/null | grep -vx $wid)\" ]" \
  || fail "the right click opened no menu"
sleep 0.3
xdotool key Down Down Down Return
dialog=
for _ in $(seq 50); do
  dialog=$(other_window '.')
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "\"Open playlist\" opened no dialog"
sleep 0.5
xdotool windowactivate --sync "$dialog" 2>/dev/null
# Qt's own file dialog: the file name field has the focus and takes a full path.
xdotool type --delay 5 "$pipe"
xdotool key Return

# The error box, captioned with the application title, comes at once (generously: within 5 s).
box=
for _ in $(seq 50); do
  box=$(other_window '^MP3 player$')
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no error box within 5 s: the window waits on the pipe"
import -window "$box" "$artifacts/playlist_fifo_error.png" 2>/dev/null && echo "screenshot: $artifacts/playlist_fifo_error.png"
xdotool windowactivate --sync "$box" 2>/dev/null
xdotool key Return
eventually 50 bash -c "[ -z \"\$(xdotool search --onlyvisible --pid $pid --name '^MP3 player\$' 2>/dev/null | grep -vx $wid)\" ]" \
  || fail "the error box did not close"

# Still the player's own: it closes cleanly.
wmctrl -i -c "$wid"
eventually 100 bash -c "! kill -0 $pid 2>/dev/null" || fail "still running 10 s after the window was closed"
wait "$pid"
status=$?
pid=
rm -rf "$work"
[ "$status" = 0 ] || fail "exit code $status; log: $(cat "$artifacts/playlist_fifo_x11.log")"
echo "ok"
