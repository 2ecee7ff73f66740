#!/usr/bin/python3
"""Scores the transcription benchmark's runs with mir_eval.transcription.

Reads OUT/reference.json (the phrases as played) and every OUT/est-FONT-RATE-BLOCK.json (the
notes the patch sent), matches each phrase's notes with mir_eval (onset within 50 or 150 ms,
pitch within 50 cents, offsets ignored) and pools the matches per sound font, instrument,
kind of phrase, rate and block. Latency is the emitted note-on minus the MIDI note-on of each
note matched at 150 ms. Writes OUT/transcription.md and OUT/transcription.json and prints the
table.
"""

import glob
import json
import os
import sys

import numpy as np
import mir_eval

TOLERANCES = (0.05, 0.15)
# An emitted note belongs to the phrase whose window holds its onset, the window moved this
# much earlier so that a note sent just before the phrase's first note-on counts there.
EARLY = 0.1


def intervals(notes):
    if not notes:
        return np.zeros((0, 2)), np.zeros(0)
    iv = np.array([[n[0], max(n[1], n[0] + 0.001)] for n in notes], dtype=float)
    hz = mir_eval.util.midi_to_hz(np.array([n[2] for n in notes], dtype=float))
    return iv, hz


def matches(ref, est, tolerance):
    if not ref or not est:
        return []
    ri, rp = intervals(ref)
    ei, ep = intervals(est)
    return mir_eval.transcription.match_notes(ri, rp, ei, ep, onset_tolerance=tolerance, pitch_tolerance=50.0,
                                              offset_ratio=None)


class Tally:
    def __init__(self):
        self.ref = 0
        self.est = 0
        self.hits = {t: 0 for t in TOLERANCES}
        self.latencies = []

    def add(self, other):
        self.ref += other.ref
        self.est += other.est
        for t in TOLERANCES:
            self.hits[t] += other.hits[t]
        self.latencies += other.latencies

    def figures(self):
        out = {"reference notes": self.ref, "emitted notes": self.est}
        for t in TOLERANCES:
            p = self.hits[t] / self.est if self.est else 0.0
            r = self.hits[t] / self.ref if self.ref else 0.0
            f = 2 * p * r / (p + r) if p + r > 0 else 0.0
            ms = int(round(t * 1000))
            out[f"P@{ms}"], out[f"R@{ms}"], out[f"F@{ms}"] = p, r, f
        lat = np.array(self.latencies) * 1000.0
        out["latency median ms"] = float(np.median(lat)) if lat.size else None
        out["latency p90 ms"] = float(np.percentile(lat, 90)) if lat.size else None
        return out


def main(folder):
    with open(os.path.join(folder, "reference.json")) as f:
        reference = json.load(f)
    runs = sorted(glob.glob(os.path.join(folder, "est-*.json")))
    if not runs:
        sys.exit("score: no runs in " + folder)

    tallies = {}  # group name -> Tally
    spurious, missed = [], []

    def count(groups, tally):
        for g in groups:
            tallies.setdefault(g, Tally()).add(tally)

    for path in runs:
        font = os.path.basename(path)[len("est-"):].split("-")[0]
        with open(path) as f:
            run = json.load(f)
        config = f"{run['rate']} Hz, {run['block']}"
        for phrase in reference["phrases"]:
            ref = phrase["notes"]
            est = [n for n in run["notes"] if n[3] == phrase["instrument"]
                   and phrase["start"] - EARLY <= n[0] < phrase["end"] - EARLY]
            tally = Tally()
            tally.ref, tally.est = len(ref), len(est)
            for t in TOLERANCES:
                m = matches(ref, est, t)
                tally.hits[t] = len(m)
                if t == TOLERANCES[-1]:
                    tally.latencies = [est[j][0] - ref[i][0] for i, j in m]
                    hit_est = {j for _, j in m}
                    hit_ref = {i for i, _ in m}
                    where = {"font": font, "rate": run["rate"], "block": run["block"],
                             "instrument": phrase["instrument"], "kind": phrase["kind"]}
                    for j, n in enumerate(est):
                        if j not in hit_est:
                            near = min(ref, key=lambda r: abs(r[0] - n[0])) if ref else None
                            spurious.append(dict(where, onset=n[0], end=n[1], note=n[2],
                                                 nearest=near[:3] if near else None))
                    for i, r in enumerate(ref):
                        if i not in hit_ref:
                            missed.append(dict(where, onset=r[0], note=r[2], velocity=r[3]))
            texture = "double stops" if phrase["polyphonic"] else "mono"
            count([f"all {texture}",
                   f"{font} {texture}",
                   f"{phrase['instrument']} {texture}",
                   f"kind: {phrase['kind']}",
                   f"{config} {texture}"], tally)

    # Overall first, then by sound font, instrument, kind of phrase, and rate and block.
    fonts = {g for g in tallies if g.split(" ")[0] in ("timgm6mb", "musescore")}
    instruments = {g for g in tallies if g.split(" ")[0] in ("violin", "viola", "cello", "contrabass")}
    kinds = {g for g in tallies if g.startswith("kind: ")}
    rank = {"violin": 0, "viola": 1, "cello": 2, "contrabass": 3}

    def place(g):
        if g.startswith("all"):
            return (0, g)
        if g in fonts:
            return (1, g)
        if g in instruments:
            return (2, g.endswith("double stops"), rank[g.split(" ")[0]])
        if g in kinds:
            return (3, g)
        return (4, g)
    order = sorted(tallies, key=place)
    table = {g: tallies[g].figures() for g in order}

    def row(name, fig):
        def num(k):
            return f"{fig[k]:.3f}"

        def ms(k):
            return "-" if fig[k] is None else f"{fig[k]:.0f}"
        return (f"| {name} | {fig['reference notes']} | {fig['emitted notes']} | {num('P@50')} | {num('R@50')} | "
                f"{num('F@50')} | {num('P@150')} | {num('R@150')} | {num('F@150')} | "
                f"{ms('latency median ms')} | {ms('latency p90 ms')} |")

    lines = ["| group | notes played | notes sent | P 50 ms | R 50 ms | F 50 ms | P 150 ms | R 150 ms | F 150 ms "
             "| latency median ms | latency p90 ms |",
             "|---|---|---|---|---|---|---|---|---|---|---|"]
    lines += [row(g, table[g]) for g in order]
    markdown = "\n".join(lines) + "\n"
    chain, chain_md = latency_chain(folder, runs, reference)
    markdown += chain_md
    with open(os.path.join(folder, "transcription.md"), "w") as f:
        f.write(markdown)
    with open(os.path.join(folder, "transcription.json"), "w") as f:
        json.dump({"runs": [os.path.basename(p) for p in runs], "groups": table, "latency chain": chain,
                   "spurious": spurious, "missed": missed}, f, indent=1)
    print(markdown, end="")


STAGES = ("scan", "chosen", "candidate", "published", "steady", "sent")
RANK = {"violin": 0, "viola": 1, "cello": 2, "contrabass": 3}


def median_ms(values):
    return float(np.median(np.array(values) * 1000.0)) if values else None


def stage_medians(rows):
    """Median time (ms after the MIDI note-on) of each stage over the notes that were sent."""
    out = {"notes": 0}
    sent = [r for r in rows if r[9] is not None]
    out["notes"] = len(sent)
    for k, stage in enumerate(STAGES):
        out[stage] = median_ms([r[4 + k] - r[0] for r in sent if r[4 + k] is not None])
    for k, name in ((10, "sound font -10 dB"), (11, "sound font -3 dB")):
        out[name] = median_ms([r[k] - r[0] for r in sent if len(r) > k and r[k] is not None])
    # Our own part, note by note: from the sound font's -10 dB to the scan and to the MIDI sent.
    for k, name in ((4, "scan after -10 dB"), (9, "sent after -10 dB")):
        out[name] = median_ms([r[k] - r[10] for r in sent if len(r) > 10 and r[10] is not None and r[k] is not None])
    return out


def latency_chain(folder, runs, reference):
    """Where the latency goes: the sound fonts' own onset on isolated notes, then the
    tracker's stages on the isolated notes and on the mono phrases, per sound font and
    instrument; and the level the renderings arrive at."""
    fonts = sorted({os.path.basename(p)[len("est-"):].split("-")[0] for p in runs}, reverse=True)
    chain = {}
    rows = []

    def ms(x):
        return "-" if x is None else f"{x:.0f}"

    # The sound font's own onset (rendering alone), loud notes (velocity 90) and quiet (30).
    onset_rows = []
    for font in fonts:
        for path in sorted(glob.glob(os.path.join(folder, f"onsets-{font}-*.json"))):
            with open(path) as f:
                onset_rows += [[font] + n for n in json.load(f)["onsets"]]
    if onset_rows:
        rows += ["", "Sound font onset on isolated notes (rendering alone, both rates; ms after the MIDI note-on): "
                 "first sound, and the note's energy (over one period, at least 128 samples, centred) reaching 20, "
                 "10 and 3 dB below its sustain (its median 0.5 to 1.1 s after the note-on); the sustain level in "
                 "dB of full scale.", "",
                 "| sound font | instrument | velocity | notes | first sound | -20 dB | -10 dB | -3 dB | sustain dBFS |",
                 "|---|---|---|---|---|---|---|---|---|"]
        for font in fonts:
            for instrument in sorted(RANK, key=RANK.get):
                for velocity in (90, 30):
                    sel = [r for r in onset_rows if r[0] == font and r[1] == instrument and r[4] == velocity]
                    if not sel:
                        continue
                    fig = {"notes": len(sel)}
                    for k, name in ((5, "first sound"), (6, "-20 dB"), (7, "-10 dB"), (8, "-3 dB")):
                        fig[name] = median_ms([r[k] - r[2] for r in sel if r[k] is not None])
                    fig["sustain dBFS"] = float(np.median([r[9] for r in sel]))
                    chain[f"sound font onset {font} {instrument} v{velocity}"] = fig
                    rows.append(f"| {font} | {instrument} | {velocity} | {len(sel)} | {ms(fig['first sound'])} | "
                                f"{ms(fig['-20 dB'])} | {ms(fig['-10 dB'])} | {ms(fig['-3 dB'])} | "
                                f"{fig['sustain dBFS']:.1f} |")

    def stage_table(title, files, key, select):
        stage_rows = {}
        for path in files:
            font = os.path.basename(path)[len(key):].split("-")[0]
            with open(path) as f:
                run = json.load(f)
            for instrument, notes in run.get("stages", {}).items():
                stage_rows.setdefault((font, instrument), []).extend(n for n in notes if select(n))
        if not stage_rows:
            return []
        out = ["", title, "",
               "| sound font | instrument | notes sent | sound font -10 dB | sound font -3 dB | scan | chosen | candidate "
               "| published | steady | sent | scan after -10 dB | sent after -10 dB |",
               "|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
        for font in fonts:
            for instrument in sorted(RANK, key=RANK.get):
                if (font, instrument) not in stage_rows:
                    continue
                fig = stage_medians(stage_rows[(font, instrument)])
                if not fig["notes"]:
                    continue
                chain[f"{title.split(' (')[0]} {font} {instrument}"] = fig
                out.append(f"| {font} | {instrument} | {fig['notes']} | {ms(fig['sound font -10 dB'])} | "
                           f"{ms(fig['sound font -3 dB'])} | " + " | ".join(ms(fig[s]) for s in STAGES) +
                           f" | {ms(fig['scan after -10 dB'])} | {ms(fig['sent after -10 dB'])} |")
        return out

    rows += stage_table("Tracker stages on isolated notes (median ms after the MIDI note-on: the sound font's "
                        "attack, when the note's own harmonics, clear of its neighbours', reach 10 and 3 dB below "
                        "their held level in the rendering (1024-sample windows, centred); then the first frame in "
                        "which the scan's two strongest notes, the chosen set, the candidates, the published notes, "
                        "the steady notes and the MIDI sent hold the note; and, note by note, the scan and the MIDI "
                        "sent after the sound font's -10 dB; over the notes sent; both rates, 256-sample blocks)",
                        sorted(glob.glob(os.path.join(folder, "onsets-est-*.json"))), "onsets-est-",
                        lambda n: True)
    rows += stage_table("Tracker stages on the mono phrases (median ms after the MIDI note-on, over the notes "
                        "sent; all rates and blocks)", runs, "est-", lambda n: not n[3])

    levels = {}
    gains, floors = set(), set()
    for path in runs:
        font = os.path.basename(path)[len("est-"):].split("-")[0]
        with open(path) as f:
            run = json.load(f)
        gains.add(run.get("input gain dB"))
        floors.add(run.get("noise floor dB"))
        for instrument, (peak, rms) in run.get("levels", {}).items():
            levels.setdefault((font, instrument), []).append((peak, rms))
    if levels:
        gain = gains.pop() if len(gains) == 1 else None
        floor = floors.pop() if len(floors) == 1 else None
        chain["input gain dB"], chain["noise floor dB"] = gain, floor
        shown = "-" if gain is None else f"{gain:.0f}"
        rows += ["", f"Level of the phrase renderings (dB of full scale) and after the input module's INPUT GAIN of "
                 f"{shown} dB (NOISE FLOOR {'-' if floor is None else f'{floor:.0f}'} dB)", "",
                 "| sound font | instrument | peak | RMS | peak after the gain |", "|---|---|---|---|---|"]
        for font in fonts:
            for instrument in sorted(RANK, key=RANK.get):
                if (font, instrument) in levels:
                    v = levels[(font, instrument)]
                    peak, rms = max(p for p, _ in v), float(np.mean([r for _, r in v]))
                    chain[f"level {font} {instrument}"] = {"peak dBFS": peak, "rms dBFS": rms}
                    after = "-" if gain is None else f"{peak + gain:.1f}"
                    rows.append(f"| {font} | {instrument} | {peak:.1f} | {rms:.1f} | {after} |")
    return chain, ("\n".join(rows) + "\n") if rows else ""


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/transcription")
