#!/usr/bin/python3
"""Compares two transcription benchmark results by the held-out rule.

    bench/transcription/compare.py BEFORE/transcription.json AFTER/transcription.json

Prints, for each sound font and way and pooled, F at 150 ms over every note, mono and double
stops and trills, before and after, and the counts of the unmatched classes; then whether the
change holds: the pooled F over every note rises and no sound font and way loses more than
LOSS of its F over every note. Exits 0 when it holds, 1 when not.
"""

import json
import sys

LOSS = 0.005


def main(before_path, after_path):
    with open(before_path) as f:
        before = json.load(f)
    with open(after_path) as f:
        after = json.load(f)
    b, a = before["held out"], after["held out"]
    print("| sound font and way | F all | F mono | P mono | F double stops | F trills |")
    print("|---|---|---|---|---|---|")
    holds = True
    for name in a:
        if name not in b:
            continue

        def pair(key):
            def num(x):
                return "-" if x is None else f"{x:.4f}"
            return f"{num(b[name][key])} -> {num(a[name][key])}"
        print(f"| {name} | {pair('F all')} | {pair('F mono')} | {pair('P mono')} | {pair('F double stops')} | "
              f"{pair('F trills')} |")
        if not name.startswith("pooled") and a[name]["F all"] < b[name]["F all"] - LOSS:
            holds = False
            print(f"  {name} loses {b[name]['F all'] - a[name]['F all']:.4f}")
    pooled = "pooled both"
    if pooled in a and pooled in b and not a[pooled]["F all"] > b[pooled]["F all"]:
        holds = False
        print("  the pooled F does not rise")
    for key in a.get("classes", {}):
        if key in before.get("classes", {}):
            old, new = before["classes"][key], after["classes"][key]
            print(f"{key}: " + ", ".join(f"{c} {old.get(c, 0)}->{n}" for c, n in new.items() if old.get(c, 0) != n))
    print("holds" if holds else "does not hold")
    return 0 if holds else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
