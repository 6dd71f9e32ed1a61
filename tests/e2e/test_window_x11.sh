#!/usr/bin/env bash
# The real player on a real X display with a window manager (scripts/test.sh starts Xvfb and
# openbox): it shows one window captioned exactly "MP3 Player", 684 x 575, centred on the screen,
# with its icon in 16, 32 and 48 pixels; the window may be minimised and closed but neither
# maximised nor resized; closing it from the window manager ends the program cleanly (exit code 0)
# within a few seconds. A screenshot of the window is left in the artifacts folder.
# Usage: test_window_x11.sh PLAYER ARTIFACTS_DIR. Exit code 77 (skipped) without a display.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$2" window_x11.log
need_display skip
suppress_leaks_in libdbus-1.so
start_player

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

close_player
echo "ok"
