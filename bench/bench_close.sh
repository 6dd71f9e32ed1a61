#!/usr/bin/env bash
# How long the player takes to end once it is asked to, after it has played a while: CLOSES closes
# (50 by default) of the real binary on an Xvfb display with openbox and a private PulseAudio, split
# among three states of the sound server at the close:
#   running   the server plays the player's stream to the end;
#   stopped   the server is frozen with SIGSTOP a moment before the close (SIGCONT once the player
#             has ended), as a hung or swapped-out server is;
#   killed    the server is killed (SIGKILL) while the player plays, and the player goes on clicking
#             without it (it is started again for the next player).
# Each player gets a long MP3 on its command line (it plays at once), plays a few seconds while it
# is clicked as a person would (Stop, Resume, Start, pages of the position bar, the three sliders),
# then is closed alternately by the window manager (wmctrl -c) and by SIGTERM. The time taken is from
# the close request to the end of the process (its wait returning); nothing the script sleeps falls
# in it. Target: every close within 300 ms. Prints each scenario's times and the slowest overall,
# and exits 0 whatever the figures: the machine is shared and noisy, so read them, do not gate on them.
#
#   bench/bench_close.sh                     builds mp3player (Release) into build/
#   BUILD_DIR=build-x bench/bench_close.sh   uses (and builds) another build directory
#   CLOSES=12 bench/bench_close.sh           fewer closes (shared among the scenarios all the same)
#   PLAY_SECONDS=6 bench/bench_close.sh      plays longer before each close (2 s by default)
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
CLOSES=${CLOSES:-50}
PLAY_SECONDS=${PLAY_SECONDS:-2}
LIMIT_MS=300
GIVE_UP_SECONDS=10  # a player still running this long after its close is killed and counted so
SCENARIOS=(running stopped killed)

source bench/common.sh
bench_install
bench_build mp3player
PLAYER=$PWD/$BUILD_DIR/mp3player
for tool in xdotool wmctrl sox lame pactl pulseaudio; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

bench_setup
# The same clicks at the same moments on every run of the benchmark.
RANDOM=1

echo "Generating a 5-minute MP3 (pink noise, stereo 44.1 kHz, 192 kbps) in $TMP ..."
sox -n -r 44100 -c 2 -b 16 "$TMP/long.wav" synth 300 pinknoise pinknoise gain -6 || exit 1
lame --quiet -b 192 "$TMP/long.wav" "$TMP/long.mp3" || exit 1
rm -f "$TMP/long.wav"

start_test_servers
# The keep-alive stream is not needed here, and would die with the server anyway.
kill "$PACAT_PID" 2>/dev/null

server_pid() { cat "$XDG_RUNTIME_DIR/pulse/pid" 2>/dev/null; }

# The private PulseAudio again, as start_test_servers started it, when it is not running.
ensure_server() {
    local pid
    pid=$(server_pid)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && pactl info >/dev/null 2>&1; then return 0; fi
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
        -L module-native-protocol-unix -L "module-null-sink sink_name=capture" \
        --log-target=file:"$XDG_RUNTIME_DIR/pulse.log"
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl set-default-sink capture >/dev/null 2>&1 || { echo "the sound server does not start again" >&2; exit 1; }
}

# Client coordinates of the controls: the buttons, and points on the position bar and the sliders.
START=(435 41)
STOP=(435 65)
RESUME=(435 89)
BAR_Y=161     # position bar, from x 40 to 290
VOLUME_Y=194  # sliders, from x 380 to 520
FREQUENCY_Y=235
BALANCE_Y=275

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1 2>/dev/null; }
pause() { sleep "0.$((2 + RANDOM % 4))"; }

# A few seconds of a person's use: a round of transport clicks, seeks and slider moves.
use_player() {
    local rounds=$1
    for _ in $(seq "$rounds"); do
        click "${STOP[@]}"; pause
        click "${RESUME[@]}"; pause
        click $((40 + RANDOM % 250)) "$BAR_Y"; pause
        click $((380 + RANDOM % 140)) "$VOLUME_Y"; pause
        click $((380 + RANDOM % 140)) "$FREQUENCY_Y"; pause
        click "${START[@]}"; pause
        click $((40 + RANDOM % 250)) "$BAR_Y"; pause
        click $((380 + RANDOM % 140)) "$BALANCE_Y"; pause
    done
}

ms_since() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }

declare -A TIMES
SLOWEST=0
SLOWEST_AT=
FAILED_STARTS=0

# One player: started, used, brought into the scenario's state, closed (by the window manager when
# $2 is wm, else by SIGTERM) and timed; its time joins TIMES[scenario].
run_one() {
    local scenario=$1 how=$2 pid wid started ended ms status watchdog
    ensure_server
    "$PLAYER" "$TMP/long.mp3" >>"$TMP/player.log" 2>&1 &
    pid=$!
    PIDS=("$pid")
    wid=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^MP3 Player$' 2>/dev/null | head -n1)
    if [ -z "$wid" ]; then
        echo "warning: a player showed no window" >&2
        FAILED_STARTS=$((FAILED_STARTS + 1))
        kill -9 "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return
    fi
    sleep 1
    use_player 1
    case $scenario in
        killed)
            kill -9 "$(server_pid)" 2>/dev/null
            sleep 0.5
            use_player 1
            ;;
        stopped)
            use_player 1
            kill -STOP "$(server_pid)"
            pause
            click "${STOP[@]}"; pause
            click "${RESUME[@]}"; pause
            click $((40 + RANDOM % 250)) "$BAR_Y"
            ;;
        *) use_player 1 ;;
    esac
    sleep "$PLAY_SECONDS"

    (sleep "$GIVE_UP_SECONDS"; kill -9 "$pid" 2>/dev/null) &
    watchdog=$!
    started=$EPOCHREALTIME
    if [ "$how" = wm ]; then wmctrl -i -c "$wid"; else kill -TERM "$pid"; fi
    wait "$pid"
    status=$?
    ended=$EPOCHREALTIME
    kill "$watchdog" 2>/dev/null
    wait "$watchdog" 2>/dev/null

    [ "$scenario" = stopped ] && kill -CONT "$(server_pid)" 2>/dev/null
    ms=$(ms_since "$started" "$ended")
    [ "$status" = 0 ] || echo "warning: a player ($scenario, closed by $how) ended with $status after $ms ms" >&2
    TIMES[$scenario]+="$ms "
    if [ "$ms" -gt "$SLOWEST" ]; then
        SLOWEST=$ms
        SLOWEST_AT="$scenario, closed by $how"
    fi
}

echo "Closing $CLOSES players, each after about $((PLAY_SECONDS + 6)) s of use ..."
for i in $(seq 0 $((CLOSES - 1))); do
    scenario=${SCENARIOS[$((i % 3))]}
    how=wm
    [ $(((i / 3) % 2)) = 1 ] && how=term
    run_one "$scenario" "$how"
    printf '.'
done
echo

# ---- report ----

stats() {
    tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '
        { v[NR] = $1; sum += $1 }
        END { if (NR == 0) { print "n/a n/a n/a 0"; exit }
              printf "%d %d %d %d\n", v[int((NR + 1) / 2)], v[NR], sum / NR, NR }'
}

echo
echo "$(nproc) cores; private PulseAudio; each close timed from the request to the player's end, in ms"
printf '%-10s %6s %8s %8s %8s  %s\n' "server" "closes" "median" "mean" "slowest" "times"
for scenario in "${SCENARIOS[@]}"; do
    read -r median slowest mean count <<<"$(stats "${TIMES[$scenario]:-}")"
    printf '%-10s %6s %8s %8s %8s  %s\n' "$scenario" "$count" "$median" "$mean" "$slowest" "${TIMES[$scenario]:-}"
done
[ "$FAILED_STARTS" -gt 0 ] && echo "($FAILED_STARTS players showed no window and are not counted)"
echo
verdict=PASS
[ "$SLOWEST" -gt "$LIMIT_MS" ] && verdict=FAIL
printf 'slowest close: %s ms (%s); target <= %s ms: %s\n' "$SLOWEST" "$SLOWEST_AT" "$LIMIT_MS" "$verdict"
exit 0
