#!/usr/bin/env bash
# Builds the test build (AddressSanitizer + UndefinedBehaviorSanitizer), installing missing
# packages first, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMARCH_SANITIZE=ON -DQUILLMARCH_TESTS=ON -DQUILLMARCH_BENCH=ON -DQUILLMARCH_AI_ORIGIN_OVERRIDE=ON
cmake --build "$root/build/test"
cd "$root/build/test"
ctest --output-on-failure -j "$(nproc)" "$@"
