#!/usr/bin/env bash
# Measures the GigE stream path on the test bed: grabs from the fake camera for
# a fixed time through the producer's stream agent, then with Aravis's own
# receiver, and prints frames per second, failures and CPU.
#
#   gige-stream-bench.sh BUILD_DIR [SECONDS] [WIDTH] [HEIGHT] [PACKET_SIZE] [RATE] [LOSS_PERCENT]
# RATE asks the camera for frames per second (empty: its own period);
# LOSS_PERCENT drops that share of the stream packets on the receiving veth
# (nftables, netdev ingress, so that packet sockets see the loss too).
# Environment: MTU (default 9000), BURST (GVSPBurstSize of the grab, default 1),
# GRAB_USER (runs both receivers as that user: the plain socket path instead
# of the superuser's packet ring), BUFFERS (announced buffers, default 16), STACK=lorixc (grabs through libLorixC.so and the
# producer, bin/lorixc-stream-grab, instead of the stream agent alone),
# REFERENCE=0 (leaves out the reference receiver).
# Needs root (network namespaces). Everything runs inside the test bed.
set -euo pipefail

build=$(cd "${1:?build directory with bin/gige-stream-grab}" && pwd)
seconds=${2:-10}
width=${3:-2048}
height=${4:-2048}
packet=${5:-8000}
rate=${6:-}
loss=${7:-0}
here=$(cd "$(dirname "$0")" && pwd)
name=g5bench$$
export MTU=${MTU:-9000}

work=$(mktemp -d)
cleanup() {
    bash "$here/gige-testbed.sh" down "$name" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# A fresh bed with the fake camera and, when asked, the loss rule.
bed() {
    bash "$here/gige-testbed.sh" down "$name" >/dev/null 2>&1 || true
    bash "$here/gige-testbed.sh" up "$name"
    bash "$here/gige-testbed.sh" fake "$name" >/dev/null
    if [ "$loss" != 0 ]; then
        local veth
        veth=$(printf '%.10s' "$name")-h
        ip netns exec "$name-host" nft -f - <<RULES
table netdev gvsploss {
    chain ingress {
        type filter hook ingress device "$veth" priority 0;
        udp sport != 3956 numgen random mod 100 < $loss drop
    }
}
RULES
    fi
}

bed
as=()
[ -n "${GRAB_USER:-}" ] && as=(setpriv --reuid="$GRAB_USER" --regid="$(id -g "$GRAB_USER")" --clear-groups)
if [ "${STACK:-agent}" = lorixc ]; then
    echo "producer through libLorixC:"
    # The library looks for producers in its working directory.
    cp "$build/lib/LorixGigETL.cti" "$work/"
    echo "<Settings><AllowAllVendors>true</AllowAllVendors><DefaultDeviceDiscovery>Auto</DefaultDeviceDiscovery></Settings>" >"$work/LorixGigETL.xml"
    chmod 755 "$work"
    (cd "$work" && GENICAM_GENTL64_PATH= bash "$here/gige-testbed.sh" exec "$name" "${as[@]}" \
        "$build/bin/lorixc-stream-grab" "$seconds" "$width" "$height" "$packet" "${rate:-0}" "${BUFFERS:-16}")
else
    echo "producer stream agent:"
    bash "$here/gige-testbed.sh" exec "$name" "${as[@]}" "$build/bin/gige-stream-grab" 10.205.5.2 10.205.5.1 \
        "$seconds" "$width" "$height" "$packet" "${rate:-0}" "${BURST:-1}" "${BUFFERS:-16}"
fi
[ "${REFERENCE:-1}" = 0 ] && exit 0

bed
echo "reference receiver:"
frequency=()
[ -n "$rate" ] && frequency=(-f "$rate")
TIMEFORMAT='CPU %U s user + %S s system in %R s'
time (bash "$here/gige-testbed.sh" exec "$name" "${as[@]}" timeout -s INT "$seconds" arv-camera-test-0.8 -n 10.205.5.2 \
    -w "$width" -h "$height" -i "$packet" "${frequency[@]}" 2>&1 | tail -n 30 || true)
