#!/usr/bin/env bash
# A drop of thousands of files on the playlist: the longest time the window stops answering (the
# longest gap between two turns of its event loop) while the files are walked and listed, against
# the direct way (walk and append in the event that brings the drop) in the same run. On an Xvfb
# display with openbox, so the list is painted as on a desktop. Target: no gap above 100 ms. Prints
# the table and exits 0 whatever the figures: the machine is shared and noisy, so read them.
#
#   bench/bench_drop.sh                       20,000 and 100,000 files, build/ (Release)
#   BUILD_DIR=build-x bench/bench_drop.sh     another build directory
set -uo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build}

source bench/common.sh
bench_install
bench_build bench_drop
BENCH=$PWD/$BUILD_DIR/desktop/bench_drop

bench_setup
start_test_servers

printf '%-8s %-20s %-16s %-24s %-7s %s\n' files "longest stall (ms)" "all listed (s)" "direct way: stall (ms)" target result
for files in 20000 100000; do
  out=$("$BENCH" "$files") || { echo "bench_drop failed for $files files"; continue; }
  gap=$(awk '/^walk_gap_ms/ { print $2 }' <<<"$out")
  total=$(awk '/^walk_total_s/ { print $2 }' <<<"$out")
  direct=$(awk '/^direct_gap_ms/ { print $2 }' <<<"$out")
  result=$(awk -v g="$gap" 'BEGIN { print (g < 100 ? "PASS" : "FAIL") }')
  printf '%-8s %-20s %-16s %-24s %-7s %s\n' "$files" "$gap" "$total" "$direct" "< 100" "$result"
done
