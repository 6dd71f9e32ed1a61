#!/usr/bin/env bash
# The real player on Wayland: Qt's wayland platform on the test command's weston (headless backend)
# and sound server, with a private session bus of its own (dbus-launch).
#   - Started with a file, it plays it.
#   - A second launch with a file ends at once with 0, and one player runs; traced, it connects to
#     neither the compositor nor the sound server (it builds no window); the file joins the running
#     player's playlist and plays.
#   - A second launch without files ends with 0 too (weston offers no window activation: the window
#     is asked to come forward and stays as it was).
# Usage: test_desktop_wayland.sh PLAYER ARTIFACTS_DIR. Fails without a compositor or sound server.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$2" desktop_wayland.log
[ -n "${WAYLAND_DISPLAY:-}" ] && wayland-info >/dev/null 2>&1 \
  || fail "no Wayland compositor (tests/support/with_servers.sh wayland starts one)"
[ "${QT_QPA_PLATFORM:-}" = wayland ] || fail "QT_QPA_PLATFORM is '${QT_QPA_PLATFORM:-}', not wayland"
need_sound_server
own_session_bus
suppress_leaks_in libdbus-1.so libpulse.so

tone() { sox -n -r 44100 -c 2 -b 16 "$1" synth 20 sine "$2" vol 0.5 || fail "sox could not make $1"; }
tone "$work/a.wav" 440
tone "$work/b.wav" 880

# Qt's wayland platform, asked for by name, ends the program when it cannot reach the compositor:
# a player that plays runs on Wayland.
"$player" "$work/a.wav" >>"$log" 2>&1 &
pid=$!
eventually 100 on_bus || fail "the player never appeared on the session bus"
eventually 50 status_is Playing || fail "not playing after start: $(prop PlaybackStatus)"
hears 440

# ---- a second launch hands over its file, traced ----
# (LeakSanitizer cannot run under ptrace: the traced launch goes without it.)
command -v strace >/dev/null || fail "strace is missing (scripts/install-deps.sh run test)"
second_launch env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  strace -f -qq -e trace=connect -o "$work/second.trace" "$player" "$work/b.wav"
grep -q 'connect(' "$work/second.trace" || fail "strace saw no connect of the second launch"
grep -F -e "$WAYLAND_DISPLAY" -e pulse/native -e pipewire-0 "$work/second.trace" &&
  fail "the second launch connected to the compositor or the sound server"
[ "$(running_players WAYLAND_DISPLAY)" = 1 ] || fail "$(running_players WAYLAND_DISPLAY) players are running"
eventually 30 title_is b.wav || fail "the handed file is not playing: $(prop Metadata)"
status_is Playing || fail "the handed file does not play: $(prop PlaybackStatus)"
hears 880

# ---- without files: the window is asked to come forward; the player goes on ----
second_launch "$player"
[ "$(running_players WAYLAND_DISPLAY)" = 1 ] || fail "$(running_players WAYLAND_DISPLAY) players after a launch without files"
title_is b.wav || fail "a launch without files changed the track: $(prop Metadata)"

quit_over_bus
echo "PASS"
