#!/usr/bin/env bash
# The transcription benchmark: bowed phrases for violin, viola, cello and contrabass rendered
# by fluidsynth through both Debian sound fonts at 44.1 and 48 kHz, two ways (plain, and
# played: vibrato, expression, a room, a microphone and its noise), streamed through the
# default patch offline in 128- and 256-sample blocks, and scored with mir_eval.
#
#   ./scripts/bench-transcription.sh [--smoke] [--jobs N] [--build DIR] [--out DIR] [--input-gain DB]
#       [--fonts LIST] [--ways LIST] [--rates LIST] [--blocks LIST] [--no-onsets]
#
# Isolated notes (onsets.mid) are rendered and run too, at 256-sample blocks, for the sound
# fonts' own onset and the tracker's stages on them. --input-gain sets the host-wide input
# gain (0..20 dB) that the input module's INPUT GAIN starts from; without it the product's
# default holds. NOISE FLOOR keeps its default.
# Writes OUT/transcription.md (the tables) and OUT/transcription.json; OUT defaults to
# build/transcription. Renderings are kept in OUT and reused while the phrases and the sound
# font are the same. --smoke runs a small slice (one sound font, 48 kHz, 128-sample blocks,
# with the isolated notes, both ways) and does not build; without it the driver is built
# first. While working on the tracker, a slice runs sooner: --fonts (timgm6mb,musescore),
# --ways (plain,played), --rates (44100,48000) and --blocks (128,256) take comma-separated
# lists, and --no-onsets leaves out the isolated notes. Exits 77 when a tool is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
out=""
jobs=2
smoke=0
gain=()
only_fonts="" only_ways="" only_rates="" only_blocks=""
with_onsets=1
usage="usage: $0 [--smoke] [--jobs N] [--build DIR] [--out DIR] [--input-gain DB] [--fonts LIST] [--ways LIST] [--rates LIST] [--blocks LIST] [--no-onsets]"
while [ $# -gt 0 ]; do
    case "$1" in
    --smoke) smoke=1 ;;
    --jobs) jobs="$2"; shift ;;
    --build) build="$2"; shift ;;
    --out) out="$2"; shift ;;
    --input-gain) gain=("--input-gain=$2"); shift ;;
    --fonts) only_fonts="$2"; shift ;;
    --ways) only_ways="$2"; shift ;;
    --rates) only_rates="$2"; shift ;;
    --blocks) only_blocks="$2"; shift ;;
    --no-onsets) with_onsets=0 ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
done
out="${out:-$build/transcription}"
python=/usr/bin/python3

timgm=/usr/share/sounds/sf2/TimGM6mb.sf2
musescore=/usr/share/sounds/sf3/MuseScore_General_Full.sf3
[ -e "$musescore" ] || musescore=/usr/share/sounds/sf3/MuseScore_General.sf3
missing=()
command -v fluidsynth > /dev/null || missing+=(fluidsynth)
[ -e "$timgm" ] || missing+=(timgm6mb-soundfont)
[ "$smoke" = 1 ] || [ -e "$musescore" ] || missing+=(musescore-general-soundfont)
"$python" -c "import mir_eval" 2> /dev/null || missing+=(python3-mir-eval)
if [ ${#missing[@]} -gt 0 ]; then
    echo "bench-transcription: missing ${missing[*]} (./scripts/install-deps.sh installs them)" >&2
    exit 77
fi

if [ "$smoke" = 0 ]; then
    cmake --build "$build" --target bench_transcription > /dev/null
fi
driver="$build/bench/bench_transcription"
[ -x "$driver" ] || { echo "bench-transcription: $driver is not built" >&2; exit 1; }

flag=()
fonts=("timgm6mb:$timgm" "musescore:$musescore")
ways=(plain played)
rates=(44100 48000)
blocks=(128 256)
if [ "$smoke" = 1 ]; then
    flag=(--smoke)
    fonts=("timgm6mb:$timgm")
    rates=(48000)
    blocks=(128)
fi
# Keeps the entries of the array named $1 whose name (before any ':') is in the list $2.
only() {
    [ -n "$2" ] || return 0
    local -n list="$1"
    local kept=() entry
    for entry in "${list[@]}"; do
        case ",$2," in *",${entry%%:*},"*) kept+=("$entry") ;; esac
    done
    list=("${kept[@]}")
    [ ${#list[@]} -gt 0 ] || { echo "bench-transcription: nothing left of $1 after '$2'" >&2; exit 2; }
}
only fonts "$only_fonts"
only ways "$only_ways"
only rates "$only_rates"
only blocks "$only_blocks"

mkdir -p "$out"
rm -f "$out"/est-*.json
"$driver" phrases "$out" "${flag[@]}"

# At most $jobs commands at a time; a failed one fails the run.
failed=0
limited() {
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || failed=1; done
    "$@" &
}
drain() {
    while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || failed=1; done
    wait || failed=1
}

render() { # name font rate [set]; set "onsets" renders the isolated notes, "played" the played phrases
    local set="${4:-phrases}" prefix=""
    [ "$set" = phrases ] || prefix="$set-"
    local wav="$out/${prefix}render-$1-$3.wav" stamp="$out/${prefix}render-$1-$3.stamp" key
    key="$(md5sum < "$out/$set.mid" | cut -d' ' -f1) $2 $3"
    if [ -f "$wav" ] && [ "$(cat "$stamp" 2> /dev/null)" = "$key" ]; then return 0; fi
    rm -f "$wav" "$stamp"
    fluidsynth -ni -q -R 0 -C 0 -g 0.6 -r "$3" -o synth.dynamic-sample-loading=1 -F "$wav" "$2" \
        "$out/$set.mid" > /dev/null 2>&1
    echo "$key" > "$stamp"
}

for entry in "${fonts[@]}"; do
    for rate in "${rates[@]}"; do
        for way in "${ways[@]}"; do
            if [ "$way" = plain ]; then
                limited render "${entry%%:*}" "${entry#*:}" "$rate"
            else
                limited render "${entry%%:*}" "${entry#*:}" "$rate" played
            fi
        done
        [ "$with_onsets" = 0 ] || limited render "${entry%%:*}" "${entry#*:}" "$rate" onsets
    done
done
drain
[ "$failed" = 0 ] || { echo "bench-transcription: rendering failed" >&2; exit 1; }

run() { # name way rate block; the driver's messages (ALSA's among them) go to a log
    local log="$out/run-$1-$2-$3-$4.log" wav="$out/render-$1-$3.wav" played=()
    if [ "$2" = played ]; then
        wav="$out/played-render-$1-$3.wav"
        played=(--played)
    fi
    "$driver" run "$wav" "$3" "$4" "$out/est-$1-$2-$3-$4.json" "${flag[@]}" "${played[@]}" "${gain[@]}" > "$log" 2>&1 ||
        { cat "$log" >&2; return 1; }
}

# The isolated notes: the sound font's own onset, and the tracker's stages on them.
onsets() { # name rate block
    local log="$out/onsets-run-$1-$2-$3.log" wav="$out/onsets-render-$1-$2.wav"
    { "$driver" onsets "$wav" "$2" "$out/onsets-$1-$2.json" &&
        "$driver" run "$wav" "$2" "$3" "$out/onsets-est-$1-$2-$3.json" --onsets "${gain[@]}"; } > "$log" 2>&1 ||
        { cat "$log" >&2; return 1; }
}

rm -f "$out"/onsets-est-*.json "$out"/onsets-timgm6mb-*.json "$out"/onsets-musescore-*.json
for entry in "${fonts[@]}"; do
    for rate in "${rates[@]}"; do
        for way in "${ways[@]}"; do
            for block in "${blocks[@]}"; do
                limited run "${entry%%:*}" "$way" "$rate" "$block"
            done
        done
        [ "$with_onsets" = 0 ] || limited onsets "${entry%%:*}" "$rate" 256
    done
done
drain
[ "$failed" = 0 ] || { echo "bench-transcription: a run failed" >&2; exit 1; }

"$python" "$here/bench/transcription/score.py" "$out"
