#!/usr/bin/env bash
# Sets up a fresh Debian machine, checks that the source folders include only downward and that
# the README's file map names every source file, then
# builds and runs every test three times:
# plain, under AddressSanitizer + UndefinedBehaviorSanitizer, and under ThreadSanitizer; then
# fuzzes line input for a minute.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

echo "== layer order of the includes, and the README's file map"
python3 tools/check_layers_test.py
python3 tools/check_layers.py
python3 tools/check_file_map_test.py
python3 tools/check_file_map.py

jobs=$(nproc)
run_suite() {
    local dir=$1; shift
    echo "== tests in $dir"
    scripts/build.sh "$dir" "$@"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build -DVORLIX_BENCH=ON
ASAN_OPTIONS=detect_leaks=0 run_suite build-asan -DVORLIX_SANITIZE=address -DVORLIX_BENCH=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_suite build-tsan -DVORLIX_SANITIZE=thread -DVORLIX_BENCH=OFF

# Line input under random key streams, for a bounded time (FUZZ_SECONDS, default 60).
echo "== fuzzing line input"
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DVORLIX_FUZZ=ON -DVORLIX_TESTS=OFF -DVORLIX_BENCH=OFF
mkdir -p build-fuzz/corpus/line_input
# The fuzzer moves into its own folder at start-up, so every path it gets is absolute.
build-fuzz/line_input_fuzz -max_total_time="${FUZZ_SECONDS:-60}" -max_len=400 -print_final_stats=1 \
    -artifact_prefix="$PWD/build-fuzz/" "$PWD/build-fuzz/corpus/line_input" "$PWD/fuzz/line_input_seeds"
