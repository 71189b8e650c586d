#!/usr/bin/env bash
# Sets up a fresh Debian machine, then builds and runs every test three times:
# plain, under AddressSanitizer + UndefinedBehaviorSanitizer, and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh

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
