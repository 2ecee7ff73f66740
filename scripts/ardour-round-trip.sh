#!/usr/bin/env bash
# The built plug-in in a real DAW: Debian's Ardour 7, headless on its Dummy backend at 48 kHz.
# A session with the plug-in on a mono audio track plays the generated bowed phrase; a MIDI
# track records what the plug-in sends, and a tap after the plug-in (ardour/midi_tap.lua) keeps
# what it sent. The take must hold the phrase's notes and the pressure sent, and the session,
# reopened, must bring the plug-in back with its state and record the phrase again.
#
#   ./scripts/ardour-round-trip.sh          after ./scripts/build.sh; installs ardour if missing
#   AMBRIN_BUFFER=128 ...                   Ardour's buffer (128 or 256 samples; default 256)
#
# Everything Ardour and the plug-in write goes to build/ardour/ (its own home folder there).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bundle="$here/build/shell/Ambrin_artefacts/Release/VST3/Ambrin.vst3"
phrase_tool="$here/build/tools/signals/ambrin-phrase"
if [[ ! -d "$bundle" || ! -x "$phrase_tool" ]]; then
    echo "ardour-round-trip: build first (./scripts/build.sh)" >&2
    exit 1
fi
if ! command -v ardour7-lua >/dev/null; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends ardour python3
fi

work="$here/build/ardour"
rm -rf "$work"
mkdir -p "$work/home/.vst3" "$work/home/.config/ardour7/scripts"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data"
export AMBRIN_SCRIPTS="$here/scripts/ardour" AMBRIN_SESSION="$work/session" AMBRIN_WORK="$work"
cp "$AMBRIN_SCRIPTS/midi_tap.lua" "$HOME/.config/ardour7/scripts/"
# No request leaves the machine: the server information is asked of a loopback port.
export AMBRIN_SERVICE_ADDRESS="http://127.0.0.1:9/services/serverinfo.txt?r="
cp -a "$bundle" "$HOME/.vst3/"
"$phrase_tool" "$work/phrase.wav" --rate 48000 > "$work/phrase.txt"
cat "$work/phrase.txt"
seconds=$(awk '/^phrase:/ { print $(NF - 1) + 1.5 }' "$work/phrase.txt")
export AMBRIN_SECONDS="$seconds"

# Ardour's own messages (and ALSA's about the missing sequencer) go to the step's log.
step() {
    local name=$1
    shift
    if ! "$@" > "$work/$name.log" 2>&1; then
        echo "ardour-round-trip: $name failed; its log:" >&2
        grep -v '^ALSA lib' "$work/$name.log" >&2 || true
        exit 1
    fi
    grep -E '^(created|opened|recorded|captured|placed)' "$work/$name.log" || true
}

# Ardour's sessions find plug-ins only through its scanner's cache.
step scan env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f "$HOME/.vst3/Ambrin.vst3"
step create ardour7-lua "$AMBRIN_SCRIPTS/create.lua"
step place python3 "$AMBRIN_SCRIPTS/place_region.py" "$AMBRIN_SESSION" ambrin "$work/phrase.wav"
check() {
    python3 "$AMBRIN_SCRIPTS/check_take.py" "$AMBRIN_SESSION" ambrin "$work/phrase.txt" "AMBRIN MINI" \
        "$work/$1-sent.txt" "$work/$1-captured.mid"
}
export AMBRIN_STEP=record
step record ardour7-lua "$AMBRIN_SCRIPTS/record.lua"
check record
# Reopened: the plug-in comes back from the saved session and plays the phrase again.
export AMBRIN_STEP=reopen
step reopen ardour7-lua "$AMBRIN_SCRIPTS/record.lua"
check reopen
echo "ardour-round-trip: passed"
