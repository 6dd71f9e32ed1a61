# Sourced by scripts/test.sh: a private PulseAudio with a null sink "capture", an Xvfb display with
# openbox and a private D-Bus session bus, all stopped by stop_test_servers. Exports XDG_RUNTIME_DIR,
# DISPLAY and DBUS_SESSION_BUS_ADDRESS.

start_test_servers() {
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit \
    -L module-native-protocol-unix -L "module-null-sink sink_name=capture" \
    --log-target=file:"$XDG_RUNTIME_DIR/pulse.log"
  for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null
  pactl set-default-sink capture
  # A silent low-latency stream keeps the null sink's monitor flowing evenly.
  pacat --playback --latency-msec=20 --format=s16le --rate=44100 --channels=2 /dev/zero &
  PACAT_PID=$!
  for _ in $(seq 1 50); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
  # The first stream after start-up stalls for about a second while the server settles: take that now.
  sox -n -r 44100 -c 2 -b 16 -t wav - trim 0 0.3 2>/dev/null | paplay >/dev/null 2>&1 || true

  # The players the tests start take their bus name here, never on the user's own session bus.
  eval "$(dbus-launch --sh-syntax)"
  export DBUS_SESSION_BUS_ADDRESS
  TEST_BUS_PID=$DBUS_SESSION_BUS_PID

  local n
  for n in $(seq 90 120); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  OPENBOX_PID=$!
  sleep 0.5
}

stop_test_servers() {
  [ -n "${OPENBOX_PID:-}" ] && kill "$OPENBOX_PID" 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  [ -n "${PACAT_PID:-}" ] && kill "$PACAT_PID" 2>/dev/null
  [ -n "${TEST_BUS_PID:-}" ] && kill "$TEST_BUS_PID" 2>/dev/null
  # The server refuses `pactl exit` (--disallow-exit): end it through the pid file it wrote.
  local pulse_pid
  pulse_pid=$(cat "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/pid" 2>/dev/null)
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
  [ -n "${XDG_RUNTIME_DIR:-}" ] && rm -rf "$XDG_RUNTIME_DIR"
  true
}
