#!/usr/bin/env bash
# The real player facing other programs on its session bus (a private one, dbus-launch), on the test
# command's X display and sound server:
#   - 10,000 OpenUri calls for missing files at once: each caller gets an error reply, the player
#     keeps running with at most one error box, and its memory stays within 20 MB of where it was.
#   - OpenUri takes file URIs of this machine only (no host or "localhost"), refuses a zero byte,
#     and keeps a name's exact bytes (xesam:url of a name that is not UTF-8).
#   - Seek with the largest and smallest offsets: no overflow; past the end of the last entry the
#     stream is stopped at its end; before the start is refused.
#   - A program that owns the player's bus name and never answers: a new launch gives up on it within
#     a second, says so once on stderr, and opens its own window.
# Usage: test_bus_callers_x11.sh PLAYER BUS_CALLER ARTIFACTS_DIR.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
caller=$2
x11_begin "$1" "$3" bus_callers_x11.log
need_display
need_sound_server
own_session_bus
suppress_leaks_in libdbus-1.so libpulse.so

boxes() { xdotool search --onlyvisible --pid "$pid" --name '^MP3 player$' 2>/dev/null | grep -cvx "$wid"; }

sox -n -r 44100 -c 2 -b 16 "$work/a.wav" synth 3 sine 440 vol 0.5 || fail "sox"
sox -n -r 44100 -c 2 -b 16 "$work/b.wav" synth 1 sine 660 vol 0.5 || fail "sox"
cp "$work/a.wav" "$work/bad"$'\xff\xfe'"name.wav" || fail "cp"

start_player "$work/a.wav"
eventually 100 on_bus || fail "the player never appeared on the session bus"
eventually 50 status_is Playing || fail "not playing after start: $(prop PlaybackStatus)"

# ---- a flood of failing calls ----
sleep 1
# The peak is counted from here: writing 5 to clear_refs sets the process's VmHWM back to its RSS.
echo 5 >"/proc/$pid/clear_refs" 2>/dev/null
before=$(rss_kb)
result=$("$caller" flood 10000 "$work/missing")
peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
[ "$result" = "errors=10000 replies=0 unanswered=0" ] || fail "flood: $result"
kill -0 "$pid" 2>/dev/null || fail "the player died under the flood"
on_bus || fail "the player no longer answers after the flood"
[ "$(boxes)" -le 1 ] || fail "$(boxes) error boxes after the flood"
sleep 1  # the player gives back the burst's memory once it is over
after=$(rss_kb)
echo "RSS before the flood ${before} kB, at its peak ${peak} kB, after ${after} kB"
# AddressSanitizer keeps freed memory in quarantine, so only a plain build's memory says anything.
if ! grep -qa __asan_init "$player"; then
  [ $((peak - before)) -le $((20 * 1024)) ] || fail "RSS peaked at $peak kB from $before kB"
  [ $((after - before)) -le $((20 * 1024)) ] || fail "RSS grew from $before kB to $after kB"
fi
# The box says how many more came while it was open; OK closes it.
box=$(other_window '^MP3 player$')
[ -n "$box" ] || fail "no error box after the flood"
press_return_until_closed "$box" '^MP3 player$' || fail "the error box did not close on Return"

# ---- OpenUri: this machine's files only, exact bytes ----
for uri in "file://otherhost$work/b.wav" "file:///x%00.mp3" "http://example.com/b.mp3" "file:relative.mp3"; do
  mpris org.mpris.MediaPlayer2.Player.OpenUri "$uri" >/dev/null 2>&1 && fail "OpenUri took $uri"
done
mpris org.mpris.MediaPlayer2.Player.OpenUri "file://localhost$work/b.wav" >/dev/null || fail "OpenUri refused localhost"
eventually 30 title_is b.wav || fail "file://localhost did not load: $(prop Metadata)"
mpris org.mpris.MediaPlayer2.Player.OpenUri "file://$work/bad%FF%FEname.wav" >/dev/null || fail "OpenUri refused bytes"
eventually 30 bash -c "$(declare -f mpris prop); prop Metadata | grep -qF \"'xesam:url': <'file://$work/bad%FF%FEname.wav'>\"" \
  || fail "xesam:url of a name that is not UTF-8: $(prop Metadata)"

# ---- Seek to the extremes on the last entry ----
eventually 50 status_is Playing || fail "not playing: $(prop PlaybackStatus)"
mpris org.mpris.MediaPlayer2.Player.Seek -- -9223372036854775808 >/dev/null 2>&1 && fail "a seek before the start was taken"
mpris org.mpris.MediaPlayer2.Player.Seek 9223372036854775807 >/dev/null || fail "the largest seek was refused"
eventually 30 status_is Stopped || fail "past the end: $(prop PlaybackStatus)"
length=$(prop Metadata | grep -oE "'mpris:length': <int64 [0-9]+" | grep -oE '[0-9]+$')
position=$(prop Position | grep -oE '[0-9]+' | tail -n1)
[ "$position" = "$length" ] || fail "stopped at $position us, the end is $length us"
kill -0 "$pid" 2>/dev/null || fail "the player died"

# ---- a hung player owns the name ----
mpris org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit refused"
eventually 100 bash -c "! kill -0 $pid 2>/dev/null" || fail "still running after Quit"
wait "$pid"
pid=
coproc squatter { exec "$caller" squat; }
pids+=("$squatter_PID")
read -r -t 10 owned <&"${squatter[0]}"
[ "$owned" = owned ] || fail "the squatter did not get the name"
: >"$log"
# It used to wait 20 s (two hand-overs of 10 s each) before showing anything; now it gives up after
# one second in all, so its window is up well within 8 s also on a busy machine.
"$player" "$work/b.wav" >>"$log" 2>&1 &
pid=$!
wid=$(timeout 8 xdotool search --sync --onlyvisible --pid "$pid" --name '^MP3 Player$' 2>/dev/null | head -n1)
[ -n "$wid" ] || fail "no window within 8 s of a launch while a hung player owns the name"
count=$(grep -c "did not take the files" "$log")
[ "$count" = 1 ] || fail "$count lines about the hand-over on stderr"
echo "PASS"
