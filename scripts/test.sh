#!/usr/bin/env bash
# Builds and runs every test through ctest: the Release build (build-release/, a folder of its own:
# the run command's build/ has no tests), then the whole suite under AddressSanitizer+UBSan, then the
# engine's tests under ThreadSanitizer; then fuzzes each libFuzzer target for about a minute
# (scripts/fuzz.sh), runs clang-tidy (scripts/lint.sh) and checks the formatting
# (scripts/format.sh --check). A stage that runs no test fails. Starts its own sound servers and X
# display; prints each stage's wall time at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run test || exit 1
source scripts/test-servers.sh
trap stop_test_servers EXIT
start_test_servers

jobs=$(nproc)
# Most of the suite's time is spent listening to sound in real time, so the Release stage runs more
# tests at once than there are cores; tests that share a sound server or the display hold a lock on
# it (RESOURCE_LOCK). Under the sanitizers every test is a few times slower: one per core there.
status=0
timings=()
# Runs a stage and notes its wall time and outcome.
stage() {  # name, command...
  local name=$1 start=$SECONDS outcome=ok
  shift
  echo "=== $name ==="
  "$@" || { status=1; outcome=FAILED; }
  timings+=("$(printf '%-28s %5d s  %s' "$name" $((SECONDS - start)) "$outcome")")
}
run_suite() {  # build dir, ctest args..., -- cmake args...
  local dir=$1; shift
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  cmake -S . -B "$dir" -DBUILD_TESTING=ON "$@" >/dev/null || return 1
  cmake --build "$dir" -j"$jobs" || return 1
  ctest --test-dir "$dir" --output-on-failure --no-tests=error "${ctest_args[@]}"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=suppressions=$PWD/tests/tsan.supp:halt_on_error=1

stage "Release" run_suite build-release -j$((jobs * 2)) -- -DCMAKE_BUILD_TYPE=Release
stage "AddressSanitizer+UBSan" run_suite build-asan -j"$jobs" -LE nosan -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address
stage "ThreadSanitizer (engine)" run_suite build-tsan -j"$jobs" -L engine -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread \
  -DAUDIO_ONLY=ON
stage "Fuzzing (about 1 min each)" scripts/fuzz.sh
stage "clang-tidy" scripts/lint.sh
stage "Format" scripts/format.sh --check
echo "=== Wall time of each stage ==="
printf '%s\n' "${timings[@]}"
exit $status
