#!/usr/bin/python3
"""Scores the transcription benchmark's runs with mir_eval.transcription.

Reads OUT/reference.json (the phrases as played), OUT/played.json (how the played rendering
plays each note) and every OUT/est-FONT-WAY-RATE-BLOCK.json (the notes the patch sent; WAY is
plain or played), matches each phrase's notes with mir_eval (onset within 50 or 150 ms, pitch
within 50 cents, offsets ignored) and pools the matches per sound font and way, instrument,
kind of phrase, rate and block. Latency is the emitted note-on minus the MIDI note-on of each
note matched at 150 ms. Every note left unmatched at 150 ms is classified (CLASSES, MISSED).
Writes OUT/transcription.md and OUT/transcription.json and prints the tables.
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
WAYS = ("plain", "played")
FONTS = ("timgm6mb", "musescore")
RANK = {"violin": 0, "viola": 1, "cello": 2, "contrabass": 3}

# Where a sent note that matches no played note comes from, tried in this order (t its onset,
# k its note; a played note is "near" from 150 ms before its note-on to its note-off):
CLASSES = (
    ("late", "the note of a played note still unmatched, sent more than 150 ms after its note-on"),
    ("re-strike", "the note of a played note already matched and still held: struck again"),
    ("release", "the note of a played note that ended within 500 ms before, or any note sent then "
                "with no played note near"),
    ("octave above", "one or two octaves above a played note near"),
    ("octave below", "one or two octaves below a played note near"),
    ("semitone or tone", "one or two semitones from a played note near"),
    ("attack", "within 50 ms before to 150 ms after a played note-on, at another interval"),
    ("none near", "no played note near"),
)
# Why a played note went unmatched at 150 ms:
MISSED = (
    ("sent late", "its note sent more than 150 ms after its note-on, before its note-off"),
    ("held over", "its note still sounding from before, never struck again"),
    ("wrong octave", "one or two octaves off, sent within its first 150 ms"),
    ("wrong semitone or tone", "one or two semitones off, sent within its first 150 ms"),
    ("not sent", "nothing of the above"),
)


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


def classify_sent(n, ref, hit_ref, vibrato):
    """The class of an unmatched sent note n, and whether it strikes a held note under vibrato."""
    t, k = n[0], n[2]
    for i, r in enumerate(ref):
        if r[2] == k and r[0] + TOLERANCES[-1] < t < r[1] and i not in hit_ref:
            return "late", False
    for i, r in enumerate(ref):
        if r[2] == k and r[0] < t < r[1]:
            start = vibrato[i] if vibrato else None
            return "re-strike", start is not None and t >= start
    if any(r[2] == k and r[1] <= t <= r[1] + 0.5 for r in ref):
        return "release", False
    near = [r for r in ref if r[0] - 0.15 <= t <= r[1]]
    if any(k - r[2] in (12, 24) for r in near):
        return "octave above", False
    if any(r[2] - k in (12, 24) for r in near):
        return "octave below", False
    if any(abs(k - r[2]) in (1, 2) for r in near):
        return "semitone or tone", False
    if any(r[0] - 0.05 <= t <= r[0] + 0.15 for r in ref):
        return "attack", False
    if not near and any(r[1] <= t <= r[1] + 0.5 for r in ref):
        return "release", False
    return "none near", False


def classify_missed(r, est):
    t0, k = r[0], r[2]
    if any(e[2] == k and t0 + TOLERANCES[-1] < e[0] < r[1] for e in est):
        return "sent late"
    if any(e[2] == k and e[0] < t0 and e[1] > t0 + TOLERANCES[-1] for e in est):
        return "held over"
    early = [e for e in est if t0 - 0.05 <= e[0] <= t0 + TOLERANCES[-1]]
    if any(abs(e[2] - k) in (12, 24) for e in early):
        return "wrong octave"
    if any(abs(e[2] - k) in (1, 2) for e in early):
        return "wrong semitone or tone"
    return "not sent"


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


def run_name(path):
    """(font, way, rate, block) of an est-FONT-WAY-RATE-BLOCK.json file."""
    font, way, rate, block = os.path.basename(path)[len("est-"):-len(".json")].split("-")
    return font, way, int(rate), int(block)


def main(folder):
    with open(os.path.join(folder, "reference.json")) as f:
        reference = json.load(f)
    played_path = os.path.join(folder, "played.json")
    played = None
    if os.path.exists(played_path):
        with open(played_path) as f:
            played = json.load(f)["phrases"]
    runs = sorted(glob.glob(os.path.join(folder, "est-*.json")))
    if not runs:
        sys.exit("score: no runs in " + folder)

    # One tally per run and phrase, with what it may be grouped by.
    cells = []
    spurious, missed = [], []
    for path in runs:
        font, way, rate, block = run_name(path)
        with open(path) as f:
            run = json.load(f)
        for p, phrase in enumerate(reference["phrases"]):
            ref = phrase["notes"]
            vibrato = [n[1] for n in played[p]] if played is not None and way == "played" else None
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
                    where = {"font": font, "way": way, "rate": rate, "block": block,
                             "instrument": phrase["instrument"], "kind": phrase["kind"]}
                    for j, n in enumerate(est):
                        if j not in hit_est:
                            near = min(ref, key=lambda r: abs(r[0] - n[0])) if ref else None
                            kind, under_vibrato = classify_sent(n, ref, hit_ref, vibrato)
                            spurious.append(dict(where, onset=n[0], end=n[1], note=n[2],
                                                 nearest=near[:3] if near else None, **{"class": kind},
                                                 vibrato=under_vibrato))
                    for i, r in enumerate(ref):
                        if i not in hit_ref:
                            missed.append(dict(where, onset=r[0], note=r[2], velocity=r[3],
                                               **{"class": classify_missed(r, est)}))
            cells.append(({"font": font, "way": way, "rate": rate, "block": block,
                           "instrument": phrase["instrument"], "kind": phrase["kind"],
                           "texture": "double stops" if phrase["polyphonic"] else "mono"}, tally))

    def pooled(**select):
        total = Tally()
        for key, tally in cells:
            if all(key[k] == v for k, v in select.items()):
                total.add(tally)
        return total.figures()

    present = {k: sorted({key[k] for key, _ in cells}) for k in ("font", "way", "rate", "block", "kind")}
    fonts = [f for f in FONTS if f in present["font"]]
    ways = [w for w in WAYS if w in present["way"]]
    instruments = sorted({key["instrument"] for key, _ in cells}, key=RANK.get)

    # The main table: overall, per way, per font and way, per instrument and way, per kind, per
    # rate and block.
    rows = []
    for texture in ("double stops", "mono"):
        rows.append((f"all {texture}", dict(texture=texture)))
    for way in ways:
        for texture in ("double stops", "mono"):
            rows.append((f"{way} {texture}", dict(way=way, texture=texture)))
    for font in fonts:
        for way in ways:
            for texture in ("double stops", "mono"):
                rows.append((f"{font} {way} {texture}", dict(font=font, way=way, texture=texture)))
    for texture in ("mono", "double stops"):
        for instrument in instruments:
            for way in ways:
                rows.append((f"{instrument} {way} {texture}", dict(instrument=instrument, way=way, texture=texture)))
    for kind in present["kind"]:
        rows.append((f"kind: {kind}", dict(kind=kind)))
    for rate in present["rate"]:
        for block in present["block"]:
            for texture in ("double stops", "mono"):
                rows.append((f"{rate} Hz, {block} {texture}", dict(rate=rate, block=block, texture=texture)))
    table = {}
    for name, select in rows:
        fig = pooled(**select)
        if fig["reference notes"]:
            table[name] = fig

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
    lines += [row(g, fig) for g, fig in table.items()]
    markdown = "\n".join(lines) + "\n"

    held_out, held_md = held_out_table(pooled, fonts, ways)
    markdown += held_md
    classes, classes_md = class_tables(spurious, missed, fonts, ways, instruments)
    markdown += classes_md
    chain, chain_md = latency_chain(folder, runs)
    markdown += chain_md
    with open(os.path.join(folder, "transcription.md"), "w") as f:
        f.write(markdown)
    with open(os.path.join(folder, "transcription.json"), "w") as f:
        json.dump({"runs": [os.path.basename(p) for p in runs], "groups": table, "held out": held_out,
                   "classes": classes, "latency chain": chain, "spurious": spurious, "missed": missed}, f, indent=1)
    print(markdown, end="")


def held_out_table(pooled, fonts, ways):
    """F at 150 ms per sound font and way, apart and pooled: every note, mono (with P and R),
    double stops and trills."""
    out = {}
    lines = ["", "Each sound font and way apart, and pooled (150 ms): F over every note, mono P, R and F, "
             "double stops F, trills F.", "",
             "| sound font | way | notes played | F all | P mono | R mono | F mono | F double stops | F trills |",
             "|---|---|---|---|---|---|---|---|---|"]
    combos = [(f, w) for f in fonts for w in ways] + [(None, w) for w in ways] + [(None, None)]
    for font, way in combos:
        select = {k: v for k, v in (("font", font), ("way", way)) if v is not None}
        every = pooled(**select)
        if not every["reference notes"]:
            continue
        mono = pooled(texture="mono", **select)
        ds = pooled(texture="double stops", **select)
        trill = pooled(kind="trill", **select)
        name = f"{font or 'pooled'} {way or 'both'}"
        def f150(fig, key="F@150"):
            return fig[key] if fig["reference notes"] else None
        out[name] = {"F all": every["F@150"], "P mono": f150(mono, "P@150"), "R mono": f150(mono, "R@150"),
                     "F mono": f150(mono), "F double stops": f150(ds), "F trills": f150(trill),
                     "notes": every["reference notes"]}
        fig = out[name]

        def num(key):
            return "-" if fig[key] is None else f"{fig[key]:.3f}"
        lines.append(f"| {font or 'pooled'} | {way or 'both'} | {fig['notes']} | {num('F all')} | {num('P mono')} | "
                     f"{num('R mono')} | {num('F mono')} | {num('F double stops')} | {num('F trills')} |")
    return out, "\n".join(lines) + "\n"


def class_tables(spurious, missed, fonts, ways, instruments):
    """Counts of the classes of unmatched notes per sound font and way, and the re-strikes
    under vibrato per instrument."""
    out = {}
    sent_names = [c for c, _ in CLASSES]
    missed_names = [c for c, _ in MISSED]

    def count_rows(what, notes, names):
        for font in fonts:
            for way in ways:
                sel = [n for n in notes if n["font"] == font and n["way"] == way]
                counts = {c: sum(1 for n in sel if n["class"] == c) for c in names}
                out[f"{what} {font} {way}"] = counts
                lines.append(f"| {font} | {way} | {len(sel)} | " + " | ".join(str(counts[c]) for c in names) + " |")
    lines = ["", "Sent notes that match no played note at 150 ms, by where they come from, per sound font and "
             "way: " + "; ".join(f"{c}: {d}" for c, d in CLASSES) + ".", "",
             "| sound font | way | unmatched sent | " + " | ".join(sent_names) + " |",
             "|---|---|---|" + "---|" * len(sent_names)]
    count_rows("sent", spurious, sent_names)
    lines += ["", "Played notes unmatched at 150 ms, by why: " + "; ".join(f"{c}: {d}" for c, d in MISSED) + ".", "",
              "| sound font | way | unmatched played | " + " | ".join(missed_names) + " |",
              "|---|---|---|" + "---|" * len(missed_names)]
    count_rows("missed", missed, missed_names)
    if "played" in ways:
        lines += ["", "Re-strikes under vibrato (a held note sent again after its vibrato began), played way", "",
                  "| sound font | " + " | ".join(instruments) + " |", "|---|" + "---|" * len(instruments)]
        for font in fonts:
            counts = {i: sum(1 for s in spurious if s["font"] == font and s["way"] == "played"
                             and s["instrument"] == i and s["vibrato"]) for i in instruments}
            out[f"re-strikes under vibrato {font}"] = counts
            lines.append(f"| {font} | " + " | ".join(str(counts[i]) for i in instruments) + " |")
    return out, "\n".join(lines) + "\n"


STAGES = ("scan", "chosen", "candidate", "published", "steady", "sent")


def median_ms(values):
    return float(np.median(np.array(values) * 1000.0)) if values else None


def p90_ms(values):
    return float(np.percentile(np.array(values) * 1000.0, 90)) if values else None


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
    out["sent after -10 dB p90"] = p90_ms([r[9] - r[10] for r in sent if len(r) > 10 and r[10] is not None])
    return out


def latency_chain(folder, runs):
    """Where the latency goes: the sound fonts' own onset on isolated notes, then the
    tracker's stages on the isolated notes and on the mono phrases, per sound font (and way)
    and instrument; and the level the renderings arrive at."""
    fonts = [f for f in FONTS if any(run_name(p)[0] == f for p in runs)]
    ways = [w for w in WAYS if any(run_name(p)[1] == w for p in runs)]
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

    def stage_table(title, files, key_of, select, keys):
        stage_rows = {}
        for path in files:
            key = key_of(path)
            with open(path) as f:
                run = json.load(f)
            for instrument, notes in run.get("stages", {}).items():
                stage_rows.setdefault(key + (instrument,), []).extend(n for n in notes if select(n))
        if not stage_rows:
            return []
        out = ["", title, "",
               "| sound font | way | instrument | notes sent | sound font -10 dB | sound font -3 dB | scan | chosen "
               "| candidate | published | steady | sent | scan after -10 dB | sent after -10 dB "
               "| sent after -10 dB p90 |",
               "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
        for key in keys:
            for instrument in sorted(RANK, key=RANK.get):
                if key + (instrument,) not in stage_rows:
                    continue
                fig = stage_medians(stage_rows[key + (instrument,)])
                if not fig["notes"]:
                    continue
                chain[f"{title.split(' (')[0]} {' '.join(key)} {instrument}"] = fig
                out.append(f"| {key[0]} | {key[1]} | {instrument} | {fig['notes']} | {ms(fig['sound font -10 dB'])} | "
                           f"{ms(fig['sound font -3 dB'])} | " + " | ".join(ms(fig[s]) for s in STAGES) +
                           f" | {ms(fig['scan after -10 dB'])} | {ms(fig['sent after -10 dB'])} "
                           f"| {ms(fig['sent after -10 dB p90'])} |")
        return out

    def onset_key(path):
        return (os.path.basename(path)[len("onsets-est-"):].split("-")[0], "plain")

    rows += stage_table("Tracker stages on isolated notes (median ms after the MIDI note-on: the sound font's "
                        "attack, when the note's own harmonics, clear of its neighbours', reach 10 and 3 dB below "
                        "their held level in the rendering (1024-sample windows, centred); then the first frame in "
                        "which the scan's two strongest notes, the chosen set, the candidates, the published notes, "
                        "the steady notes and the MIDI sent hold the note; and, note by note, the scan and the MIDI "
                        "sent after the sound font's -10 dB, the last also at its 90th percentile; over the notes "
                        "sent; both rates, 256-sample blocks)",
                        sorted(glob.glob(os.path.join(folder, "onsets-est-*.json"))), onset_key,
                        lambda n: True, [(f, "plain") for f in fonts])
    rows += stage_table("Tracker stages on the mono phrases (median ms after the MIDI note-on, over the notes "
                        "sent; all rates and blocks)", runs, lambda p: run_name(p)[:2], lambda n: not n[3],
                        [(f, w) for f in fonts for w in ways])

    levels = {}
    gains, floors = set(), set()
    for path in runs:
        font, way = run_name(path)[:2]
        with open(path) as f:
            run = json.load(f)
        gains.add(run.get("input gain dB"))
        floors.add(run.get("noise floor dB"))
        for instrument, (peak, rms) in run.get("levels", {}).items():
            levels.setdefault((font, way, instrument), []).append((peak, rms))
    if levels:
        gain = gains.pop() if len(gains) == 1 else None
        floor = floors.pop() if len(floors) == 1 else None
        chain["input gain dB"], chain["noise floor dB"] = gain, floor
        shown = "-" if gain is None else f"{gain:.0f}"
        rows += ["", f"Level of the phrase renderings (dB of full scale) and after the input module's INPUT GAIN of "
                 f"{shown} dB (NOISE FLOOR {'-' if floor is None else f'{floor:.0f}'} dB)", "",
                 "| sound font | way | instrument | peak | RMS | peak after the gain |", "|---|---|---|---|---|---|"]
        for font in fonts:
            for way in ways:
                for instrument in sorted(RANK, key=RANK.get):
                    if (font, way, instrument) in levels:
                        v = levels[(font, way, instrument)]
                        peak, rms = max(p for p, _ in v), float(np.mean([r for _, r in v]))
                        chain[f"level {font} {way} {instrument}"] = {"peak dBFS": peak, "rms dBFS": rms}
                        after = "-" if gain is None else f"{peak + gain:.1f}"
                        rows.append(f"| {font} | {way} | {instrument} | {peak:.1f} | {rms:.1f} | {after} |")
    return chain, ("\n".join(rows) + "\n") if rows else ""


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "build/transcription")
