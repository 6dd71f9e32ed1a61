#!/usr/bin/env bash
# What the run command installs on a user's desktop: the whole dependency closure of
# scripts/packages-run.txt (Depends and Pre-Depends, as `apt-get install --no-install-recommends`
# follows them, alternatives included) holds no sound server daemon, no other player and no X server.
# The same check must catch such a package when a list does pull one in, directly or through a
# dependency (the rows of the table below), so a silent apt-cache cannot make it pass.
# Usage: test_package_lists.sh SCRIPTS_DIR
set -uo pipefail
scripts=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v apt-cache >/dev/null || { echo "no apt-cache: skipped"; exit 77; }

# Sound server daemons, players, X servers.
forbidden='^(pulseaudio|pulseaudio-module-.*|pipewire|pipewire-bin|pipewire-pulse|wireplumber|jackd|jackd1|jackd2|mpg123|mpg321|sox|audacious|qmmp|vlc|vlc-bin|mpv|mplayer|cmus|moc|rhythmbox|xvfb|xwayland|xnest|xserver-xorg|xserver-xorg-core|xserver-xephyr|tigervnc-standalone-server)$'

closure() {
  apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "$@" 2>/dev/null | grep -vE '^\s' | sort -u
}
# The packages of the closure of the given packages that must not reach a user's desktop.
offenders() { closure "$@" | grep -E "$forbidden"; }

mapfile -t run < <(grep -vE '^\s*(#|$)' "$scripts/packages-run.txt")
[ ${#run[@]} -gt 0 ] || fail "scripts/packages-run.txt lists nothing"

all=$(closure "${run[@]}")
# The closure is real: what the player links against is in it.
for needed in libqt6widgets6 libmpg123-0 libsndfile1 libsoxr0 libpulse0; do
  grep -qx "$needed" <<<"$all" || fail "the closure of the run list lacks $needed: apt-cache gave no answer?"
done
bad=$(offenders "${run[@]}")
[ -z "$bad" ] || fail "the run list pulls in: $(tr '\n' ' ' <<<"$bad")"

# The check sees offenders, named or pulled in: a list that would bring each of them.
while read -r extra expected; do
  got=$(offenders "${run[@]}" "$extra" | tr '\n' ' ')
  grep -qw -- "$expected" <<<"$got" || fail "adding $extra should pull in $expected, the check saw: $got"
done <<'ROWS'
pulseaudio pulseaudio
pipewire-pulse pipewire-bin
xvfb xvfb
audacious audacious
mpg123 mpg123
ROWS

# The test list names what the tests start (both sound servers, the session bus, the X display) and
# the lint and format tools.
for needed in pulseaudio pipewire-pulse dbus-x11 xvfb openbox desktop-file-utils clang-tidy-14 clang-format-14; do
  grep -qx "$needed" "$scripts/packages-test.txt" || fail "scripts/packages-test.txt lacks $needed"
done
echo "ok: $(wc -l <<<"$all") packages in the run list's closure, none of them a sound server, player or X server"
