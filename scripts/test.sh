#!/usr/bin/env bash
# Builds and runs every test through ctest: the Release build, then the whole suite under
# AddressSanitizer+UBSan, then the engine's tests under ThreadSanitizer; then fuzzes each libFuzzer
# target for about a minute (scripts/fuzz.sh), then runs clang-tidy (scripts/lint.sh). Starts its own
# sound server and X display.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run test || exit 1
source scripts/test-servers.sh
trap stop_test_servers EXIT
start_test_servers

jobs=$(nproc)
status=0
run_suite() {  # name, build dir, ctest args..., -- cmake args...
  local name=$1 dir=$2; shift 2
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  shift
  echo "=== $name ==="
  cmake -S . -B "$dir" "$@" >/dev/null || { status=1; return; }
  cmake --build "$dir" -j"$jobs" || { status=1; return; }
  ctest --test-dir "$dir" --output-on-failure "${ctest_args[@]}" || status=1
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=suppressions=$PWD/tests/tsan.supp:halt_on_error=1

run_suite "Release" build -- -DCMAKE_BUILD_TYPE=Release
run_suite "AddressSanitizer+UBSan" build-asan -LE nosan -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address
run_suite "ThreadSanitizer (engine)" build-tsan -L engine -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=thread
echo "=== Fuzzing (clang, about a minute per target) ==="
scripts/fuzz.sh || status=1
echo "=== clang-tidy ==="
scripts/lint.sh || status=1
exit $status
