#!/usr/bin/env bash
# The stress command: each stress program (the ctest entries of Tools/Stress, one per program and
# producer variant) runs again and again, each run with a new random seed, for a set time in each
# sanitizer build, under its test preset's sanitizer options. Run it before an issue that touches
# start-up, shutdown, close, exit, fork or unload is resolved; the test command runs the same
# programs over fixed seeds only. Every run prints its seed; a failed run's output stays in
# build/stress-logs/ and the command that repeats it is printed.
#   scripts/stress.sh [minutes]          how long each program runs in each build (default 5)
#   LORIX_STRESS_PRESETS="asan-ubsan tsan"  the sanitizer builds (default both)
#   LORIX_STRESS_RUN_SECONDS=S           the length of each run (default 20)
#   LORIX_JOBS=N                         compile jobs, and programs run side by side (half of it)
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

minutes=${1:-5}
run_seconds=${LORIX_STRESS_RUN_SECONDS:-20}
jobs=${LORIX_JOBS:-$(nproc)}
side_by_side=$(((jobs + 1) / 2))
logs=build/stress-logs
mkdir -p "$logs"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# programs <preset>: one line per program variant, "<name>\t<command...>", from the registered
# tests of its first seed, without their seed and length.
programs() {
  ctest --test-dir "build/$1" --show-only=json-v1 | python3 -c '
import json, sys
seen = set()
for test in json.load(sys.stdin)["tests"]:
    name, _, seed = test["name"].rpartition("-seed-")
    if not name or name in seen:
        continue
    seen.add(name)
    command = [a for a in test["command"] if not a.startswith(("--seed=", "--seconds="))]
    print(name + "\t" + "\t".join(command))'
}

# preset_environment <preset>: the test preset's environment, as NAME=value lines.
preset_environment() {
  python3 - "$1" <<'EOF'
import json, sys
for preset in json.load(open("CMakePresets.json"))["testPresets"]:
    if preset["name"] == sys.argv[1]:
        for name, value in preset.get("environment", {}).items():
            print(name + "=" + value)
EOF
}

# stress <preset> <name> <command...>: runs until the time is over; one line per run.
stress() {
  local preset=$1 name=$2
  shift 2
  local until=$(($(date +%s) + minutes * 60)) runs=0 failed=0
  while [ "$(date +%s)" -lt "$until" ]; do
    local log=$logs/$preset-$name-$((runs + 1)).log status=0
    timeout -k 10 $((run_seconds * 10 + 300)) "$@" --seconds="$run_seconds" >"$log" 2>&1 || status=$?
    runs=$((runs + 1))
    local seed
    seed=$(sed -n 's/^[A-Za-z]*: seed \([0-9]*\) (repeat.*/\1/p' "$log" | head -n 1)
    if [ "$status" = 0 ]; then
      echo "$preset $name: seed $seed: passed"
      rm -f "$log"
    else
      failed=$((failed + 1))
      echo "$preset $name: seed ${seed:-?}: FAILED with status $status ($log); repeat with:"
      echo "    $(printf '%q ' "$@")--seconds=$run_seconds --seed=${seed:-?}"
      grep -E 'broken|wrong answer|ERROR: [A-Za-z]*Sanitizer|WARNING: ThreadSanitizer|runtime error' "$log" |
        head -n 3 | sed 's/^/    /' || true
    fi
  done
  echo "$preset $name: $runs runs, $failed failed" >>"$results/summary"
  [ "$failed" = 0 ] || touch "$results/failed"
}

for preset in ${LORIX_STRESS_PRESETS-asan-ubsan tsan}; do
  echo "== $preset: building the stress programs"
  LORIX_JOBS=$jobs ./scripts/build.sh "$preset" LorixCStress LrxCStress ClassApiStress
  # Each build's runs in a subshell of their own, with its preset's environment.
  (
    while IFS= read -r line; do export "${line?}"; done < <(preset_environment "$preset")
    echo "== $preset: each program $minutes min, runs of $run_seconds s, $side_by_side side by side"
    while IFS=$'\t' read -r -a program; do
      while [ "$(jobs -rp | wc -l)" -ge "$side_by_side" ]; do wait -n || true; done
      stress "$preset" "${program[@]}" &
    done < <(programs "$preset")
    wait
  )
done
echo "== stress runs:"
sed 's/^/   /' "$results/summary"
[ ! -e "$results/failed" ]
