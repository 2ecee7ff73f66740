#!/bin/sh
# Regenerates docs/agreement.png: what a new user first sees, the built VST3's editor opened
# by the headless host on a private X display with Mesa's software OpenGL and an empty user
# data folder. --out writes it elsewhere; --standalone FILE also writes a screenshot of the
# stand-alone application's window to FILE; --accepted VERSION starts with the agreement of that
# version accepted, so both open on the rack instead.
#
#   scripts/agreement-screenshot.sh [--out FILE] [--standalone FILE] [--accepted VERSION]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${AMBRIN_BUILD_DIR:-$here/build}"
bundle="$build/shell/Ambrin_artefacts/Release/VST3/Ambrin.vst3"
app="$build/shell/Ambrin_artefacts/Release/Standalone/Ambrin"
out="$here/docs/agreement.png"
standalone=""
accepted=""
while [ $# -gt 0 ]; do
    case "$1" in
    --out) out="$2"; shift 2 ;;
    --standalone) standalone="$2"; shift 2 ;;
    --accepted) accepted="$2"; shift 2 ;;
    *) echo "usage: $0 [--out FILE] [--standalone FILE] [--accepted VERSION]" >&2; exit 1 ;;
    esac
done

data=$(mktemp -d "${TMPDIR:-/tmp}/ambrin-agreement.XXXXXX")
trap 'rm -rf "$data"' EXIT
export XDG_DATA_HOME="$data" LIBGL_ALWAYS_SOFTWARE=1 TZ=UTC
if [ -n "$accepted" ]; then
    mkdir -p "$data/Virelo/EULA/Ambrin"
    echo "EULA accepted" >"$data/Virelo/EULA/Ambrin/$accepted.txt"
fi

"$here/scripts/with-display.sh" "$build/tools/ambrin-host" --plugin "$bundle" --editor-shot "$out" \
    --editor-seconds 6

if [ -n "$standalone" ]; then
    # The stand-alone window on a display of its own, photographed once it has drawn.
    "$here/scripts/with-display.sh" sh -c '
        "$1" >/dev/null 2>&1 &
        app=$!
        sleep 10
        "$2" "$3"
        status=$?
        kill "$app" 2>/dev/null
        wait "$app" 2>/dev/null
        exit $status' sh "$app" "$build/tools/ambrin-screenshot" "$standalone"
    echo "wrote $standalone"
fi
