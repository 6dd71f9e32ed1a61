#!/usr/bin/env bash
# `cmake --install` puts the player where Linux desktops look for it: the binary in bin/, a desktop
# entry in share/applications/ that desktop-file-validate accepts, that starts it with the files a
# file manager's "Open with" passes (%F), offers it for MP3, WAV, FLAC, Ogg Vorbis and Opus, and
# names its icon; the icon in the hicolor theme at 16 to 256 pixels and scalable; AppStream
# metainfo that appstreamcli accepts, that launches that desktop entry and names the icon; a
# manual page man renders without a warning; the MIT licence in the copyright file, the metainfo
# and --version; and a binary that answers --help, --version and an unknown option without a
# display.
# Usage: test_install.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2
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

for px in 16 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${px}x${px}/apps/mp3player.png
  [ -f "$icon" ] || fail "no ${px}x${px} icon"
  size=$(identify -format '%wx%h' "$icon") || fail "not an image: $icon"
  [ "$size" = "${px}x${px}" ] || fail "$icon is $size"
done
svg=$prefix/share/icons/hicolor/scalable/apps/mp3player.svg
[ -f "$svg" ] || fail "no scalable icon"
grep -q '<svg ' "$svg" || fail "the scalable icon is not SVG"
metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml 2>/dev/null | head -n1)
[ -n "$metainfo" ] || fail "no share/metainfo/*.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -qF '<launchable type="desktop-id">mp3player.desktop</launchable>' "$metainfo" \
  || fail "the metainfo does not launch mp3player.desktop"
# Software centres show the theme's icon by that name, which has sizes from 64 px up.
grep -qF '<icon type="stock">mp3player</icon>' "$metainfo" || fail "the metainfo names no icon"
grep -qF "<release version=\"$("$prefix/bin/mp3player" --version | sed -n '1s/^mp3player //p')\"" "$metainfo" \
  || fail "the metainfo's release is not the binary's version"

page=$prefix/share/man/man1/mp3player.1.gz
[ -f "$page" ] || fail "no share/man/man1/mp3player.1.gz"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about the page: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS PLAYLISTS KEYS "EXIT STATUS" ENVIRONMENT FILES BUGS; do
  grep -qx "$section" <<<"$rendered" || fail "the manual page has no $section"
done
grep -qF org.mpris.MediaPlayer2.mp3player <<<"$rendered" || fail "the page lacks the bus name"

# The options, with no display to open.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/mp3player" --help) || fail "--help failed"
grep -q '^Usage: mp3player' <<<"$help" || fail "--help printed: $help"
version=$(env -u DISPLAY "$prefix/bin/mp3player" --version) || fail "--version failed"
[ "$(head -n1 <<<"$version")" = "mp3player $(sed -n 's/^project(mp3player VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")" ] \
  || fail "--version printed: $version"
grep -qx 'License MIT: <https://opensource.org/license/mit>.' <<<"$version" || fail "--version names no licence: $version"
grep -qx 'MIT' <(sed -n 's/^License: //p' "$prefix/share/doc/mp3player/copyright" | sort -u) \
  || fail "the copyright file does not name MIT"
grep -qF '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo's licence is not MIT"
# An unknown option, the GNU way: two lines on stderr, status 2, nothing else done.
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS "$prefix/bin/mp3player" --bogus 2>&1 >/dev/null)
status=$?
[ $status -eq 2 ] || fail "--bogus ended with $status"
[ "$said" = "mp3player: unrecognized option '--bogus'
Try 'mp3player --help' for more information." ] || fail "--bogus said: $said"
env -u DISPLAY "$prefix/bin/mp3player" --version >/dev/full 2>/dev/null && fail "--version into a full disk said it succeeded"
echo ok
