#!/usr/bin/env bash
# Builds the product and the system tests under AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-asan and runs the given system tests there (default: every registered module
# through the real player). Heap and lock counting are off in such a build; the sanitizers
# check every phase's memory instead.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ambrin-ccache}"
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DAMBRIN_SANITIZE_ADDRESS=ON -DAMBRIN_BUILD_PLUGIN=OFF -DAMBRIN_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$here/build-asan" -j "${AMBRIN_JOBS:-4}" --target test_system
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$here/build-asan/tests/system/test_system" --gtest_filter="${1:-Registered/FactoryTable.*}"
