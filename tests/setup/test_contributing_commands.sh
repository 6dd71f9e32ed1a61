#!/usr/bin/env bash
# Each ctest command CONTRIBUTING.md shows selects at least one test of this build: a renamed test
# or label must not leave the guide with a command that quietly runs nothing.
# Usage: test_contributing_commands.sh CONTRIBUTING_MD BUILD_DIR
set -uo pipefail
guide=$1
build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
mapfile -t commands < <(grep -E '^ +ctest --test-dir build-release ' "$guide" | sed -E 's/^ +ctest --test-dir build-release //')
[ ${#commands[@]} -gt 0 ] || fail "no ctest command found in $guide"
for arguments in "${commands[@]}"; do
  # shellcheck disable=SC2086 # the guide's arguments, split as a shell splits them
  count=$(ctest --test-dir "$build" -N $arguments | sed -nE 's/^Total Tests: ([0-9]+)$/\1/p')
  [ "${count:-0}" -gt 0 ] || fail "\"ctest $arguments\" selects no test"
  echo "ctest $arguments: $count tests"
done
echo PASS
