#!/usr/bin/env bash
# CPU of the whole player, and of the sound server serving it, while it plays a 320 kbps MP3, against
# mpg123 and Audacious (headless) playing the same file in the same run, one after the other. The
# private PulseAudio has a null sink and no other stream, so the server's CPU is what each player
# costs it (a player with small buffers wakes the server often).
#
# The player runs as the user runs it: the real binary on an Xvfb display with openbox, the file
# added through the "..." button and the file dialog, chosen with a click in the playlist and
# started with "Start", all through xdotool. Each program plays for a warm-up, then its user+system
# CPU time (all threads, from /proc/PID/stat) and the server's are measured over MEASURE_SECONDS of
# playback. Target: player + server at most 1.0x the lower of mpg123 + server and Audacious + server.
# Prints the table and exits 0 whatever the figures: the machine is shared and noisy, so read them,
# do not gate on them.
#
#   bench/bench_player_cpu.sh                        builds mp3player (Release) into build/
#   BUILD_DIR=build-x bench/bench_player_cpu.sh      uses (and builds) another build directory
#   MEASURE_SECONDS=30 bench/bench_player_cpu.sh     a shorter measurement
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
MEASURE_SECONDS=${MEASURE_SECONDS:-20}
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

echo "Generating a ${MINUTES}-minute MP3 (pink noise, stereo 44.1 kHz, 320 kbps) in $TMP ..."
sox -n -r 44100 -c 2 -b 16 "$TMP/long.wav" synth "$((MINUTES * 60))" pinknoise pinknoise gain -6 || exit 1
lame --quiet -b 320 "$TMP/long.wav" "$TMP/long.mp3" || exit 1
rm -f "$TMP/long.wav"

start_test_servers
# No other stream: the keep-alive stream the tests need would keep the server busy by itself.
kill "$PACAT_PID" 2>/dev/null
SERVER_PID=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
# Audacious keeps its settings in the home folder: give it a fresh one.
export HOME=$TMP/home
mkdir -p "$HOME"

# Streams playing into the server besides the keep-alive one.
players() { pactl list short sink-inputs 2>/dev/null | wc -l; }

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
    local before after server_before server_after
    before=$(cpu_seconds "$pid")
    server_before=$(cpu_seconds "$SERVER_PID")
    sleep "$MEASURE_SECONDS"
    after=$(cpu_seconds "$pid")
    server_after=$(cpu_seconds "$SERVER_PID")
    if [ "$before" = ERR ] || [ "$after" = ERR ] || [ "$(players)" -lt 1 ]; then
        echo "warning: $name stopped during the measurement" >&2
        echo "ERR ERR"
        return
    fi
    echo "$(calc "$after - $before") $(calc "$server_after - $server_before")"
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
read -r ours ours_server <<<"ERR ERR"
if [ -n "$PLAYER_PID" ]; then
    read -r ours ours_server <<<"$(measure mp3player "$PLAYER_PID")"
    stop_process "$PLAYER_PID"
fi

mpg123 -q -o pulse "$TMP/long.mp3" >/dev/null 2>"$TMP/mpg123.log" &
pid=$!; PIDS+=("$pid")
read -r ref ref_server <<<"$(measure mpg123 "$pid")"
stop_process "$pid"

audacious -H "$TMP/long.mp3" >"$TMP/audacious.log" 2>&1 &
pid=$!; PIDS+=("$pid")
read -r other other_server <<<"$(measure audacious "$pid")"
stop_process "$pid"

# ---- report ----

num() { [[ $1 =~ ^[0-9.]+$ ]]; }
sum() { num "$1" && num "$2" && calc "$1 + $2" || echo n/a; }
per_second() { num "$1" && calc "1000 * $1 / $MEASURE_SECONDS" || echo n/a; }
ratio() { num "$1" && num "$2" && calc "$1 / ($2 > 0 ? $2 : 0.001)" || echo n/a; }
verdict() { num "$1" || { echo n/a; return; }; awk "BEGIN { exit !($1 $2 $3) }" && echo PASS || echo FAIL; }

ours_total=$(sum "$ours" "$ours_server")
ref_total=$(sum "$ref" "$ref_server")
other_total=$(sum "$other" "$other_server")
lower=$ref_total
if num "$other_total" && { ! num "$lower" || awk "BEGIN { exit !($other_total < $lower) }"; }; then lower=$other_total; fi
vs_lower=$(ratio "$ours_total" "$lower")
echo
echo "$(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "${MINUTES}-minute MP3, 320 kbps; CPU (user+system, all threads) over ${MEASURE_SECONDS} s of playback,"
echo "in ms per second played; the server is a private PulseAudio with a null sink and no other stream"
printf '%-20s %10s %10s %10s\n' "program" "player" "server" "total"
printf '%-20s %10s %10s %10s\n' "mp3player" "$(per_second "$ours")" "$(per_second "$ours_server")" "$(per_second "$ours_total")"
printf '%-20s %10s %10s %10s\n' "mpg123 -o pulse" "$(per_second "$ref")" "$(per_second "$ref_server")" "$(per_second "$ref_total")"
printf '%-20s %10s %10s %10s\n' "audacious -H" "$(per_second "$other")" "$(per_second "$other_server")" "$(per_second "$other_total")"
echo
printf '%-44s %8s %10s  %s\n' "ratio" "value" "target" "result"
printf '%-44s %8s %10s  %s\n' "mp3player+server / lower of the others" "$vs_lower" "<= 1.0" "$(verdict "$vs_lower" '<=' 1.0)"
printf '%-44s %8s %10s\n' "mp3player+server / mpg123+server" "$(ratio "$ours_total" "$ref_total")" ""
printf '%-44s %8s %10s\n' "mp3player+server / audacious+server" "$(ratio "$ours_total" "$other_total")" ""
exit 0
