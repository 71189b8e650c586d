#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds Vorlix and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh build -DVORLIX_TESTS=OFF -DVORLIX_BENCH=OFF
exec build/vorlix "$@"
