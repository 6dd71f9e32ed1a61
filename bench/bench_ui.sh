#!/usr/bin/env bash
# Window benchmarks, on a private Xvfb display with openbox and a private PulseAudio server:
#   - opening a 100,000-entry playlist file (until the list is painted) and saving it again,
#     through the window's own handlers; target under 0.3 s each;
#   - cold start: from starting the program to its window being shown, mp3player side by side with
#     qmmp and Audacious in the same run; targets faster than qmmp and at most 0.6x Audacious; an
#     empty Qt window (bench/empty_window.cpp) shows what the toolkit alone costs on the machine;
#   - the most memory a 1,000,000-entry playlist takes (VmHWM of the process that opened it);
#     target under 150 MB;
#   - memory of the idle player (VmRSS a few seconds after its window is shown), beside qmmp's;
#     target under 60 MB.
# Prints a table with ratios and PASS/FAIL per target, and exits 0 whatever the figures: the machine
# is shared and noisy, so read them, do not gate on them.
#
#   bench/bench_ui.sh                      builds (Release) into build/ and runs everything
#   BUILD_DIR=build-x bench/bench_ui.sh    uses (and builds) another build directory
#   RUNS=9 bench/bench_ui.sh               9 starts of each player instead of 7 (median counts)
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}
RUNS=${RUNS:-7}
ENTRIES=100000
IDLE_SECONDS=3

source bench/common.sh
bench_install qmmp audacious
bench_build mp3player bench_ui_playlist window_shown empty_window
PLAYER=$PWD/$BUILD_DIR/mp3player
PLAYLIST_BENCH=$PWD/$BUILD_DIR/ui/bench_ui_playlist
WINDOW_SHOWN=$PWD/$BUILD_DIR/bench/window_shown
EMPTY_WINDOW=$PWD/$BUILD_DIR/bench/empty_window
REFERENCE=$(command -v qmmp || true)
AUDACIOUS=$(command -v audacious || true)

bench_setup
start_test_servers
# Both players start with a fresh home: no settings, no remembered playlist.
export HOME=$TMP/home XDG_CONFIG_HOME=$TMP/home/.config XDG_CACHE_HOME=$TMP/home/.cache
mkdir -p "$HOME"

calc() { awk "BEGIN { printf \"%.3f\", $* }"; }
verdict() {  # value op(le|lt) target
  [[ $1 =~ ^[0-9.]+$ ]] && [[ $3 =~ ^[0-9.]+$ ]] || { echo "n/a"; return; }
  local op='<='; [ "$2" = lt ] && op='<'
  awk "BEGIN { exit !($1 $op $3) }" && echo PASS || echo FAIL
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "n/a" }'; }
ROWS=()
row() { ROWS+=("$(printf '%-40s %11s %11s %9s %10s  %s' "$@")"); }

# Starts a program and waits until it shows a window; prints "SECONDS PID WINDOW" (or "n/a"). The
# wait is read off the display's events (bench/window_shown.cpp): polling with xdotool would add its
# own start-ups to the figure and take CPU from the program being measured.
start_until_shown() {
  "$WINDOW_SHOWN" "$@"
}

stop_player() {  # pid window
  wmctrl -i -c "$2" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

rss_mb() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status" 2>/dev/null || echo n/a; }

# Runs RUNS cold starts of a player; sets START (median seconds) and RSS (median MB when idle).
measure_player() {
  local starts=() rss=() result
  for _ in $(seq "$RUNS"); do
    result=$(start_until_shown "$@")
    [ "$result" = n/a ] && continue
    read -r seconds pid wid <<<"$result"
    starts+=("$seconds")
    sleep "$IDLE_SECONDS"
    rss+=("$(rss_mb "$pid")")
    stop_player "$pid" "$wid"
  done
  START=$(printf '%s\n' "${starts[@]}" | median)
  RSS=$(printf '%s\n' "${rss[@]}" | median)
}

echo "Playlist of $ENTRIES entries through the window (best of 5) ..."
playlist=$("$PLAYLIST_BENCH" "$ENTRIES" 5)
open_s=$(awk '/^open / { print $2 }' <<<"$playlist"); open_s=${open_s:-n/a}
save_s=$(awk '/^save / { print $2 }' <<<"$playlist"); save_s=${save_s:-n/a}

echo "Playlist of 1,000,000 entries through the window: memory ..."
million=$("$PLAYLIST_BENCH" 1000000 1)
million_mb=$(awk '/^peak_mb / { print $2 }' <<<"$million"); million_mb=${million_mb:-n/a}

echo "Cold starts, $RUNS of each player (median) ..."
measure_player "$PLAYER"
our_start=$START our_rss=$RSS
if [ -n "$REFERENCE" ]; then
  measure_player "$REFERENCE"
  ref_start=$START ref_rss=$RSS
else
  echo "qmmp is not installed: no reference figures"
  ref_start=n/a ref_rss=n/a
fi

if [ -n "$AUDACIOUS" ]; then
  measure_player "$AUDACIOUS"
  aud_start=$START
else
  echo "audacious is not installed: no Audacious figures"
  aud_start=n/a
fi
IDLE_SECONDS=0 measure_player "$EMPTY_WINDOW"
empty_start=$START

ratio() { [[ $1 =~ ^[0-9.]+$ ]] && [[ $2 =~ ^[0-9.]+$ ]] && echo "$(calc "$1 / $2")x" || echo n/a; }

row "what" "mp3player" "reference" "ratio" "target" "result"
row "open 100,000-entry playlist (s)" "$open_s" "budget 0.3" "$(ratio "$open_s" 0.3)" "< 0.3 s" "$(verdict "$open_s" lt 0.3)"
row "save 100,000-entry playlist (s)" "$save_s" "budget 0.3" "$(ratio "$save_s" 0.3)" "< 0.3 s" "$(verdict "$save_s" lt 0.3)"
row "1,000,000-entry playlist, peak VmHWM (MB)" "$million_mb" "budget 150" "$(ratio "$million_mb" 150)" "< 150 MB" "$(verdict "$million_mb" lt 150)"
row "cold start to window shown (s)" "$our_start" "qmmp $ref_start" "$(ratio "$our_start" "$ref_start")" "< qmmp" "$(verdict "$our_start" lt "$ref_start")"
aud_ratio=$(ratio "$our_start" "$aud_start")
row "cold start vs Audacious (s)" "$our_start" "aud. $aud_start" "$aud_ratio" "<= 0.6x" "$(verdict "${aud_ratio%x}" le 0.6)"
row "empty Qt window vs Audacious (s)" "$empty_start" "aud. $aud_start" "$(ratio "$empty_start" "$aud_start")" "(toolkit)" "-"
row "idle memory, VmRSS (MB)" "$our_rss" "qmmp $ref_rss" "$(ratio "$our_rss" "$ref_rss")" "< 60 MB" "$(verdict "$our_rss" lt 60)"
echo
printf '%s\n' "${ROWS[@]}"
