# Sourced by the scripts of bench/ that drive the whole program, from the repository's root:
# builds the program and the X probe, and reads a process's CPU from /proc.
# Sets build, tools (where the probe goes) and probe.

# The desktop's own window scale would size the program's window: the benches choose it.
unset GDK_SCALE

build=${VORLIX_BUILD:-build}
scripts/build.sh "$build" >/dev/null
tools=$build/whole_program
mkdir -p "$tools"
g++ -std=c++20 -O2 -Wall -Wextra -Isrc -Itests -o "$tools/probe" bench/whole_program/probe.cpp \
    tests/support/x_geometry.cpp -lX11 -lXtst
probe=$PWD/$tools/probe

# CPU time of all the process's threads so far, in ns (their schedstat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }

# The process's CPU over the next $2 seconds, in % of one core.
cpu_percent_over() {
    local before after
    before=$(cpu_ns "$1")
    sleep "$2"
    after=$(cpu_ns "$1")
    awk -v a="$before" -v b="$after" -v s="$2" 'BEGIN { printf "%.1f", 100 * (b - a) / 1e9 / s }'
}
