#!/usr/bin/env bash
# Formats every tracked C++ file in place with clang-format-14 and the root .clang-format.
#   format.sh           rewrite the files
#   format.sh --check   change nothing; list the files that would change and fail if there are any
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format-14 >/dev/null || scripts/install-deps.sh -p clang-format-14
mapfile -t files < <(git ls-files '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "format.sh: no C++ file is tracked" >&2; exit 2; }
if [ "${1:-}" = "--check" ]; then
  clang-format-14 --dry-run --Werror "${files[@]}"
else
  clang-format-14 -i "${files[@]}"
fi
