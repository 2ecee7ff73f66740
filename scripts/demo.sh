#!/usr/bin/env bash
# The main job. Installs what is missing and builds; then the built VST3 plug-in, loaded by a
# headless host as a DAW loads it, listens to a bowed-string phrase and turns it into MIDI.
# Prints the notes played and the notes recognised (name, onset, duration) and writes the MIDI
# file and the returned audio into build/demo/.
#
#   ./scripts/demo.sh              the generated phrase (48 kHz, 128-sample blocks)
#   ./scripts/demo.sh FILE.wav     your own recording (44.1 or 48 kHz)
#   AMBRIN_DEMO_BLOCK=256 ...      256-sample host blocks
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"

out="$here/build/demo"
mkdir -p "$out"
block="${AMBRIN_DEMO_BLOCK:-128}"
bundle="$(find "$here/build/shell" -name Ambrin.vst3 -type d | head -n 1)"
if [[ -z "$bundle" ]]; then
    echo "demo: no Ambrin.vst3 was built" >&2
    exit 1
fi

if [[ $# -ge 1 ]]; then
    input="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
else
    input="$out/phrase.wav"
    "$here/build/tools/signals/ambrin-phrase" "$input" --rate 48000
fi

echo
echo "demo: $bundle"
# The ALSA library reports the missing MIDI sequencer of containers on its own; the plug-in
# then sends its MIDI to the host, which is all this run needs.
"$here/build/tools/ambrin-host" --plugin "$bundle" --in "$input" --block "$block" \
    --midi "$out/recognised.mid" --wav "$out/returned.wav" 2> >(grep -v '^ALSA lib' >&2)
echo "demo: MIDI written to $out/recognised.mid, returned audio to $out/returned.wav"
