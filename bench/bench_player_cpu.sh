#!/usr/bin/env bash
# CPU of the whole player while it plays a 10-minute MP3 through the sound server, against mpg123
# and Audacious (headless) playing the same file in the same run, one after the other.
#
# The player runs as the user runs it: the real binary on an Xvfb display with openbox, the file
# added through the "..." button and the file dialog, chosen with a click in the playlist and
# started with "Start", all through xdotool. Each program plays for a warm-up, then its user+system
# CPU time (all threads, from /proc/PID/stat) is measured over MEASURE_SECONDS of playback.
# Targets: the player at most 1.5x mpg123 and below Audacious. Prints the table and exits 0 whatever
# the figures: the machine is shared and noisy, so read them, do not gate on them.
#
#   bench/bench_player_cpu.sh                        builds mp3player (Release) into build/
#   BUILD_DIR=build-x bench/bench_player_cpu.sh      uses (and builds) another build directory
#   MEASURE_SECONDS=30 bench/bench_player_cpu.sh     a shorter measurement
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
MEASURE_SECONDS=${MEASURE_SECONDS:-60}
WARMUP_SECONDS=5
MINUTES=10

source bench/common.sh
bench_install mpg123 audacious
bench_build mp3player
PLAYER=$PWD/$BUILD_DIR/mp3player
for tool in mpg123 audacious xdotool sox lame; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

bench_setup

calc() { awk "BEGIN { printf \"%.3f\", $* }"; }

echo "Generating a ${MINUTES}-minute MP3 (pink noise, stereo 44.1 kHz, 192 kbps) in $TMP ..."
sox -n -r 44100 -c 2 -b 16 "$TMP/long.wav" synth "$((MINUTES * 60))" pinknoise pinknoise gain -6 || exit 1
lame --quiet -b 192 "$TMP/long.wav" "$TMP/long.mp3" || exit 1
rm -f "$TMP/long.wav"

start_test_servers
export SDL_AUDIODRIVER=pulseaudio
# Audacious keeps its settings in the home folder: give it a fresh one.
export HOME=$TMP/home
mkdir -p "$HOME"

# Streams playing into the server besides the keep-alive one.
players() { echo $(( $(pactl list short sink-inputs 2>/dev/null | wc -l) - 1 )); }

# user+system CPU seconds of a process and all its threads so far.
TICKS=$(getconf CLK_TCK)
cpu_seconds() {
    # Fields 14 and 15 after the command name, which may hold spaces, in parentheses.
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo ERR; return; }
    stat=${stat##*) }
    awk -v ticks="$TICKS" '{ printf "%.3f", ($12 + $13) / ticks }' <<<"$stat"
}

# CPU seconds that process $2 (named $1) spends over MEASURE_SECONDS, once it plays; ERR if it
# stops playing or dies.
measure() {
    local name=$1 pid=$2
    sleep "$WARMUP_SECONDS"
    if [ "$(players)" -lt 1 ]; then
        echo "warning: $name is not playing into the sound server" >&2
        echo ERR
        return
    fi
    local before after
    before=$(cpu_seconds "$pid")
    sleep "$MEASURE_SECONDS"
    after=$(cpu_seconds "$pid")
    if [ "$before" = ERR ] || [ "$after" = ERR ] || [ "$(players)" -lt 1 ]; then
        echo "warning: $name stopped during the measurement" >&2
        echo ERR
        return
    fi
    calc "$after - $before"
}

stop_process() {
    kill "$1" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    # Let the server drop its stream before the next program starts.
    for _ in $(seq 50); do [ "$(players)" -lt 1 ] && break; sleep 0.1; done
}

# The player, driven by mouse and keyboard; sets PLAYER_PID, left empty when it could not be driven.
PLAYER_PID=
start_player() {
    "$PLAYER" >"$TMP/player.log" 2>&1 &
    local pid=$! wid dialog
    PIDS+=("$pid")
    wid=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^MP3 Player$' 2>/dev/null | head -n1)
    [ -n "$wid" ] || { echo "the player showed no window" >&2; return; }
    xdotool windowactivate --sync "$wid" 2>/dev/null
    sleep 0.5
    # "..." at 88,25 of the client area; the first playlist row at 60,46; "Start" at 435,41.
    xdotool mousemove --window "$wid" 88 25 click 1
    for _ in $(seq 50); do
        dialog=$(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null | grep -vx "$wid" | head -n1)
        [ -n "$dialog" ] && break
        sleep 0.1
    done
    [ -n "$dialog" ] || { echo "the player's \"...\" opened no dialog" >&2; return; }
    sleep 0.5
    xdotool windowactivate --sync "$dialog" 2>/dev/null
    xdotool type --delay 5 "$TMP/long.mp3"
    xdotool key Return
    sleep 1
    xdotool mousemove --window "$wid" 60 46 click 1
    sleep 0.5
    xdotool mousemove --window "$wid" 435 41 click 1
    PLAYER_PID=$pid
}

echo "Measuring CPU over ${MEASURE_SECONDS} s of playback each (after ${WARMUP_SECONDS} s of warm-up) ..."
start_player
ours=ERR
if [ -n "$PLAYER_PID" ]; then
    ours=$(measure mp3player "$PLAYER_PID")
    stop_process "$PLAYER_PID"
fi

mpg123 -q -o pulse "$TMP/long.mp3" >/dev/null 2>"$TMP/mpg123.log" &
pid=$!; PIDS+=("$pid")
ref=$(measure mpg123 "$pid")
stop_process "$pid"

audacious -H "$TMP/long.mp3" >"$TMP/audacious.log" 2>&1 &
pid=$!; PIDS+=("$pid")
other=$(measure audacious "$pid")
stop_process "$pid"

# ---- report ----

percent() { [[ $1 =~ ^[0-9.]+$ ]] && calc "100 * $1 / $MEASURE_SECONDS" || echo n/a; }
ratio() { [[ $1 =~ ^[0-9.]+$ && $2 =~ ^[0-9.]+$ ]] && calc "$1 / ($2 > 0 ? $2 : 0.001)" || echo n/a; }
verdict() { [[ $1 =~ ^[0-9.]+$ ]] || { echo n/a; return; }; awk "BEGIN { exit !($1 $2 $3) }" && echo PASS || echo FAIL; }

vs_mpg123=$(ratio "$ours" "$ref")
vs_audacious=$(ratio "$ours" "$other")
echo
echo "$(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "${MINUTES}-minute MP3, 192 kbps; CPU seconds (user+system, all threads) over ${MEASURE_SECONDS} s of playback"
printf '%-24s %10s %8s\n' "program" "CPU (s)" "CPU %"
printf '%-24s %10s %8s\n' "mp3player" "$ours" "$(percent "$ours")"
printf '%-24s %10s %8s\n' "mpg123 -o pulse" "$ref" "$(percent "$ref")"
printf '%-24s %10s %8s\n' "audacious -H" "$other" "$(percent "$other")"
echo
printf '%-36s %8s %10s  %s\n' "ratio" "value" "target" "result"
printf '%-36s %8s %10s  %s\n' "mp3player / mpg123" "$vs_mpg123" "<= 1.5" "$(verdict "$vs_mpg123" '<=' 1.5)"
printf '%-36s %8s %10s  %s\n' "mp3player / audacious" "$vs_audacious" "< 1.0" "$(verdict "$vs_audacious" '<' 1.0)"
exit 0
