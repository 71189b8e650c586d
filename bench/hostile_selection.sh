#!/usr/bin/env bash
# Figures of copy and paste against a hostile X client (tests/support/hostile_selection.py, run
# by Debian's /usr/bin/python3 with python3-xlib), each on Xvfb with openbox:
#   deaths: runs in which the first copy is made while the window's size keeps changing, then
#     50 requests come from windows destroyed before their answer; a run the program does not
#     survive is a death (the runs are shared among a few X servers at once);
#   stale clears: copies in the program with another client taking PRIMARY 0 to 3 ms after the
#     drag; one after which the server names the program the owner yet it refuses the text;
#   the resident memory before and after a flood of middle clicks (a 100 kB text, 5 a second)
#     and around a paste of 20 MB in one piece and in parts, all at the menu prompt;
#   how soon a paste from a new owner is on the screen after a click on an owner that sends
#     one byte a second.
#
#   bench/hostile_selection.sh [--program PATH] [--runs N] [--races N] [--flood-seconds S]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

program_path=""
runs=480
races=60
flood_seconds=60
while [ $# -gt 0 ]; do
    case $1 in
    --program) program_path=$(realpath "$2"); shift ;;
    --runs) runs=$2; shift ;;
    --races) races=$2; shift ;;
    --flood-seconds) flood_seconds=$2; shift ;;
    *) echo "usage: $0 [--program PATH] [--runs N] [--races N] [--flood-seconds S]" >&2; exit 2 ;;
    esac
    shift
done

source bench/whole_program/tools.sh
[ -n "$program_path" ] || program_path=$root/$build/vorlix
hostile=(/usr/bin/python3 "$root/tests/support/hostile_selection.py")
work=$(mktemp -d)
# Every server, manager and program any desk starts, for the end (the desks run in subshells).
started=$work/started
trap 'kill $(jobs -p) 2>/dev/null || true; [ -f "$started" ] && kill $(cat "$started") 2>/dev/null || true
      rm -rf "$work"' EXIT

# Xvfb (1280 x 1024) and openbox on a free display; sets DISPLAY. The servers end with the script.
start_desk() {
    local file=$work/display.$1 fd
    : >"$file"
    exec {fd}<> "$file"
    Xvfb -displayfd "$fd" -nolisten tcp -noreset -screen 0 1280x1024x24 >/dev/null 2>&1 &
    echo $! >>"$started"
    exec {fd}>&-
    for _ in $(seq 100); do
        [ -s "$file" ] && break
        sleep 0.1
    done
    export DISPLAY=:$(head -n1 "$file")
    openbox >/dev/null 2>&1 &
    echo $! >>"$started"
    sleep 1
}

# Starts the program; sets pid and window once its window shows.
start_program() {
    "$program_path" >"$work/log.$BASHPID" 2>&1 &
    pid=$!
    echo "$pid" >>"$started"
    window=$(xdotool search --sync --class Vorlix 2>/dev/null | head -n1)
    "$probe" wait-size 1280 1024 10000 >/dev/null
}

end_program() {
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

# A hostile client in the background, once it has said its first line; sets hostile_pid.
start_hostile() {
    local out=$work/hostile.$BASHPID.$RANDOM
    "${hostile[@]}" "$@" >"$out" 2>/dev/null &
    hostile_pid=$!
    for _ in $(seq 300); do
        [ -s "$out" ] && return 0
        sleep 0.01
    done
}

drag() { xdotool mousemove "$1" "$2" mousedown 1 mousemove "$3" "$4" mouseup 1; }

# One run of the death recipe on this desk: prints "survived", "died", "silent" (alive, not
# answering) or "no-copy" (the drag copied nothing: no run of the recipe).
death_run() {
    start_program
    for _ in 1 2 3 4; do
        xdotool key --window "$window" alt+Return
        sleep 0.1
    done
    "$probe" wait-size 640 400 10000 >/dev/null
    # The client area's corner (xdotool's geometry of a framed window is off by the frame).
    local x y
    x=$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print $NF }')
    y=$(xwininfo -id "$window" | awk '/Absolute upper-left Y/ { print $NF }')
    start_hostile resize "$window"
    local resizer=$hostile_pid
    # The first cells of the top row, "Willkommen" or a cell less when the picture is stretched.
    drag $((x + 4)) $((y + 8)) $((x + 76)) $((y + 8))
    local copied=""
    for _ in $(seq 50); do
        copied=$(timeout 2 xclip -o -selection primary -t UTF8_STRING 2>/dev/null || true)
        [ "${copied#Willkomm}" != "$copied" ] && break
        sleep 0.1
    done
    "${hostile[@]}" vanish PRIMARY 50 >/dev/null 2>&1
    kill "$resizer" 2>/dev/null || true
    wait "$resizer" 2>/dev/null || true
    # Survived: still there and still answering; a copy that never came counts apart.
    if ! kill -0 "$pid" 2>/dev/null; then
        echo died
    elif [ "${copied#Willkomm}" = "$copied" ]; then
        echo no-copy
    elif [ "$(timeout 5 xclip -o -selection primary -t UTF8_STRING 2>/dev/null)" = "$copied" ]; then
        echo survived
    else
        echo silent
    fi
    end_program
}

# Shares the runs among a few desks at once.
echo "== deaths: the first copy while the window is resized, then 50 requests from windows gone"
workers=4
for w in $(seq "$workers"); do
    (
        start_desk "$w"
        for _ in $(seq $(( (runs + workers - w) / workers ))); do death_run; done >"$work/deaths.$w"
    ) &
done
wait
cat "$work"/deaths.* | sort | uniq -c | awk -v n="$runs" '
    { count[$2] = $1 }
    END {
        printf "  %d deaths in %d runs (%d survived and answered, %d alive but silent, %d without a copy)\n",
               count["died"], n, count["survived"], count["silent"], count["no-copy"]
    }'

start_desk main

echo "== stale clears: another client takes PRIMARY 0 to 3 ms after a copy's drag"
start_program
for i in $(seq "$races"); do
    # Cells 0-9 and 11-12 of the top row (full screen: 16 by 41 pixels a cell), in turn.
    if [ $((i % 2)) = 0 ]; then from=8; to=150; else from=180; to=200; fi
    delay=$(awk -v r="$RANDOM" 'BEGIN { printf "%.2f", r % 300 / 100 }')
    answer=$("${hostile[@]}" race PRIMARY "$from" 20 "$to" 20 "$delay" 2>/dev/null || true)
    echo "${answer:-no answer}" >>"$work/race"
done
# "mine": the other client's take came last; "answered": the program's copy came last and it
# answers; "refused": it came last, yet the program refuses, misled by a stale clear.
echo "  $(grep -c '^refused$' "$work/race") stale clears in $races copies ($(sort "$work/race" | uniq -c | awk '{ printf "%s%s %s", sep, $1, $2; sep = ", " }'))"
end_program

rss_kb() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }
# Waits (at most a minute) until the program's CPU over half a second is below 5 % of a core.
wait_until_idle() {
    for _ in $(seq 120); do
        awk -v p="$(cpu_percent_over "$pid" 0.5)" 'BEGIN { exit !(p < 5) }' && return 0
    done
}

echo "== a flood of pastes at the menu prompt: 100 kB, 5 clicks a second for $flood_seconds s"
start_program
head -c 100000 /dev/zero | tr '\0' x >"$work/flood.txt"
start_hostile own PRIMARY text "$work/flood.txt"
owner=$hostile_pid
xdotool mousemove 640 900
sleep 1
before=$(rss_kb "$pid")
for _ in $(seq $(( flood_seconds * 5 ))); do
    xdotool click 2
    sleep 0.2
done
wait_until_idle
after=$(rss_kb "$pid")
echo "  resident memory $before kB before, $after kB after: $(( (after - before) / 1024 )) MB more"
kill "$owner" 2>/dev/null || true
end_program

echo "== pastes of 20 MB at the menu prompt"
for mode in appended incr; do
    start_program
    start_hostile own PRIMARY "$mode" $((20 << 20))
    owner=$hostile_pid
    xdotool mousemove 640 900
    sleep 1
    before=$(rss_kb "$pid")
    xdotool click 2
    sleep 1
    wait_until_idle
    after=$(rss_kb "$pid")
    [ "$mode" = appended ] && how="in one piece" || how="in parts"
    echo "  $how: resident memory $before kB before, $after kB after: $(( (after - before) / 1024 )) MB more"
    kill "$owner" 2>/dev/null || true
    end_program
done

echo "== the next paste after an owner that sends one byte a second"
start_program
for k in shift+s c h r e i b e r Return; do xdotool key --window "$window" "$k"; sleep 0.05; done
sleep 0.5
start_hostile own PRIMARY trickle
xdotool mousemove 640 900 click 2
sleep 2
head -c 3 /dev/zero | tr '\0' x | xclip -i -loops 1 -selection primary
echo "  3 letters from the next owner: $("$probe" paste-rate 3 | cut -d' ' -f2-) ms after its click"
end_program
