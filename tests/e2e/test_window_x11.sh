#!/usr/bin/env bash
# The real player on a real X display with a window manager (scripts/test.sh starts Xvfb and
# openbox): it shows one window captioned exactly "MP3 Player", 684 x 575, centred on the screen,
# with its icon in 16, 32 and 48 pixels; the window may be minimised and closed but neither
# maximised nor resized; closing it from the window manager ends the program cleanly (exit code 0)
# within a few seconds. A screenshot of the window is left in the artifacts folder.
# Usage: test_window_x11.sh PLAYER ARTIFACTS_DIR. Exit code 77 (skipped) without a display.
set -uo pipefail
player=$1
artifacts=$2
mkdir -p "$artifacts"

if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "no X display: skipped"
  exit 77
fi

pid=
fail() {
  echo "FAIL: $*" >&2
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  exit 1
}
# Polls a condition for up to $1 tenths of a second.
eventually() {
  local tries=$1; shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Under AddressSanitizer: libdbus, which SDL and Qt use for desktop services, keeps buffers until
# exit; those are not ours, so they join the project's suppressions for this run.
suppressions=$artifacts/lsan.supp
cat "$(dirname "$0")/../lsan.supp" >"$suppressions"
echo "leak:libdbus-1.so" >>"$suppressions"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions:print_suppressions=0"

"$player" >"$artifacts/window_x11.log" 2>&1 &
pid=$!

wid=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^MP3 Player$' 2>/dev/null | head -n1)
[ -n "$wid" ] || fail "no visible window \"MP3 Player\" of the player"

# Caption exactly as the form has it: nothing appended by Qt.
xprop -id "$wid" _NET_WM_NAME | grep -qx '_NET_WM_NAME(UTF8_STRING) = "MP3 Player"' \
  || fail "caption: $(xprop -id "$wid" _NET_WM_NAME)"

eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 684 ] && [ "$HEIGHT" = 575 ] || fail "client area ${WIDTH}x${HEIGHT}, expected 684x575"
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')
dx=$(( X + WIDTH / 2 - screen_w / 2 )); dy=$(( Y + HEIGHT / 2 - screen_h / 2 ))
[ "${dx#-}" -le 40 ] && [ "${dy#-}" -le 40 ] || fail "not centred: window at $X,$Y on ${screen_w}x${screen_h}"

allowed() { xprop -id "$wid" _NET_WM_ALLOWED_ACTIONS; }
eventually 50 bash -c "xprop -id $wid _NET_WM_ALLOWED_ACTIONS | grep -q _NET_WM_ACTION_CLOSE" \
  || fail "the window manager gives no actions: $(allowed)"
actions=$(allowed)
for action in CLOSE MINIMIZE; do
  grep -q "_NET_WM_ACTION_$action\b" <<<"$actions" || fail "$action not allowed: $actions"
done
for action in MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE; do
  grep -q "_NET_WM_ACTION_$action\b" <<<"$actions" && fail "$action allowed: $actions"
done

icons=$(xprop -id "$wid" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
for px in 16 32 48; do
  grep -q "Icon ($px x $px)" <<<"$icons" || fail "no ${px}px icon; the window has: $icons"
done

# Asking to maximise changes nothing.
wmctrl -i -r "$wid" -b add,maximized_vert,maximized_horz
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 684 ] && [ "$HEIGHT" = 575 ] || fail "maximised to ${WIDTH}x${HEIGHT}"

# Minimise, then bring it back.
xdotool windowminimize "$wid"
eventually 50 bash -c "xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN" || fail "did not minimise"
wmctrl -i -a "$wid"
eventually 50 bash -c "! xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN" || fail "did not come back"
sleep 0.5

import -window "$wid" "$artifacts/window.png" || fail "no screenshot"
echo "screenshot: $artifacts/window.png"

wmctrl -i -c "$wid"
eventually 100 bash -c "! kill -0 $pid 2>/dev/null" || fail "still running 10 s after the window was closed"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "exit code $status; log: $(cat "$artifacts/window_x11.log")"
echo "ok"
