#!/usr/bin/env bash
# A soak of many GigE cameras on one computer: CAMERAS fake cameras, each
# with a test bed of its own (gige-testbed.sh), each captured by a process of
# its own through libLrxC.so (lrxc-stall-soak), all at once for SECONDS while
# busy loops load the cores everything runs on and cameras are stopped
# (SIGSTOP) for a while and continued, at random. (The fake cameras all carry
# one device id, so that one process cannot open two of them.) Prints per
# camera its frames per minute and the events the application saw; fails
# when a camera stopped delivering without its loss being reported. Needs
# root; nothing leaves the namespaces.
#
#   gige-stall-soak.sh BUILD_DIR [CAMERAS [SECONDS]]
#
# Environment: SEED (the stalls' random seed; random and printed by default),
# CPUS (the cores, default 4-7), LOAD (busy loops on them, default 4),
# STALLS (0: no stops, only the load), SILENT (seconds of silence without a
# report that fail the run, default 10).
set -euo pipefail

build=$(cd "${1:?build directory}" && pwd)
cameras=${2:-16}
seconds=${3:-300}
cpus=${CPUS:-4-7}
load=${LOAD:-4}
stalls=${STALLS:-1}
seed=${SEED:-$(( $(date +%s) % 32768 ))}
here=$(cd "$(dirname "$0")" && pwd)
tag=$(( $$ % 10000 ))
work=$(mktemp -d)
echo "seed $seed, $cameras cameras, $seconds s, cores $cpus, $load busy loops"

bed() { echo "k${1}x$tag"; }
started=()
cleanup() {
    set +e
    for pid in "${started[@]}"; do kill -CONT "$pid" 2>/dev/null; kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    for i in $(seq 1 "$cameras"); do bash "$here/gige-testbed.sh" down "$(bed "$i")"; done
    rm -rf "$work"
}
trap cleanup EXIT

cp "$build/lib/LorixGigETL.cti" "$work/"
cat >"$work/LorixGigETL.xml" <<'XML'
<Settings>
  <AllowAllVendors>true</AllowAllVendors>
  <DefaultDeviceDiscovery>Auto</DefaultDeviceDiscovery>
</Settings>
XML

fakes=()
for i in $(seq 1 "$cameras"); do
    bash "$here/gige-testbed.sh" up "$(bed "$i")"
    pid=$(bash "$here/gige-testbed.sh" fake "$(bed "$i")" -s "SOAK$i")
    started+=("$pid")
    fakes+=("$pid")
    taskset -a -p -c "$cpus" "$pid" >/dev/null
done

for _ in $(seq 1 "$load"); do
    taskset -c "$cpus" bash -c 'while :; do :; done' &
    started+=("$!")
done

if [ "$stalls" != 0 ]; then
    (
        RANDOM=$seed
        end=$((SECONDS + seconds))
        while [ $SECONDS -lt $((end - 20)) ]; do
            sleep $((5 + RANDOM % 10))
            pick=$((RANDOM % ${#fakes[@]}))
            pause=$((1 + RANDOM % 8))
            echo "stall: camera $((pick + 1)) stopped for $pause s"
            kill -STOP "${fakes[$pick]}"
            sleep "$pause"
            kill -CONT "${fakes[$pick]}"
        done
    ) &
    started+=("$!")
fi

grabs=()
for i in $(seq 1 "$cameras"); do
    ip netns exec "$(bed "$i")-host" taskset -c "$cpus" "$build/bin/lrxc-stall-soak" "$work" "$seconds" 1 \
        "${SILENT:-10}" >"$work/camera-$i.log" 2>&1 &
    grabs+=("$!")
done
status=0
for i in $(seq 1 "$cameras"); do
    wait "${grabs[$((i - 1))]}" || status=1
done
echo
echo "camera: frames per minute | failed frames | silences (longest s, unreported) | events seen"
for i in $(seq 1 "$cameras"); do
    line=$(grep -A1 '^camera: frames per minute' "$work/camera-$i.log" | tail -1 | sed 's/^1 (DEV_[0-9A-F]*) *//')
    echo "camera $i: ${line:-no result}"
done
echo
echo "events, as each camera's application saw them:"
for i in $(seq 1 "$cameras"); do
    if ! grep -q '^1 of 1 cameras listed' "$work/camera-$i.log"; then
        echo "camera $i: not listed"
    fi
    grep ' failed: ' "$work/camera-$i.log" | sed "s/^/camera $i: /" || true
    grep ' s  camera ' "$work/camera-$i.log" | sed "s/camera 1 (DEV_[0-9A-F]*)/camera $i/" || true
done
echo "result: $([ $status = 0 ] && echo every silence was reported || echo FAILED)"
exit $status
