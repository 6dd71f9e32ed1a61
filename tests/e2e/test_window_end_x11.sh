#!/usr/bin/env bash
# The real player, on the test command's X display and sound server, through the sequence that once
# crashed it: a file played to its end with "Frequence" at 100000 (the rate converter drains the
# end), then the "Frequence" caption clicked (back to 44100: no converter any more), then "Resume".
# The player must live on, answer, and play again on "Start"; closing it then ends it with 0.
# Usage: test_window_end_x11.sh PLAYER ARTIFACTS_DIR. Fails without a display or sound server.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$2" window_end_x11.log
need_display
need_sound_server
own_session_bus
suppress_leaks_in libdbus-1.so libpulse.so

sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 3 sine 440 vol 0.5 || fail "sox could not make the tone"
status() {
  gdbus call --session -d org.mpris.MediaPlayer2.mp3player -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player PlaybackStatus 2>/dev/null
}
status_is() { status | grep -q "'$1'"; }
set_rate() {
  gdbus call --session -d org.mpris.MediaPlayer2.mp3player -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Properties.Set org.mpris.MediaPlayer2.Player Rate "<$1>" >/dev/null
}
click() {  # client x, y
  xdotool mousemove --window "$wid" "$1" "$2" click 1
}

start_player
eventually 50 status_is Stopped || fail "the player is not on the session bus"
set_rate 2.2675736961451247 || fail "could not set Frequence to 100000"   # 100000 / 44100
gdbus call --session -d org.mpris.MediaPlayer2.mp3player -o /org/mpris/MediaPlayer2 \
  -m org.mpris.MediaPlayer2.Player.OpenUri "file://$work/short.wav" >/dev/null || fail "OpenUri failed"
eventually 30 status_is Playing || fail "the file did not start"
# At that speed the 3 s of tone last 1.3 s; wait for their end.
eventually 50 status_is Stopped || fail "the file did not reach its end: $(status)"
sleep 0.3
click 402 218   # the "Frequence" caption: back to 44100
rate_is_one() {
  gdbus call --session -d org.mpris.MediaPlayer2.mp3player -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player Rate 2>/dev/null | grep -q '<1\.0>'
}
eventually 20 rate_is_one || fail "the caption click did not bring Frequence back to 44100"
click 435 89    # "Resume"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the player died after Resume at the end"
status >/dev/null || fail "the player no longer answers"
click 435 41    # "Start": plays the file again, at 44100 now (3 s)
eventually 30 status_is Playing || fail "Start did not play again: $(status)"
eventually 60 status_is Stopped || fail "the file did not end again"
kill -0 "$pid" 2>/dev/null || fail "the player died"

close_player
echo "PASS"
