#!/usr/bin/env bash
# The main job: installs the dependencies, builds everything, reports the built
# deliverables, and grabs a few frames from a simulated GigE Vision camera:
# two network namespaces joined by a veth pair (Tools/NetNs/gige-testbed.sh),
# the fake camera on one side, the grab through LorixGigETL.cti's GenTL exports
# on the other, each frame written as an image file into demo-frames/. Nothing
# is sent on the machine's own interfaces; the namespaces are deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh default
./build/default/bin/LorixDemo

frames=${FRAMES:-5}
out=$PWD/demo-frames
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
# The producer reads its settings beside itself; the fake camera's maker is
# not on its vendor list.
cp build/default/lib/LorixGigETL.cti "$work/"
printf '<Settings><AllowAllVendors>true</AllowAllVendors></Settings>\n' >"$work/LorixGigETL.xml"
mkdir -p "$out"
echo "Grabbing $frames frames from the fake camera through LorixGigETL.cti's GenTL exports:"
bash Tools/NetNs/gige-testbed.sh exec "$bed" \
    ./build/default/bin/LorixGenTLGrab "$work/LorixGigETL.cti" "$out" "$frames"
