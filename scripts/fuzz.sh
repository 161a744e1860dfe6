#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and fuzzes them.
#   scripts/fuzz.sh [-j N] [TARGET|all] [SECONDS]
# TARGET is a file name of fuzz/ without ".cpp" (POParserFuzzer, ...); "all" (the default) runs every
# target, N at a time (default 1). Each runs SECONDS (default 60) from its seeds in fuzz/corpus/TARGET plus
# what earlier runs found (build/fuzz/corpus/TARGET). Failing inputs are written to build/fuzz/findings/;
# copy one into fuzz/corpus/TARGET once its fault is fixed, so that the test run replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=1
if [[ "${1:-}" == "-j" ]]; then
    jobs=$2
    shift 2
fi
target=${1:-all}
seconds=${2:-60}

"$root/scripts/deps.sh" --test >&2
build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DQUILLMARCH_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers >&2

if [[ "$target" == "all" ]]; then
    targets=()
    for source in "$root"/fuzz/*Fuzzer.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
else
    targets=("$target")
fi

mkdir -p "$build/findings"
run_one() {
    local name=$1
    mkdir -p "$build/corpus/$name"
    if "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$name-" "$build/corpus/$name" "$root/fuzz/corpus/$name" \
        >"$build/findings/$name.log" 2>&1; then
        echo "$name: no failure in ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' \
            "$build/findings/$name.log" | grep -o '[0-9]*$') runs)"
    else
        echo "$name: FAILED, see $build/findings/$name.log"
        return 1
    fi
}
export -f run_one
export build root seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
