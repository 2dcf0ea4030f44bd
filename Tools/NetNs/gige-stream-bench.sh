#!/usr/bin/env bash
# Measures the GigE stream path on the test bed: grabs from the fake camera for
# a fixed time with a large frame through the producer's stream agent, then
# with Aravis's own receiver, and prints frames per second, failures and CPU.
#
#   gige-stream-bench.sh BUILD_DIR [SECONDS] [WIDTH] [HEIGHT]
# Needs root (network namespaces). Everything runs inside the test bed.
set -euo pipefail

build=${1:?build directory with bin/gige-stream-grab}
seconds=${2:-10}
width=${3:-2048}
height=${4:-2048}
here=$(cd "$(dirname "$0")" && pwd)
name=g5bench$$
export MTU=9000

cleanup() { bash "$here/gige-testbed.sh" down "$name" >/dev/null 2>&1 || true; }
trap cleanup EXIT

bash "$here/gige-testbed.sh" up "$name"
bash "$here/gige-testbed.sh" fake "$name" >/dev/null
echo "producer stream agent:"
bash "$here/gige-testbed.sh" exec "$name" "$build/bin/gige-stream-grab" 10.205.5.2 10.205.5.1 "$seconds" \
    "$width" "$height" 8000
bash "$here/gige-testbed.sh" down "$name"

bash "$here/gige-testbed.sh" up "$name"
bash "$here/gige-testbed.sh" fake "$name" >/dev/null
echo "reference receiver:"
TIMEFORMAT='CPU %U s user + %S s system in %R s'
time (bash "$here/gige-testbed.sh" exec "$name" timeout -s INT "$seconds" arv-camera-test-0.8 -n 10.205.5.2 \
    -w "$width" -h "$height" -i 8000 2>&1 | tail -n 12 || true)
