#!/usr/bin/env bash
# Runs ctest on a preset's build and then reports the tests that skipped, by
# reason (scripts/test-skips.py), so that a green run tells what it did not
# test. The exit status is ctest's.
#   scripts/ctest-report.sh <preset> [ctest arguments...]   (from the source tree)
set -uo pipefail
preset=$1
shift
junit=$PWD/build/$preset/Testing/Temporary/junit.xml
rm -f "$junit"
ctest --preset "$preset" --output-junit "$junit" --test-output-size-passed 0 "$@"
status=$?
if [ -s "$junit" ]; then
  echo "== skipped in $preset:"
  "$(dirname "$0")/test-skips.py" "$junit" | sed 's/^/   /'
fi
exit $status
