#!/usr/bin/env bash
# Checks scripts/sanitizer-ctest.sh on a project of fake suites that print
# what a gtest executable prints. On its first run, when asked to fail:
#   tracer  passes every test, then the leak tracer faults, and it exits 1;
#   mixed   fails a test, and the leak tracer faults too;
#   cut     faults in the tracer before its tests have finished;
#   leak, tsan, ubsan, race, ub
#           pass every test, then a sanitizer reports (a leak, a fatal error of
#           the thread or undefined behaviour sanitizer, a data race, undefined
#           behaviour) and the tracer faults;
#   hung    passes every test, the tracer faults, then it hangs past its time
#           limit;
#   segv, killed
#           pass every test, the tracer faults, then a signal ends them;
#   plain   fails a test;
#   skipped skips every test case, then the leak tracer faults, and it exits 1
#           (on its retry it skips every case again and exits 0).
# passing always passes. Only tracer and skipped may be retried, and only when
# every failed suite is one of them. A run in which no test ran fails, and
# retries nothing that failed in an earlier run; so does a run in which no test
# case ran, when the retry is all that ran.
#   SanitizerRetryCheck.sh <path of sanitizer-ctest.sh>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "sanitizer retry check: $*" >&2; exit 1; }
suites="tracer mixed cut leak tsan ubsan race ub hung segv killed plain skipped passing"

cat >"$work/suite.sh" <<'SUITE'
# suite.sh <suite> <directory of its run count>; FAILING names the suites that fail their first run.
suite=$1
echo run >>"$2/$suite.runs"
skipped() {
  printf '[==========] Running 2 tests from 1 test suite.\n'
  for name in First Second; do
    printf '[ RUN      ] Fake.%s\n/src/Fake.cpp:1: Skipped\nneeds root\n[  SKIPPED ] Fake.%s (0 ms)\n' $name $name
  done
  printf '[==========] 2 tests from 1 test suite ran. (0 ms total)\n[  PASSED  ] 0 tests.\n'
}
if [ "$suite" = skipped ]; then
  skipped
  case " $FAILING " in *" skipped "*) [ "$(wc -l <"$2/$suite.runs")" -gt 1 ] || { echo 'Tracer caught signal 11'; exit 1; } ;; esac
  exit 0
fi
case " $FAILING " in *" $suite "*) ;; *) printf '[  PASSED  ] 2 tests.\n'; exit 0 ;; esac
[ "$(wc -l <"$2/$suite.runs")" -gt 1 ] && { printf '[  PASSED  ] 2 tests.\n'; exit 0; }
tracer='Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0'
case $suite in
tracer) printf '[==========] 2 tests from 1 test suite ran. (3 ms total)\n[  PASSED  ] 2 tests.\n%s\n' "$tracer" ;;
mixed)
  printf '[  FAILED  ] Fake.Second (1 ms)\n[==========] 2 tests from 1 test suite ran. (3 ms total)\n'
  printf '[  PASSED  ] 1 test.\n[  FAILED  ] 1 test, listed below:\n[  FAILED  ] Fake.Second\n\n 1 FAILED TEST\n%s\n' "$tracer" ;;
cut) printf '[ RUN      ] Fake.First\n%s\n' "$tracer" ;;
leak|tsan|ubsan|race|ub)
  case $suite in
  leak) report='==1==ERROR: LeakSanitizer: detected memory leaks' ;;
  tsan) report='==1==ERROR: ThreadSanitizer: SEGV on unknown address 0x000000000000' ;;
  ubsan) report='==1==ERROR: UndefinedBehaviorSanitizer: SEGV on unknown address 0x000000000000' ;;
  race) report='WARNING: ThreadSanitizer: data race (pid=1)' ;;
  ub) report='/src/Fake.cpp:10:5: runtime error: signed integer overflow' ;;
  esac
  printf '[  PASSED  ] 2 tests.\n%s\n%s\n' "$report" "$tracer" ;;
hung) printf '[  PASSED  ] 2 tests.\n%s\n' "$tracer"; exec sleep 600 ;;
segv|killed)
  printf '[  PASSED  ] 2 tests.\n%s\n' "$tracer"
  [ "$suite" = segv ] && kill -SEGV $$
  kill -KILL $$ ;;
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
set_tests_properties(hung PROPERTIES TIMEOUT 3)
CMAKE
cat >"$work/CMakePresets.json" <<'JSON'
{ "version": 6,
  "configurePresets": [ { "name": "fake", "binaryDir": "${sourceDir}/build/fake" } ],
  "testPresets": [ { "name": "fake", "configurePreset": "fake" } ] }
JSON

# run_case <suites failing their first run> -> the script's status and the
# suites that did not run exactly once, with their runs
(cd "$work" && cmake --preset fake >/dev/null)
run_case() {
  local status=0 runs
  rm -f "$work/build/fake/"*.runs
  (cd "$work" && FAILING=$1 "$script" fake -j 4 >"$work/log" 2>&1) || status=$?
  printf 'status=%s ' "$status"
  for suite in $suites; do
    runs=$(cat "$work/build/fake/$suite.runs" 2>/dev/null | wc -l)
    [ "$runs" = 1 ] || printf '%s=%s ' "$suite" "$runs"
  done
}

# Each case: expected status | suites failing their first run | the suites not
# run exactly once, with their runs | what went wrong.
while IFS='|' read -r expected failing runs problem; do
  [ "$(run_case "$failing")" = "status=$expected $runs" ] || { cat "$work/log" >&2; fail "$problem"; }
done <<'CASES'
0|||a green run was repeated
0|tracer|tracer=2 |the tracer fault was not retried alone
1|plain||a plain failure was retried or passed
1|tracer plain||a plain failure beside the tracer fault was retried
1|mixed||a failed test beside the tracer fault was retried
1|cut||a suite cut short by the tracer fault was retried
1|leak||a leak report beside the tracer fault was retried
1|tsan||a fatal error of the thread sanitizer beside the tracer fault was retried
1|ubsan||a fatal error of the undefined behaviour sanitizer beside the tracer fault was retried
1|race||a data race beside the tracer fault was retried
1|ub||undefined behaviour beside the tracer fault was retried
1|hung||a suite that hung past its time limit after the tracer fault was retried
1|segv||a suite that a segmentation fault ended after the tracer fault was retried
1|killed||a suite that a signal killed after the tracer fault was retried
1|tracer mixed||a failed test in one of two tracer faults was retried
1|tracer hung||a hung suite beside a tracer fault was retried
0|skipped|skipped=2 |a suite whose cases all skipped was not retried beside suites whose cases ran
CASES
# A misspelled label, after a run in which the tracer faulted.
[ "$(run_case tracer)" = "status=0 tracer=2 " ] || fail "the tracer fault was not retried"
rm -f "$work/build/fake/"*.runs
status=0
(cd "$work" && FAILING=tracer "$script" fake -L nosuchlabel >"$work/log" 2>&1) || status=$?
[ "$status" != 0 ] || { cat "$work/log" >&2; fail "a run in which no test ran ended with status 0"; }
! ls "$work/build/fake/"*.runs >/dev/null 2>&1 || fail "a run in which no test ran retried a suite"
# The only suite that ran skipped every case, and the tracer faulted: the
# retry leaves a phase in which no test case ran.
rm -f "$work/build/fake/"*.runs
status=0
(cd "$work" && FAILING=skipped "$script" fake -R '^skipped$' >"$work/log" 2>&1) || status=$?
[ "$status" != 0 ] || { cat "$work/log" >&2; fail "a phase in which no test case ran passed after the retry"; }
grep -q 'no test ran' "$work/log" || { cat "$work/log" >&2; fail "the retry does not report that no test ran"; }
echo "sanitizer retry check: only the tracer fault is retried"
