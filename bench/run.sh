#!/usr/bin/env bash
# Engine benchmarks, each side by side with a reference tool in the same run:
#   - render speed of sonrender against `mpg123 -s` on 10-minute MP3s (320 kbps CBR and V0 VBR), at
#     frequency 44100 and 22050, and of a 10-minute WAV against real time (sox for reference);
#   - CPU time per minute of real-time playback, sonrender --play against mpg123, both to one private
#     PulseAudio server;
#   - peak memory (VmHWM) while playing a 10-minute MP3, sonrender --play against mpg123.
# Prints a table with ratios and PASS/FAIL per target, and exits 0 whatever the figures: the machine
# is shared and noisy, so read them, do not gate on them.
#
#   bench/run.sh                      builds sonrender (Release) into build/ and runs everything
#   BUILD_DIR=build-x bench/run.sh    uses (and builds) another build directory
#   RUNS=5 bench/run.sh               best of 5 instead of best of 3 for the render timings
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
RUNS=${RUNS:-3}
MINUTES=${MINUTES:-10}          # length of the long inputs
PLAY_SECONDS=60                 # length of the CPU-time input
HWM_SECONDS=15                  # how long to play before reading the peak memory

source bench/common.sh
bench_install mpg123
bench_build sonrender
SONRENDER=$PWD/$BUILD_DIR/sonrender

bench_setup

# ---- arithmetic and table ----

calc() { awk "BEGIN { printf \"%.3f\", $* }"; }
# PASS when value op target holds ("ge" or "le"), else FAIL; "n/a" when a figure is missing.
verdict() {
    local value=$1 op=$2 target=$3
    [[ $value =~ ^[0-9.]+$ ]] || { echo "n/a"; return; }
    if [ "$op" = ge ]; then
        awk "BEGIN { exit !($value >= $target) }" && echo PASS || echo FAIL
    else
        awk "BEGIN { exit !($value <= $target) }" && echo PASS || echo FAIL
    fi
}
ROWS=()
# name, ours, reference, ratio (a number or n/a), ratio unit, target, result
row() {
    local ratio=$4; [ "$ratio" = n/a ] || ratio="$4$5"
    ROWS+=("$(printf '%-44s %11s %11s %10s %10s  %s' "$1" "$2" "$3" "$ratio" "$6" "$7")")
}

# ---- inputs ----

echo "Generating inputs in $TMP (${MINUTES}-minute pink noise, stereo 44.1 kHz) ..."
sox -n -r 44100 -c 2 -b 16 "$TMP/long.wav" synth "$((MINUTES * 60))" pinknoise pinknoise gain -6 || exit 1
sox "$TMP/long.wav" "$TMP/short.wav" trim 0 "$PLAY_SECONDS" || exit 1
lame --quiet -b 320 "$TMP/long.wav" "$TMP/cbr320.mp3" &
lame --quiet -V 0 "$TMP/long.wav" "$TMP/v0.mp3" &
wait
lame --quiet -b 320 "$TMP/short.wav" "$TMP/short.mp3" || exit 1
[ -s "$TMP/cbr320.mp3" ] && [ -s "$TMP/v0.mp3" ] || { echo "lame failed" >&2; exit 1; }

# ---- render speed ----

# Best wall time in seconds over RUNS runs of the command (output discarded); "ERR" if any run fails.
best_wall() {
    local best="" start end took
    for _ in $(seq 1 "$RUNS"); do
        start=$EPOCHREALTIME
        "$@" >/dev/null 2>"$TMP/last.err" || { echo ERR; sed "s|^|  $1: |" "$TMP/last.err" >&2; return; }
        end=$EPOCHREALTIME
        took=$(calc "$end - $start")
        if [ -z "$best" ] || awk "BEGIN { exit !($took < $best) }"; then best=$took; fi
    done
    echo "$best"
}
# Like sonrender rendering into /dev/null: decode the whole file, write the samples nowhere.
mpg123_decode() { mpg123 -q -s "$1" >/dev/null; }

echo "Timing renders (best of $RUNS) ..."
for input in cbr320 v0; do
    ref=$(best_wall mpg123_decode "$TMP/$input.mp3")
    for freq in 44100 22050; do
        ours=$(best_wall "$SONRENDER" --frequency "$freq" "$TMP/$input.mp3" /dev/null)
        # Speed relative to mpg123 = its time / ours.
        ratio=n/a
        [[ $ours =~ ^[0-9.]+$ && $ref =~ ^[0-9.]+$ ]] && ratio=$(calc "$ref / $ours")
        target=0.8; [ "$freq" = 22050 ] && target=0.12
        row "render $input.mp3 at $freq (s, vs mpg123 -s)" "$ours" "$ref" "$ratio" x ">= ${target}x" \
            "$(verdict "$ratio" ge "$target")"
    done
done

ours=$(best_wall "$SONRENDER" "$TMP/long.wav" /dev/null)
ref=$(best_wall sox "$TMP/long.wav" -t wav /dev/null)
realtime=n/a
[[ $ours =~ ^[0-9.]+$ ]] && realtime=$(calc "$MINUTES * 60 / $ours")
row "render long.wav (s, sox copy for reference)" "$ours" "$ref" "$realtime" xRT ">= 100xRT" \
    "$(verdict "$realtime" ge 100)"

# ---- playback through the private sound server ----

start_test_servers
export SDL_AUDIODRIVER=pulseaudio

# Number of streams playing into the server besides the keep-alive one.
players() { echo $(( $(pactl list short sink-inputs 2>/dev/null | wc -l) - 1 )); }

# user+sys CPU seconds of one real-time play of the command; warns when nothing reached the server.
play_cpu() {
    local name=$1; shift
    /usr/bin/time -f "%U %S" -o "$TMP/time.$name" "$@" >/dev/null 2>"$TMP/play.$name.err" &
    local pid=$!
    sleep 5
    [ "$(players)" -ge 1 ] || echo "warning: $name is not playing into the sound server" >&2
    wait "$pid" || { echo ERR; return; }
    awk '{ printf "%.3f", $1 + $2 }' "$TMP/time.$name"
}

echo "Measuring CPU during ${PLAY_SECONDS} s of real-time playback (twice ${PLAY_SECONDS} s) ..."
ours=$(play_cpu sonrender "$SONRENDER" --play "$TMP/short.mp3")
ref=$(play_cpu mpg123 mpg123 -q -o pulse "$TMP/short.mp3")
ratio=n/a
if [[ $ours =~ ^[0-9.]+$ && $ref =~ ^[0-9.]+$ ]]; then
    ratio=$(calc "$ours / ($ref > 0 ? $ref : 0.001)")
    ours=$(calc "$ours * 60 / $PLAY_SECONDS"); ref=$(calc "$ref * 60 / $PLAY_SECONDS")
fi
row "CPU per minute played (s, vs mpg123)" "$ours" "$ref" "$ratio" x "<= 1.0x" "$(verdict "$ratio" le 1.0)"

# Peak resident memory (MB) after playing for HWM_SECONDS, read before the player is stopped.
play_hwm() {
    "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep "$HWM_SECONDS"
    local kb
    kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    [ -n "$kb" ] && calc "$kb / 1024" || echo ERR
}

echo "Measuring peak memory while playing the ${MINUTES}-minute MP3 (twice ${HWM_SECONDS} s) ..."
ours=$(play_hwm "$SONRENDER" --play "$TMP/cbr320.mp3")
ref=$(play_hwm mpg123 -q -o pulse "$TMP/cbr320.mp3")
ratio=n/a
[[ $ours =~ ^[0-9.]+$ && $ref =~ ^[0-9.]+$ ]] && ratio=$(calc "$ours / $ref")
row "peak memory playing cbr320.mp3 (MB)" "$ours" "$ref" "$ratio" x "<= 30 MB" "$(verdict "$ours" le 30)"

# ---- report ----

echo
echo "$(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
printf '%-44s %11s %11s %10s %10s  %s\n' "benchmark" "sonrender" "reference" "ratio" "target" "result"
printf '%s\n' "${ROWS[@]}"
exit 0
