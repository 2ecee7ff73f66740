#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the suites, the validators
# and a second host on the built bundle (ctest), then the plug-in in a real DAW (Ardour).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
cd "$here/build"
# Twice the cores: many tests wait (displays, synthesised audio, validators) rather than compute.
ctest --output-on-failure -j "$((2 * ${AMBRIN_JOBS:-$(nproc)}))" "$@"
# The whole run only: arguments choose ctest tests.
if [[ $# -eq 0 ]]; then
    "$here/scripts/ardour-round-trip.sh"
fi
