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
#     they reach the bus (or, for the 70 MB one, given up), and the player stays on it.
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

# An MP3 of a tone with an ID3v2.4 tag ahead: the tag's frames are python expressions over frame().
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 4 sine 440 vol 0.5 || fail "sox"
lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3" || fail "lame"
tagged_mp3() {  # output, python expression of the frames' bytes
  python3 - "$work/tone.mp3" "$1" "$2" <<'PY' || fail "could not make $1"
import sys
def syncsafe(n): return bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])
def frame(fid, body): return fid + syncsafe(len(body)) + b"\0\0" + body
def nested(levels):
    inner = frame(b"TIT2", b"\x03Innermost")
    heads, size = [], len(inner)
    for _ in range(levels):
        size += 18
        heads.append(b"CHAP" + syncsafe(size) + b"\0\0" + b"c\0" + bytes(16))
        size += 10
    return b"".join(reversed(heads)) + inner
frames = eval(sys.argv[3])
with open(sys.argv[2], "wb") as out:
    out.write(b"ID3\x04\x00\x00" + syncsafe(len(frames)) + frames + open(sys.argv[1], "rb").read())
PY
}
tagged_mp3 "$work/nested.mp3" 'nested(200000)'
tagged_mp3 "$work/million.mp3" 'frame(b"TIT2", b"\x03Million") + frame(b"TXXX", b"\x00d\x00v") * 1000000'
tagged_mp3 "$work/title-1mb.mp3" 'frame(b"TIT2", b"\x03" + b"t" * (1 << 20))'
tagged_mp3 "$work/title-70mb.mp3" 'frame(b"TIT2", b"\x03" + b"s" * (70 << 20))'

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
