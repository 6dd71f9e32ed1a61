#!/usr/bin/env bash
# A second launch brings the running player's window to the front on Wayland with its launcher's
# activation token: on the test command's sway (headless, set to focus a window that asks with a
# valid token) and sound server, with a private session bus of its own.
#   - The player started with XDG_ACTIVATION_TOKEN and DESKTOP_STARTUP_ID in its environment keeps
#     them from the program it starts (the tag reader).
#   - Another window (weston-flower) takes the focus. A second launch without a token ends with 0
#     and leaves the focus there, and so do Launch calls over the bus with bad tokens (control
#     characters, 10 KB, not a string): each is answered, the token ignored.
#   - A second launch with a file and a 10 KB token hands the file over all the same.
#   - A second launch with a token the compositor gave (tests/desktop/activation_token, as a
#     launcher asks for one) ends with 0, and sway gives the player's window the focus.
# Usage: test_raise_sway.sh PLAYER ACTIVATION_TOKEN_TOOL ARTIFACTS_DIR. Fails without sway or a
# sound server.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$3" raise_sway.log
token_tool=$2
[ -n "${SWAYSOCK:-}" ] && swaymsg -t get_version >/dev/null 2>&1 \
  || fail "no sway (tests/support/with_servers.sh sway starts one)"
need_sound_server
own_session_bus
suppress_leaks_in libdbus-1.so libpulse.so
other=
x11_cleanup_more() { [ -n "$other" ] && kill "$other" 2>/dev/null; }

sox -n -r 44100 -c 2 -b 16 "$work/a.wav" synth 30 sine 440 vol 0.5 || fail "sox could not make a.wav"
sox -n -r 44100 -c 2 -b 16 "$work/b.wav" synth 30 sine 880 vol 0.5 || fail "sox could not make b.wav"

# The pid of the client whose window has the focus, from sway's tree ("" when none).
focused_pid() {
  swaymsg -t get_tree | /usr/bin/python3 -c '
import json, sys
def walk(node):
    if node.get("focused") and node.get("pid"):
        print(node["pid"])
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))'
}
has_focus() { [ "$(focused_pid)" = "$1" ]; }
# The player has done what the calls before asked (a window's raise runs just after the call's
# answer): one more call answered, and a moment for the compositor.
player_settled() {
  prop PlaybackStatus >/dev/null || fail "the player does not answer"
  sleep 0.5
}
# A Launch call over the bus with no files and the platform data $1 (GVariant text).
launch_call() {
  gdbus call --session -d org.mpris.MediaPlayer2.mp3player -o /org/mpris/MediaPlayer2 \
    -m org.mp3player.Instance.Launch '@aay []' "$1"
}

# ---- started by a launcher: its tokens go no further ----
XDG_ACTIVATION_TOKEN=from-the-launcher DESKTOP_STARTUP_ID=launcher-1-host-mp3player-0_TIME0 \
  "$player" "$work/a.wav" >>"$log" 2>&1 &
pid=$!
eventually 100 on_bus || fail "the player never appeared on the session bus"
eventually 50 status_is Playing || fail "not playing after start: $(prop PlaybackStatus)"
eventually 50 has_focus "$pid" || fail "the player's window never had the focus: $(swaymsg -t get_tree)"
reader=$(pgrep -P "$pid" -x mp3player-tags | head -n1)
[ -n "$reader" ] || fail "the player started no tag reader"
tr '\0' '\n' <"/proc/$reader/environ" | grep -E '^(XDG_ACTIVATION_TOKEN|DESKTOP_STARTUP_ID)=' &&
  fail "the tag reader got the launcher's token"

# ---- another window takes the focus ----
weston-flower >/dev/null 2>&1 &
other=$!
eventually 100 has_focus "$other" || fail "weston-flower did not take the focus: $(focused_pid)"

# ---- no token, bad tokens: answered, the focus stays ----
second_launch "$player"
player_settled
has_focus "$other" || fail "a launch without a token took the focus"
ten_kb=$(head -c 10240 /dev/zero | tr '\0' a)
for data in "{'activation-token': <'bad$(printf '\001')token'>}" "{'activation-token': <'$ten_kb'>}" \
  "{'activation-token': <42>}" "{'activation-token': <'has space'>}"; do
  launch_call "$data" >/dev/null || fail "Launch refused platform data ${data:0:60}"
done
player_settled
has_focus "$other" || fail "a Launch with a bad token took the focus"
XDG_ACTIVATION_TOKEN=$ten_kb second_launch "$player" "$work/b.wav"
eventually 30 title_is b.wav || fail "the file handed over with a 10 KB token is not playing: $(prop Metadata)"
player_settled
has_focus "$other" || fail "a launch with a file took the focus"

# ---- a token from the compositor: the player's window comes forward ----
token=$("$token_tool") || fail "sway gave no activation token"
XDG_ACTIVATION_TOKEN=$token second_launch "$player"
eventually 50 has_focus "$pid" || fail "a launch with a token did not bring the window forward: $(focused_pid)"
title_is b.wav || fail "raising the window changed the track: $(prop Metadata)"

quit_over_bus
echo "PASS"
