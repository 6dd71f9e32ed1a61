#!/usr/bin/env bash
# The Debian package CPack makes of this build: it holds the binary and its tag reader, desktop entry,
# icons, metainfo, manual page and copyright; its programs have Debian's hardening; lintian finds no
# error in it; apt resolves its dependencies from Debian 12's archive (each one a package the archive
# has, not only one this machine holds); its changelog's trailer names the maintainer its control file
# names, with the date its files are stamped with, and no made-up example.org address ships. And it
# is reproducible: packing the build again later, and a build of the same sources in another folder
# (a Release build only: it is what is packaged), make the same bytes.
# Usage: test_package.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Whoever packs is named as the maintainer unless the build names one: a fixed one here, so that
# lintian judges the package, not this machine's host name.
export DEBFULLNAME="mp3player package test" DEBEMAIL="package-test@mp3player.test"

# Packs the build in a folder into another; prints the package's path.
pack() {  # build dir, output dir
  (cd "$1" && cpack -G DEB -B "$2" >"$2.log" 2>&1) || { cat "$2.log" >&2; return 1; }
  ls "$2"/mp3player_*_amd64.deb 2>/dev/null | grep . || { echo "no mp3player_*_amd64.deb made" >&2; return 1; }
}

# Says where two packages differ: the archive's members, the files and their stamps, the files'
# contents, and which files hold the path of a build or of the sources.
differences() {  # deb, deb
  diff <(ar tv "$1") <(ar tv "$2")
  diff <(dpkg-deb --ctrl-tarfile "$1" | tar tv) <(dpkg-deb --ctrl-tarfile "$2" | tar tv)
  diff <(dpkg-deb -c "$1") <(dpkg-deb -c "$2")
  rm -rf "$out/one" "$out/two"
  dpkg-deb -R "$1" "$out/one" && dpkg-deb -R "$2" "$out/two" && diff -r "$out/one" "$out/two"
  grep -rlaF -e "$source" -e "$build" -e "$out/elsewhere" "$out/one" "$out/two" | sed 's/^/holds a build path: /'
}

deb=$(pack "$build" "$out/first") || fail "cannot pack $build"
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

# The changelog's trailer and the control file agree on the maintainer (the one this build names, or
# else whoever packs it), and the trailer's date is the one every file is stamped with.
given=$(sed -n 's/^MP3PLAYER_MAINTAINER:[A-Z]*=//p' "$build/CMakeCache.txt")
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "${given:-$DEBFULLNAME <$DEBEMAIL>}" ] || fail "the package's maintainer is '$maintainer'"
stamp=$(stat -c %Y "$out/root/usr/bin/mp3player")
trailer=$(gzip -dc "$out/root/usr/share/doc/mp3player/changelog.gz" | sed -n 's/^ -- //p')
[ "$trailer" = "$maintainer  $(date -u -R -d "@$stamp")" ] \
  || fail "the changelog's trailer '$trailer' is not '$maintainer' on the package's date"
made_up=$(dpkg-deb -f "$deb" | grep -F example.org; grep -rlaF example.org "$out/root")
[ -z "$made_up" ] || fail "an example.org address ships: $made_up"
echo "ok: maintainer $maintainer, files stamped $(date -u -d "@$stamp" '+%F %T')"

# Packed again a second later: the same bytes (no file, folder or member stamped with the time of
# packing).
sleep 1
again=$(pack "$build" "$out/again") || fail "cannot pack $build again"
cmp "$deb" "$again" || { differences "$deb" "$again"; fail "two packings of one build differ"; }
echo "ok: packed twice, the same bytes"

# The same sources built in another folder, at the lowest priority beside the other tests: the same
# bytes. Without the compiler cache, whose relative paths would hide a path built in (some minutes).
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ "$(cache CMAKE_BUILD_TYPE)" != Release ]; then
  echo "a $(cache CMAKE_BUILD_TYPE) build: no second build is compared"
  exit 0
fi
elsewhere=$out/elsewhere/build
cmake -S "$source" -B "$elsewhere" -G "$(cache CMAKE_GENERATOR)" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_COMPILER_LAUNCHER= \
  -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" -DCMAKE_CXX_FLAGS="$(cache CMAKE_CXX_FLAGS)" \
  -DCMAKE_CXX_FLAGS_RELEASE="$(cache CMAKE_CXX_FLAGS_RELEASE)" -DCMAKE_EXE_LINKER_FLAGS="$(cache CMAKE_EXE_LINKER_FLAGS)" \
  -DMP3PLAYER_MAINTAINER="$given" >"$out/elsewhere.log" 2>&1 \
  && nice -n 19 cmake --build "$elsewhere" -j2 >>"$out/elsewhere.log" 2>&1 \
  || { cat "$out/elsewhere.log"; fail "cannot build the sources in $elsewhere"; }
other=$(pack "$elsewhere" "$out/other") || fail "cannot pack $elsewhere"
cmp "$deb" "$other" || { differences "$deb" "$other"; fail "builds in two folders differ"; }
echo "ok: built in two folders, the same bytes ($(sha256sum <"$deb" | cut -c1-16))"
