#!/usr/bin/env bash
# Checks the include direction without building: every #include "..." in a layer's folders
# must name a header of that layer or of a layer it links (directly or below). The layers
# come from the ambrin_layer() table in CMakeLists.txt. Lists each offending line as
# file:line and fails; prints a count and succeeds when there is none.
#   scripts/check-layers.sh           checks every tracked source
#   scripts/check-layers.sh FILE...   checks only the files given
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
if [[ $# -gt 0 ]]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
python3 - "${files[@]}" <<'EOF'
import os, re, sys

table = open("CMakeLists.txt").read()
layers = {}  # name -> (folders, links)
for call in re.finditer(r"^\s*ambrin_layer\((.*?)\)", table, re.S | re.M):
    words = call.group(1).split()
    name, key, folders, links = words[0], None, [], []
    for w in words[1:]:
        if w in ("FOLDERS", "LINKS"):
            key = w
        elif w.isupper():
            key = None
        elif key == "FOLDERS":
            folders.append(w)
        elif key == "LINKS":
            links.append(w)
    layers[name] = (folders, links)

def reach(name, seen):
    if name in seen:
        return seen
    seen.add(name)
    for other in layers.get(name, ((), ()))[1]:
        reach(other, seen)
    return seen

allowed = {name: reach(name, set()) for name in layers}
folders = sorted(((f, n) for n, (fs, _) in layers.items() for f in fs), key=lambda p: -len(p[0]))

def layer_of(path):
    for folder, name in folders:
        if path.startswith(folder + "/"):
            return name
    return None

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
bad = 0
checked = 0
for path in sys.argv[1:]:
    if path.startswith("./"):
        path = path[2:]
    own = layer_of(path)
    if own is None:
        continue  # tests, benchmarks and tools link the whole system
    checked += 1
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, text in enumerate(f, 1):
            m = include.match(text)
            if not m:
                continue
            target = m.group(1)
            beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
            if os.path.isfile(beside):
                target = beside
            elif not os.path.isfile(target):
                continue  # generated at build time, or a system header
            theirs = layer_of(target)
            if theirs in allowed[own]:
                continue
            where = theirs or "no layer"
            print(f'{path}:{number}: {own} includes "{m.group(1)}" of {where}, which it does not link')
            bad += 1
if bad:
    print(f"check-layers: {bad} include(s) of a layer not linked; see the layer table in CMakeLists.txt")
    sys.exit(1)
print(f"check-layers: {checked} files include only their own and lower layers")
EOF
