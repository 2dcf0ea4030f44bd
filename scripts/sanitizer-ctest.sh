#!/usr/bin/env bash
# Runs a sanitizer preset's suites. LeakSanitizer's exit-time tracer now and
# then faults on a loaded machine ("Tracer caught signal 11") after every test
# of a suite has passed, and the suite then exits with the sanitizer's exit
# code. A suite that ended so, and only such a suite, gets one more run:
#   - it exited on its own, by ctest's record of how it ended ("Failed", not
#     "Timeout", "SEGFAULT", "Subprocess aborted", "Subprocess killed" or any
#     other end by a signal), and no failure pattern of ctest's matched it;
#   - its output shows every test passed (gtest's summary without a failed
#     test), the tracer's message and no other sanitizer report.
# Any other failure fails at once, so an intermittent race, a hang, a crash or
# a failed test is never hidden behind a retry. Both runs stay in the log. The
# retry reports what skipped as the first run does, and fails when no test
# case ran in the suites that passed the first time nor in the retry.
#   scripts/sanitizer-ctest.sh <preset> [ctest arguments...]   (from the source tree)
set -euo pipefail
preset=$1
shift
temporary=build/$preset/Testing/Temporary
tracer_fault='Tracer caught signal'
all_passed='^\[  PASSED  \] [0-9]+ tests?\.$'
failed_test='^\[  FAILED  \]'
other_report='ERROR: [A-Za-z]*Sanitizer|WARNING: ThreadSanitizer|runtime error:'
# ctest's console log of the first run: its closing list tells how each failed
# suite ended ("  12 - Name (Timeout)").
console=$(mktemp)
first_run=$(mktemp)
trap 'rm -f "$console" "$first_run"' EXIT

# The first run reports what skipped; a retry runs only suites that failed in
# it (a run in which no test ran fails with none to retry).
rm -f "$temporary/LastTestsFailed.log"
"$(dirname "$0")/ctest-report.sh" "$preset" "$@" --output-log "$console" && exit 0
unset LORIX_SKIP_SUMMARY
[ -s "$temporary/LastTestsFailed.log" ] || exit 1

# ended <name>: how the failed suite ended, by ctest's list of failed tests.
ended() {
  awk -v name="$1" '
    /^The following tests FAILED:$/ { listed = 1; next }
    listed && match($0, /^[ \t]*[0-9]+ - /) {
      entry = substr($0, RLENGTH + 1)
      for (open = length(entry); open > 0 && substr(entry, open, 2) != " ("; open--) {}
      if (open > 0 && substr(entry, 1, open - 1) == name && substr(entry, length(entry)) == ")") {
        print substr(entry, open + 2, length(entry) - open - 2)
        exit
      }
    }' "$console"
}

# The failed suites, and the output of each in ctest's log of the run.
mapfile -t failed < <(cut -d: -f2- "$temporary/LastTestsFailed.log")
retry=()
for name in "${failed[@]}"; do
  output=$(awk -v start="\"$name\" start time:" -v end="\"$name\" end time:" \
    'index($0, start) == 1 { inside = 1 } inside { print } index($0, end) == 1 { inside = 0 }' \
    "$temporary/LastTest.log")
  if ! grep -qF "$tracer_fault" <<<"$output"; then
    echo "sanitizer tests: $name failed without the tracer fault: no retry" >&2
    exit 1
  fi
  how=$(ended "$name")
  if [ "$how" != Failed ] || grep -qx 'Test Fail Reason:' <<<"$output"; then
    echo "sanitizer tests: $name did not end by its own exit (ctest: ${how:-no record}): no retry" >&2
    exit 1
  fi
  if ! grep -qE "$all_passed" <<<"$output" || grep -qE "$failed_test|$other_report" <<<"$output"; then
    echo "sanitizer tests: $name failed in more than the tracer fault: no retry" >&2
    exit 1
  fi
  retry+=("$name")
done
[ ${#retry[@]} -gt 0 ] || exit 1
echo "sanitizer tests: the leak tracer faulted in ${retry[*]}: running them once more"
# Every failed suite showed the tracer fault, so the failed ones are the retry.
cp "$temporary/junit.xml" "$first_run"
LORIX_RETRY_OF=$first_run "$(dirname "$0")/ctest-report.sh" "$preset" "$@" --rerun-failed
