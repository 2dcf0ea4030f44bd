#!/usr/bin/env bash
# The main job: installs the dependencies, builds everything, reports the built
# deliverables, and grabs a few frames from a simulated GigE Vision camera:
# two network namespaces joined by a veth pair (Tools/NetNs/gige-testbed.sh),
# the fake camera on one side and on the other libLorixC.so loading
# LorixGigETL.cti, listing and opening the camera, reading its geometry through
# the camera's own description and grabbing; each frame is written as an image
# file into demo-frames/. When that grab fails, the main job fails and says
# why. Nothing is sent on the machine's own interfaces; the namespaces are
# deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh default
./build/default/bin/LorixDemo

frames=${FRAMES:-5}
repo=$PWD
out=$repo/demo-frames
if [ "$(id -u)" -ne 0 ]; then
    echo "Skipping the grab: network namespaces for the simulated camera need root."
    exit 0
fi
if ! command -v arv-fake-gv-camera-0.8 >/dev/null; then
    echo "Skipping the grab: the fake camera (aravis-tools) is not installed."
    exit 0
fi

bed=lxdemo$$
work=$(mktemp -d)
cleanup() {
    bash Tools/NetNs/gige-testbed.sh down "$bed" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
bash Tools/NetNs/gige-testbed.sh up "$bed"
bash Tools/NetNs/gige-testbed.sh fake "$bed" >/dev/null
# The producer reads its settings beside itself (the fake camera's maker is not
# on its vendor list; discovery runs by itself); libLorixC.so finds producers in
# its working directory.
cp build/default/lib/LorixGigETL.cti "$work/"
printf '%s\n' '<Settings><AllowAllVendors>true</AllowAllVendors><DefaultDeviceDiscovery>Auto</DefaultDeviceDiscovery></Settings>' \
    >"$work/LorixGigETL.xml"
mkdir -p "$out"
rm -f "$out"/frame-*
echo "Grabbing $frames frames from the fake camera through libLorixC.so:"
status=0
(cd "$work" && GENICAM_GENTL64_PATH= bash "$repo/Tools/NetNs/gige-testbed.sh" exec "$bed" \
    "$repo/build/default/bin/LorixCGrab" "$out" "$frames") || status=$?
if [ "$status" -ne 0 ]; then
    echo "The main job failed: the grab through libLorixC.so ended with status $status" \
        "(its messages above say which call failed)." >&2
    exit 1
fi
