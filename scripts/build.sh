#!/usr/bin/env bash
# Configures and builds one preset (default, debug, release, asan, tsan, ubsan,
# asan-ubsan); a sanitizer preset builds only the suites its tests run.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
