#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: for now it loads the built
# VST3 bundle through JUCE's VST3 hosting and streams audio through it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
cd "$here/build"
ctest --output-on-failure -L test_plugin
echo "demo: VST3 bundle at $(find "$here/build" -name Ambrin.vst3 -type d | head -n 1)"
