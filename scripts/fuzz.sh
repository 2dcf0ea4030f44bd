#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang with address and undefined-behaviour
# sanitizers) and runs each one over its seed corpus in Tools/Fuzz/corpus/<target>/, then on new
# inputs for a bounded time. Any crash, leak, sanitizer report or timeout fails the script; the
# input that caused it is kept under build/fuzz/artifacts/. New inputs found go to
# build/fuzz/corpus/<target>/, never into the repository.
#   LORIX_FUZZ_SECONDS  seconds of new inputs per target (default 10; 0 runs the corpora only)
#   arguments           target names to run (default: every target with a corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
seconds=${LORIX_FUZZ_SECONDS:-10}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target lorix_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in Tools/Fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p build/fuzz/artifacts
# Runs one target; its whole output is shown only when it fails.
run() {
  local log=build/fuzz/$target.log
  if ! "build/fuzz/bin/$target" -timeout=10 -rss_limit_mb=2048 \
      "-artifact_prefix=build/fuzz/artifacts/$target-" "$@" >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "== fuzz: $target FAILED (input kept under build/fuzz/artifacts/)"
    exit 1
  fi
  grep -E "^(Done|INFO: Done)|stat::number_of_executed_units" "$log" | tail -n 1 || true
}
for target in "${targets[@]}"; do
  echo "== fuzz: $target"
  mkdir -p "build/fuzz/corpus/$target"
  # Every seed once, then new inputs grown from the seeds and from what earlier runs found.
  run -runs=0 "Tools/Fuzz/corpus/$target"
  if [ "$seconds" -gt 0 ]; then
    run -max_total_time="$seconds" -print_final_stats=1 "build/fuzz/corpus/$target" "Tools/Fuzz/corpus/$target"
  fi
done
echo "== fuzz: ${#targets[@]} targets in $(( $(date +%s) - started )) s"
