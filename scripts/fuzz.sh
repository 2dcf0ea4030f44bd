#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang with address and undefined-behaviour
# sanitizers, optimised) and runs each one over its seed corpus in Tools/Fuzz/corpus/<target>/,
# then on new inputs for a bounded time. Any crash, leak, sanitizer report or timeout fails the
# script; the input that caused it is kept under <tree>/artifacts/. New inputs found go to
# <tree>/corpus/<target>/, never into the repository.
#   LORIX_FUZZ_PRESET   the preset whose build holds the targets: fuzz (default), or asan-ubsan,
#                       which builds them beside its tests (the test command's choice)
#   LORIX_FUZZ_SECONDS  seconds of new inputs per target (default 10; 0 runs the corpora only)
#   LORIX_JOBS          targets run side by side, and compile jobs (default: every core)
#   --build-only        builds the targets and runs none
#   --run-only          runs the targets already built
#   arguments           target names to run (default: every target with a corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
seconds=${LORIX_FUZZ_SECONDS:-10}
preset=${LORIX_FUZZ_PRESET:-fuzz}
export tree=build/$preset
jobs=${LORIX_JOBS:-$(nproc)}

build=1 run=1
case ${1:-} in
  --build-only) run=0; shift ;;
  --run-only) build=0; shift ;;
esac
if [ $build = 1 ]; then
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target lorix_fuzzers
fi
[ $run = 1 ] || exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in Tools/Fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
# Targets that run on umockdev's mock USB bus. Its preload library comes before
# the address sanitizer's runtime (whose check of that order is switched off),
# and libusb's own leaks are suppressed (Tools/Fuzz/libusb-leaks.supp), which
# needs whole allocation stacks (libusb has no frame pointers). The bus keeps a
# record of every plug-in, so each input would look like a leak to libFuzzer's
# check after every input, which then scans the whole heap: that check is off
# for them, and the leak sanitizer checks the process when it ends instead.
export umockdev_targets="FuzzUsbDescriptors"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$tree/artifacts"
# Runs one target over its seeds, then on new inputs grown from the seeds and
# from what earlier runs found. Its output is shown only when it fails; every
# line it prints is one line, so that targets running side by side do not mix.
fuzz_target() {
  local target=$1 log=$tree/$1.log
  mkdir -p "$tree/corpus/$target"
  local passes=("-runs=0 Tools/Fuzz/corpus/$target")
  if [ "$seconds" -gt 0 ]; then
    passes+=("-max_total_time=$seconds -print_final_stats=1 $tree/corpus/$target Tools/Fuzz/corpus/$target")
  fi
  local pass last preload=() flags=()
  if [[ " $umockdev_targets " == *" $target "* ]]; then
    preload=(env LD_PRELOAD=libumockdev-preload.so.0 "ASAN_OPTIONS=$ASAN_OPTIONS:verify_asan_link_order=0:fast_unwind_on_malloc=0"
      "LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$PWD/Tools/Fuzz/libusb-leaks.supp")
    flags=(-detect_leaks=0)
  fi
  for pass in "${passes[@]}"; do
    # shellcheck disable=SC2086 # each pass is a list of arguments
    if ! "${preload[@]}" "$tree/bin/$target" -timeout=10 -rss_limit_mb=2048 "${flags[@]}" \
        "-artifact_prefix=$tree/artifacts/$target-" $pass >"$log" 2>&1; then
      { tail -n 80 "$log"; echo "== fuzz: $target FAILED (input kept under $tree/artifacts/)"; } | sed "s|^|$target: |"
      return 1
    fi
  done
  last=$(grep -E "^(Done|INFO: Done)|stat::number_of_executed_units" "$log" | tail -n 1 || true)
  echo "== fuzz: $target passed${last:+: $last}"
}
export -f fuzz_target
export seconds
# One target per core at a time; a failure fails the script once all have run.
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'fuzz_target "$1"' _ {}
echo "== fuzz: ${#targets[@]} targets in $(( $(date +%s) - started )) s"
