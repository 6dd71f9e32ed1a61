#!/usr/bin/env bash
# The real player as a desktop starts and drives it: on the test command's X display (Xvfb with
# openbox) and sound server, with a private session bus of its own (dbus-launch).
#   - Started with two files, the first is heard; gdbus Pause, Play, Seek and Next change what is
#     heard, and PlaybackStatus and Metadata read back what plays.
#   - A second launch with a file ends at once with 0, leaving one player and one window; the file
#     joins the playlist and plays. Traced with strace, it connects to neither the display nor the
#     sound server. A second launch without files only raises the window.
#   - A file with a 120-character name loads and "..." still opens the add dialog.
#   - Quit over D-Bus, SIGTERM, SIGINT and SIGHUP each end the player as closing its window does: exit 0,
#     within a second for the signals, and for SIGTERM while the session bus does not answer.
#   - Without any session bus the player starts and plays all the same.
#   - At its start, the player removes a cover unused for 90 days from its cover cache (this test's own).
# Usage: test_desktop_x11.sh PLAYER ARTIFACTS_DIR. Fails without a display or sound server.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$2" desktop_x11.log
need_display
need_sound_server
own_session_bus
# libpulse (under SDL's sound output, opened once per loaded file here) leaves small blocks whose
# callers it cannot name.
suppress_leaks_in libdbus-1.so libpulse.so

# a.wav: 10 s at 440 Hz then 10 s at 550 Hz; b.wav 880 Hz; c.wav 660 Hz; the long name 330 Hz.
tone() { sox -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine "$3" vol 0.5 || fail "sox could not make $1"; }
tone "$work/a1.wav" 10 440; tone "$work/a2.wav" 10 550
sox "$work/a1.wav" "$work/a2.wav" "$work/a.wav" || fail "sox could not join the tones"
tone "$work/b.wav" 20 880
tone "$work/c.wav" 20 660
long_name=$(printf 'L%.0s' $(seq 116)).wav
[ ${#long_name} = 120 ] || fail "the long name has ${#long_name} characters"
tone "$work/$long_name" 20 330

player_windows() { xdotool search --onlyvisible --name '^MP3 Player$' 2>/dev/null | wc -l; }
# Ends when the process $1 (a child of this script) has exited; false after $2 tenths of a second.
ended_within() {
  local pid=$1 tenths=$2 state
  for _ in $(seq "$tenths"); do
    state=$(ps -o stat= -p "$pid" 2>/dev/null)
    [ -z "$state" ] || [[ $state == Z* ]] && return 0
    sleep 0.1
  done
  return 1
}

# The players of this test keep their covers in a cache of its own; an old cover waits there.
export XDG_CACHE_HOME=$work/cache
old_cover=$XDG_CACHE_HOME/mp3player/covers/$(printf '%064d' 0).jpg
mkdir -p "${old_cover%/*}" && echo picture >"$old_cover" && touch -d '100 days ago' "$old_cover" \
  || fail "cannot plant an old cover"

# ---- started with two files: the first plays ----
"$player" "$work/a.wav" "$work/b.wav" >>"$log" 2>&1 &
main=$!
pids+=("$main")
eventually 100 on_bus || fail "the player never appeared on the session bus"
eventually 50 test ! -e "$old_cover" || fail "the player's start left a cover unused for 100 days"
wid=$(timeout 30 xdotool search --sync --onlyvisible --pid "$main" --name '^MP3 Player$' 2>/dev/null | head -n1)
[ -n "$wid" ] || fail "no window"
eventually 50 status_is Playing || fail "not playing after start: $(prop PlaybackStatus)"
title_is a.wav || fail "Metadata: $(prop Metadata)"
prop Metadata | grep -qF "'mpris:length': <int64 20000000>" || fail "Metadata length: $(prop Metadata)"
prop Metadata | grep -qF "'xesam:url': <'file://$work/a.wav'>" || fail "Metadata url: $(prop Metadata)"
hears 440

# ---- gdbus drives it ----
mpris org.mpris.MediaPlayer2.Player.Pause >/dev/null || fail "Pause refused"
eventually 20 status_is Paused || fail "Pause: $(prop PlaybackStatus)"
hears_silence
paused_at=$(position_us)
mpris org.mpris.MediaPlayer2.Player.Play >/dev/null || fail "Play refused"
eventually 20 status_is Playing || fail "Play: $(prop PlaybackStatus)"
hears 440
# Into the second half of a.wav: 550 Hz.
mpris org.mpris.MediaPlayer2.Player.Seek 10000000 >/dev/null || fail "Seek refused"
hears 550
now=$(position_us)
[ "$now" -gt $((paused_at + 10000000)) ] || fail "Seek: position $now us after pausing at $paused_at us"
mpris org.mpris.MediaPlayer2.Player.Seek -- -99000000 2>/dev/null && fail "a seek before the start was taken"
mpris org.mpris.MediaPlayer2.Player.Next >/dev/null || fail "Next refused"
eventually 20 title_is b.wav || fail "Next: $(prop Metadata)"
eventually 20 status_is Playing || fail "Next: $(prop PlaybackStatus)"
hears 880
import -window "$wid" "$artifacts/desktop_playing.png" 2>/dev/null

# ---- a second launch hands over its file ----
# Traced: it hands over before it connects to the display or the sound server. (LeakSanitizer
# cannot run under ptrace: the traced launch goes without it.)
trace=()
command -v strace >/dev/null &&
  trace=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -e trace=connect
    -o "$work/second.trace")
"${trace[@]}" "$player" "$work/c.wav" >>"$log" 2>&1 &
second=$!
ended_within "$second" 100 || fail "the second launch did not end"
wait "$second" || fail "the second launch exited with $?"
if [ -s "$work/second.trace" ]; then
  grep -q 'connect(' "$work/second.trace" || fail "strace saw no connect of the second launch"
  grep -E 'X11-unix|pulse/native|pipewire-0' "$work/second.trace" &&
    fail "the second launch connected to the display or the sound server before handing over"
fi
[ "$(running_players DISPLAY)" = 1 ] || fail "$(running_players DISPLAY) players are running"
[ "$(player_windows)" = 1 ] || fail "$(player_windows) player windows are shown"
eventually 30 title_is c.wav || fail "the handed file is not playing: $(prop Metadata)"
hears 660
# Without files: the window comes back from the task bar, the playlist stays.
# The hand-over above raised the window; on a busy machine that raise can reach the window manager
# after a minimise sent at once, which it then undoes: minimise again until it holds.
minimised() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
minimise() { minimised || { xdotool windowminimize "$wid"; sleep 0.3; minimised; }; }
eventually 30 minimise || fail "did not minimise: $(xprop -id "$wid" _NET_WM_STATE WM_STATE 2>&1 | tr '\n' ' ')"
"$player" >>"$log" 2>&1 &
second=$!
ended_within "$second" 100 || fail "the second launch without files did not end"
wait "$second" || fail "the second launch without files exited with $?"
eventually 50 bash -c "! xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN" \
  || fail "a launch without files did not raise the window: $(xprop -id "$wid" _NET_WM_STATE)"
[ "$(player_windows)" = 1 ] || fail "$(player_windows) player windows after a launch without files"
title_is c.wav || fail "a launch without files changed the track: $(prop Metadata)"

# ---- a 120-character name leaves "..." clickable ----
"$player" "$work/$long_name" >>"$log" 2>&1 || fail "handing over the long name failed"
eventually 30 title_is "$long_name" || fail "the long name did not load: $(prop Metadata)"
xdotool windowactivate --sync "$wid" 2>/dev/null
sleep 0.3
import -window "$wid" "$artifacts/desktop_long_name.png" 2>/dev/null
# "..." at 75,15 (26 x 20) in the playlist group at 0,0, clicked at screen coordinates taken from
# the client area itself. The pointer comes from elsewhere and the button is held a moment, as a
# hand does; a click that Xvfb delivers before the window is ready is tried again, up to three times.
read -r left top < <(xwininfo -id "$wid" | awk '/Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 } END { print x, y }')
dialog=
for _ in 1 2 3; do
  xdotool mousemove 0 0 sleep 0.1 mousemove "$((left + 88))" "$((top + 25))" sleep 0.2 \
    mousedown 1 sleep 0.1 mouseup 1
  for _ in $(seq 30); do
    dialog=$(xdotool search --onlyvisible --pid "$main" --name '.' 2>/dev/null | grep -vx "$wid" | head -n1)
    [ -n "$dialog" ] && break 2
    sleep 0.1
  done
done
[ -n "$dialog" ] || fail "a click on \"...\" opened no dialog with a 120-character song name"
# Closed as the window manager closes it: the dialog is cancelled.
wmctrl -i -c "$dialog"
eventually 50 bash -c "! xdotool search --onlyvisible --pid $main --name . 2>/dev/null | grep -qvx $wid" \
  || fail "the add dialog did not close"

# ---- Quit over D-Bus ----
mpris org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit refused"
ended_within "$main" 100 || fail "still running after Quit"
wait "$main"; status=$?
[ "$status" = 0 ] || fail "exit code $status after Quit"

# ---- SIGTERM, SIGINT and SIGHUP: as closing the window, within a second ----
for signal in TERM INT HUP; do
  "$player" "$work/c.wav" >>"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  eventually 100 status_is Playing || fail "SIG$signal: the player did not start playing"
  kill -"$signal" "$pid"
  ended_within "$pid" 10 || fail "still running 1 s after SIG$signal"
  wait "$pid"; status=$?
  [ "$status" = 0 ] || fail "exit code $status after SIG$signal"
  hears_silence
done

# ---- a session bus that stopped answering does not hold the end ----
"$player" "$work/c.wav" >>"$log" 2>&1 &
pid=$!
pids+=("$pid")
eventually 100 status_is Playing || fail "hung bus: the player did not start playing"
kill -STOP "$own_bus_pid"
kill -TERM "$pid"
ended_within "$pid" 10; ended=$?
kill -CONT "$own_bus_pid"
[ "$ended" = 0 ] || fail "still running 1 s after SIGTERM while the session bus did not answer"
wait "$pid"; status=$?
[ "$status" = 0 ] || fail "exit code $status after SIGTERM (hung bus)"

# ---- no session bus at all: a player of its own ----
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$player" "$work/b.wav" >>"$log" 2>&1 &
pid=$!
pids+=("$pid")
timeout 30 xdotool search --sync --onlyvisible --pid "$pid" --name '^MP3 Player$' >/dev/null 2>&1 \
  || fail "no window without a session bus"
hears 880
kill -TERM "$pid"
ended_within "$pid" 10 || fail "still running 1 s after SIGTERM (no bus)"
wait "$pid"; status=$?
[ "$status" = 0 ] || fail "exit code $status after SIGTERM (no bus)"
echo "PASS"
