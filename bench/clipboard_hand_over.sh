#!/usr/bin/env bash
# How long the end takes with a copy in CLIPBOARD: Ctrl+Break at the menu prompt, timed until
# the process is gone, with no clipboard manager, with one that saves the text and with one that
# never answers (the tests' own, tests/support/hostile_selection.py, run by Debian's
# /usr/bin/python3 with python3-xlib). Xvfb 1280 x 1024 x 24 without a window manager; prints
# the median and the slowest end of each case, and whether the copy outlived the program.
#
#   bench/clipboard_hand_over.sh [--program PATH] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

program_path=""
runs=20
while [ $# -gt 0 ]; do
    case $1 in
    --program) program_path=$(realpath "$2"); shift ;;
    --runs) runs=$2; shift ;;
    *) echo "usage: $0 [--program PATH] [--runs N]" >&2; exit 2 ;;
    esac
    shift
done

source bench/whole_program/tools.sh
[ -n "$program_path" ] || program_path=$root/$build/vorlix
hostile=(/usr/bin/python3 "$root/tests/support/hostile_selection.py")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# Xvfb on a free display, for the whole script.
exec {fd}<> "$work/display"
Xvfb -displayfd "$fd" -nolisten tcp -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
exec {fd}>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=:$(head -n1 "$work/display")

# One run: the program full screen, "Willkommen" copied with a double click, the manager (if
# any) asked to start, then Ctrl+Break. Prints the end's milliseconds and what CLIPBOARD then
# holds ("-" for nothing).
one_end() {
    local manager=""
    "$program_path" >"$work/log" 2>&1 &
    local pid=$!
    "$probe" wait-size 1280 1024 10000 >/dev/null
    sleep 0.3
    xdotool mousemove 40 8 click --repeat 2 --delay 30 1
    for _ in $(seq 50); do
        [ "$(timeout 2 xclip -o -selection clipboard 2>/dev/null)" = Willkommen ] && break
        sleep 0.1
    done
    if [ -n "$1" ]; then
        "${hostile[@]}" manager "$1" >"$work/manager" 2>/dev/null &
        manager=$!
        for _ in $(seq 300); do
            [ -s "$work/manager" ] && break
            sleep 0.01
        done
    fi
    local start end
    start=$(date +%s%N)
    xdotool key ctrl+Pause
    wait "$pid" || true
    end=$(date +%s%N)
    local kept
    kept=$(timeout 2 xclip -o -selection clipboard 2>/dev/null || true)
    echo "$(( (end - start) / 1000000 )) ${kept:--}"
    if [ -n "$manager" ]; then
        kill "$manager" 2>/dev/null || true
        wait "$manager" 2>/dev/null || true
    fi
}

for mode in none save silent; do
    : >"$work/times"
    for _ in $(seq "$runs"); do
        one_end "$([ "$mode" = none ] || echo "$mode")" >>"$work/times"
    done
    case $mode in
    none) what="no clipboard manager" ;;
    save) what="a manager that saves the text" ;;
    silent) what="a manager that never answers" ;;
    esac
    sort -n "$work/times" | awk -v what="$what" -v n="$runs" '
        { t[NR] = $1; if ($2 == "Willkommen") kept++ }
        END { printf "  %s: Ctrl+Break -> process gone, median %d ms, slowest %d ms; the copy outlived it in %d of %d\n",
                     what, t[int((NR + 1) / 2)], t[NR], kept, n }'
done
