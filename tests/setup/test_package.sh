#!/usr/bin/env bash
# The Debian package CPack makes of this build: it holds the binary and its tag reader, desktop entry,
# icons, metainfo, manual page and copyright; its programs have Debian's hardening; lintian finds no
# error in it; and apt resolves its dependencies from Debian 12's archive (each one a package the
# archive has, not only one this machine holds).
# Usage: test_package.sh BUILD_DIR
set -uo pipefail
build=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log"; fail "cpack failed"; }
deb=$(ls "$out"/mp3player_*_amd64.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "no mp3player_*_amd64.deb made"
echo "package: ${deb##*/}, $(stat -c %s "$deb") bytes"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/mp3player ./usr/libexec/mp3player/mp3player-tags ./usr/share/applications/mp3player.desktop \
  ./usr/share/icons/hicolor/48x48/apps/mp3player.png ./usr/share/man/man1/mp3player.1.gz \
  ./usr/share/doc/mp3player/copyright ./usr/share/doc/mp3player/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -qE '^\./usr/share/metainfo/.+\.metainfo\.xml$' <<<"$contents" || fail "the package lacks its metainfo"

# Built with Debian's hardening: hardening-check finds each protection of Debian 12's build flags in
# both programs (control flow protection is not one of them there).
dpkg-deb -x "$deb" "$out/root" || fail "cannot unpack the package"
command -v hardening-check >/dev/null || fail "no hardening-check (scripts/packages-test.txt lists devscripts)"
hardening-check --nocfprotection "$out/root/usr/bin/mp3player" "$out/root/usr/libexec/mp3player/mp3player-tags" \
  || fail "hardening-check finds a protection missing"

# lintian: warnings are shown, errors fail.
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges')
[ -n "$report" ] && echo "$report"
grep -q '^E: ' <<<"$report" && fail "lintian reports errors"

depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package names no dependency"
simulation=$(apt-get install --simulate "$deb" 2>&1) || { echo "$simulation"; fail "apt cannot install it"; }
IFS=',' read -ra wanted <<<"$depends"
for each in "${wanted[@]}"; do
  name=$(sed -E 's/^ *([^ (|]+).*/\1/' <<<"$each")
  versions=$(apt-cache madison "$name")
  grep -q 'debian.* bookworm' <<<"$versions" || fail "$name is not a package of Debian 12's archive"
done
echo "ok: depends on ${#wanted[@]} packages of Debian 12"
