#!/usr/bin/env bash
# Files made to break a player, handed one by one to the running player through MPRIS OpenUri (as a
# file manager or a second launch hands them): the longest time its window stops answering while it
# opens each, reads its tags and plays it a few seconds. bench/stall_probe asks the player for its
# status over the bus every 5 ms and keeps the slowest answer. Beside each: the same for an ordinary
# MP3, and the time soxi (sox's reader of headers) takes over the same file, in the same run.
# The real binary, on an Xvfb display with a private PulseAudio and session bus. Target: no stall
# above 100 ms. Prints the table and exits 0 whatever the figures: the machine is shared and noisy,
# so read them.
#
#   bench/bench_stall.sh                        builds mp3player (Release) into build/
#   BUILD_DIR=build-x bench/bench_stall.sh      another build directory
#   SECONDS_EACH=10 bench/bench_stall.sh        probes longer after each file (6 s by default)
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
SECONDS_EACH=${SECONDS_EACH:-6}
LIMIT_MS=100

source bench/common.sh
bench_install opus-tools libsox-fmt-all
bench_build mp3player mp3player-tags stall_probe
PLAYER=$PWD/$BUILD_DIR/mp3player
PROBE=$PWD/$BUILD_DIR/bench/stall_probe
MAKE=(python3 "$PWD/tests/support/make_hostile.py")

bench_setup
start_test_servers

echo "making the files..."
sox -R -n -r 44100 -c 2 -b 16 "$TMP/tone.wav" synth 4 sine 440 vol 0.5 || exit 1
lame --quiet -b 128 "$TMP/tone.wav" "$TMP/plain.mp3" || exit 1
sox "$TMP/tone.wav" "$TMP/tone.ogg" && sox "$TMP/tone.wav" "$TMP/tone.flac" || exit 1
sox "$TMP/tone.wav" -r 48000 "$TMP/tone48.wav" && opusenc --quiet "$TMP/tone48.wav" "$TMP/tone.opus" || exit 1
"${MAKE[@]}" id3 "$TMP/plain.mp3" "$TMP/nested.mp3" 'nested(200000)'
"${MAKE[@]}" id3 "$TMP/plain.mp3" "$TMP/million.mp3" 'frame(b"TIT2", b"\x03M") + frame(b"TXXX", b"\x00d\x00v") * 1000000'
"${MAKE[@]}" id3 "$TMP/plain.mp3" "$TMP/title-1mb.mp3" 'frame(b"TIT2", b"\x03" + b"t" * (1 << 20))'
"${MAKE[@]}" id3 "$TMP/plain.mp3" "$TMP/title-70mb.mp3" 'frame(b"TIT2", b"\x03" + b"s" * (70 << 20))'
"${MAKE[@]}" ogg-comment "$TMP/tone.ogg" "$TMP/comment-90mb.ogg" $((90 << 20))
"${MAKE[@]}" ogg-comment "$TMP/tone.opus" "$TMP/comment-90mb.opus" $((90 << 20))
"${MAKE[@]}" flac-blocks "$TMP/tone.flac" "$TMP/pictures.flac" 6 $(((1 << 24) - 1))
mkfifo "$TMP/pipe"

open_uri() {
  gdbus call --session -d org.mpris.MediaPlayer2.mp3player -o /org/mpris/MediaPlayer2 \
    -m org.mpris.MediaPlayer2.Player.OpenUri "file://$1" >/dev/null 2>&1
}
# A name flipped between a song and a named pipe every few ms while it is handed over 20 times.
swap_race() {
  ( while :; do
      ln -sfn "$TMP/plain.mp3" "$TMP/swap.tmp" && mv -T "$TMP/swap.tmp" "$TMP/swap.mp3"
      ln -sfn "$TMP/pipe" "$TMP/swap.tmp" && mv -T "$TMP/swap.tmp" "$TMP/swap.mp3"
    done ) &
  local flipper=$!
  for _ in $(seq 20); do open_uri "$TMP/swap.mp3"; done
  kill "$flipper"
  wait "$flipper" 2>/dev/null
}
soxi_ms() {
  local start=$(date +%s%N)
  timeout 60 soxi "$1" >/dev/null 2>&1 || { echo "failed"; return; }
  echo $(( ($(date +%s%N) - start) / 1000000 ))
}

"$PLAYER" >"$TMP/player.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do "$PROBE" 0 >/dev/null 2>&1 && break; sleep 0.1; done

printf '%-34s %-20s %-18s %-7s %s\n' input "longest stall (ms)" "soxi (ms)" target result
row() {  # label, file (or "swap")
  local label=$1 file=$2 probe reference
  "$PROBE" "$SECONDS_EACH" >"$TMP/probe.out" 2>&1 &
  probe=$!
  sleep 0.5
  if [ "$file" = swap ]; then swap_race; else open_uri "$file"; fi
  wait "$probe"
  # Once the probe is done: sox's work does not take the cores from the player's.
  if [ "$file" = swap ]; then reference=-; else reference=$(soxi_ms "$file"); fi
  local stall
  stall=$(awk '/^longest_ms/ { print $2 }' "$TMP/probe.out")
  local result
  result=$(awk -v s="$stall" -v l=$LIMIT_MS 'BEGIN { print (s != "" && s + 0 < l ? "PASS" : "FAIL") }')
  grep -q '^unanswered 0' "$TMP/probe.out" || { stall="${stall:-?} (unanswered)"; result=FAIL; }
  printf '%-34s %-20s %-18s %-7s %s\n' "$label" "$stall" "$reference" "< $LIMIT_MS" "$result"
}
row "ordinary MP3 (control)" "$TMP/plain.mp3"
row "ID3: 200,000 nested chapters" "$TMP/nested.mp3"
row "ID3: 1,000,000 TXXX frames" "$TMP/million.mp3"
row "ID3: 1 MB title" "$TMP/title-1mb.mp3"
row "ID3: 70 MB title" "$TMP/title-70mb.mp3"
row "Ogg Vorbis: 90 MB comment" "$TMP/comment-90mb.ogg"
row "Opus: 90 MB comment" "$TMP/comment-90mb.opus"
row "FLAC: 6 pictures of 16 MB" "$TMP/pictures.flac"
row "name swapped for a pipe (20 calls)" swap
kill -0 "${PIDS[0]}" 2>/dev/null || echo "the player died: $(tail -5 "$TMP/player.log")"
