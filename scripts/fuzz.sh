#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/, AddressSanitizer + UBSan) and runs them all
# at once for a bounded wall time (with more targets than cores, each gets its share of them),
# starting from the seed corpus in fuzz/corpus/. Fails when a target crashes, leaks, hangs or runs
# out of memory; the input that did it is kept in build-fuzz/artifacts/ (turn it into a fixture and
# a test).
#
#   scripts/fuzz.sh                    every target, FUZZ_SECONDS (60) each
#   FUZZ_SECONDS=600 scripts/fuzz.sh   longer runs
#   scripts/fuzz.sh fuzz_playlist      one target
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
# Leaks inside system libraries that we cannot mend (scripts/test.sh sets the same).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
dir=build-fuzz
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_decoders fuzz_ffmpeg fuzz_playlist fuzz_tags)

command -v clang++-14 >/dev/null || { echo "fuzz: clang++-14 is missing (scripts/packages-test.txt)"; exit 1; }
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DFUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}" || exit 1

mkdir -p "$dir/artifacts"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Runs one target into its log; its exit code in $logs/TARGET.rc.
fuzz_one() {
  local target=$1 seeds=fuzz/corpus/${1#fuzz_} scratch
  # New inputs go to a scratch corpus, so the repository keeps its small seed set.
  scratch=$(mktemp -d)
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$dir/fuzz/$target" "$scratch" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" >"$logs/$target.log" 2>&1
  echo $? >"$logs/$target.rc"
  rm -rf "$scratch"
}
for target in "${targets[@]}"; do
  fuzz_one "$target" &
done
wait
status=0
for target in "${targets[@]}"; do
  echo "=== $target: $seconds s from fuzz/corpus/${target#fuzz_} ==="
  tail -n 25 "$logs/$target.log"
  rc=$(cat "$logs/$target.rc" 2>/dev/null || echo 1)
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $target FAILED (exit $rc); the input is in $dir/artifacts/"
    status=1
  fi
done
exit $status
