#!/usr/bin/env bash
# The files and folders README.md, CONTRIBUTING.md and docs/architecture.md name in backquotes exist
# in the source tree: a renamed or removed file must not leave the docs pointing at nothing. A name
# counts when a tracked file or folder ends with it (`fade.h`, `include/son_stream.h`, `e2e/`);
# build folders (`build...`), paths outside the tree (`../...`) and options (`-D...`) are not checked.
# Usage: test_doc_paths.sh SOURCE_DIR
# (The lists are searched as here-strings: `printf | grep -q` fails under pipefail when grep leaves
# early and printf is still writing.)
set -uo pipefail
cd "$1" || exit 1
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: skipped"; exit 77; }
tracked=$(git ls-files)
folders=$(printf '%s\n' "$tracked" | sed -nE 's|/[^/]+$||p' | awk -F/ '{ path = $1; print path; for (i = 2; i <= NF; i++) { path = path "/" $i; print path } }' | sort -u)
missing=()
checked=0
for doc in README.md CONTRIBUTING.md docs/architecture.md; do
  [ -f "$doc" ] || fail "$doc is missing"
  while read -r name; do
    case $name in build* | ../* | -*) continue ;; esac
    checked=$((checked + 1))
    if [[ $name == */ ]]; then
      folder=${name%/}
      grep -qE "(^|/)${folder//./\\.}$" <<<"$folders" || missing+=("$doc: $name")
    else
      grep -qE "(^|/)${name//./\\.}$" <<<"$tracked" || missing+=("$doc: $name")
    fi
  done < <(grep -ohE '`[^` ]+`' "$doc" | tr -d '`' | grep -E '/$|^[A-Za-z0-9_./-]+\.(h|cpp|sh|txt|md|ui|desktop|png|svg|cmake|supp|xml)$' | sort -u)
done
[ ${#missing[@]} -eq 0 ] || fail "named in the docs but not in the tree: ${missing[*]}"
echo "PASS ($checked names checked)"
