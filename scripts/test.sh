#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test suite: the normal
# build with all tests and the installation check, then the sanitizer builds,
# each compiling only the suites it runs: address and undefined behaviour in
# one build (suites labelled asan or ubsan), then the thread sanitizer (suites
# labelled tsan). Every phase prints its wall time and the CPU time it used.
#   LORIX_TEST_SANITIZERS="asan-ubsan tsan"  sanitizer presets to run (default both)
#   extra arguments are passed to every ctest call (e.g. -L llk)
set -euo pipefail
cd "$(dirname "$0")/.."

# ccache (when installed) hits across clones in other folders too.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

jobs=${LORIX_JOBS:-$(nproc)}
ticks=$(getconf CLK_TCK)
phases=()

# CPU clock ticks (user, system) of the finished children of this shell.
children_cpu() {
  local stat
  read -r -a stat </proc/$$/stat
  echo "${stat[15]} ${stat[16]}"
}

# phase <name> <command...>: runs one phase and records its times.
phase() {
  local name=$1
  shift
  echo "== $name"
  local start cpu0 cpu1 status=0
  start=$(date +%s)
  cpu0=($(children_cpu))
  "$@" || status=$?
  cpu1=($(children_cpu))
  local wall=$(($(date +%s) - start))
  local user=$(((cpu1[0] - cpu0[0]) / ticks)) sys=$(((cpu1[1] - cpu0[1]) / ticks))
  local line
  line=$(printf '%-22s %4dm%02ds wall  %4dm%02ds CPU (user %dm%02ds, sys %dm%02ds)' "$name" \
    $((wall / 60)) $((wall % 60)) $(((user + sys) / 60)) $(((user + sys) % 60)) \
    $((user / 60)) $((user % 60)) $((sys / 60)) $((sys % 60)))
  phases+=("$line")
  echo "== $line"
  return $status
}

failed=()
summary() {
  echo "== phase times ($jobs cores):"
  printf '   %s\n' "${phases[@]}"
  if [ ${#failed[@]} -gt 0 ]; then
    echo "== failed: ${failed[*]}"
  fi
}
trap summary EXIT

# A failed build skips its tests; every other phase still runs, and the
# script fails at the end.
run() {
  phase "$@" || { failed+=("$1"); return 1; }
}

run "dependencies" ./scripts/install-deps.sh || exit 1
if run "build default" ./scripts/build.sh default; then
  run "test default" ctest --preset default -j "$jobs" --timeout 900 "$@" || true
  run "install check" Tools/InstallCheck/check.sh build/default || true
fi
for preset in ${LORIX_TEST_SANITIZERS-asan-ubsan tsan}; do
  # A sanitizer build compiles and runs the suites carrying its labels (its test preset's filter).
  if run "build $preset" ./scripts/build.sh "$preset"; then
    # A suite that failed only by the leak tracer's known fault runs once more.
    run "test $preset" ./scripts/sanitizer-ctest.sh "$preset" -j "$jobs" --timeout 900 "$@" || true
  fi
done

# Every libFuzzer target over its seed corpus, then a short bounded run of new
# inputs (scripts/fuzz.sh). LORIX_TEST_FUZZ=0 leaves it out.
if [ "${LORIX_TEST_FUZZ:-1}" != 0 ]; then
  run "fuzz" ./scripts/fuzz.sh || true
fi
[ ${#failed[@]} -eq 0 ]
