#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus of its own (dbus-launch), stopped afterwards.
# Usage: with_session_bus.sh COMMAND [ARG...]; exits with the command's status.
set -uo pipefail
eval "$(dbus-launch --sh-syntax)" || { echo "dbus-launch failed" >&2; exit 1; }
trap 'kill "$DBUS_SESSION_BUS_PID" 2>/dev/null' EXIT
"$@"
