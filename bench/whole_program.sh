#!/usr/bin/env bash
# Whole-program figures of build/vorlix under Xvfb (1920 x 1080 x 24, no window manager unless
# --wm is given), full screen and windowed:
#   idle CPU over 20 s at the menu prompt, all threads (/proc/PID/stat) and the program's own
#   threads only (the window thread and the threads named vorlix-*; the GL driver's threads are
#   llvmpipe-N, its unnamed workers and its disk-cache thread), thread count, resident memory
#   after 5 s and 35 s, presents per second at rest, start to first text visible, and key to
#   glyph on screen (median and 90th percentile of 20 keys); what the program's wake-ups
#   alone cost on this machine; and how soon it ends once its X server is killed (SIGKILL) or
#   shut down (SIGTERM) at the menu prompt, each run on a server of its own; at the Schreiber's
#   prompt in the window, how soon 1500 pasted letters are on the screen, the CPU around a key
#   that ends a running paste, and how many of 300 letters typed 2 ms apart arrive.
# Presents are counted by a glXSwapBuffers / glXCopySubBufferMESA shim preloaded by this script;
# everything else is read from /proc and from screen captures.
#
#   bench/whole_program.sh [--wm] [--starts N] [--shot FILE.png] [--program PATH] [--dpi N]
# (--program measures another build of the program, e.g. an older one, instead of build/vorlix;
# --dpi sets the server's Xft.dpi, as a desktop does, so the window is scaled for a dense screen)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

window_manager=0
starts=10
shot=""
program_path=""
dpi=""
while [ $# -gt 0 ]; do
    case $1 in
    --dpi) dpi=$2; shift ;;
    --wm) window_manager=1 ;;
    --starts) starts=$2; shift ;;
    --shot) shot=$2; shift ;;
    --program) program_path=$(realpath "$2"); shift ;;
    *) echo "usage: $0 [--wm] [--starts N] [--shot FILE.png] [--program PATH] [--dpi N]" >&2; exit 2 ;;
    esac
    shift
done

source bench/whole_program/tools.sh
source bench/whole_program/xvfb.sh
gcc -O2 -Wall -Wextra -shared -fPIC -o "$tools/present_counter.so" \
    bench/whole_program/present_counter.c -ldl
[ -n "$program_path" ] || program_path=$root/$build/vorlix
# Where the program keeps its record of moments (start-up, the newest key), for the probe to read.
export PROBE_TIMELINE=$(nm "$program_path" 2>/dev/null | awk '$3 == "vorlix_timeline" { print $1 }')
work=$(mktemp -d)

server=""
manager=""
program=""
lost_server=""
cleanup() {
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    [ -n "$lost_server" ] && kill -9 "$lost_server" 2>/dev/null || true
    [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work/display"
server=$started_server
export DISPLAY=$started_display
# The window's size: the frame's at the scale the program takes from Xft.dpi (round(dpi / 96),
# as much of it as fits the 1920 x 1080 screen).
window_scale=1
if [ -n "$dpi" ]; then
    echo "Xft.dpi: $dpi" | xrdb -nocpp -merge
    window_scale=$(awk -v d="$dpi" 'BEGIN { s = int(d / 96 + 0.5); if (s > 2) s = 2; if (s < 1) s = 1; print s }')
    echo "== Xft.dpi $dpi: the window at scale $window_scale"
fi
window_width=$(( 640 * window_scale ))
window_height=$(( 400 * window_scale ))
if [ "$window_manager" = 1 ]; then
    openbox >/dev/null 2>&1 &
    manager=$!
    sleep 1
fi

ticks_per_second=$(getconf CLK_TCK)
clock_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# utime + stime of the whole process, in clock ticks.
process_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# "name nanoseconds" per own thread: the window thread (the process's first) and vorlix-*.
# Builds that do not name their threads yet: the threads started before the GL driver's.
own_thread_times() {
    local pid=$1 task name named=0 first_driver=""
    for task in /proc/"$pid"/task/*; do
        name=$(cat "$task/comm" 2>/dev/null) || continue
        [[ $name == vorlix-* ]] && named=1
        if [[ $name == llvmpipe-* ]] && { [ -z "$first_driver" ] || [ "${task##*/}" -lt "$first_driver" ]; }; then
            first_driver=${task##*/}
        fi
    done
    for task in /proc/"$pid"/task/*; do
        name=$(cat "$task/comm" 2>/dev/null) || continue
        if [ "${task##*/}" = "$pid" ]; then
            name=window
        elif [ "$named" = 0 ] && [ -n "$first_driver" ] && [ "${task##*/}" -lt "$first_driver" ]; then
            name=thread-${task##*/}
        elif [[ $name != vorlix-* ]]; then
            continue
        fi
        echo "$name $(awk '{ print $1 }' "$task/schedstat" 2>/dev/null || echo 0)"
    done
}

rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
thread_count() { awk '/^Threads/ { print $2 }' "/proc/$1/status"; }
presents() { od -An -t u8 "$work/presents" 2>/dev/null | tr -d ' ' || echo 0; }

# Starts vorlix with the present counter; sets program and started_at; the first text time
# arrives in $work/launch.
launch() {
    rm -f "$work/presents" "$work/launch"
    started_at=$(clock_ms)
    PRESENT_COUNTER_FILE=$work/presents LD_PRELOAD=$root/$tools/present_counter.so \
        "$probe" launch "$work/vorlix.log" -- "$program_path" >"$work/launch" &
    program=$!
}

first_text_of_launch() {
    for _ in $(seq 1100); do
        grep -q '^first_text_ms' "$work/launch" 2>/dev/null && break
        sleep 0.01
    done
    awk '/^first_text_ms/ { print $2 }' "$work/launch"
}

# Waits until the program has run for $1 seconds.
run_until() {
    local left=$(( started_at + $1 * 1000 - $(clock_ms) ))
    [ "$left" -gt 0 ] && sleep "$(awk -v ms="$left" 'BEGIN { print ms / 1000 }')"
    return 0
}

# Waits up to LIMIT ms for the program to end (a zombie or gone); false when it is still there.
program_ended_within() {
    local limit=$1 since state
    since=$(clock_ms)
    while :; do
        state=$(awk '{ print $3 }' "/proc/$program/stat" 2>/dev/null || echo gone)
        [ "$state" = Z ] || [ "$state" = gone ] && return 0
        [ $(( $(clock_ms) - since )) -lt "$limit" ] || return 1
        sleep 0.005
    done
}

# Closes the window and reports how the program ended.
finish() {
    local asked code=0
    asked=$(clock_ms)
    "$probe" close
    if program_ended_within 3000; then
        local ended=$(clock_ms)
        wait "$program" || code=$?
        echo "  close request:              ended after $(( ended - asked )) ms, exit code $code"
    else
        echo "  close request:              still running after 3 s"
        kill -9 "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    program=""
}

# From full screen to the window: Alt+Enter cycles full screen sharp, smooth, with aspect,
# smooth with aspect, window.
to_the_window() {
    for _ in 1 2 3 4; do
        "$probe" key alt+Return
        sleep 0.3
    done
    "$probe" wait-size "$window_width" "$window_height" 5000 >/dev/null
}

measure() {
    local mode=$1
    echo "== $mode"
    launch
    first_text=$(first_text_of_launch)
    "$probe" wait-size 1920 1080 5000 >/dev/null
    [ "$mode" = "full screen" ] || to_the_window
    run_until 5
    local rss5 threads ticks0 presents0 t0
    rss5=$(rss_mb "$program")
    threads=$(thread_count "$program")
    own_thread_times "$program" >"$work/own0"
    ticks0=$(process_ticks "$program")
    presents0=$(presents)
    t0=$(clock_ms)
    sleep 20
    local ticks1 presents1 t1
    ticks1=$(process_ticks "$program")
    presents1=$(presents)
    own_thread_times "$program" >"$work/own1"
    t1=$(clock_ms)
    run_until 35
    local rss35
    rss35=$(rss_mb "$program")
    [ -n "$shot" ] && [ "$mode" = "window" ] && "$probe" shot "$work/shot.ppm"
    PROBE_PID=$program "$probe" latency 20 >"$work/latency"
    finish >"$work/finish"

    local seconds
    seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print (b - a) / 1000 }')
    awk -v t0="$ticks0" -v t1="$ticks1" -v hz="$ticks_per_second" -v s="$seconds" \
        'BEGIN { printf "  idle CPU, all threads:      %5.2f %% of one core over %.1f s\n", \
                 100 * (t1 - t0) / hz / s, s }'
    join "$work/own0" "$work/own1" | awk -v s="$seconds" '
        { d = ($3 - $2) / 1e9; total += d; part = part sprintf(" %s %.3f", $1, 100 * d / s) }
        END { printf "  idle CPU, own threads:      %5.2f %%  (%s )\n", 100 * total / s, part }'
    awk -v p0="$presents0" -v p1="$presents1" -v s="$seconds" \
        'BEGIN { printf "  presents per second:        %5.2f\n", (p1 - p0) / s }'
    echo "  threads:                    $threads"
    echo "  resident memory:            $rss5 MB after 5 s, $rss35 MB after 35 s"
    echo "  start to first text:        $first_text ms"
    awk '/^timeline/ { printf "  start-up (ms from launch):  entered %s, glutInit done %s, window created %s, " \
                              "mapped (viewable) %s,\n                              first frame built %s, " \
                              "first present %s, first text visible %s\n", $3, $5, $7, $9, $11, $13, $15 }' \
        "$work/launch"
    awk '/^median_ms/ { m = $2 } /^p90_ms/ { p = $2 }
         END { if (m == "") print "  key to glyph:               failed"; \
               else printf "  key to glyph:               median %s ms, 90th percentile %s ms\n", m, p }' \
        "$work/latency"
    awk '/^stages_ms/ { printf "  key stages, median ms from the press: queued %s, echoed %s, in a frame %s, presented %s\n", \
                        $3, $5, $7, $9 }' "$work/latency"
    cat "$work/finish"
    first_texts="$first_texts $first_text"
}

first_texts=""
measure "full screen"
measure "window"
if [ -n "$shot" ]; then
    python3 - "$work/shot.ppm" "$shot" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
magic, size, depth, pixels = data.split(b"\n", 3)
width, height = map(int, size.split())
rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
EOF
    echo "  picture saved as $shot"
fi

echo "== the program's wake-ups alone (threads that only sleep at its rates), 10 s"
echo "  $("$probe" wake-floor 10 | awk '{ printf "%.2f %% of one core", $2 }')"

# Launches the program, switches it to the window and chooses the Schreiber, whose prompt
# takes a line of any length; sets program.
at_the_writer() {
    launch
    first_text_of_launch >/dev/null
    "$probe" wait-size 1920 1080 5000 >/dev/null
    to_the_window
    for k in shift+s c h r e i b e r Return; do "$probe" key "$k"; done
    sleep 0.5
}

leave_the_writer() { finish >/dev/null; }

# Another program owns PRIMARY with COUNT letters x, for one request.
offer_letters() { head -c "$1" /dev/zero | tr '\0' x | xclip -i -loops 1 -selection primary; }

echo "== pasting and typing at the Schreiber's prompt (window)"
at_the_writer
offer_letters 1500
echo "  1500 letters pasted:        $("$probe" paste-rate 1500 | cut -d' ' -f2-) ms from the middle click to the last on screen"
leave_the_writer
at_the_writer
offer_letters 65536
"$probe" paste-rate 1 >/dev/null
busy=$(cpu_percent_over "$program" 0.5)
"$probe" key space
after=""
for _ in 1 2 3 4 5 6; do after="$after $(cpu_percent_over "$program" 0.25)"; done
rest=$(cpu_percent_over "$program" 2)
echo "  a key ending a paste:       CPU $busy % over the half second before it; then per quarter second:$after %; the 2 s after: $rest %"
leave_the_writer
at_the_writer
echo "  300 letters 2 ms apart:     $("$probe" type-paced 300 2 | cut -d' ' -f2-)"
leave_the_writer

echo "== start to first text visible, $starts starts"
for _ in $(seq $(( starts - 2 ))); do
    launch
    first_text=$(first_text_of_launch)
    kill -9 "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    program=""
    first_texts="$first_texts $first_text"
    sleep 0.2
done
echo "$first_texts" | tr ' ' '\n' | grep -v '^$' | sort -n | awk '
    { v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "  median %.0f ms, worst %.0f ms (of %d)\n", m, v[NR], NR }'

# One run on an X server of its own: the menu prompt's text, a second's rest, then the server
# ends with the signal. Prints the ms from the signal to the program's end, its exit code and
# the number of lines it wrote.
server_gone_run() {
    local signal=$1 asked ended code=0 kept=$DISPLAY
    start_xvfb "$work/display_lost"
    lost_server=$started_server
    export DISPLAY=$started_display
    launch
    first_text_of_launch >/dev/null
    sleep 1
    asked=$(clock_ms)
    kill -"$signal" "$lost_server"
    # A program still there after 10 s hangs.
    if program_ended_within 10000; then
        ended=$(clock_ms)
        wait "$program" || code=$?
    else
        ended=hang
        code=hang
        kill -9 "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
    fi
    program=""
    wait "$lost_server" 2>/dev/null || true
    lost_server=""
    export DISPLAY=$kept
    [ "$ended" = hang ] || ended=$(( ended - asked ))
    echo "$ended $code $(wc -l <"$work/vorlix.log")"
}

server_gone_runs=${SERVER_GONE_RUNS:-5}
echo "== the X server going away at the menu prompt, $server_gone_runs runs per signal"
for signal in KILL TERM; do
    # Its stderr only carries the shell's notes on the killed servers.
    for _ in $(seq "$server_gone_runs"); do server_gone_run "$signal" 2>/dev/null; done |
        sort -n | awk -v s="$signal" '
        $1 == "hang" { hangs++; next }
        { v[++n] = $1; codes["exit code " $2 " with " $3 " line(s)"]++ } END {
            c = ""; for (k in codes) c = c sprintf(" %dx %s", codes[k], k)
            if (hangs) c = c sprintf(" %dx still running after 10 s", hangs)
            if (n == 0) { printf "  SIG%s: never ended;%s\n", s, c; exit }
            m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            printf "  SIG%s: ended after median %.0f ms, worst %.0f ms;%s\n", s, m, v[n], c }'
done
