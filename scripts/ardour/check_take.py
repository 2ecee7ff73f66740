#!/usr/bin/env python3
"""Checks the newest MIDI take of the session against the phrase that was played (the listing
ambrin-phrase prints): the same notes, each recognised soon after it was bowed; that the take
as Ardour captured it holds at least 90 % of the pressure messages the plug-in sent (the MIDI
tap's listing), in their order, and the saved take the same pressure values; and that the
session keeps the plug-in's state naming its patch.
Usage: check_take.py SESSION NAME PHRASE_LISTING PATCH SENT_LISTING CAPTURED_TAKE"""
import base64
import pathlib
import re
import struct
import sys
import xml.etree.ElementTree as ET

NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
LATEST_ONSET = 0.15  # seconds after the bow starts a note
LEAST_PRESSURE = 0.9  # of the pressure messages sent, the share the captured take must hold
PRESSURE = (0xA0, 0xD0)


def played_notes(listing):
    notes = []
    for m in re.finditer(r"played (\w)(#?)(-?\d+)\s+at\s+([\d.]+) s", listing):
        letter, sharp, octave, onset = m.groups()
        notes.append((NAMES[letter] + (1 if sharp else 0) + 12 * (int(octave) + 1), float(onset)))
    return notes


def vlq(data, i):
    value = 0
    while True:
        byte = data[i]
        i += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, i


def events(path):
    """(seconds, status, data bytes) of every channel message in a format-0/1 SMF."""
    data = path.read_bytes()
    assert data[:4] == b"MThd", f"{path} is not a MIDI file"
    _, tracks, division = struct.unpack(">HHH", data[8:14])
    tempo, i, found = 500000, 14, []
    for _ in range(tracks):
        end = i + 8 + struct.unpack(">I", data[i + 4:i + 8])[0]
        i, ticks, status = i + 8, 0, 0
        while i < end:
            delta, i = vlq(data, i)
            ticks += delta
            if data[i] == 0xFF:
                kind = data[i + 1]
                length, j = vlq(data, i + 2)
                if kind == 0x51:
                    tempo = int.from_bytes(data[j:j + length], "big")
                i = j + length
                continue
            if data[i] in (0xF0, 0xF7):
                length, j = vlq(data, i + 1)
                i = j + length
                continue
            if data[i] & 0x80:
                status = data[i]
                i += 1
            size = 1 if status & 0xF0 in (0xC0, 0xD0) else 2
            found.append((ticks * tempo / 1e6 / division, status, data[i:i + size]))
            i += size
    return found


def recorded_notes(found):
    sounding, notes = {}, []
    for seconds, status, data in found:
        kind, key = status & 0xF0, (status & 0x0F, data[0])
        if kind == 0x90 and data[1] > 0:
            sounding[key] = seconds
        elif kind in (0x80, 0x90) and key in sounding:
            notes.append((sounding.pop(key), data[0]))
    return sorted(notes)


def sent_events(path):
    """(status, data bytes) of every message in the tap's listing (sample status data1 data2)."""
    found = []
    for line in path.read_text().splitlines():
        _, status, *data = (int(v) for v in line.split())
        found.append((status, bytes(b for b in data if b >= 0)))
    return found


def pressure(found):
    """The pressure messages, in order: (status, data bytes)."""
    return [(status, bytes(data)) for *_, status, data in found if status & 0xF0 in PRESSURE]


def in_order(sent, received):
    """How many of the sent messages the received stream holds in the same order."""
    matched, i = 0, 0
    for message in received:
        try:
            i = sent.index(message, i) + 1
        except ValueError:
            continue
        matched += 1
    return matched


def value_changes(messages):
    """Each key's (or channel's) pressure values with repeats in a row left out."""
    changes = {}
    for status, data in messages:
        key = (status, data[0]) if status & 0xF0 == 0xA0 else (status, None)
        values = changes.setdefault(key, [])
        if not values or values[-1] != data[-1]:
            values.append(data[-1])
    return changes


def check_pressure(sent, captured, saved, failures):
    held = in_order(sent, captured)
    print(f"pressure: the plug-in sent {len(sent)}, the captured take holds {held} of them in order, "
          f"the saved take {len(saved)} (Ardour keeps a run of equal values as its ends)")
    if not sent:
        failures.append("the plug-in sent no pressure")
    elif held < LEAST_PRESSURE * len(sent):
        failures.append(f"the captured take holds {held} of the {len(sent)} pressure messages sent")
    if value_changes(saved) != value_changes(captured):
        failures.append("the saved take's pressure values differ from the captured take's")


def saved_state(session, name):
    root = ET.parse(session / f"{name}.ardour").getroot()
    for processor in root.iter("Processor"):
        if processor.get("type") == "vst3" and processor.get("name") == "Ambrin":
            chunk = processor.find(".//chunk")
            return base64.b64decode(chunk.text) if chunk is not None else b""
    return None


def main():
    session, name, listing, patch = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    sent_listing, captured_take = pathlib.Path(sys.argv[5]), pathlib.Path(sys.argv[6])
    played = played_notes(pathlib.Path(listing).read_text())
    takes = sorted(session.glob("interchange/*/midifiles/*.mid"), key=lambda p: p.stat().st_mtime)
    if not takes:
        sys.exit("no MIDI take was recorded")
    found = events(takes[-1])
    heard = recorded_notes(found)
    kinds = {}
    for _, status, _ in found:
        kinds[status & 0xF0] = kinds.get(status & 0xF0, 0) + 1
    print(f"{takes[-1].name}: notes {[n for _, n in heard]} at {[round(t, 3) for t, _ in heard]} s; "
          f"key pressure {kinds.get(0xA0, 0)}, channel pressure {kinds.get(0xD0, 0)}, bends {kinds.get(0xE0, 0)}")
    failures = []
    if [n for n, _ in played] != [n for _, n in heard]:
        failures.append(f"played {[n for n, _ in played]}, recorded {[n for _, n in heard]}")
    else:
        for (note, onset), (at, _) in zip(played, heard):
            if not onset <= at <= onset + LATEST_ONSET:
                failures.append(f"note {note} bowed at {onset} s was recorded at {at:.3f} s")
    check_pressure(pressure(sent_events(sent_listing)), pressure(events(captured_take)), pressure(found), failures)
    state = saved_state(session, name)
    if state is None:
        failures.append("the session holds no Ambrin plug-in")
    elif f"com.quenby.virelo.patch : {patch}\0".encode() not in state:
        failures.append(f"the plug-in's saved state does not name {patch}")
    else:
        print(f"session: the plug-in's state names {patch}")
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


main()
