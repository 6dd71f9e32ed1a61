#!/usr/bin/env bash
# The real player facing files made to break it, on the test display with a sound server and a
# session bus of its own. Each file is made here in a few lines:
#   - an MP3 whose ID3v2 tag nests 200,000 chapter frames (a tag reader recursing runs out of stack),
#     on the command line: the player plays it, stays up and on the bus, the file's name standing in
#     for its title;
#   - an MP3 with a million small TXXX frames (seconds of work and a gigabyte for a tag reader),
#     through OpenUri: the player's memory stays within 50 MB, the name stands, and closing the
#     player while the tags are read does not wait for them;
#   - a 1 MB title and a 70 MB one (past D-Bus's limit on an array): cut, with an ellipsis, before
#     they reach the bus (or, for the 70 MB one, given up), and the player stays on it;
#   - an Ogg Vorbis file with a 120 MB comment (libvorbis parses that for seconds): OpenUri, which
#     waits for the window to open the file, answers within 2 s;
#   - opens of a song, traced with strace in the player and its tag reader: all read-only, and the
#     descriptor the player plays from is read-only;
#   - a name flipped between a song and a named pipe for 20 s while OpenUri is called on it without
#     a pause: every call answered (played, or refused), the player stays on the bus.
#   - 300 songs with 200,000-character titles handed over, then "Clear playlist": the player's memory
#     comes back within 10 MB of where it was before them.
# Closing the player while a million frames are read then takes at most 2 s.
# Usage: test_hostile_files_x11.sh PLAYER ARTIFACTS_DIR.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$2" hostile_files_x11.log
need_display
need_sound_server
own_session_bus
suppress_leaks_in libdbus-1.so libpulse.so

url_ends() { prop Metadata 2>/dev/null | grep -qF "$1'>"; }
open_uri() { mpris org.mpris.MediaPlayer2.Player.OpenUri "file://$1" >/dev/null || fail "OpenUri refused $1"; }

# An MP3 of a tone, and the same with ID3v2.4 tags ahead (tests/support/make_hostile.py).
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 4 sine 440 vol 0.5 || fail "sox"
lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3" || fail "lame"
make_hostile() { python3 "$(dirname "$0")/../support/make_hostile.py" "$@" || fail "could not make ${*:3:1}"; }
tagged_mp3() { make_hostile id3 "$work/tone.mp3" "$@"; }
tagged_mp3 "$work/nested.mp3" 'nested(200000)'
tagged_mp3 "$work/million.mp3" 'frame(b"TIT2", b"\x03Million") + frame(b"TXXX", b"\x00d\x00v") * 1000000'
tagged_mp3 "$work/title-1mb.mp3" 'frame(b"TIT2", b"\x03" + b"t" * (1 << 20))'
tagged_mp3 "$work/title-70mb.mp3" 'frame(b"TIT2", b"\x03" + b"s" * (70 << 20))'
sox "$work/tone.wav" "$work/tone.ogg" || fail "sox"
make_hostile ogg-comment "$work/tone.ogg" "$work/comment.ogg" $((120 << 20))
ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# ---- chapters nested past any stack ----
start_player "$work/nested.mp3"
eventually 100 on_bus || fail "the player never appeared on the session bus"
eventually 50 status_is Playing || fail "not playing the nested file: $(prop PlaybackStatus)"
sleep 3
kill -0 "$pid" 2>/dev/null || fail "the player died on the nested chapters"
title_is nested.mp3 || fail "the nested file's title: $(prop Metadata | head -c 300)"

# ---- a million frames ----
before=$(rss_kb)
open_uri "$work/million.mp3"
eventually 30 url_ends million.mp3 || fail "million.mp3 did not load"
sleep 3
after=$(rss_kb)
echo "RSS before the million frames ${before} kB, after ${after} kB"
title_is million.mp3 || fail "the million frames' title: $(prop Metadata | head -c 300)"
if ! grep -qa __asan_init "$player"; then
  [ $((after - before)) -le $((50 * 1024)) ] || fail "RSS grew from $before kB to $after kB"
fi

# ---- huge titles ----
cut="$(printf 't%.0s' $(seq 1024))…"
open_uri "$work/title-1mb.mp3"
eventually 50 title_is "$cut" || fail "the 1 MB title was not cut: $(prop Metadata | head -c 300)"
# A reader may give up on 70 MB within its time (the file's name stands) or cut it; never the whole.
open_uri "$work/title-70mb.mp3"
eventually 30 url_ends title-70mb.mp3 || fail "title-70mb.mp3 did not load"
sleep 4
on_bus || fail "the player left the bus"
title_is "$(printf 's%.0s' $(seq 1024))…" || title_is title-70mb.mp3 ||
  fail "the 70 MB title: $(prop Metadata | head -c 300)"

# ---- a 120 MB comment ----
start=$(date +%s%N)
open_uri "$work/comment.ogg"
ms=$(ms_since "$start")
echo "OpenUri of the Ogg file with a 120 MB comment answered in $ms ms"
[ "$ms" -le 2000 ] || fail "opening the 120 MB comment held the window $ms ms"
eventually 50 status_is Playing || fail "not playing comment.ogg: $(prop PlaybackStatus)"

# ---- read-only opens ----
# The descriptor the player plays from: its flags (octal) in fdinfo, the access mode in the low bits.
song_fd_modes() {
  local fd
  for fd in /proc/"$pid"/fd/*; do
    [ "$(readlink "$fd")" = "$1" ] && awk '/^flags:/ { print substr($2, length($2)) % 4 }' "/proc/$pid/fdinfo/${fd##*/}"
  done
}
trace=$work/opens.trace
tracees=(-p "$pid")
for child in $(pgrep -P "$pid"); do tracees+=(-p "$child"); done
strace -f -qq -e trace=open,openat,openat2 -o "$trace" "${tracees[@]}" 2>"$work/strace.err" &
tracer=$!
sleep 1
if kill -0 "$tracer" 2>/dev/null; then
  open_uri "$work/tone.mp3"
  eventually 30 url_ends tone.mp3 || fail "tone.mp3 did not load"
  modes=$(song_fd_modes "$work/tone.mp3")
  [ -n "$modes" ] || fail "the player holds no descriptor of the song it plays"
  [ "$(sort -u <<<"$modes")" = 0 ] || fail "the player holds the song open for writing (access modes: $modes)"
  sleep 2  # the tags are read
  kill -INT "$tracer"
  wait "$tracer"
  opens=$(grep -F "$work/tone.mp3" "$trace")
  echo "opens of the song: $(wc -l <<<"$opens")"
  [ -n "$opens" ] || fail "strace saw no open of the song"
  grep -E "O_WRONLY|O_RDWR|O_CREAT|O_TRUNC" <<<"$opens" && fail "the song was opened for writing"
else
  echo "strace could not attach ($(head -c 200 "$work/strace.err")): opens not traced"
fi

# ---- a name swapped for a pipe ----
mkfifo "$work/pipe"
(
  while :; do
    ln -sfn "$work/tone.mp3" "$work/swap.tmp" && mv -T "$work/swap.tmp" "$work/swap.mp3"
    ln -sfn "$work/pipe" "$work/swap.tmp" && mv -T "$work/swap.tmp" "$work/swap.mp3"
  done
) &
flipper=$!
pids+=("$flipper")
calls=0
slowest=0
end=$((SECONDS + 20))
while [ "$SECONDS" -lt "$end" ]; do
  start=$(date +%s%N)
  timeout 10 gdbus call --session -d org.mpris.MediaPlayer2.mp3player -o /org/mpris/MediaPlayer2 \
    -m org.mpris.MediaPlayer2.Player.OpenUri "file://$work/swap.mp3" >/dev/null 2>&1
  [ $? = 124 ] && fail "OpenUri on the swapped name went unanswered for 10 s"
  ms=$(ms_since "$start")
  [ "$ms" -gt "$slowest" ] && slowest=$ms
  calls=$((calls + 1))
done
kill "$flipper"
echo "$calls OpenUri calls on a name swapped for a pipe in 20 s, the slowest answered in $slowest ms"
on_bus || fail "the player left the bus after the swaps"
# The pipe's refusals were reported in one box (the rest counted in it): Return closes it.
box=$(other_window '^MP3 player$')
if [ -n "$box" ]; then press_return_until_closed "$box" '^MP3 player$' || fail "the error box did not close"; fi

# ---- 300 huge titles, then Clear playlist ----
mkdir "$work/many"
tagged_mp3 "$work/many/0.mp3" 'frame(b"TIT2", b"\x03" + b"h" * 200000)'
for i in $(seq 1 299); do cp "$work/many/0.mp3" "$work/many/$i.mp3"; done
sleep 1
before=$(rss_kb)
for i in $(seq 0 299); do open_uri "$work/many/$i.mp3"; done
eventually 50 title_is "$(printf 'h%.0s' $(seq 1024))…" || fail "the last huge title: $(prop Metadata | head -c 300)"
loaded=$(rss_kb)
prop CanGoPrevious | grep -q true || fail "no entry before the last one: $(prop CanGoPrevious)"
# A right click in the playlist opens its menu: "Save playlist", "Clear playlist", ... On a busy
# machine the menu may come late: the keys wait for it, and the whole is tried again if it missed.
cleared() { prop CanGoPrevious | grep -q false; }
clear_playlist() {
  xdotool windowactivate --sync "$wid" 2>/dev/null
  xdotool mousemove --window "$wid" 100 90 click 3
  [ -n "$(other_window '.')" ] || return 1
  sleep 0.3
  xdotool key Down Down Return
  eventually 30 cleared
}
for _ in 1 2 3; do
  clear_playlist && break
  xdotool key Escape
done
cleared || fail "the playlist was not cleared"
sleep 2
cleared=$(rss_kb)
echo "RSS before 300 huge titles ${before} kB, with them ${loaded} kB, after Clear playlist ${cleared} kB"
if ! grep -qa __asan_init "$player"; then
  [ $((cleared - before)) -le $((10 * 1024)) ] || fail "RSS stayed at $cleared kB after Clear (from $before kB)"
fi

# ---- closing while the million frames are read ----
open_uri "$work/million.mp3"
eventually 30 url_ends million.mp3 || fail "million.mp3 did not load again"
start=$(date +%s%N)
kill -TERM "$pid"
eventually 100 bash -c "! kill -0 $pid 2>/dev/null" || fail "still running 10 s after SIGTERM"
wait "$pid"
ms=$((($(date +%s%N) - start) / 1000000))
pid=
echo "closed ${ms} ms after SIGTERM, tags under way"
# The read is ended at once (the reader process is killed); 2 s leaves room for a busy machine.
[ "$ms" -le 2000 ] || fail "closing took $ms ms"
echo "PASS"
