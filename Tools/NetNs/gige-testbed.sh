#!/usr/bin/env bash
# A two-namespace GigE Vision test bed: the camera side and the host side
# joined by one veth pair. Nothing touches the machine's own interfaces.
#
#   gige-testbed.sh up   NAME   creates NAME-cam and NAME-host (10.205.5.2 / 10.205.5.1)
#   gige-testbed.sh fake NAME [args]  runs the fake camera in NAME-cam (background;
#                                      prints its pid) and waits until it answers
#   gige-testbed.sh kill NAME   ends the fake camera as a power cut would (its state is
#                               lost; "fake" starts it again on the same address)
#   gige-testbed.sh down NAME   stops what runs in the namespaces and deletes them
#   gige-testbed.sh exec NAME CMD...  runs CMD on the host side
#
# Environment: SUBNET (default 10.205.5), MTU (default 1500), CAM_MAC (default 02:00:00:12:34:56).
set -euo pipefail

action=${1:?up, fake, kill, exec or down}
name=${2:?test bed name}
subnet=${SUBNET:-10.205.5}
mtu=${MTU:-1500}
cam_mac=${CAM_MAC:-02:00:00:12:34:56}
cam_ns=$name-cam
host_ns=$name-host
# veth names are limited to 15 characters.
veth_cam=$(printf '%.10s' "$name")-c
veth_host=$(printf '%.10s' "$name")-h

case "$action" in
up)
    ip netns add "$cam_ns"
    ip netns add "$host_ns"
    ip link add "$veth_cam" type veth peer name "$veth_host"
    ip link set "$veth_cam" netns "$cam_ns"
    ip link set "$veth_host" netns "$host_ns"
    ip -n "$cam_ns" link set "$veth_cam" address "$cam_mac" mtu "$mtu" up
    ip -n "$host_ns" link set "$veth_host" mtu "$mtu" up
    ip -n "$cam_ns" addr add "$subnet.2/24" dev "$veth_cam"
    ip -n "$host_ns" addr add "$subnet.1/24" dev "$veth_host"
    ip -n "$cam_ns" link set lo up
    ip -n "$host_ns" link set lo up
    # Limited broadcasts (255.255.255.255) need a route to leave the namespace.
    ip -n "$cam_ns" route add default dev "$veth_cam"
    ip -n "$host_ns" route add default dev "$veth_host"
    ;;
fake)
    shift 2
    ip netns exec "$cam_ns" arv-fake-gv-camera-0.8 -i "$veth_cam" "$@" >/dev/null 2>&1 &
    pid=$!
    # Bounded wait until the control port is open.
    for _ in $(seq 1 50); do
        if ip netns exec "$cam_ns" ss -Hlun "sport = :3956" | grep -q 3956; then
            echo "$pid"
            exit 0
        fi
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    echo "fake camera did not start" >&2
    exit 1
    ;;
kill)
    # Only the fake camera: a test's thread may stand in the namespace too.
    for pid in $(ip netns pids "$cam_ns"); do
        case "$(cat /proc/"$pid"/comm 2>/dev/null)" in
        arv-fake*) kill -KILL "$pid" 2>/dev/null || true ;;
        esac
    done
    # Bounded wait until the control port is free, so that a camera started
    # next is not taken for answering by the old one's socket.
    for _ in $(seq 1 50); do
        if ! ip netns exec "$cam_ns" ss -Hlun "sport = :3956" | grep -q 3956; then
            exit 0
        fi
        sleep 0.1
    done
    echo "fake camera did not end" >&2
    exit 1
    ;;
exec)
    shift 2
    exec ip netns exec "$host_ns" "$@"
    ;;
down)
    for ns in "$cam_ns" "$host_ns"; do
        if ip netns list | grep -qw "$ns"; then
            for pid in $(ip netns pids "$ns"); do kill "$pid" 2>/dev/null || true; done
            ip netns del "$ns"
        fi
    done
    ;;
*)
    echo "unknown action $action" >&2
    exit 2
    ;;
esac
