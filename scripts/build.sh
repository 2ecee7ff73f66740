#!/usr/bin/env bash
# Configures and builds into ./build with ccache (cache kept outside the clone).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ambrin-ccache}"
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Precompiled headers (cmake/AmbrinPrecompiled.cmake): their users are cached by the header's
# content, not by the time it was built.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# A nested build (the fuzz project's) runs as many compile jobs as this one.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-${AMBRIN_JOBS:-$(nproc)}}"
mkdir -p "$CCACHE_DIR"
cmake -S "$here" -B "$here/build" -G Ninja \
    -DCMAKE_BUILD_TYPE="${AMBRIN_BUILD_TYPE:-Release}" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$here/build" -j "${AMBRIN_JOBS:-$(nproc)}"
