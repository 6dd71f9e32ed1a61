#!/usr/bin/env bash
# `cmake --install` puts the player where Linux desktops look for it: the binary in bin/, a desktop
# entry in share/applications/ that desktop-file-validate accepts, that starts it with the files a
# file manager's "Open with" passes (%F), offers it for MP3, WAV, FLAC, Ogg Vorbis and Opus, and
# names its icon; and the icon in the hicolor theme at 16, 32 and 48 pixels.
# Usage: test_install.sh BUILD_DIR
set -uo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

[ -x "$prefix/bin/mp3player" ] || fail "no executable bin/mp3player"

desktop=$prefix/share/applications/mp3player.desktop
[ -f "$desktop" ] || fail "no share/applications/mp3player.desktop"
for line in '[Desktop Entry]' 'Type=Application' 'Name=MP3 player' 'Exec=mp3player %F' 'Icon=mp3player'; do
  grep -qxF "$line" "$desktop" || fail "desktop entry lacks: $line"
done
command -v desktop-file-validate >/dev/null || fail "no desktop-file-validate (scripts/packages-test.txt lists it)"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"

# One type of each format the engine plays, as file managers name them (shared-mime-info).
mime_types=";$(sed -n 's/^MimeType=//p' "$desktop")"
for type in audio/mpeg audio/x-wav audio/flac audio/x-vorbis+ogg audio/x-opus+ogg audio/ogg; do
  [[ $mime_types == *";$type;"* ]] || fail "MimeType= lacks $type: $mime_types"
done

for px in 16 32 48; do
  icon=$prefix/share/icons/hicolor/${px}x${px}/apps/mp3player.png
  [ -f "$icon" ] || fail "no ${px}x${px} icon"
  size=$(identify -format '%wx%h' "$icon") || fail "not an image: $icon"
  [ "$size" = "${px}x${px}" ] || fail "$icon is $size"
done
echo ok
