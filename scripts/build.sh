#!/usr/bin/env bash
# Configures and builds into ./build with ccache (cache kept outside the clone).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ambrin-ccache}"
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
mkdir -p "$CCACHE_DIR"
cmake -S "$here" -B "$here/build" -G Ninja \
    -DCMAKE_BUILD_TYPE="${AMBRIN_BUILD_TYPE:-Release}" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$here/build" -j "${AMBRIN_JOBS:-$(nproc)}"
