# Private servers for the tests and the benchmarks, never the user's own. Sourced; each function
# starts one server in a folder of its own and leaves its pids there, so that stop_server FOLDER ends
# exactly what was started (by pid, never by name):
#   start_pulse_server DIR      PulseAudio with a null sink "capture" as its default sink
#   start_pipewire_server DIR   PipeWire as Debian 12 desktops run it (pipewire, wireplumber,
#                               pipewire-pulse, on a session bus of its own), a null sink "capture"
#   start_display DIR           Xvfb on a free display number, with openbox; prints the number
#   start_wayland DIR           weston on its headless backend (a desktop shell, no seat); prints
#                               the path of its socket, for WAYLAND_DISPLAY
#   start_sway DIR              sway on wlroots' headless backend (a seat that virtual keyboards
#                               type on, window activation); prints the socket's path, and leaves
#                               its IPC socket (for swaymsg, SWAYSOCK) at DIR/sway.sock
#   stop_server DIR             ends what was started in DIR and removes it
# DIR must not exist yet; it is made with mode 700 (the servers' XDG_RUNTIME_DIR). Clients find a
# sound server through XDG_RUNTIME_DIR=DIR, the X display through DISPLAY=:N, a compositor through
# WAYLAND_DISPLAY set to the path printed (a full path, so that XDG_RUNTIME_DIR stays the sound
# server's).
#
# tests/support/with_servers.sh runs one test with the servers it needs. start_test_servers and
# stop_test_servers start and stop one of each for a shell (the benchmarks use them): they export
# XDG_RUNTIME_DIR (PulseAudio's), PIPEWIRE_TEST_RUNTIME_DIR, DISPLAY and DBUS_SESSION_BUS_ADDRESS.

# Polls a command for up to $1 tenths of a second; true once it succeeds.
_servers_poll() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

_servers_sink_input_plays() { [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; }
_servers_has_capture_sink() { pactl list short sinks 2>/dev/null | grep -q capture; }

# A silent low-latency stream keeps the null sink's monitor flowing evenly (an idle one hands out
# its recording in chunks of up to 2 s); its pid (note_pid) is left in DIR/pacat.pid.
_servers_silent_stream() {
  pacat --playback --latency-msec=20 --format=s16le --rate=44100 --channels=2 /dev/zero </dev/null &
  note_pid $! "$1/pacat.pid"
  _servers_poll 50 _servers_sink_input_plays
}

start_pulse_server() {
  local dir=$1
  mkdir -m 700 "$dir" || return 1
  (
    export XDG_RUNTIME_DIR=$dir
    unset DBUS_SESSION_BUS_ADDRESS
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
      -L module-native-protocol-unix -L "module-null-sink sink_name=capture" \
      --log-target=file:"$dir/pulse.log" </dev/null >/dev/null 2>&1 &
    note_pid $! "$dir/pulseaudio.pid"
    _servers_poll 100 pactl info || { echo "PulseAudio did not answer (log: $dir/pulse.log)" >&2; exit 1; }
    pactl set-default-sink capture
    _servers_silent_stream "$dir"
    # The first stream after start-up stalls for about a second while the server settles: take it now.
    sox -n -r 44100 -c 2 -b 16 -t wav - trim 0 0.3 2>/dev/null | paplay >/dev/null 2>&1 || true
  )
}

start_pipewire_server() {
  local dir=$1
  mkdir -m 700 "$dir" || return 1
  (
    export XDG_RUNTIME_DIR=$dir
    unset DBUS_SESSION_BUS_ADDRESS
    eval "$(dbus-launch --sh-syntax)"
    note_pid "$DBUS_SESSION_BUS_PID" "$dir/dbus.pid"
    pipewire >"$dir/pipewire.log" 2>&1 </dev/null &
    note_pid $! "$dir/pipewire.pid"
    _servers_poll 50 test -e "$dir/pipewire-0"
    wireplumber >"$dir/wireplumber.log" 2>&1 </dev/null &
    note_pid $! "$dir/wireplumber.pid"
    # pipewire-pulse looks for its folder, then makes it and fails if it exists by then: pactl,
    # polled below, makes the same folder.
    mkdir -m 700 -p "$dir/pulse"
    pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 </dev/null &
    note_pid $! "$dir/pipewire-pulse.pid"
    _servers_poll 100 pactl info || { echo "pipewire-pulse did not answer (logs in $dir)" >&2; exit 1; }
    # The silent stream below and the tests' recorder ask for 20 ms, which would run the graph every
    # 5.3 ms; on a busy machine that cycle is missed now and then and every stream loses it (paplay
    # too). A desktop runs it every 21 ms (1024 frames), unless a program asks for less: so here.
    pw-metadata -n settings 0 clock.min-quantum 1024 >/dev/null
    pactl load-module module-null-sink sink_name=capture >/dev/null
    _servers_poll 50 _servers_has_capture_sink
    pactl set-default-sink capture
    _servers_silent_stream "$dir"
  )
}

# Prints the display's number once openbox manages it.
start_display() {
  local dir=$1 number
  mkdir -m 700 "$dir" || return 1
  # Xvfb picks a free display number itself and writes it to this pipe once it listens.
  mkfifo "$dir/displayfd"
  exec {fd}<>"$dir/displayfd"
  Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 </dev/null &
  note_pid $! "$dir/xvfb.pid"
  read -r -t 20 -u "$fd" number
  exec {fd}>&-
  [ -n "$number" ] || { echo "Xvfb did not start (log: $dir/xvfb.log)" >&2; return 1; }
  DISPLAY=":$number" openbox >"$dir/openbox.log" 2>&1 </dev/null &
  note_pid $! "$dir/openbox.pid"
  # openbox announces itself on the root window once it manages windows.
  _servers_poll 100 _servers_wm_ready ":$number"
  echo "$number"
}

# Prints the socket's path once weston answers a client.
start_wayland() {
  local dir=$1
  mkdir -m 700 "$dir" || return 1
  XDG_RUNTIME_DIR=$dir weston --backend=headless-backend.so --socket=wayland-0 --idle-time=0 --no-config \
    --width=1280 --height=1024 --log="$dir/weston.log" </dev/null >/dev/null 2>&1 &
  note_pid $! "$dir/weston.pid"
  _servers_poll 100 _servers_compositor_answers "$dir/wayland-0" || { echo "weston did not answer (log: $dir/weston.log)" >&2; return 1; }
  echo "$dir/wayland-0"
}

# sway refuses to run as root (it could not drop its rights): as root it runs as nobody, in a folder
# of that user's, which root's clients reach all the same. The folder above DIR is opened for passing
# through (not for listing).
start_sway() {
  local dir=$1 as=() socket
  mkdir -m 700 "$dir" || return 1
  if [ "$(id -u)" = 0 ]; then
    chmod o+x "$(dirname "$dir")" && chown nobody:nogroup "$dir" || return 1
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  fi
  # A window that asks for the focus with a valid activation token gets it (sway's default only
  # marks it urgent); no Xwayland.
  printf '%s\n' 'xwayland disable' 'focus_on_window_activation focus' 'output * resolution 1280x1024' >"$dir/config"
  (
    cd "$dir" || exit 1
    export HOME=$dir XDG_RUNTIME_DIR=$dir SWAYSOCK=$dir/sway.sock
    unset DISPLAY WAYLAND_DISPLAY
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
      exec "${as[@]}" sway -c "$dir/config" </dev/null >"$dir/sway.log" 2>&1
  ) &
  note_pid $! "$dir/sway.pid"
  _servers_poll 100 env SWAYSOCK="$dir/sway.sock" swaymsg -t get_version || { echo "sway did not answer (log: $dir/sway.log)" >&2; return 1; }
  # sway names its socket itself, the first free wayland-N.
  socket=$(find "$dir" -maxdepth 1 -type s -name 'wayland-[0-9]*' | head -n1)
  [ -n "$socket" ] && _servers_poll 50 _servers_compositor_answers "$socket" || { echo "sway's socket does not answer (log: $dir/sway.log)" >&2; return 1; }
  echo "$socket"
}

_servers_compositor_answers() { WAYLAND_DISPLAY=$1 wayland-info >/dev/null 2>&1; }

_servers_wm_ready() { DISPLAY=$1 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

# A started process's pid, with its start time, in FILE: a kill later on reaches it only while it is
# still that process. Pids come round again quickly (32768 of them, and a test run starts thousands
# of processes): a server that ended early must not have its old pid end another test's process.
start_time_of() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{ print $20 }'; }
note_pid() {  # pid file
  echo "$1 $(start_time_of "$1")" >"$2"
}
kill_noted() {  # file
  local pid start
  read -r pid start <"$1" 2>/dev/null || return 0
  [ -n "$pid" ] || return 0
  [ -z "$start" ] || [ "$(start_time_of "$pid")" = "$start" ] || return 0
  kill "$pid" 2>/dev/null
}

stop_server() {
  local dir=$1 name pid
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  for name in pacat openbox xvfb weston sway pipewire-pulse wireplumber pipewire pulseaudio dbus; do
    kill_noted "$dir/$name.pid"
  done
  # A PulseAudio started again in the folder (bench_close.sh does, after killing one) left its pid here.
  pid=$(cat "$dir/pulse/pid" 2>/dev/null)
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$dir"
  true
}

start_test_servers() {
  TEST_SERVERS_DIR=$(mktemp -d)
  start_pulse_server "$TEST_SERVERS_DIR/pulse" || return 1
  start_pipewire_server "$TEST_SERVERS_DIR/pipewire" ||
    echo "warning: the private PipeWire does not answer" >&2
  export XDG_RUNTIME_DIR=$TEST_SERVERS_DIR/pulse
  export PIPEWIRE_TEST_RUNTIME_DIR=$TEST_SERVERS_DIR/pipewire
  # The players started here take their bus name on this bus, never on the user's own.
  eval "$(dbus-launch --sh-syntax)"
  export DBUS_SESSION_BUS_ADDRESS
  TEST_BUS_PID=$DBUS_SESSION_BUS_PID
  local number
  number=$(start_display "$TEST_SERVERS_DIR/display") || return 1
  export DISPLAY=":$number"
}

stop_test_servers() {
  [ -n "${TEST_SERVERS_DIR:-}" ] || return 0
  [ -n "${TEST_BUS_PID:-}" ] && kill "$TEST_BUS_PID" 2>/dev/null
  local each
  for each in pulse pipewire display; do stop_server "$TEST_SERVERS_DIR/$each"; done
  rm -rf "$TEST_SERVERS_DIR"
  true
}
