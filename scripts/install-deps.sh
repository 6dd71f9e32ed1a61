#!/usr/bin/env bash
# Installs whichever of the named Debian 12 packages are missing (as root or through sudo).
#   install-deps.sh run            the packages of scripts/packages-run.txt
#   install-deps.sh run test       those of packages-run.txt and packages-test.txt
#   install-deps.sh -p PKG...      the packages named (the benchmarks' reference players)
# Lists and -p may be mixed: install-deps.sh run test -p mpg123.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
wanted=()
while [ $# -gt 0 ]; do
  case $1 in
    -p) shift; wanted+=("$@"); break ;;
    *)
      [ -f "$here/packages-$1.txt" ] || { echo "install-deps.sh: no list scripts/packages-$1.txt" >&2; exit 2; }
      mapfile -t -O "${#wanted[@]}" wanted < <(grep -vE '^\s*(#|$)' "$here/packages-$1.txt")
      shift ;;
  esac
done
missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
