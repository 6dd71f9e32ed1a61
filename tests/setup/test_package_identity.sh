#!/usr/bin/env bash
# Whom the package names as its maintainer and when its files are stamped, as packaging/maintainer.cmake
# and packaging/source_date_epoch.cmake find them on a builder's machine: a table of environments
# and folders (a git checkout, a folder inside one, a plain folder), each with the answers expected.
# Usage: test_package_identity.sh PACKAGING_DIR
set -uo pipefail
packaging=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v git >/dev/null || { echo "no git: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Nothing of this machine's git identity or environment reaches a row but what the row sets.
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
unset DEBFULLNAME DEBEMAIL SOURCE_DATE_EPOCH GIT_CONFIG_COUNT GIT_DIR GIT_WORK_TREE

commit_time=1700000000
mkdir -p "$work/checkout" "$work/plain"
git -C "$work/checkout" init -q || fail "git init"
git -C "$work/checkout" config user.name "Git Name"
git -C "$work/checkout" config user.email "git@mp3player.test"
GIT_COMMITTER_DATE="@$commit_time +0000" git -C "$work/checkout" commit -q --allow-empty -m first || fail "git commit"
mkdir -p "$work/checkout/inside"
release_date=2026-12-13
release_time=$(date -u -d "$release_date" +%s)

cat >"$work/ask.cmake" <<ASK
include("$packaging/maintainer.cmake")
include("$packaging/source_date_epoch.cmake")
mp3player_maintainer(maintainer "\${given}" "\${folder}")
mp3player_source_date_epoch(epoch "\${folder}" $release_date)
message("\${maintainer}|\${epoch}")
ASK

login=$(id -un)
failed=0
# One row: its name, the source folder, MP3PLAYER_MAINTAINER, the maintainer expected (a pattern),
# the time expected, then the environment's settings.
row() {
  local name=$1 folder=$2 given=$3 maintainer=$4 epoch=$5
  shift 5
  local got
  got=$(env "$@" cmake -Dgiven="$given" -Dfolder="$work/$folder" -P "$work/ask.cmake" 2>&1)
  # shellcheck disable=SC2053 # the expected maintainer is a pattern
  if [[ $got != $maintainer\|$epoch ]]; then
    echo "FAIL: $name: got '$got', expected '$maintainer|$epoch'" >&2
    failed=1
  fi
}
row "the given maintainer" checkout "Given Name <given@mp3player.test>" "Given Name <given@mp3player.test>" \
  $commit_time DEBFULLNAME="Deb Name" DEBEMAIL="deb@mp3player.test"
row "DEBFULLNAME and DEBEMAIL before git" checkout "" "Deb Name <deb@mp3player.test>" \
  $commit_time DEBFULLNAME="Deb Name" DEBEMAIL="deb@mp3player.test"
row "the name in DEBEMAIL" plain "" "Mail Name <mail@mp3player.test>" \
  "$release_time" DEBEMAIL="Mail Name <mail@mp3player.test>"
row "DEBFULLNAME before the name in DEBEMAIL" plain "" "Deb Name <mail@mp3player.test>" \
  "$release_time" DEBFULLNAME="Deb Name" DEBEMAIL="Mail Name <mail@mp3player.test>"
row "DEBEMAIL alone, git's name" checkout "" "Git Name <deb@mp3player.test>" \
  $commit_time DEBEMAIL="deb@mp3player.test"
row "git's name and address" checkout "" "Git Name <git@mp3player.test>" $commit_time
row "no one named: the login at this host" plain "" "$login <$login@?*>" "$release_time"
row "SOURCE_DATE_EPOCH before the commit" checkout "" "Git Name <git@mp3player.test>" 1234 SOURCE_DATE_EPOCH=1234
row "a folder inside a checkout is not one" checkout/inside "" "Git Name <git@mp3player.test>" "$release_time"
env SOURCE_DATE_EPOCH=yesterday cmake -Dgiven= -Dfolder="$work/plain" -P "$work/ask.cmake" >/dev/null 2>&1 \
  && fail "a SOURCE_DATE_EPOCH that is no number is taken"
[ "$failed" = 0 ] || exit 1
echo "ok"
