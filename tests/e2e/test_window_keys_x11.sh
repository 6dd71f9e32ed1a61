#!/usr/bin/env bash
# The window's keys on the real player, on the test command's X display and sound server, pressed
# with xdotool as a keyboard does: started with a 440 Hz tone, the sink hears it; Space stops it (the
# sink hears silence, MPRIS says Paused and the position stands); Ctrl+Right then moves it 5 s on;
# Space again goes on from there (the tone again).
# Usage: test_window_keys_x11.sh PLAYER ARTIFACTS_DIR. Fails without a display or sound server.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$2" window_keys_x11.log
need_display
need_sound_server
own_session_bus
suppress_leaks_in libdbus-1.so libpulse.so

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 60 sine 440 vol 0.5 || fail "sox could not make the tone"
# Presses $1 with the player's window active.
press() {
  xdotool windowactivate --sync "$wid" 2>/dev/null
  sleep 0.3
  xdotool key "$1"
}
# The X server makes the window active before the player has taken it in (a sanitized build on a busy
# machine lags): a key pressed in between reaches no shortcut. Ctrl+Up (the volume up by 5, seen on
# the bus) shows that the window takes its keys; it is pressed until it does.
volume_is_not() { [ "$(prop Volume 2>/dev/null)" != "$1" ]; }
window_takes_keys() {
  local before
  before=$(prop Volume) || return 1
  press ctrl+Up
  eventually 20 volume_is_not "$before"
}

start_player "$work/tone.wav"
eventually 100 status_is Playing || fail "the file given on the command line did not play"
hears 440
first_volume=$(prop Volume)
for _ in $(seq 10); do window_takes_keys && break; done
volume_is_not "$first_volume" || fail "the window never took Ctrl+Up: volume $(prop Volume)"

press space
eventually 30 status_is Paused || fail "Space did not stop: $(prop PlaybackStatus)"
hears_silence
stopped_at=$(position_us)
sleep 1
[ "$(position_us)" = "$stopped_at" ] || fail "the position moves on after Space: $stopped_at, then $(position_us)"

# Stopped, the position stands: Ctrl+Right moves it by 5 s exactly (to a frame).
press ctrl+Right
moved_on() { local d=$(($(position_us) - stopped_at - 5000000)); [ "${d#-}" -le 100 ]; }
eventually 30 moved_on || fail "Ctrl+Right moved from $stopped_at us to $(position_us) us"
status_is Paused || fail "Ctrl+Right while stopped: $(prop PlaybackStatus)"

press space
eventually 30 status_is Playing || fail "Space did not go on: $(prop PlaybackStatus)"
hears 440
now=$(position_us)
[ "$now" -gt $((stopped_at + 5000000)) ] && [ "$now" -lt $((stopped_at + 20000000)) ] \
  || fail "Space went on at $now us, not from $((stopped_at + 5000000)) us"

close_player
echo "PASS"
