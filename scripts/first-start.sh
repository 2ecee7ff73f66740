#!/bin/sh
# A new user's first start of the stand-alone application on a 1280 x 800 laptop screen: a
# private display of that size, an empty user data folder, no saved settings, and a home whose
# default ALSA device is ALSA's null device (a default device that needs no sound card). The
# script waits for the window, rests the pointer in the agreement page's bottom quarter until
# the page has scrolled to its end, clicks I ACCEPT and photographs the screen before and after,
# touching nothing else. OUTDIR receives agreement.png, end.png (the page scrolled to its end),
# rack.png (after the click), window.txt (the window's position and size) and log.txt (the
# application's log).
#
#   scripts/first-start.sh OUTDIR
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${AMBRIN_BUILD_DIR:-$here/build}"
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 1; }
out=$1
mkdir -p "$out"
command -v xdotool >/dev/null 2>&1 || { echo "first-start: needs xdotool" >&2; exit 1; }

home=$(mktemp -d "${TMPDIR:-/tmp}/ambrin-first-start.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$home/.asoundrc"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/.config" LIBGL_ALWAYS_SOFTWARE=1 TZ=UTC

"$here/scripts/with-display.sh" sh -eu -c '
    app=$1 shot=$2 out=$3
    "$app" >"$out/app.out" 2>&1 &
    pid=$!
    trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null || true" EXIT
    # The window, once it has drawn its first frames.
    tries=0
    while ! xdotool search --name "^Ambrin$" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ $tries -lt 120 ] || { echo "first-start: no window" >&2; exit 1; }
        sleep 0.5
    done
    sleep 8
    window=$(xdotool search --name "^Ambrin$" | head -n 1)
    xdotool getwindowgeometry "$window" >"$out/window.txt"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    "$shot" "$out/agreement.png"
    # The pointer in the bottom quarter scrolls the page towards its end.
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - HEIGHT / 6))
    sleep 8
    "$shot" "$out/end.png"
    # I ACCEPT: the middle fifth of the page, 0.89 to 0.99 of its height.
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - HEIGHT * 6 / 100)) click 1
    sleep 8
    "$shot" "$out/rack.png"' sh "$build/shell/Ambrin_artefacts/Release/Standalone/Ambrin" \
    "$build/tools/ambrin-screenshot" "$out"

for log in "$XDG_DATA_HOME"/Virelo/*Log*.txt; do
    [ -f "$log" ] && cat "$log"
done >"$out/log.txt"
echo "wrote $out"
