#!/bin/sh
# Builds the benchmarks in an optimised configuration and runs them all;
# arguments are passed to every benchmark (for example --benchmark_filter=Add).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup-debian.sh"

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPXRUN_BUILD_TESTS=OFF -DPXRUN_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
