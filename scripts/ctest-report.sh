#!/usr/bin/env bash
# Runs ctest on a preset's build and then reports the tests that skipped, by
# reason (scripts/test-skips.py), so that a green run tells what it did not
# test; the report also goes to the file LORIX_SKIP_SUMMARY names, which the
# tests themselves do not see (a test may run this script on fake suites).
# The exit status is ctest's, or 1 when no test case ran (none selected, or
# every one skipped, as a whole entry or case by case): a run that tested
# nothing is no clean run. LORIX_RETRY_OF names the junit file of an earlier
# run whose failed suites this run retries (ctest's --rerun-failed): the
# report and the test of whether a case ran cover both as one run.
#   scripts/ctest-report.sh <preset> [ctest arguments...]   (from the source tree)
set -uo pipefail
preset=$1
shift
summary=()
[ -z "${LORIX_SKIP_SUMMARY:-}" ] || summary=("$LORIX_SKIP_SUMMARY")
retry_of=()
[ -z "${LORIX_RETRY_OF:-}" ] || retry_of=(--retry-of "$LORIX_RETRY_OF")
unset LORIX_SKIP_SUMMARY LORIX_RETRY_OF
junit=$PWD/build/$preset/Testing/Temporary/junit.xml
rm -f "$junit"
ctest --preset "$preset" --output-junit "$junit" --test-output-size-passed 0 --no-tests=error "$@"
status=$?
if [ -s "$junit" ]; then
  echo "== skipped in $preset:"
  "$(dirname "$0")/test-skips.py" "${retry_of[@]}" "$junit" "${summary[@]}" | sed 's/^/   /'
  [ "${PIPESTATUS[0]}" = 0 ] || [ "$status" != 0 ] || status=1
elif [ "$status" = 0 ]; then
  echo "== no test ran in $preset: ctest wrote no report" >&2
  status=1
fi
exit $status
