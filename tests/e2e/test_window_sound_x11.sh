#!/usr/bin/env bash
# The real player on the test command's X display (Xvfb with openbox) and sound server: a 440 Hz
# tone is added through the "..." button and Qt's file dialog, chosen with a click in the playlist
# and started with "Start", all by mouse and keyboard through xdotool. The sink's monitor must hear
# the tone, and a screenshot of the window while it plays (the time label showing the times) is
# left in the artifacts folder as window_playing.png.
# Usage: test_window_sound_x11.sh PLAYER ARTIFACTS_DIR. Fails without a display or sound server.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$2" window_sound_x11.log
parec_pid=
x11_cleanup_more() { [ -n "$parec_pid" ] && kill -INT "$parec_pid" 2>/dev/null; }
need_display
need_sound_server

tone=$work/tone440.wav
sox -n -r 44100 -c 2 -b 16 "$tone" synth 20 sine 440 vol 0.5 || fail "sox could not make the tone"

parec -d capture.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=20 >"$work/heard.raw" &
parec_pid=$!

start_player
xdotool windowactivate --sync "$wid" 2>/dev/null
sleep 0.5

# Client coordinates from the form: "..." at 75,15 (26 x 20) in the playlist group at 0,0; the
# first playlist row at the top of the list at 16,39; "Start" at 7,23 (178 x 20) in the group at
# 16,8 of the panel at 323,0.
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

click 88 25
dialog=$(other_window '.')
[ -n "$dialog" ] || fail "the \"...\" button opened no dialog"
answer_file_dialog "$dialog" "$tone"
no_other_window '.' || fail "a window other than the player's stays open after the file dialog"
sleep 0.3

click 60 46
sleep 0.3
click 435 41
# Two ticks of the timer: the time label shows the times.
sleep 2.5
import -window "$wid" "$artifacts/window_playing.png" || fail "no screenshot"
echo "screenshot: $artifacts/window_playing.png"

# The time label (at 23,175 in the playlist group) now runs far to the right of its first "0".
dark=$(convert "$artifacts/window_playing.png" -crop 200x13+60+175 +repage -colorspace Gray \
         -threshold 50% -negate -format '%[fx:mean]' info:)
awk "BEGIN { exit !($dark > 0.03) }" || fail "the time label shows no times (dark share $dark)"

close_player

kill -INT "$parec_pid"
wait "$parec_pid" 2>/dev/null
parec_pid=
# What was heard without the silence before and after the tone, mixed to one channel.
stats=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/heard.raw" -n remix - \
          silence 1 0.05 1% reverse silence 1 0.05 1% reverse stat 2>&1)
seconds=$(awk '/Length \(seconds\)/ { print $3 }' <<<"$stats")
rms=$(awk '/RMS     amplitude/ { print $3 }' <<<"$stats")
pitch=$(awk '/Rough   frequency/ { print $3 }' <<<"$stats")
echo "heard: ${seconds:-0} s of sound, RMS $rms, rough frequency $pitch Hz"
awk "BEGIN { exit !(${seconds:-0} > 2.0) }" || fail "the sink heard no tone: $stats"
awk "BEGIN { exit !($rms > 0.05) }" || fail "the tone is too weak: $stats"
awk "BEGIN { exit !($pitch > 430 && $pitch < 450) }" || fail "the sink heard $pitch Hz, not 440 Hz"
echo "PASS"
