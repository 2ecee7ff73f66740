#!/usr/bin/env bash
# Rewrites the rasteriser's golden images in tests/golden/ and the widget sheet in docs/ from
# the current painters. Run it only after an intended change of the look, then look at the
# pictures (and the diff) before committing them.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"
AMBRIN_UPDATE_GOLDENS=1 TZ=UTC "$here/build/tests/render/test_render" --gtest_filter='GoldenImages.*'
git -C "$here" status --short tests/golden docs
