#!/bin/sh
# Regenerates docs/preferences.png and docs/audio-devices.png: the built stand-alone app on a
# private X display with Mesa's software OpenGL and an accepted agreement, its settings menu
# opened with "p" and the audio devices page with a click, as a user reaches them.
#
#   scripts/settings-screenshots.sh [--out FOLDER]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${AMBRIN_BUILD_DIR:-$here/build}"
app="$build/shell/Ambrin_artefacts/Release/Standalone/Ambrin"
out="$here/docs"
if [ "${1:-}" = "--out" ]; then
    out="$2"
fi
data=$(mktemp -d "${TMPDIR:-/tmp}/ambrin-settings.XXXXXX")
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/Virelo/EULA/Ambrin"
echo "EULA accepted" >"$data/Virelo/EULA/Ambrin/$(sed -n 's/^project(.*VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt").txt"
export XDG_DATA_HOME="$data" LIBGL_ALWAYS_SOFTWARE=1 TZ=UTC

"$here/scripts/with-display.sh" sh -c '
    app=$1 shot=$2 out=$3
    "$app" >/dev/null 2>&1 &
    pid=$!
    sleep 12
    # The menu button "AUDIO DEVICES" stands at the top of the menu on the 1280 x 800 screen.
    xdotool mousemove 400 300 click 1
    sleep 1
    xdotool key p
    sleep 3
    "$shot" "$out/preferences.png"
    xdotool mousemove 643 244 click 1
    sleep 3
    "$shot" "$out/audio-devices.png"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 0' sh "$app" "$build/tools/ambrin-screenshot" "$out"
echo "wrote $out/preferences.png and $out/audio-devices.png"
