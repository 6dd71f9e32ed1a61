#!/usr/bin/env bash
# Prints what each failed test of a ctest run said about its failure, from the run's console output
# (ctest --output-on-failure): the lines that tell (gtest and QtTest failures, sanitizer reports, the
# e2e scripts' own words), at most a few per test. The whole output is further up the log; this
# short form is what a log's tail keeps.
#   failure-summary.sh CTEST_OUTPUT_FILE
set -uo pipefail
log=${1:?usage: failure-summary.sh CTEST_OUTPUT_FILE}
[ -f "$log" ] || exit 0
awk '
  function keep(line) { if (n < 16) kept[n++] = substr(line, 1, 300) }
  function report() {
    if (name == "") return
    print "--- " name
    for (i = 0; i < n; i++) print "    " kept[i]
    name = ""
  }
  # a result line ends the previous test'"'"'s output; a failed one starts the output to read
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    report()
    n = 0; after = 0
    if ($0 !~ / Passed +[0-9.]+ sec$/) name = $4
    next
  }
  /^ *Start +[0-9]+: / || /^The following tests FAILED:/ { report(); next }
  name == "" { next }
  # a gtest failure: its place and the lines that say what was expected and seen
  /: Failure$/ { keep($0); after = 4; next }
  after > 0 { keep($0); after--; next }
  /FAIL!|\[  FAILED  \]|ERROR: |runtime error|^not ok|FAILED:|: failed|Exception|\*\*\*Timeout/ { keep($0) }
  END { report() }
' "$log"
