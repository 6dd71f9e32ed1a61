#!/usr/bin/env bash
# Renders the player's icon, drawn in icons/mp3player.svg (a white note on a blue tile), in the sizes
# the program and the desktop use: icons/mp3player-16.png to -256.png. Needs rsvg-convert
# (librsvg2-bin) and ImageMagick. The PNGs are committed; run this only to change the drawing.
set -euo pipefail
cd "$(dirname "$0")"
for px in 16 32 48 64 128 256; do
  rsvg-convert -w "$px" -h "$px" icons/mp3player.svg | convert - -strip "PNG32:icons/mp3player-$px.png"
done
