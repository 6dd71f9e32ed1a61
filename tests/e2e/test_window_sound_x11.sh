#!/usr/bin/env bash
# The real player on the test command's X display (Xvfb with openbox) and sound server: a 440 Hz
# tone is added through the "..." button and Qt's file dialog, chosen with a click in the playlist
# and started with "Start", all by mouse and keyboard through xdotool. The sink's monitor must hear
# the tone, and a screenshot of the window while it plays (the time label showing the times) is
# left in the artifacts folder as window_playing.png.
# Usage: test_window_sound_x11.sh PLAYER ARTIFACTS_DIR. Fails without a display or sound server.
set -uo pipefail
player=$1
artifacts=$2
mkdir -p "$artifacts"

pid=
parec_pid=
work=$(mktemp -d)
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$parec_pid" ] && kill -INT "$parec_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 || fail "no X display (scripts/test.sh starts one)"
pactl info >/dev/null 2>&1 || fail "no sound server (scripts/test.sh starts one)"

tone=$work/tone440.wav
sox -n -r 44100 -c 2 -b 16 "$tone" synth 20 sine 440 vol 0.5 || fail "sox could not make the tone"

parec -d capture.monitor --format=s16le --rate=44100 --channels=2 --latency-msec=20 >"$work/heard.raw" &
parec_pid=$!

"$player" >"$artifacts/window_sound_x11.log" 2>&1 &
pid=$!
wid=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^MP3 Player$' 2>/dev/null | head -n1)
[ -n "$wid" ] || fail "no visible window \"MP3 Player\" of the player"
xdotool windowactivate --sync "$wid" 2>/dev/null
sleep 0.5

# Client coordinates from the form: "..." at 75,15 (26 x 20) in the playlist group at 0,0; the
# first playlist row at the top of the list at 16,39; "Start" at 7,23 (178 x 20) in the group at
# 16,8 of the panel at 323,0.
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

click 88 25
dialog=
for _ in $(seq 50); do
  dialog=$(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null | grep -vx "$wid" | head -n1)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || fail "the \"...\" button opened no dialog"
sleep 0.5
xdotool windowactivate --sync "$dialog" 2>/dev/null
# Qt's own file dialog: the file name field has the focus and takes a full path.
xdotool type --delay 5 "$tone"
xdotool key Return
for _ in $(seq 50); do
  xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null | grep -qvx "$wid" || break
  sleep 0.1
done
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

wmctrl -i -c "$wid"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "still running 10 s after the window was closed"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "the player exited with $status"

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
