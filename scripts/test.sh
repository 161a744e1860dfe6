#!/usr/bin/env bash
# Builds the test build (AddressSanitizer + UndefinedBehaviorSanitizer), installing missing
# packages first, and runs every test. Prints how long the build and the tests took, so that a change
# that makes the run much longer shows at once (CI allows 90 minutes, on as few as 2 cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" --test
build_start=$SECONDS
cmake -S "$root" -B "$root/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMARCH_SANITIZE=ON -DQUILLMARCH_TESTS=ON -DQUILLMARCH_BENCH=ON -DQUILLMARCH_AI_ORIGIN_OVERRIDE=ON
cmake --build "$root/build/test"
build_seconds=$((SECONDS - build_start))
cd "$root/build/test"
test_start=$SECONDS
status=0
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
test_seconds=$((SECONDS - test_start))
printf 'Configure and build: %dm%02ds; tests: %dm%02ds (%s cores)\n' $((build_seconds / 60)) \
    $((build_seconds % 60)) $((test_seconds / 60)) $((test_seconds % 60)) "$(nproc)"
exit "$status"
