#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test suite: the normal
# build with all tests and the installation check, then the sanitizer builds,
# each compiling only the suites it runs: address and undefined behaviour in
# one build (suites labelled asan or ubsan), then the thread sanitizer (suites
# labelled tsan), then the fuzz targets in a build of their own. Every
# phase prints its wall time and the CPU time it used, and every test phase
# how many tests skipped and why (a run as an ordinary user skips whatever
# needs root).
#
# The tests wait on cameras, networks and timers far more than they compute,
# so a build's suites start as soon as it is built and run while the next
# build compiles, and beside the suites of the builds before it. The compiler
# runs at a lower priority (nice), so that it takes only the time the tests
# leave: a test's time bound then meets a machine loaded by other tests, never
# by a build. The output of a test phase is printed in one piece at the end.
#   LORIX_TEST_SANITIZERS="asan-ubsan tsan"  sanitizer presets to run (default both)
#   LORIX_TEST_FUZZ=0                         leaves the fuzz targets out
#   LORIX_TEST_OVERLAP=0                      runs every phase after the one before
#   LORIX_JOBS=N                              compile and test jobs (default: every core)
#   extra arguments are passed to every ctest call (e.g. -L llk)
set -euo pipefail
cd "$(dirname "$0")/.."

# ccache (when installed) hits across clones in other folders too.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

jobs=${LORIX_JOBS:-$(nproc)}
export LORIX_JOBS=$jobs
ticks=$(getconf CLK_TCK)
results=$(mktemp -d)
began=$(date +%s)

# cpu <array>: CPU clock ticks (user, system) of the finished children of
# this (sub)shell, into the array (a command substitution would read its own).
cpu() {
  local stat
  read -r -a stat </proc/$BASHPID/stat
  eval "$1=(${stat[15]} ${stat[16]})"
}

# phase <name> <command...>: runs one phase in a subshell of its own (so that
# only its own commands count for its CPU time), records its times in
# $results/phases, with the skip report its tests leave in LORIX_SKIP_SUMMARY
# (scripts/ctest-report.sh), and, when it fails, its name in $results/failed.
phase() {
  local name=$1
  shift
  (
    echo "== $name"
    export LORIX_SKIP_SUMMARY=$results/skips-${name// /-}
    rm -f "$LORIX_SKIP_SUMMARY"
    start=$(date +%s)
    cpu cpu0
    status=0
    "$@" || status=$?
    cpu cpu1
    wall=$(($(date +%s) - start))
    user=$(((cpu1[0] - cpu0[0]) / ticks)) sys=$(((cpu1[1] - cpu0[1]) / ticks))
    line=$(printf '%-22s %4dm%02ds wall  %4dm%02ds CPU (user %dm%02ds, sys %dm%02ds)%s' "$name" \
      $((wall / 60)) $((wall % 60)) $(((user + sys) / 60)) $(((user + sys) % 60)) \
      $((user / 60)) $((user % 60)) $((sys / 60)) $((sys % 60)) "$([ $status = 0 ] || echo '  FAILED')")
    # One write, so that a phase ending on the other lane does not come between.
    block=$line
    if [ -s "$LORIX_SKIP_SUMMARY" ]; then
      block+=$'\n'$(sed 's/^/      /' "$LORIX_SKIP_SUMMARY")
    fi
    printf '%s\n' "$block" >>"$results/phases"
    [ $status = 0 ] || echo "$name" >>"$results/failed"
    echo "== $line"
    exit $status
  )
}

summary() {
  local total=$(($(date +%s) - began))
  echo "== phase times ($jobs cores; $((total / 60))m$(printf '%02d' $((total % 60)))s in all):"
  [ -f "$results/phases" ] && sed 's/^/   /' "$results/phases"
  if [ -s "$results/failed" ]; then
    echo "== failed: $(paste -sd ' ' "$results/failed")"
  fi
}
trap 'summary; rm -rf "$results"' EXIT

# Test phases run in the background, each chain of them once its build is
# done: run_tests <entry...> runs its entries one after another; an entry is a
# "name|command" string run by phase(). Each chain's output goes to
# build/test-logs/ and is printed at the end, in the order the chains began.
mkdir -p build/test-logs
chain_logs=()
run_tests() {
  local log=build/test-logs/chain-${#chain_logs[@]}.log
  chain_logs+=("$log")
  (
    for entry in "$@"; do
      phase "${entry%%|*}" bash -c "${entry#*|}" || true
    done
  ) >"$log" 2>&1 &
  if [ "${LORIX_TEST_OVERLAP:-1}" = 0 ]; then
    wait $! || true
  fi
}

# build <preset> [targets...]: compiles at the lower priority.
build() {
  nice -n 10 ./scripts/build.sh "$@"
}

extra=""
[ $# -eq 0 ] || extra=$(printf ' %q' "$@")
phase "dependencies" ./scripts/install-deps.sh || exit 1
if phase "build default" build default; then
  run_tests "test default|./scripts/ctest-report.sh default -j $jobs --timeout 900$extra" \
    "install check|Tools/InstallCheck/check.sh build/default"
fi
for preset in ${LORIX_TEST_SANITIZERS-asan-ubsan tsan}; do
  # A sanitizer build compiles and runs the suites carrying its labels (its test preset's filter).
  if phase "build $preset" build "$preset"; then
    # A suite that failed only by the leak tracer's known fault runs once more.
    run_tests "test $preset|./scripts/sanitizer-ctest.sh $preset -j $jobs --timeout 900$extra"
  fi
done

# Every libFuzzer target over its seed corpus, then a short bounded run of new
# inputs (scripts/fuzz.sh). LORIX_TEST_FUZZ=0 leaves it out.
if [ "${LORIX_TEST_FUZZ:-1}" != 0 ]; then
  if phase "build fuzz" nice -n 10 ./scripts/fuzz.sh --build-only; then
    run_tests "fuzz|./scripts/fuzz.sh --run-only"
  fi
fi

# The test phases' output, in order, once they are done.
wait || true
for log in "${chain_logs[@]}"; do
  cat "$log"
done
[ ! -s "$results/failed" ]
