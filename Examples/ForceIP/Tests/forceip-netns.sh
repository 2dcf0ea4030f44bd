#!/usr/bin/env bash
# The Force IP example against the simulated GigE camera: two network
# namespaces of its own (Tools/NetNs/gige-testbed.sh), the GigE producer on the
# host side, and tshark on the camera side reading the FORCEIP request off
# the wire: the request must carry the MAC and the addresses given on the
# command line. Exit 77 (skipped) without root, the fake camera or tshark.
#   forceip-netns.sh <repo> <LorixForceIPExample> <LorixGigETL.cti>
set -euo pipefail
repo=$1 example=$2 producer=$3
if [ "$(id -u)" -ne 0 ] || ! command -v arv-fake-gv-camera-0.8 >/dev/null || ! command -v tshark >/dev/null; then
    echo "skipped: needs root, arv-fake-gv-camera-0.8 and tshark"
    exit 77
fi
bed=lxfip$$
work=$(mktemp -d)
testbed() { bash "$repo/Tools/NetNs/gige-testbed.sh" "$@"; }
cleanup() {
    [ -n "${capture:-}" ] && kill "$capture" 2>/dev/null || true
    testbed down "$bed" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
testbed up "$bed" >/dev/null
testbed fake "$bed" >/dev/null
cp "$producer" "$work/"
printf '%s\n' '<Settings><AllowAllVendors>true</AllowAllVendors></Settings>' >"$work/LorixGigETL.xml"

veth=$(printf '%.10s' "$bed")-c
ip netns exec "$bed-cam" timeout 300 tshark -q -i "$veth" -f "udp dst port 3956" -w "$work/wire.pcap" \
    >/dev/null 2>&1 &
capture=$!
# tshark writes the file's header once it captures; on a loaded machine its
# start can take many seconds, and a request sent before it would be missed.
for _ in $(seq 600); do [ -s "$work/wire.pcap" ] && break; sleep 0.1; done
[ -s "$work/wire.pcap" ] || { echo "FAILED: tshark did not start capturing within 60 s" >&2; exit 1; }

status=0
output=$(cd "$work" && GENICAM_GENTL64_PATH= testbed exec "$bed" "$example" 0x020000123456 10.205.5.7 \
    255.255.255.0 10.205.5.254) || status=$?
echo "$output"
sleep 1
kill "$capture" 2>/dev/null || true
wait "$capture" 2>/dev/null || true
capture=

fail() { echo "FAILED: $*" >&2; exit 1; }
# The fake camera never acknowledges FORCEIP: the example must say so rather
# than report success once the producer's time limit has passed.
[ "$status" -eq 1 ] || fail "the example ended with status $status, not 1"
grep -q "Lorix Version Major: 1 Minor: 9 Patch: 0" <<<"$output" || fail "no version line"
grep -q "ForceIP command could not be completed" <<<"$output" || fail "no report of the missing acknowledge"
! grep -q "sent successfully" <<<"$output" || fail "an unacknowledged Force IP was reported done"
! grep -q "Could not" <<<"$output" || fail "a preparing step failed"
request=$(tshark -r "$work/wire.pcap" -Y "gvcp.cmd.forceip.macaddress" -T fields -e gvcp.cmd.forceip.macaddress \
    -e gvcp.cmd.forceip.ip -e gvcp.cmd.forceip.subnetmask -e gvcp.cmd.forceip.defaultgateway 2>/dev/null | head -1)
echo "FORCEIP on the wire: $request"
[ "$request" = "$(printf '02:00:00:12:34:56\t10.205.5.7\t255.255.255.0\t10.205.5.254')" ] ||
    fail "the FORCEIP request on the wire does not carry the given configuration"
echo "passed"
