#!/usr/bin/env bash
# The main job: installs the dependencies, builds the deliverables and the
# programs it runs (the target demo: no test), reports the built
# deliverables, and grabs a few frames from two simulated cameras through
# libLorixC.so, each frame written as an image file into demo-frames/:
# - a USB3 Vision camera plugged into a umockdev testbed by LorixUSBGrab, which
#   libLorixC.so reaches through LorixUSBTL.cti (usb-frame-NNN files);
# - a GigE Vision camera: two network namespaces joined by a veth pair
#   (Tools/NetNs/gige-testbed.sh), the fake camera on one side and on the
#   other libLorixC.so loading LorixGigETL.cti (frame-NNN files).
# Each grab lists and opens its camera and reads its geometry through the
# camera's own description. When a grab fails, the main job fails and says
# why. Nothing is sent on the machine's own interfaces; the namespaces are
# deleted at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh default demo
./build/default/bin/LorixDemo

frames=${FRAMES:-5}
repo=$PWD
out=$repo/demo-frames
mkdir -p "$out"
rm -f "$out"/frame-* "$out"/usb-frame-*

# The USB grab: libLorixC.so finds only LorixUSBTL.cti (with its settings
# beside it) in its working directory.
usbwork=$(mktemp -d)
trap 'rm -rf "$usbwork"' EXIT
cp build/default/lib/LorixUSBTL.cti TransportLayer/USB/LorixUSBTL.xml "$usbwork/"
echo "Grabbing $frames frames from the simulated USB3 Vision camera through libLorixC.so:"
status=0
(cd "$usbwork" && GENICAM_GENTL64_PATH= umockdev-wrapper "$repo/build/default/bin/LorixUSBGrab" "$out" "$frames") ||
    status=$?
if [ "$status" -ne 0 ]; then
    echo "The main job failed: the grab from the simulated USB3 Vision camera through libLorixC.so and" \
        "LorixUSBTL.cti ended with status $status (its messages above say which call failed)." >&2
    exit 1
fi
rm -rf "$usbwork"
trap - EXIT

if [ "$(id -u)" -ne 0 ]; then
    echo "Skipping the GigE grab: network namespaces for the simulated camera need root."
    exit 0
fi
if ! command -v arv-fake-gv-camera-0.8 >/dev/null; then
    echo "Skipping the GigE grab: the fake camera (aravis-tools) is not installed."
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
echo "Grabbing $frames frames from the fake camera through libLorixC.so:"
status=0
(cd "$work" && GENICAM_GENTL64_PATH= bash "$repo/Tools/NetNs/gige-testbed.sh" exec "$bed" \
    "$repo/build/default/bin/LorixCGrab" "$out" "$frames") || status=$?
if [ "$status" -ne 0 ]; then
    echo "The main job failed: the grab from the GigE Vision camera through libLorixC.so ended with status $status" \
        "(its messages above say which call failed)." >&2
    exit 1
fi
