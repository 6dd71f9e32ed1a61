#!/usr/bin/env bash
# The real player on a real X display (scripts/test.sh starts Xvfb and openbox): "Open playlist"
# on a named pipe that nobody writes to. The player must refuse it at once with its error box (it
# used to wait for a writer, the window frozen), stay usable, and end cleanly when closed.
# Usage: test_playlist_fifo_x11.sh PLAYER ARTIFACTS_DIR. Exit code 77 (skipped) without a display.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$2" playlist_fifo_x11.log
need_display skip

suppress_leaks_in libdbus-1.so

pipe=$work/playlist.dat
mkfifo "$pipe" || fail "mkfifo"

start_player
xdotool windowactivate --sync "$wid" 2>/dev/null
sleep 0.5

# A right click in the playlist (at 16,39, 280 x 106 in the playlist group at 0,0) opens its menu:
# "Save playlist", "Clear playlist", "Open playlist", "Delete" (separators are skipped).
xdotool mousemove --window "$wid" 100 90 click 3
[ -n "$(other_window '.')" ] || fail "the right click opened no menu"
sleep 0.3
xdotool key Down Down Down Return
dialog=$(other_window '.')
[ -n "$dialog" ] || fail "\"Open playlist\" opened no dialog"
answer_file_dialog "$dialog" "$pipe"

# The error box, captioned with the application title, comes at once (generously: within 5 s).
box=$(other_window '^MP3 player$')
[ -n "$box" ] || fail "no error box within 5 s: the window waits on the pipe"
import -window "$box" "$artifacts/playlist_fifo_error.png" 2>/dev/null && echo "screenshot: $artifacts/playlist_fifo_error.png"
press_return_until_closed "$box" '^MP3 player$' || fail "the error box did not close on Return"

# Still the player's own: it closes cleanly.
close_player
echo "ok"
