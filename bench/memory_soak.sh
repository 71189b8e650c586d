#!/usr/bin/env bash
# The resident memory of build/vorlix over a long run at the menu prompt, under Xvfb
# (1920 x 1080 x 24, no window manager unless --wm is given): a seeded driver types and erases
# letters, copies single rows and words with the mouse (and reads them back as another client),
# pastes its own and another client's text with the middle button (now and then kilobytes that
# scroll the screen) and erases it, moves, clicks and scrolls the mouse and cycles the display
# states with Alt+Enter, never resizing the window from outside.
# Every --every seconds it prints the process's RSS with its anonymous and file parts; at the end
# the curve's first, lowest, highest and last values, and the range and slope over its last 40
# minutes (over its last two thirds for a run shorter than an hour), then it ends the program
# with Ctrl+Break and reports its exit code.
#
#   bench/memory_soak.sh [--seconds S] [--every S] [--seed N] [--wm] [--program PATH]
#                        [--wrap "COMMAND ARGS"]
# (one hour, a sample every 30 s and seed 1 unless told; --program measures another build and
# skips building this one; --wrap starts the program under a tool such as heaptrack or
# valgrind, and the samples are the program's own process, found by its window)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/whole_program/xvfb.sh

seconds=3600
every=30
seed=1
window_manager=0
program_path=""
wrap=""
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) seconds=$2; shift ;;
    --every) every=$2; shift ;;
    --seed) seed=$2; shift ;;
    --wm) window_manager=1 ;;
    --program) program_path=$(realpath "$2"); shift ;;
    --wrap) wrap=$2; shift ;;
    *) echo "usage: $0 [--seconds S] [--every S] [--seed N] [--wm] [--program PATH] [--wrap COMMAND]" >&2
       exit 2 ;;
    esac
    shift
done
if [ -z "$program_path" ]; then
    build=${VORLIX_BUILD:-build}
    scripts/build.sh "$build" >/dev/null
    program_path=$PWD/$build/vorlix
fi

work=$(mktemp -d)
server=""
manager=""
launcher=""
program=""
sampler=""
cleanup() {
    [ -n "$sampler" ] && kill "$sampler" 2>/dev/null || true
    [ -n "$program" ] && kill -9 "$program" 2>/dev/null || true
    [ -n "$launcher" ] && kill -9 "$launcher" 2>/dev/null || true
    [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work/display"
server=$started_server
export DISPLAY=$started_display
if [ "$window_manager" = 1 ]; then
    openbox >/dev/null 2>&1 &
    manager=$!
    sleep 1
fi

# shellcheck disable=SC2086 # the wrapper's words
$wrap "$program_path" >"$work/vorlix.log" 2>&1 &
launcher=$!
# The only client of this server with the program's class; under a tool, a while.
window=$(timeout 120 xdotool search --sync --class '^Vorlix$' 2>/dev/null | head -n1) || true
[ -n "$window" ] && program=$(xdotool getwindowpid "$window" 2>/dev/null) || true
if [ -z "$program" ]; then
    echo "the program shows no window" >&2
    cat "$work/vorlix.log" >&2
    exit 1
fi
sleep 1 # the start screen and its full screen

clock_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# The process is there and not a zombie.
alive() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) && [ -n "$state" ] && [ "$state" != Z ]
}
started=$(clock_ms)

# "seconds RSS anonymous file shared" in kB into the samples, and printed, every $every seconds
# until the program is gone.
(
    while [ -r "/proc/$program/status" ]; do
        sample=$(awk -v t="$(( ($(clock_ms) - started) / 1000 ))" '
            /^VmRSS/ { rss = $2 } /^RssAnon/ { anon = $2 } /^RssFile/ { file = $2 } /^RssShmem/ { shm = $2 }
            END { if (rss != "") print t, rss, anon, file, shm }' "/proc/$program/status" 2>/dev/null)
        if [ -n "$sample" ]; then
            echo "$sample" >>"$work/samples"
            echo "$sample" | awk '{ printf "  %6d s  RSS %7.1f MB  (anonymous %7.1f, file %6.1f, shared %5.1f)\n", \
                                           $1, $2 / 1024, $3 / 1024, $4 / 1024, $5 / 1024 }'
        fi
        sleep "$every"
    done
) &
sampler=$!

RANDOM=$seed
# Sets picked to a number from 0 to $1 - 1 (in this shell: a subshell's RANDOM is seeded anew).
pick() { picked=$(( RANDOM % $1 )); }
# Sets letter to a random lower-case letter.
pick_letter() {
    pick 26
    letter=$(printf "\\x$(printf %x $(( 97 + picked )))")
}

# The window's place now: sets wx, wy, ww, wh.
read_geometry() {
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$window" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
    wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
}
# The middle of cell (column, row), both 0-based, for a picture filling the window (full screen
# keeping the aspect ratio shifts the columns a little, which only moves where a drag starts).
cell_x() { echo $(( wx + (2 * $1 + 1) * ww / 160 )); }
cell_y() { echo $(( wy + (2 * $1 + 1) * wh / 50 )); }
erase() { xdotool key --delay 2 --repeat "$1" BackSpace; }

type_and_erase() {
    local word="" n i
    pick 6
    n=$(( 3 + picked ))
    for i in $(seq "$n"); do
        pick_letter
        word+=$letter
    done
    xdotool type --delay 5 "$word"
    erase "$n"
}
# A drag along one row (no newline in the copy), mostly over the text, then another client
# reads both selections.
copy_a_row_part() {
    local row from to
    pick 10; row=$picked
    pick 40; from=$picked
    pick 40; to=$(( 40 + picked ))
    xdotool mousemove "$(cell_x "$from")" "$(cell_y "$row")" mousedown 1 \
        mousemove "$(cell_x $(( (from + to) / 2 )))" "$(cell_y "$row")" \
        mousemove "$(cell_x "$to")" "$(cell_y "$row")" mouseup 1
    timeout 5 xclip -o -selection primary >/dev/null 2>&1 || true
    timeout 5 xclip -o -selection clipboard >/dev/null 2>&1 || true
}
# A double click copies a word, a triple click a row.
click_copy() {
    local column row
    pick 30; column=$picked
    pick 10; row=$picked
    pick 2
    xdotool mousemove "$(cell_x "$column")" "$(cell_y "$row")" click --repeat $(( 2 + picked )) --delay 30 1
}
# A middle click anywhere on the picture; what it types is erased after a while.
middle_click_and_erase() {
    local column row
    pick 80; column=$picked
    pick 25; row=$picked
    xdotool mousemove "$(cell_x "$column")" "$(cell_y "$row")" click 2
    sleep "$2"
    erase "$1"
}
paste_and_erase() { middle_click_and_erase 82 0.3; }
# Another client owns PRIMARY for one request.
foreign_paste() {
    printf 'soak%05d' "$RANDOM" | xclip -i -selection primary -loops 1 >/dev/null 2>&1
    middle_click_and_erase 11 0.3
}
# A paste of 1 to 4 kB that wraps and scrolls the prompt's line.
big_foreign_paste() {
    local bytes
    pick 4
    bytes=$(( 1024 * (1 + picked) ))
    pick_letter
    head -c "$bytes" /dev/zero | tr '\0' "$letter" | xclip -i -selection primary -loops 1 >/dev/null 2>&1
    middle_click_and_erase $(( bytes + 2 )) 0.5
}
mouse_about() {
    local i x
    for i in 1 2 3 4; do
        pick "$ww"; x=$(( wx + picked ))
        pick "$wh"
        xdotool mousemove "$x" "$(( wy + picked ))"
    done
    pick 3
    case $picked in
    0) xdotool click 1 ;; # a plain click clears the marked cells
    1) pick 2; xdotool click $(( 4 + picked )) ;;
    2) ;;
    esac
}
next_display_state() {
    xdotool key alt+Return
    sleep 1
    read_geometry
}

read_geometry
xdotool windowfocus "$window" 2>/dev/null || true
echo "== $program_path at the menu prompt for $seconds s, RSS every $every s (seed $seed)"
end=$(( started + seconds * 1000 ))
actions=0
while [ "$(clock_ms)" -lt "$end" ] && alive "$program"; do
    pick 40
    case $picked in
    0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11) type_and_erase ;;
    12 | 13 | 14 | 15 | 16 | 17) copy_a_row_part ;;
    18 | 19) click_copy ;;
    20 | 21 | 22 | 23 | 24 | 25) paste_and_erase ;;
    26 | 27 | 28) foreign_paste ;;
    29) big_foreign_paste ;;
    30 | 31 | 32 | 33 | 34 | 35 | 36 | 37) mouse_about ;;
    38 | 39) next_display_state ;;
    esac
    actions=$(( actions + 1 ))
    sleep 0.2
done

if ! alive "$program"; then
    program=""
    wait "$launcher" && code=0 || code=$?
    launcher=""
    echo "the program ended by itself after $actions actions, with code $code:" >&2
    cat "$work/vorlix.log" >&2
    exit 1
fi
# The last sample is the end's.
sleep "$every"
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
sampler=""

# The X server's shared picture is as large as the window (8 MB full screen, 1 MB as a window):
# RSS less it is what does not change with the display state.
awk -v span="$seconds" '
    function summary(name, v,    i, n, lo, hi, sx, sy, sxx, sxy, slope) {
        n = 0; lo = ""; hi = ""; sx = sy = sxx = sxy = 0
        for (i = 1; i <= NR; i++) {
            if (t[i] < from) continue
            n++; sx += t[i]; sy += v[i]; sxx += t[i] * t[i]; sxy += t[i] * v[i]
            if (lo == "" || v[i] < lo) lo = v[i]
            if (hi == "" || v[i] > hi) hi = v[i]
        }
        slope = n > 1 && n * sxx - sx * sx > 0 ? (n * sxy - sx * sy) / (n * sxx - sx * sx) * 3600 : 0
        printf "==   %-28s range %5.1f MB (%.1f to %.1f), slope %+.1f MB/h\n", name, hi - lo, lo, hi, slope
    }
    { t[NR] = $1; rss[NR] = $2 / 1024; own[NR] = ($2 - $5) / 1024 }
    END {
        if (NR == 0) { print "no samples"; exit 1 }
        lo = hi = rss[1]
        for (i = 1; i <= NR; i++) { if (rss[i] < lo) lo = rss[i]; if (rss[i] > hi) hi = rss[i] }
        printf "== RSS: first %.1f MB, lowest %.1f, highest %.1f, last %.1f\n", rss[1], lo, hi, rss[NR]
        from = span >= 3600 ? t[NR] - 2400 : t[NR] - 2 * t[NR] / 3
        printf "== from %d s on:\n", from
        summary("RSS", rss)
        summary("RSS less the shared picture", own)
    }' "$work/samples"

xdotool key ctrl+Pause
code=0
for _ in $(seq 100); do
    alive "$program" || break
    sleep 0.1
done
if alive "$program"; then
    echo "== $actions actions; the program did not end within 10 s of Ctrl+Break" >&2
    exit 1
fi
program=""
wait "$launcher" || code=$?
launcher=""
echo "== $actions actions; Ctrl+Break ended the program with code $code"
[ "$code" = 0 ]
