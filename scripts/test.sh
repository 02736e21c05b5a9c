#!/usr/bin/env bash
# Builds the door, its tools and tests with AddressSanitizer and UBSan, and runs all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
build=${BUILD_DIR:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_SANITIZE=ON \
  -DZORVIK_TESTS=ON -DZORVIK_BENCHMARKS=ON >/dev/null
ninja -C "$build"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure -j "$(nproc)"
