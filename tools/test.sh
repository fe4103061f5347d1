#!/bin/sh
# Installs what is missing, builds the test configuration with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup-debian.sh"

jobs=$(nproc)
# Line tables only (-g1): the sanitizers' reports keep their file and line,
# and the two builds take less time.
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DPXRUN_SANITIZE=address,undefined
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure

# pxrun once as the README runs it, on two sandbox cards, from this build.
example_root=$(mktemp -d /tmp/pxrun-ci-XXXXXX)
PXRUN_BUILD="$build" PXRUN_ROOT="$example_root" "$root/tools/run-example.sh" 2 > "$example_root.out"
# The example catalog holds one test meant to fail: each single card ends in
# "ERROR", the card pair's test passes.
if ! grep -q '^  TQ0-1: GOOD$' "$example_root.out" || ! grep -q '^  TQ0: ERROR$' "$example_root.out"; then
    cat "$example_root.out"
    echo "test: the example run of pxrun did not end well" >&2
    exit 1
fi
rm -rf "$example_root" "$example_root.out"

# The suites that run the simulator's threads, again under ThreadSanitizer.
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
    -DPXRUN_SANITIZE=thread
cmake --build "$tsan" -j "$jobs"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$tsan" -j "$jobs" --output-on-failure --no-tests=ignore
