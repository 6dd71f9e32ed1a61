#!/usr/bin/env bash
# The engine's own sources point one way: only son_stream.cpp, the public header's own source,
# includes son_stream.h; the engine's headers and other sources take what they share with the window
# from base/ (sound_rates.h), so that the public header can change without the engine following it.
# Usage: engine_headers_stand_alone.sh AUDIO_DIR
set -uo pipefail
cd "$1" || exit 1
found=$(grep -lE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*/)?son_stream\.h[">]' -- *.h *.cpp | grep -vx 'son_stream.cpp')
if [ -n "$found" ]; then
  echo "FAIL: engine sources include the public header son_stream.h: $found" >&2
  exit 1
fi
echo PASS
