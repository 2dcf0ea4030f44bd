#!/usr/bin/env bash
# Checks scripts/ctest-report.sh on a project of fake suites: the skips of a
# green run are counted by reason (the GoogleTest reason lines after "Skipped",
# a whole CTest entry's last output line), a skip without a reason says so, the
# summary of GoogleTest's own listing is not counted again, the report lands
# in LORIX_SKIP_SUMMARY (but not that of a run inside a test), ctest's status
# passes through, and a run in which no test case ran fails, whatever the level
# of the skips (entries skipped as a whole, or passing entries whose every
# GoogleTest case skipped).
#   SkipReportCheck.sh <path of ctest-report.sh>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "skip report check: $*" >&2; cat "$work/log" >&2; exit 1; }

cat >"$work/gtest.sh" <<'SUITE'
# What a GoogleTest program prints when two cases skip with one reason, one
# with another of two lines, one without a reason and one whose reason starts
# with a bracket.
skip() { printf '[ RUN      ] %s\n/src/T.cpp:%s: Skipped\n%s\n[  SKIPPED ] %s (0 ms)\n' "$1" "$2" "$3" "$1"; }
printf '[ RUN      ] Net.Passes\n[       OK ] Net.Passes (1 ms)\n'
skip Net.First 10 'network namespaces need root'
skip Net.Second 20 'network namespaces need root'
skip Ring.Only 30 $'packet sockets\nneed root'
skip Bare.Test 40 ''
skip Tag.Reason 50 '[netns] needs root'
printf '[  PASSED  ] 1 test.\n[  SKIPPED ] 5 tests, listed below:\n[  SKIPPED ] Net.First\n[  SKIPPED ] Net.Second\n'
printf '[  SKIPPED ] Ring.Only\n[  SKIPPED ] Bare.Test\n[  SKIPPED ] Tag.Reason\n'
exit "${FAIL:-0}"
SUITE
cat >"$work/allskipped.sh" <<'SUITE'
# A GoogleTest program that passes with every case skipped.
skip() { printf '[ RUN      ] %s\n/src/N.cpp:%s: Skipped\n%s\n[  SKIPPED ] %s (0 ms)\n' "$1" "$2" "$3" "$1"; }
printf '[==========] Running 2 tests from 1 test suite.\n'
skip Ns.First 10 'network namespaces need root'
skip Ns.Second 20 'network namespaces need root'
printf '[==========] 2 tests from 1 test suite ran. (0 ms total)\n[  PASSED  ] 0 tests.\n'
printf '[  SKIPPED ] 2 tests, listed below:\n[  SKIPPED ] Ns.First\n[  SKIPPED ] Ns.Second\n'
SUITE
cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(FakeSuites NONE)
enable_testing()
add_test(NAME gtest COMMAND bash ${CMAKE_SOURCE_DIR}/gtest.sh)
set_tests_properties(gtest PROPERTIES LABELS somerun)
# A test that would add to the summary of the run it belongs to.
add_test(NAME nested COMMAND sh -c "[ -z \"$LORIX_SKIP_SUMMARY\" ] || echo nested >>\"$LORIX_SKIP_SUMMARY\"")
add_test(NAME whole COMMAND sh -c "echo 'skipped: needs root and tshark'; exit 77")
set_tests_properties(whole PROPERTIES SKIP_RETURN_CODE 77 LABELS "onlyskips;mixedskips")
add_test(NAME allskipped COMMAND bash ${CMAKE_SOURCE_DIR}/allskipped.sh)
set_tests_properties(allskipped PROPERTIES LABELS "caseskips;mixedskips")
CMAKE
cat >"$work/CMakePresets.json" <<'JSON'
{ "version": 6,
  "configurePresets": [ { "name": "fake", "binaryDir": "${sourceDir}/build/fake" } ],
  "testPresets": [ { "name": "fake", "configurePreset": "fake" } ] }
JSON
(cd "$work" && cmake --preset fake >/dev/null)

status=0
(cd "$work" && LORIX_SKIP_SUMMARY=$work/summary "$script" fake >"$work/log" 2>&1) || status=$?
[ "$status" = 0 ] || fail "a green run ended with status $status"
expected='8 tests skipped:
      4  network namespaces need root
      1  (no reason given)
      1  [netns] needs root
      1  packet sockets need root
      1  whole (the whole CTest entry): skipped: needs root and tshark'
[ "$(cat "$work/summary")" = "$expected" ] || fail "the summary reads: $(cat "$work/summary")"
grep -q '^   8 tests skipped:$' "$work/log" || fail "the run's output has no report"

status=0
(cd "$work" && FAIL=1 "$script" fake >"$work/log" 2>&1) || status=$?
[ "$status" != 0 ] || fail "a failed run ended with status 0"

# A misspelled label selects no test; a label whose every test skipped, as a
# whole CTest entry, as GoogleTest cases of a passing entry, or both, tests
# nothing either.
for label in nosuchlabel onlyskips caseskips mixedskips; do
  status=0
  (cd "$work" && "$script" fake -L "$label" >"$work/log" 2>&1) || status=$?
  [ "$status" != 0 ] || fail "a run with label $label, in which no test ran, ended with status 0"
  grep -q 'no test ran' "$work/log" || fail "the run with label $label does not say that no test ran"
done
# One case that ran among skipped ones is a run.
status=0
(cd "$work" && "$script" fake -L somerun >"$work/log" 2>&1) || status=$?
[ "$status" = 0 ] || fail "a run of one passing case beside skipped ones ended with status $status"
echo "skip report check: skips are counted by reason"
