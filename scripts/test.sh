#!/usr/bin/env bash
# Installs the dependencies, builds, and runs every test suite: the normal
# build with all tests, then the sanitizer builds with the suites labelled
# for them (parsers under address, concurrency under thread sanitizer).
#   LORIX_TEST_SANITIZERS="asan tsan ubsan"  sanitizer presets to run (default all three)
#   extra arguments are passed to every ctest call (e.g. -L llk)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
run_preset() {
  local preset=$1; shift
  echo "== build: $preset"
  ./scripts/build.sh "$preset"
  echo "== test: $preset"
  ctest --preset "$preset" -j "$jobs" --timeout 900 "$@"
}

run_preset default "$@"
for preset in ${LORIX_TEST_SANITIZERS-asan tsan ubsan}; do
  # Each sanitizer build runs the suites that carry its label.
  run_preset "$preset" -L "$preset" "$@"
done

# ---- fuzz phase: every libFuzzer target over its seed corpus, then a short bounded run of new
# inputs (scripts/fuzz.sh, a few minutes). LORIX_TEST_FUZZ=0 leaves it out.
if [ "${LORIX_TEST_FUZZ:-1}" != 0 ]; then
  ./scripts/fuzz.sh
fi
