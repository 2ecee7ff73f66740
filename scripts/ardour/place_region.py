#!/usr/bin/env python3
"""Puts a mono WAV at the start of the track "Bowed" by editing the saved session file
(Ardour has no headless import)."""
import pathlib
import shutil
import sys
import wave
import xml.etree.ElementTree as ET

session, name, source = pathlib.Path(sys.argv[1]), sys.argv[2], pathlib.Path(sys.argv[3])
audio = next(session.glob("interchange/*/audiofiles"))
shutil.copy(source, audio / source.name)
with wave.open(str(source)) as w:
    frames, rate = w.getnframes(), w.getframerate()
length = 282240000 // rate * frames  # Ardour 7 positions are in superclock ticks
path = session / f"{name}.ardour"
tree = ET.parse(path)
root = tree.getroot()
counter = int(root.get("id-counter"))
source_id, whole_id, used_id = counter + 1, counter + 2, counter + 3
root.set("id-counter", str(counter + 10))
ET.SubElement(root.find("Sources"), "Source", {
    "name": source.name, "type": "audio", "flags": "", "id": str(source_id), "captured-for": "",
    "take-id": "", "channel": "0", "origin": str(source), "gain": "1"})
region = {
    "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0", "import": "0", "external": "0",
    "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
    "position-locked": "0", "valid-transients": "0", "start": "a0", "length": f"a{length}@a0",
    "position": "a0", "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0",
    "stretch": "1", "shift": "1", "layering-index": "0", "tags": "", "reg-group": "-1",
    "contents": "0", "type": "audio", "envelope-active": "0", "default-fade-in": "1",
    "default-fade-out": "1", "fade-in-active": "1", "fade-out-active": "1", "scale-amplitude": "1",
    "channels": "1", "source-0": str(source_id), "master-source-0": str(source_id)}
ET.SubElement(root.find("Regions"), "Region",
              dict(region, name=source.stem, id=str(whole_id), automatic="1", **{"whole-file": "1"}))
playlist = next(p for p in root.find("Playlists") if p.get("name") == "Bowed")
ET.SubElement(playlist, "Region",
              dict(region, name=source.stem + ".1", id=str(used_id), automatic="0", **{"whole-file": "0"}))
tree.write(path, xml_declaration=True, encoding="UTF-8")
print(f"placed {source.name}: {frames} frames at {rate} Hz")
