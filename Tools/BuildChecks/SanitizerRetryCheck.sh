#!/usr/bin/env bash
# Checks scripts/sanitizer-ctest.sh on a project of three fake suites: one
# that fails once with the leak tracer's fault and then passes, one that
# fails once without it, and one that passes. Only the first may be retried.
#   SanitizerRetryCheck.sh <path of sanitizer-ctest.sh>
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "sanitizer retry check: $*" >&2; exit 1; }

cat >"$work/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(FakeSuites NONE)
enable_testing()
# Each suite counts its runs in a file; FAILING names the suites that fail their first run.
foreach(suite tracer plain passing)
  add_test(NAME ${suite} COMMAND sh -c "echo run >> ${CMAKE_BINARY_DIR}/${suite}.runs;
    case \" $ENV{FAILING} \" in *\" ${suite} \"*) ;; *) exit 0;; esac;
    [ $(wc -l < ${CMAKE_BINARY_DIR}/${suite}.runs) -gt 1 ] && exit 0;
    [ ${suite} = tracer ] && echo 'Tracer caught signal 11: addr=0x0 pc=0x0 sp=0x0';
    exit 1")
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
  (cd "$work" && FAILING=$2 cmake --preset fake >/dev/null && FAILING=$2 "$script" fake >"$work/log" 2>&1) || status=$?
  [ "$status" = "$expected" ] || { cat "$work/log" >&2; fail "failing '$2': status $status, expected $expected"; }
  for suite in tracer plain passing; do
    printf '%s=%s ' "$suite" "$(cat "$work/build/fake/$suite.runs" 2>/dev/null | wc -l)"
  done
}

[ "$(run_case 0 "")" = "tracer=1 plain=1 passing=1 " ] || fail "a green run was repeated"
[ "$(run_case 0 "tracer")" = "tracer=2 plain=1 passing=1 " ] || fail "the tracer fault was not retried alone"
[ "$(run_case 1 "plain")" = "tracer=1 plain=1 passing=1 " ] || fail "a plain failure was retried or passed"
[ "$(run_case 1 "tracer plain")" = "tracer=1 plain=1 passing=1 " ] || fail "a plain failure beside the tracer fault was retried"
echo "sanitizer retry check: only the tracer fault is retried"
