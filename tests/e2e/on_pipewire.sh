#!/usr/bin/env bash
# Runs a test against the private PipeWire that scripts/test.sh starts (through pipewire-pulse).
set -euo pipefail
if [ -z "${PIPEWIRE_TEST_RUNTIME_DIR:-}" ]; then
  echo "PIPEWIRE_TEST_RUNTIME_DIR is not set: run the tests through scripts/test.sh" >&2
  exit 1
fi
export XDG_RUNTIME_DIR=$PIPEWIRE_TEST_RUNTIME_DIR
exec "$@"
