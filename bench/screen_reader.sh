#!/usr/bin/env bash
# Whole-program figures of build/vorlix under Xvfb (1920 x 1080 x 24, full screen) on three
# desktops: no session bus; a session bus with no screen reader (no accessibility bus); and a
# screen reader's desktop (the accessibility bus, switched on as Orca does). For each: start to
# first text visible (median of N starts), idle CPU over 20 s at the menu prompt, threads and
# resident memory after 5 s; with the screen reader, key to the text insertion event at a
# listener (the event the screen reader speaks a typed key's echo from; 20 keys 300 ms apart).
#
#   bench/screen_reader.sh [--starts N] [--program PATH]
# (--program measures another build of the program, e.g. one from before screen readers)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

starts=7
program_path=""
while [ $# -gt 0 ]; do
    case $1 in
    --starts) starts=$2; shift ;;
    --program) program_path=$(realpath "$2"); shift ;;
    *) echo "usage: $0 [--starts N] [--program PATH]" >&2; exit 2 ;;
    esac
    shift
done

source bench/whole_program/tools.sh
[ -n "$program_path" ] || program_path=$root/$build/vorlix
export PROBE_TIMELINE=$(nm "$program_path" 2>/dev/null | awk '$3 == "vorlix_timeline" { print $1 }')
work=$(mktemp -d)
server=""
program=""
bus_pids=""
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    for p in $bus_pids; do kill "$p" 2>/dev/null || true; done
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

: >"$work/display"
exec {fd}<> "$work/display"
Xvfb -displayfd "$fd" -nolisten tcp -noreset -screen 0 1920x1080x24 >/dev/null 2>&1 &
server=$!
exec {fd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
export HOME=$work/home GSETTINGS_BACKEND=memory
mkdir -p "$HOME"

clock_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Starts the program (in this shell, so that program is its pid); sets first_text.
launch() {
    rm -f "$work/launch"
    "$probe" launch "$work/vorlix.log" -- "$program_path" >"$work/launch" &
    program=$!
    for _ in $(seq 1100); do
        grep -q '^first_text_ms' "$work/launch" 2>/dev/null && break
        sleep 0.01
    done
    first_text=$(awk '/^first_text_ms/ { print $2 }' "$work/launch")
}
stop() {
    kill -9 "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
}

measure() {
    local name=$1 firsts=""
    echo "== $name"
    for _ in $(seq "$starts"); do
        launch
        stop
        firsts="$firsts $first_text"
        sleep 0.3
    done
    echo "$firsts" | tr ' ' '\n' | grep -v '^$' | sort -n | awk '
        { v[NR] = $1 } END {
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "  start to first text:        median %.0f ms, worst %.0f ms (of %d)\n", m, v[NR], NR }'
    launch
    sleep 5
    local threads rss before after
    threads=$(awk '/^Threads/ { print $2 }' "/proc/$program/status")
    rss=$(awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$program/status")
    echo "  idle CPU, all threads:      $(cpu_percent_over "$program" 20) % of one core over 20 s"
    echo "  threads:                    $threads"
    echo "  resident memory:            $rss MB after 5 s"
    if grep -q vorlix-access "/proc/$program/maps"; then
        echo "  key to insertion event:     $(/usr/bin/python3 bench/whole_program/reader_latency.py "$program" 20 300 | cut -d' ' -f2-) ms (median, 90th percentile, worst)"
    else
        echo "  screen reader module:       not loaded"
    fi
    stop
}

unset DBUS_SESSION_BUS_ADDRESS
measure "no session bus"

# A session bus of this script's own: dbus-daemon prints its address.
dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile >"$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/bus")
bus_pids="$(sed -n 2p "$work/bus")"
measure "a session bus, no screen reader"

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus_pids="$! $bus_pids"
/usr/bin/python3 tests/support/atspi_probe.py wait-name org.a11y.Bus 30 >/dev/null
/usr/bin/python3 tests/support/atspi_probe.py enable >/dev/null
measure "a screen reader's desktop (accessibility bus, switched on)"
