# Sourced by scripts/test.sh: a private PulseAudio with a null sink "capture", a private PipeWire (with
# pipewire-pulse and wireplumber, on a session bus of its own) with a null sink "capture" too, an Xvfb
# display with openbox and a private D-Bus session bus, all stopped by stop_test_servers. Exports
# XDG_RUNTIME_DIR (PulseAudio's), PIPEWIRE_TEST_RUNTIME_DIR (PipeWire's: tests run there through
# tests/e2e/on_pipewire.sh), DISPLAY and DBUS_SESSION_BUS_ADDRESS.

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

  start_pipewire_server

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

# PipeWire as Debian 12 desktops run it, headless: its own runtime folder and session bus.
start_pipewire_server() {
  PIPEWIRE_TEST_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$PIPEWIRE_TEST_RUNTIME_DIR"
  export PIPEWIRE_TEST_RUNTIME_DIR
  (
    export XDG_RUNTIME_DIR=$PIPEWIRE_TEST_RUNTIME_DIR
    unset DBUS_SESSION_BUS_ADDRESS
    eval "$(dbus-launch --sh-syntax)"
    echo "$DBUS_SESSION_BUS_PID" > "$XDG_RUNTIME_DIR/dbus.pid"
    pipewire >"$XDG_RUNTIME_DIR/pipewire.log" 2>&1 & echo $! > "$XDG_RUNTIME_DIR/pipewire.pid"
    for _ in $(seq 1 50); do [ -e "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
    wireplumber >"$XDG_RUNTIME_DIR/wireplumber.log" 2>&1 & echo $! > "$XDG_RUNTIME_DIR/wireplumber.pid"
    # pipewire-pulse looks for its folder, then makes it and fails if it exists by then: pactl,
    # polled below, makes the same folder.
    mkdir -m 700 -p "$XDG_RUNTIME_DIR/pulse"
    pipewire-pulse >"$XDG_RUNTIME_DIR/pipewire-pulse.log" 2>&1 & echo $! > "$XDG_RUNTIME_DIR/pipewire-pulse.pid"
    for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    # The silent stream below and the tests' recorder ask for 20 ms, which would run the graph every
    # 5.3 ms; on a busy machine that cycle is missed now and then and every stream loses it (paplay
    # too). A desktop runs it every 21 ms (1024 frames), unless a program asks for less: so here.
    pw-metadata -n settings 0 clock.min-quantum 1024 >/dev/null
    pactl load-module module-null-sink sink_name=capture >/dev/null
    for _ in $(seq 1 50); do pactl list short sinks 2>/dev/null | grep -q capture && break; sleep 0.1; done
    pactl set-default-sink capture
    # As on PulseAudio: a silent stream keeps the sink running, so the monitor flows evenly.
    pacat --playback --latency-msec=20 --format=s16le --rate=44100 --channels=2 /dev/zero &
    echo $! > "$XDG_RUNTIME_DIR/pacat.pid"
    for _ in $(seq 1 50); do [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break; sleep 0.1; done
  ) </dev/null
  XDG_RUNTIME_DIR=$PIPEWIRE_TEST_RUNTIME_DIR pactl info >/dev/null ||
    echo "warning: the private PipeWire does not answer" >&2
}

stop_pipewire_server() {
  local dir=${PIPEWIRE_TEST_RUNTIME_DIR:-}
  [ -n "$dir" ] || return 0
  local name pid
  for name in pacat pipewire-pulse wireplumber pipewire dbus; do
    pid=$(cat "$dir/$name.pid" 2>/dev/null)
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  rm -rf "$dir"
}

stop_test_servers() {
  stop_pipewire_server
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
