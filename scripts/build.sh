#!/usr/bin/env bash
# Configures and builds one preset (default, debug, release, asan, tsan, ubsan,
# asan-ubsan); a sanitizer preset builds only the suites its tests run.
#   scripts/build.sh [preset] [target...]   e.g. scripts/build.sh default deliverables
#   LORIX_JOBS=N   parallel compile jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "${LORIX_JOBS:-$(nproc)}" "${targets[@]}"
