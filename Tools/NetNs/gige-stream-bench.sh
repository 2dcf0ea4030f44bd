#!/usr/bin/env bash
# Measures the GigE stream path on the test bed: grabs from the fake camera for
# a fixed time through the producer's stream agent, then with Aravis's own
# receiver, and prints frames per second, failures and CPU.
#
#   gige-stream-bench.sh BUILD_DIR[,BUILD_DIR...] [SECONDS] [WIDTH] [HEIGHT] [PACKET_SIZE] [RATE] [LOSS_PERCENT]
# Several build directories (comma-separated) are grabbed side by side, in
# the order given, each round followed by the reference receiver.
# RATE asks the camera for frames per second (empty: its own period);
# LOSS_PERCENT drops that share of the stream packets on the receiving veth
# (nftables, netdev ingress, so that packet sockets see the loss too).
# Environment: MTU (default 9000), BURST (GVSPBurstSize of the grab, default 1),
# GRAB_USER (runs both receivers as that user: the plain socket path instead
# of the superuser's packet ring), BUFFERS (announced buffers, default 16), STACK=lorixc (grabs through libLorixC.so and the
# producer, bin/lorixc-stream-grab, instead of the stream agent alone),
# REFERENCE=0 (leaves out the reference receiver), RUNS (rounds, default 1;
# every other round runs the reference first, and the end prints each
# receiver's CPU per frame, median and range, and each build's ratio to the
# reference of the same round).
# CPU per frame is the process CPU over the frames delivered, complete or
# not; the grabs count the acquisition only, the reference its whole run
# (start-up and the opening of the camera included).
# Needs root (network namespaces). Everything runs inside the test bed.
set -euo pipefail

IFS=, read -ra builds <<<"${1:?build directory with bin/gige-stream-grab}"
for i in "${!builds[@]}"; do
    builds[$i]=$(cd "${builds[$i]}" && pwd)
done
seconds=${2:-10}
width=${3:-2048}
height=${4:-2048}
packet=${5:-8000}
rate=${6:-}
loss=${7:-0}
runs=${RUNS:-1}
here=$(cd "$(dirname "$0")" && pwd)
# The test bed's veth names keep the first 10 characters: the whole pid must
# fit, or two benches could share a pair.
name=gsb$$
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

as=()
[ -n "${GRAB_USER:-}" ] && as=(setpriv --reuid="$GRAB_USER" --regid="$(id -g "$GRAB_USER")" --clear-groups)

# One grab of build $1 (index $2) in round $3; appends its figures to the table.
grab() {
    local build=$1 index=$2 round=$3 out=$work/grab.txt
    bed
    if [ "${STACK:-agent}" = lorixc ]; then
        echo "producer through libLorixC ($build):"
        # The library looks for producers in its working directory.
        local dir=$work/cti$index
        mkdir -p "$dir"
        cp "$build/lib/LorixGigETL.cti" "$dir/"
        echo "<Settings><AllowAllVendors>true</AllowAllVendors><DefaultDeviceDiscovery>Auto</DefaultDeviceDiscovery></Settings>" >"$dir/LorixGigETL.xml"
        chmod 755 "$work" "$dir"
        # The build's own library, also for a copy of a build.
        (cd "$dir" && GENICAM_GENTL64_PATH= LD_LIBRARY_PATH="$build/lib" bash "$here/gige-testbed.sh" exec "$name" "${as[@]}" \
            "$build/bin/lorixc-stream-grab" "$seconds" "$width" "$height" "$packet" "${rate:-0}" "${BUFFERS:-16}") |
            tee "$out"
    else
        echo "producer stream agent ($build):"
        bash "$here/gige-testbed.sh" exec "$name" "${as[@]}" "$build/bin/gige-stream-grab" 10.205.5.2 10.205.5.1 \
            "$seconds" "$width" "$height" "$packet" "${rate:-0}" "${BURST:-1}" "${BUFFERS:-16}" | tee "$out"
    fi
    # "WxH: R frames/s, C complete, F failed, CPU U s in E s (P%)"
    sed -n 's/^[0-9]*x[0-9]*: \([0-9.]*\) frames\/s, \([0-9]*\) complete, \([0-9]*\) failed, CPU \([0-9.]*\) s in \([0-9.]*\) s.*/\2 \3 \4 \5/p' "$out" |
        head -n 1 | while read -r complete failed cpu elapsed; do
            echo "$round build$index $complete $failed $cpu $elapsed" >>"$work/table"
        done
}

# CPU time of process $1 so far, in nanoseconds (the run time of each of its
# threads), into $cpu_now.
cpu_of() {
    local task ns rest
    cpu_now=0
    for task in /proc/"$1"/task/*/schedstat; do
        read -r ns rest <"$task" 2>/dev/null || continue
        cpu_now=$((cpu_now + ns))
    done
    [ "$cpu_now" -gt 0 ]
}

reference() {
    local round=$1 out=$work/reference.txt
    bed
    echo "reference receiver:"
    local frequency=()
    [ -n "$rate" ] && frequency=(-f "$rate")
    local TIMEFORMAT='CPU %U s user + %S s system in %R s'
    # The receiver prints the frames of each second as it goes: the CPU it
    # spent between its first and its last such line, over the frames those
    # lines count after the first, is its cost without start-up and end.
    rm -f "$work/lines" "$work/steady"
    mkfifo "$work/lines"
    {
        time (
            bash "$here/gige-testbed.sh" exec "$name" "${as[@]}" timeout -s INT "$seconds" \
                stdbuf -oL arv-camera-test-0.8 -n 10.205.5.2 -w "$width" -h "$height" -i "$packet" \
                "${frequency[@]}" >"$work/lines" 2>&1 &
            launcher=$!
            first="" last="" frames=0 pending=0 pid="" since="" until=""
            while IFS= read -r line; do
                echo "$line"
                case $line in
                *" frames/s "*)
                    [ -n "$pid" ] || pid=$(pgrep -P "$launcher" | head -n 1) || true
                    [ -n "$pid" ] && cpu_of "$pid" || continue
                    if [ -z "$first" ]; then
                        first=$cpu_now since=$EPOCHREALTIME
                    else
                        last=$cpu_now until=$EPOCHREALTIME
                        frames=$((frames + pending))
                        pending=0
                    fi
                    read -r count _ <<<"$line"
                    pending=$((pending + count))
                    ;;
                esac
            done <"$work/lines" >"$work/reference.log"
            tail -n 30 "$work/reference.log"
            [ -n "$last" ] && echo "$first $last $frames $since $until" >"$work/steady"
            wait "$launcher" || true
        )
    } >"$out" 2>&1
    cat "$out"
    echo
    local complete failed cpu elapsed
    complete=$(sed -n 's/.*n_completed_buffers *= *\([0-9]*\).*/\1/p' "$out" | head -n 1)
    failed=$(sed -n 's/.*n_failures *= *\([0-9]*\).*/\1/p' "$out" | head -n 1)
    cpu=$(sed -n 's/.*CPU \([0-9.]*\) s user + \([0-9.]*\) s system in \([0-9.]*\) s.*/\1 \2 \3/p' "$out" | tail -n 1)
    [ -n "$complete" ] && [ -n "$cpu" ] || return 0
    read -r user system elapsed <<<"$cpu"
    echo "$round reference $complete ${failed:-0} $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') $elapsed" >>"$work/table"
    # The steady part: the frames its reports count (complete ones).
    if [ -s "$work/steady" ]; then
        read -r first last frames since until <"$work/steady"
        [ "$frames" -gt 0 ] && echo "$round ref-steady $frames 0 $(awk -v t=$((last - first)) 'BEGIN { print t / 1e9 }') $(awk -v a="$since" -v b="$until" 'BEGIN { print b - a }')" >>"$work/table"
    fi
}

: >"$work/table"
for round in $(seq 1 "$runs"); do
    [ "$runs" -gt 1 ] && echo "=== round $round of $runs"
    # A run that fails (the fake camera does not come up, say) is left out.
    if [ "${REFERENCE:-1}" != 0 ] && [ $((round % 2)) = 0 ]; then
        reference "$round" || echo "reference run failed"
    fi
    for i in "${!builds[@]}"; do
        grab "${builds[$i]}" "$i" "$round" || echo "grab failed"
    done
    if [ "${REFERENCE:-1}" != 0 ] && [ $((round % 2)) = 1 ]; then
        reference "$round" || echo "reference run failed"
    fi
done

[ "$runs" -gt 1 ] || exit 0
echo "=== summary: ${width}x${height}, ${packet} B, rate ${rate:-free}, loss ${loss}%, ${STACK:-agent}, $runs rounds of $seconds s"
for i in "${!builds[@]}"; do
    echo "build$i: ${builds[$i]}"
done
python3 - "$work/table" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
runs = {}
for rnd, who, complete, failed, cpu, elapsed in rows:
    frames = int(complete) + int(failed)
    if frames == 0:
        continue
    rate = frames / float(elapsed) if float(elapsed) > 0 else float("nan")
    runs.setdefault(who, {})[rnd] = (1e6 * float(cpu) / frames, rate, int(failed))
def spread(values, fmt):
    return f"{fmt.format(statistics.median(values))} ({fmt.format(min(values))}-{fmt.format(max(values))})"
def ratio(per, to):
    values = [per[r][0] / runs[to][r][0] for r in per if r in runs.get(to, {})]
    return spread(values, "{:.2f}") if values else ""
print("CPU per frame in microseconds and its ratio to the reference of the same round, median (range);")
print("ref-steady is the reference between its first and last report of a second (complete frames).")
print(f"{'receiver':<10} {'runs':>4}  {'CPU per frame':<18} {'frames/s':>8} {'failed':>6}  {'/ reference':<18} {'/ ref-steady':<18}")
order = lambda w: (w.startswith("ref"), w)
for who in sorted(runs, key=order):
    per = runs[who]
    cpu = [v[0] for v in per.values()]
    rate = statistics.median(v[1] for v in per.values())
    failed = sum(v[2] for v in per.values())
    own = not who.startswith("ref")
    print(f"{who:<10} {len(per):>4}  {spread(cpu, '{:.0f}'):<18} {rate:>8.1f} {failed:>6}  "
          f"{ratio(per, 'reference') if own else '':<18} {ratio(per, 'ref-steady') if own else '':<18}")
PY
