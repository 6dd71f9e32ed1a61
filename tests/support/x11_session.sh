# Sourced by the end-to-end scripts that drive the real player on the test command's X display
# (scripts/test.sh starts Xvfb with openbox, the sound servers and a session bus), after
# `set -uo pipefail`:
#   x11_begin PLAYER ARTIFACTS_DIR LOG_NAME
# sets player, artifacts (created), log (the player's output, in the artifacts), work (a scratch
# folder) and pid (the player started by start_player); on exit the player and the players listed in
# pids are ended, a session bus of the script's own is stopped, work is removed and x11_cleanup_more
# runs if the script defines it.
# It also gives the calls the scripts make on the player over MPRIS (mpris, prop, status_is,
# title_is, on_bus, position_us), the player's memory (rss_kb), and what the sound server's "capture" sink hears
# (heard, hears, hears_silence).

x11_begin() {
  player=$1
  artifacts=$2
  mkdir -p "$artifacts"
  log=$artifacts/$3
  : >"$log"
  work=$(mktemp -d)
  pid=
  pids=()
  own_bus_pid=
  trap x11_cleanup EXIT
}

x11_cleanup() {
  local each
  for each in "$pid" "${pids[@]}"; do [ -n "$each" ] && kill "$each" 2>/dev/null; done
  if declare -F x11_cleanup_more >/dev/null; then x11_cleanup_more; fi
  [ -n "$own_bus_pid" ] && kill "$own_bus_pid" 2>/dev/null
  rm -rf "$work"
}

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$log" ]; then
    echo "--- player output:" >&2
    cat "$log" >&2
  fi
  exit 1
}

# Polls a condition for up to $1 tenths of a second.
eventually() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A display is needed: without one the script fails, or is skipped (exit 77) when $1 is "skip".
need_display() {
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 && return 0
  if [ "${1:-}" = skip ]; then
    echo "no X display: skipped"
    exit 77
  fi
  fail "no X display (scripts/test.sh starts one)"
}

need_sound_server() {
  pactl info >/dev/null 2>&1 || fail "no sound server (scripts/test.sh starts one)"
}

# A session bus of the script's own, so that its player takes the bus name whatever else runs.
own_session_bus() {
  eval "$(dbus-launch --sh-syntax)" || fail "dbus-launch failed"
  export DBUS_SESSION_BUS_ADDRESS
  own_bus_pid=$DBUS_SESSION_BUS_PID
}

# Under AddressSanitizer: leaks at exit inside the given system libraries (libdbus keeps buffers
# until exit) are not ours; they join the project's suppressions for this run.
suppress_leaks_in() {
  local suppressions=$artifacts/${log##*/}.lsan.supp library
  cat "$(dirname "${BASH_SOURCE[0]}")/../lsan.supp" >"$suppressions"
  for library in "$@"; do echo "leak:$library" >>"$suppressions"; done
  export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions:print_suppressions=0"
}

# Starts the player with the given arguments, its output in the log; sets pid and wid (its window,
# once shown; fails when none shows within 30 s).
start_player() {
  "$player" "$@" >>"$log" 2>&1 &
  pid=$!
  wid=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^MP3 Player$' 2>/dev/null | head -n1)
  [ -n "$wid" ] || fail "no visible window \"MP3 Player\" of the player"
}

# Closes the player's window as the window manager does; the player must end within 10 s with 0.
close_player() {
  local status
  wmctrl -i -c "$wid"
  eventually 100 bash -c "! kill -0 $pid 2>/dev/null" || fail "still running 10 s after the window was closed"
  wait "$pid"
  status=$?
  pid=
  [ "$status" = 0 ] || fail "the player ended with $status"
}

# The first visible window of the player but its main one whose name matches $1, waited for up to
# 5 s; prints nothing when none shows.
other_window() {
  local found=
  for _ in $(seq 50); do
    found=$(xdotool search --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | grep -vx "$wid" | head -n1)
    [ -n "$found" ] && break
    sleep 0.1
  done
  echo "$found"
}

# Waits up to 5 s until the player shows no window but its main one whose name matches $1.
no_other_window() {
  eventually 50 no_window_but_main "$1"
}

# Presses Return in the box $1 (matched by its name $2) until it closes, up to 5 times: Qt hands a key
# to the window it last saw take the focus, so a key pressed before the box's focus-in has reached the
# player goes to the main window, which the box blocks, and is dropped. Fails when the box stays.
press_return_until_closed() {
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$1" 2>/dev/null
    xdotool key Return
    eventually 10 no_window_but_main "$2" && return 0
  done
  return 1
}

# True when the player shows no window but its main one whose name matches $1.
no_window_but_main() {
  local shown
  shown=$(xdotool search --onlyvisible --pid "$pid" --name "$1" 2>/dev/null)
  [ -z "$shown" ] || ! grep -qvx "$wid" <<<"$shown"
}

# Answers Qt's own file dialog $1 with the path $2: its file name field has the focus and takes a
# full path.
answer_file_dialog() {
  sleep 0.5
  xdotool windowactivate --sync "$1" 2>/dev/null
  xdotool type --delay 5 "$2"
  # Return again while the dialog stays (up to 5 times, 3 s apart): typing the path pops up the
  # field's list of matching names a moment later, and a Return that comes while it shows only
  # closes the list.
  for _ in 1 2 3 4 5; do
    xdotool key Return
    eventually 30 window_gone "$1" && return 0
    xdotool windowactivate --sync "$1" 2>/dev/null
  done
  fail "the file dialog did not take $2"
}

# True when the player no longer shows the window $1.
window_gone() {
  ! grep -qx "$1" <<<"$(xdotool search --onlyvisible --pid "$pid" --name '.' 2>/dev/null)"
}

# MPRIS calls on the player (gdbus), and what its properties say.
mpris() {  # method args...
  gdbus call --session -d org.mpris.MediaPlayer2.mp3player -o /org/mpris/MediaPlayer2 -m "$@"
}
prop() { mpris org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2.Player "$1"; }
status_is() { prop PlaybackStatus 2>/dev/null | grep -q "'$1'"; }
title_is() { prop Metadata 2>/dev/null | grep -qF "'xesam:title': <'$1'>"; }
on_bus() { prop PlaybackStatus >/dev/null 2>&1; }
# Where playback stands, in microseconds.
position_us() { prop Position | grep -oE '[0-9]+' | tail -n1; }
# The player's resident memory in kB.
# Players of this build ($player) started for this test: those whose environment holds the variable
# named $1 (DISPLAY, WAYLAND_DISPLAY) as this test's (other tests run players of their own meanwhile).
running_players() {
  local count=0 each
  for each in $(pgrep -x mp3player); do
    [ "$(readlink "/proc/$each/exe")" = "$(readlink -f "$player")" ] || continue
    tr '\0' '\n' <"/proc/$each/environ" 2>/dev/null | grep -qxF "$1=${!1}" && count=$((count + 1))
  done
  echo "$count"
}
# Runs a later launch with the arguments given; fails unless it ends within 10 s with 0.
second_launch() {
  local launch
  "$@" >>"$log" 2>&1 &
  launch=$!
  eventually 100 bash -c "! kill -0 $launch 2>/dev/null" || fail "the second launch ($*) did not end"
  wait "$launch" || fail "the second launch ($*) exited with $?"
}
# Quits the player $pid over the bus; fails unless it ends within 10 s, with 0.
quit_over_bus() {
  local status
  mpris org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit refused"
  eventually 100 bash -c "! kill -0 $pid 2>/dev/null" || fail "still running 10 s after Quit"
  wait "$pid"; status=$?
  pid=
  [ "$status" = 0 ] || fail "exit code $status after Quit"
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status"; }

# What the sink hears for a second: "RMS frequency".
heard() {
  timeout -s INT 1.2 parec -d capture.monitor --format=s16le --rate=44100 --channels=2 \
    --latency-msec=20 >"$work/heard.raw" 2>/dev/null
  sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/heard.raw" -n remix - trim 0.2 stat 2>&1 |
    awk '/RMS     amplitude/ { rms = $3 } /Rough   frequency/ { hz = $3 } END { print rms + 0, hz + 0 }'
}
# Waits until the sink hears a tone near $1 Hz.
hears() {
  local what
  for _ in $(seq 8); do
    what=$(heard)
    awk -v want="$1" '{ exit !($1 > 0.05 && $2 > want * 0.97 && $2 < want * 1.03) }' <<<"$what" && return 0
  done
  fail "the sink did not hear $1 Hz; last heard (RMS, Hz): $what"
}
hears_silence() {
  local what
  for _ in $(seq 8); do
    what=$(heard)
    awk '{ exit !($1 < 0.005) }' <<<"$what" && return 0
  done
  fail "the sink still hears sound (RMS, Hz): $what"
}
