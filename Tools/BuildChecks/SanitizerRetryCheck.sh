#!/usr/bin/env bash
# Checks scripts/sanitizer-ctest.sh on a project of fake suites that print
# what a gtest executable prints. On its first run, when asked to fail:
#   tracer  passes every test, then the leak tracer faults;
#   mixed   fails a test, and the leak tracer faults too;
#   cut     faults in the tracer before its tests have finished;
#   report  passes every test, then a sanitizer reports and the tracer faults;
#   plain   fails a test.
# passing always passes. Only tracer may be retried, and only when every
# failed suite is a tracer. A run in which no test ran fails, and retries
# nothing that failed in an earlier run.
#   SanitizerRetryCheck.sh <path of sanitizer-ctest.sh>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "sanitizer retry check: $*" >&2; exit 1; }
suites="tracer mixed cut report plain passing"

cat >"$work/suite.sh" <<'SUITE'
# suite.sh <suite> <directory of its run count>; FAILING names the suites that fail their first run.
suite=$1
echo run >>"$2/$suite.runs"
case " $FAILING " in *" $suite "*) ;; *) printf '[  PASSED  ] 2 tests.\n'; exit 0 ;; esac
[ "$(wc -l <"$2/$suite.runs")" -gt 1 ] && { printf '[  PASSED  ] 2 tests.\n'; exit 0; }
tracer='Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0'
case $suite in
tracer) printf '[==========] 2 tests from 1 test suite ran. (3 ms total)\n[  PASSED  ] 2 tests.\n%s\n' "$tracer" ;;
mixed)
  printf '[  FAILED  ] Fake.Second (1 ms)\n[==========] 2 tests from 1 test suite ran. (3 ms total)\n'
  printf '[  PASSED  ] 1 test.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Fake.Second\n\n 1 FAILED TEST\n%s\n' "$tracer" ;;
cut) printf '[ RUN      ] Fake.First\n%s\n' "$tracer" ;;
report) printf '[  PASSED  ] 2 tests.\n==1==ERROR: LeakSanitizer: detected memory leaks\n%s\n' "$tracer" ;;
plain) printf '[  PASSED  ] 1 test.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Fake.Second\n' ;;
esac
exit 1
SUITE
cat >"$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(FakeSuites NONE)
enable_testing()
foreach(suite $suites)
  add_test(NAME \${suite} COMMAND sh \${CMAKE_SOURCE_DIR}/suite.sh \${suite} \${CMAKE_BINARY_DIR})
endforeach()
CMAKE
cat >"$work/CMakePresets.json" <<'JSON'
{ "version": 6,
  "configurePresets": [ { "name": "fake", "binaryDir": "${sourceDir}/build/fake" } ],
  "testPresets": [ { "name": "fake", "configurePreset": "fake" } ] }
JSON

# run_case <expected status> <suites failing their first run> -> runs of each suite
run_case() {
  local expected=$1 status=0
  rm -rf "$work/build"
  (cd "$work" && cmake --preset fake >/dev/null && FAILING=$2 "$script" fake >"$work/log" 2>&1) || status=$?
  [ "$status" = "$expected" ] || { cat "$work/log" >&2; fail "failing '$2': status $status, expected $expected"; }
  for suite in $suites; do
    printf '%s=%s ' "$suite" "$(cat "$work/build/fake/$suite.runs" 2>/dev/null | wc -l)"
  done
}

# Each case: expected status | suites failing their first run | runs of each suite | what went wrong.
while IFS='|' read -r expected failing runs problem; do
  [ "$(run_case "$expected" "$failing")" = "$runs" ] || fail "$problem"
done <<'CASES'
0||tracer=1 mixed=1 cut=1 report=1 plain=1 passing=1 |a green run was repeated
0|tracer|tracer=2 mixed=1 cut=1 report=1 plain=1 passing=1 |the tracer fault was not retried alone
1|plain|tracer=1 mixed=1 cut=1 report=1 plain=1 passing=1 |a plain failure was retried or passed
1|tracer plain|tracer=1 mixed=1 cut=1 report=1 plain=1 passing=1 |a plain failure beside the tracer fault was retried
1|mixed|tracer=1 mixed=1 cut=1 report=1 plain=1 passing=1 |a failed test beside the tracer fault was retried
1|cut|tracer=1 mixed=1 cut=1 report=1 plain=1 passing=1 |a suite cut short by the tracer fault was retried
1|report|tracer=1 mixed=1 cut=1 report=1 plain=1 passing=1 |a sanitizer report beside the tracer fault was retried
1|tracer mixed|tracer=1 mixed=1 cut=1 report=1 plain=1 passing=1 |a failed test in one of two tracer faults was retried
CASES
# A misspelled label, after a run in which the tracer faulted.
(run_case 0 tracer) >/dev/null
rm -f "$work/build/fake/"*.runs
status=0
(cd "$work" && FAILING=tracer "$script" fake -L nosuchlabel >"$work/log" 2>&1) || status=$?
[ "$status" != 0 ] || { cat "$work/log" >&2; fail "a run in which no test ran ended with status 0"; }
! ls "$work/build/fake/"*.runs >/dev/null 2>&1 || fail "a run in which no test ran retried a suite"
echo "sanitizer retry check: only the tracer fault is retried"
