#!/usr/bin/env bash
# Runs clang-tidy-14 with the .clang-tidy files of the tree over the program's own sources: those of
# the Release configuration (build-lint/compile_commands.json), without the generated moc, uic and
# resource files, nor the layer probes that are meant not to build. fuzz/ builds only with clang and is
# not covered. Any finding fails the run. A source found clean is remembered (scripts/tidy_cached.py),
# so a second run checks only what changed.
#   lint.sh [FILE-REGEX...]   only the sources whose path matches one of the extended regexes
#   lint.sh --changed         only the sources changed since main (committed or not, LINT_BASE=REF
#                             for another branch), and those that include a changed header
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
changed=
if [ "${1:-}" = "--changed" ]; then
  changed=1
  shift
fi
dir=build-lint
command -v clang-tidy-14 >/dev/null || scripts/install-deps.sh -p clang-tidy-14

# The sources include what moc and uic generate (ui_main.h, the tests' .moc files). LINT_FROM=DIR takes
# the compile commands and generated files of a tree built already (the full lane of test.sh passes
# build-release); otherwise build-lint is configured, and its autogen target makes them after building
# the libraries they link (unoptimised and through ccache, as nothing of them runs). clang cannot read
# GCC's precompiled headers: none in build-lint, and their flags are left out of LINT_FROM's commands.
if [ -n "${LINT_FROM:-}" ]; then
  [ -f "$LINT_FROM/compile_commands.json" ] || { echo "lint.sh: $LINT_FROM has no compile_commands.json" >&2; exit 2; }
  dir=$LINT_FROM/lint
  mkdir -p "$dir"
  python3 - "$LINT_FROM/compile_commands.json" >"$dir/compile_commands.json" <<'PY'
import json, shlex, sys
entries = json.load(open(sys.argv[1]))
for entry in entries:
    args = entry.pop("arguments", None) or shlex.split(entry.pop("command"))
    kept, skip = [], False
    for i, arg in enumerate(args):
        if skip:
            skip = False
        elif arg == "-include" and i + 1 < len(args) and args[i + 1].endswith("cmake_pch.hxx"):
            skip = True
        elif arg != "-Winvalid-pch":
            kept.append(arg)
    entry["arguments"] = kept
json.dump(entries, sys.stdout, indent=1)
PY
else
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  if [ ${#generator[@]} -gt 0 ]; then
    source scripts/build-dir.sh
    remove_unless_ninja "$dir"
  fi
  cmake -S . -B "$dir" "${generator[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O0 -DNDEBUG" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_GLOBAL_AUTOGEN_TARGET=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
  cmake --build "$dir" --target autogen -j"$(nproc)" >/dev/null
fi

# Every source of the database that is in the tree, none of the build directory.
mapfile -t sources < <(python3 - "$dir/compile_commands.json" "$root" <<'PY' | sort -u
import json, os, sys
root = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    rel = path[len(root):]
    # tests/layers/probes/ holds files that must fail to build under some targets' settings.
    if path.startswith(root) and not rel.startswith("build") and not rel.startswith("tests/layers/probes/"):
        print(path)
PY
)
if [ -n "$changed" ]; then
  base=$(git merge-base HEAD "${LINT_BASE:-main}")
  mapfile -t files < <({ git diff --name-only "$base"; git ls-files --others --exclude-standard; } |
    grep -E '\.(cpp|h)$' | sort -u)
  picked=()
  for file in "${files[@]}"; do
    [ -e "$file" ] || continue
    case $file in
      *.cpp) picked+=("$root/$file") ;;
      # A header is checked through the sources that include it.
      *.h) mapfile -t -O "${#picked[@]}" picked < <(git grep -lE "#include [<\"](.*/)?${file##*/}[>\"]" -- '*.cpp' |
        sed "s|^|$root/|") ;;
    esac
  done
  mapfile -t sources < <(comm -12 <(printf '%s\n' "${sources[@]}" | sort -u) <(printf '%s\n' "${picked[@]}" | sort -u))
  if [ ${#sources[@]} -eq 0 ]; then
    echo "lint.sh: no source changed since ${LINT_BASE:-main}"
    exit 0
  fi
fi
if [ $# -gt 0 ]; then
  filter=$(IFS='|'; echo "$*")
  mapfile -t sources < <(printf '%s\n' "${sources[@]}" | grep -E -- "$filter")
fi
[ ${#sources[@]} -gt 0 ] || { echo "lint.sh: no source to check" >&2; exit 2; }

# Headers of the tree are checked where they are included; generated ones are left out.
headers="^$root/(audio|base|ui|desktop|tools|tests|bench)/"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# Side by side, one per core; a source found clean before with the same inputs is not checked again.
scripts/tidy_cached.py "$dir" "$headers" "$(nproc)" "${sources[@]}" >"$log" 2>&1 || status=1
# Each finding once (a header's findings come again with every source that includes it).
findings=$(sed -E "s/\x1b\[[0-9;]*m//g" "$log" | grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "clang-tidy: $(wc -l <<<"$findings") finding(s) in ${#sources[@]} sources"
  status=1
elif [ $status -ne 0 ]; then
  cat "$log"
  echo "clang-tidy failed to run"
else
  grep '^tidy_cached:' "$log" || true
  echo "clang-tidy: no findings in ${#sources[@]} sources"
fi
exit $status
