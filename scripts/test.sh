#!/usr/bin/env bash
# Builds and runs the tests through ctest, in one of two lanes:
#   test.sh          the default lane: the Release build (build-release/, a folder of its own: the run
#                    command's build/ has no tests) and every test, then the format check
#                    (scripts/format.sh --check)
#   test.sh --full   what CI runs: the default lane, then the whole suite under
#                    AddressSanitizer+UBSan, the engine's tests under ThreadSanitizer, the libFuzzer
#                    targets for a minute side by side (scripts/fuzz.sh) and clang-tidy over every source
#                    (scripts/lint.sh, beside the sanitizer stages at the lowest priority)
# Each test that plays, records or shows a window starts private servers of its own
# (tests/support/with_servers.sh); nothing reaches the user's sound server, display or session bus.
# Builds go through Ninja and ccache (its cache in ~/.cache/ccache), so a second run rebuilds only
# what changed. A stage that runs no test fails; each stage's wall time is printed at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
full=
case ${1:-} in
  "") ;;
  --full) full=1 ;;
  *) echo "usage: scripts/test.sh [--full]" >&2; exit 2 ;;
esac
scripts/install-deps.sh run test || exit 1
source scripts/build-dir.sh

jobs=$(nproc)
status=0
timings=()
failures=()
# Runs a stage and notes its wall time and outcome.
stage() {  # name, command...
  local name=$1 start=$SECONDS outcome=ok
  shift
  echo "=== $name ==="
  "$@" || { status=1; outcome=FAILED; }
  timings+=("$(printf '%-28s %5d s  %s' "$name" $((SECONDS - start)) "$outcome")")
}
# Configures (with Ninja and ccache) and builds a folder.
build() {  # build dir, cmake args...
  local dir=$1; shift
  remove_unless_ninja "$dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DBUILD_TESTING=ON "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs"
}
run_suite() {  # build dir, ctest args..., -- cmake args...
  local dir=$1; shift
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  build "$dir" "$@" || return 1
  ctest --test-dir "$dir" --output-on-failure --no-tests=error "${ctest_args[@]}" | tee "$dir/ctest-output.log" &&
    return 0
  # The log's tail is what a CI report keeps: what failed is said again at the end.
  failures+=("=== $dir ===" "$(scripts/failure-summary.sh "$dir/ctest-output.log")")
  return 1
}

# The tests find no sound server, display or session bus but those they start themselves.
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
lint_pid=
# clang-tidy runs in a process group of its own (below): ended with the script.
trap '[ -n "$lint_pid" ] && kill -- -"$lint_pid" 2>/dev/null; rm -rf "$XDG_RUNTIME_DIR"' EXIT
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PIPEWIRE_TEST_RUNTIME_DIR

# Paths below the source folder are hashed as relative ones: a clone elsewhere finds the cache warm.
# The test sources use precompiled headers (tests/CMakeLists.txt): ccache takes them when it may
# ignore what their defines and times were.
export CCACHE_BASEDIR=$PWD
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=suppressions=$PWD/tests/tsan.supp:halt_on_error=1

# Most of the suite's time is spent listening to sound in real time, so the Release stage runs more
# tests at once than there are cores. Under the sanitizers every test is a few times slower: one per
# core there. The sanitizer builds keep line tables only (all a report's stack needs) and -O1.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")
stage "Release" run_suite build-release -j$((jobs * 2)) -- -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
if [ -n "$full" ]; then
  # clang-tidy reads the Release tree's commands and generated files, and runs at the lowest priority
  # beside the sanitizer stages: it takes the time their tests spend listening to sound in real time,
  # and yields whenever they want a core.
  lint_log=$XDG_RUNTIME_DIR/lint.log
  # Where the scheduler groups each session's processes (autogroup), a process's nice value weighs
  # only inside its session: the new session is given the lowest weight itself.
  LINT_FROM=build-release setsid sh -c 'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 scripts/lint.sh' \
    >"$lint_log" 2>&1 &
  lint_pid=$!
  stage "AddressSanitizer+UBSan" run_suite build-asan -j"$jobs" -LE nosan -- "${sanitized[@]}" -DSANITIZE=address
  stage "ThreadSanitizer (engine)" run_suite build-tsan -j"$jobs" -L engine -- "${sanitized[@]}" -DSANITIZE=thread \
    -DAUDIO_ONLY=ON
  stage "Fuzzing (1 min, side by side)" scripts/fuzz.sh
  lint_done() { wait "$lint_pid"; local rc=$?; lint_pid=; cat "$lint_log"; return $rc; }
  stage "clang-tidy (what was left)" lint_done
fi
stage "Format" scripts/format.sh --check
if [ ${#failures[@]} -gt 0 ]; then
  echo "=== What the failed tests said ==="
  printf '%s\n' "${failures[@]}"
fi
echo "=== Wall time of each stage ==="
printf '%s\n' "${timings[@]}"
exit $status
