#!/usr/bin/env bash
# What a screen reader hears of the sound settings, read through AT-SPI (pyatspi) from the real
# player on the test command's X display, with a screen reader's accessibility bus switched on: each
# value label is named with its setting and the value it shows ("Volume 75"), and each bar gives its
# value; after MPRIS sets the volume, and after Ctrl+Down, both follow.
# Usage: test_screen_reader_x11.sh PLAYER ARTIFACTS_DIR. Fails without a display or sound server.
set -uo pipefail
source "$(dirname "$0")/../support/x11_session.sh"
x11_begin "$1" "$2" screen_reader_x11.log
need_display
need_sound_server
own_session_bus
suppress_leaks_in libdbus-1.so libpulse.so

[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pyatspi' 2>/dev/null \
  || fail "no pyatspi for /usr/bin/python3 (scripts/packages-test.txt lists python3-pyatspi)"
# As a screen reader does when it starts: the accessibility bus says assistive technology is on.
gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.freedesktop.DBus.Properties.Set \
  org.a11y.Status IsEnabled '<true>' >/dev/null || fail "no accessibility bus (at-spi2-core)"

said=$work/said.txt
read_settings() { /usr/bin/python3 "$(dirname "$0")/atspi_settings.py" 'MP3 player' >"$said" 2>>"$log"; }
# True when the screen reader is told all of the given lines.
says() {
  read_settings || return 1
  local line
  for line in "$@"; do grep -qxF -- "$line" "$said" || return 1; done
}

start_player
eventually 100 read_settings || fail "the player does not show on the accessibility bus"
volume=$(grep -oE '^slider\|Volume\|[0-9]+$' "$said" | cut -d'|' -f3)
[ -n "$volume" ] || fail "no Volume slider with a value: $(cat "$said")"
says "label|Volume $volume|" "label|Frequence 44100|" "slider|Frequence|44100" "label|Balance 0|" \
  "slider|Balance|0" || fail "what the screen reader is told at start: $(tr '\n' ';' <"$said")"

mpris org.freedesktop.DBus.Properties.Set org.mpris.MediaPlayer2.Player Volume '<0.4>' >/dev/null \
  || fail "MPRIS refused the volume"
eventually 50 says "label|Volume 40|" "slider|Volume|40" \
  || fail "after MPRIS set the volume to 0.4: $(tr '\n' ';' <"$said")"

xdotool windowactivate --sync "$wid" 2>/dev/null
sleep 0.3
xdotool key ctrl+Down
eventually 50 says "label|Volume 35|" "slider|Volume|35" \
  || fail "after Ctrl+Down: $(tr '\n' ';' <"$said")"

close_player
echo "PASS"
