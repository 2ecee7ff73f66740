#!/usr/bin/env python3
"""The plug-in's CPU beside aubio's on one sampled violin line, measured from outside.

Renders the violin line of the system benchmark (eight notes, G3 up to A4 and back) six times
over, 36 s at 48 kHz, dry through fluidsynth and Debian's TimGM6mb, as the tests render it.
Then, alternating, ROUNDS times: `vst3run run Ambrin.vst3 line.wav --block 128 --preroll 2
--repeat 3` (the median CPU of its passes inside processBlock, the whole process's CPU while
the plug-in processes) and `aubionotes -i line.wav` (the CPU of the whole process, read from
its rusage). Prints CPU milliseconds per second of audio for each run and the medians.

    bench/system/compare_aubio.py [--vst3 PATH] [--vst3run PATH] [--rounds N] [--folder DIR]

vst3run is the headless host of the shared tools (BUILD_DIR=build/vst3run
../shared/tools/vst3run/build.sh builds it where --vst3run looks by default); aubionotes comes
with Debian's aubio-tools.
"""

import argparse
import os
import re
import resource
import statistics
import struct
import subprocess
import sys
import time
import wave

SOUND_FONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
RATE = 48000
LINE = [(55, 0.2, 0.7), (57, 0.9, 0.5), (59, 1.4, 0.5), (62, 2.2, 0.9),
        (64, 3.1, 0.7), (67, 4.3, 0.6), (69, 5.0, 0.5), (64, 5.5, 0.5)]
LINE_SECONDS = 6.0
REPEATS = 6


def variable_length(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def write_midi(path):
    """Format 0, 480 ticks a quarter at 120 bpm (960 ticks a second), General MIDI 41."""
    events = [(0, bytes([0xC0, 40]))]
    for r in range(REPEATS):
        for note, onset, seconds in LINE:
            start = onset + r * LINE_SECONDS
            events.append((round(start * 960), bytes([0x90, note, 90])))
            events.append((round((start + seconds) * 960), bytes([0x80, note, 0])))
    events.sort(key=lambda e: (e[0], e[1][0] == 0x90))
    track = bytearray()
    now = 0
    for tick, data in events:
        track += variable_length(tick - now) + data
        now = tick
    track += variable_length(0) + bytes([0xFF, 0x2F, 0x00])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_aubio(wav):
    before = children_cpu()
    subprocess.run(["aubionotes", "-i", wav], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return children_cpu() - before


def run_plugin(vst3run, vst3, wav, tries=3):
    # The run connects to the X display; a display shared with other work
    # sometimes drops it ("X connection ... broken"), so a failed run is tried again.
    command = [vst3run, "run", vst3, wav, "--block", "128", "--preroll", "2", "--repeat", "3"]
    for attempt in range(tries):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode == 0:
            break
        said = [line for line in done.stderr.splitlines() if not line.startswith("ALSA lib")]
        print(f"vst3run exited {done.returncode}: {said[-1] if said else ''}", file=sys.stderr)
    else:
        sys.exit("vst3run failed every try")
    out = done.stdout
    cpu = [float(m) for m in re.findall(r"^pass \d+ process_wall_s \S+ process_cpu_s (\S+)", out, re.M)]
    worst = [float(m) for m in re.findall(r"worst_block_ms (\S+)", out)]
    if not cpu:
        sys.exit("vst3run printed no passes:\n" + out)
    return statistics.median(cpu), max(worst) if worst else float("nan")


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser()
    parser.add_argument("--vst3", default=os.path.join(root, "build/shell/Ambrin_artefacts/Release/VST3/Ambrin.vst3"))
    parser.add_argument("--vst3run", default=os.path.join(root, "build/vst3run/vst3run_artefacts/Release/vst3run"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--folder", default=os.path.join(root, "build/aubio-compare"))
    args = parser.parse_args()

    os.makedirs(args.folder, exist_ok=True)
    mid = os.path.join(args.folder, "violin-line.mid")
    wav = os.path.join(args.folder, "violin-line-48000.wav")
    write_midi(mid)
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r", str(RATE), "-F", wav,
                    SOUND_FONT, mid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(wav) as w:
        seconds = w.getnframes() / w.getframerate()
    print(f"input {wav}: {seconds:.1f} s; load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")

    plugin, aubio = [], []
    for r in range(args.rounds):
        cpu, worst = run_plugin(args.vst3run, args.vst3, wav)
        plugin.append(1000.0 * cpu / seconds)
        aubio.append(1000.0 * run_aubio(wav) / seconds)
        print(f"round {r + 1}: plug-in {plugin[-1]:.2f} ms/s (worst block {worst:.3f} ms), "
              f"aubionotes {aubio[-1]:.2f} ms/s; load {os.getloadavg()[0]:.1f}")
        time.sleep(0.5)
    print(f"median: plug-in {statistics.median(plugin):.2f} ms/s, aubionotes {statistics.median(aubio):.2f} ms/s")


if __name__ == "__main__":
    main()
