#!/usr/bin/env bash
# Draws the player's icon (a white note on a blue tile) with ImageMagick and writes it in the three
# sizes the program and the desktop use: icons/mp3player-16.png, -32.png and -48.png.
# The PNGs are committed; run this only to change the drawing.
set -euo pipefail
cd "$(dirname "$0")"
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT
convert -size 192x192 xc:none \
  -fill '#1f5fbf' -stroke '#123a78' -strokewidth 6 -draw 'roundrectangle 6,6 185,185 34,34' \
  -fill white -stroke none \
  -draw 'translate 78,138 rotate -22 ellipse 0,0 30,21 0,360' \
  -draw 'rectangle 99,40 113,134' \
  -draw 'polygon 99,34 113,34 150,66 150,94 113,66' \
  "$big"
for px in 16 32 48; do
  convert "$big" -filter Lanczos -resize "${px}x${px}" -strip "PNG32:icons/mp3player-$px.png"
done
