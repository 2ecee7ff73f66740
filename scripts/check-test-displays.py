#!/usr/bin/env python3
"""Checks that tests reach only displays they start (ctest runs it as hermetic.displays):
a test process without a display of its own cannot connect to any, not even one another
process holds; scripts/with-display.sh gives each command a private server of its own, never
the caller's display nor one held by a neighbour, and without Xvfb gives none at all."""
import ctypes
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
WITH_DISPLAY = str(HERE / "with-display.sh")
# Prints the display the command was given and whether it connects, then waits a little so
# that two of them overlap.
PROBE = """
import ctypes, os, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
print(os.environ.get("DISPLAY", ""), "open" if x.XOpenDisplay(None) else "closed", flush=True)
time.sleep(float(sys.argv[1]))
"""

failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def connects(name):
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(name.encode() if name is not None else None)
    if display:
        x.XCloseDisplay(display)
    return bool(display)


def probe(env, wait=0.0, path=None):
    run_env = dict(env)
    if path is not None:
        run_env["PATH"] = path
    return subprocess.Popen([WITH_DISPLAY, sys.executable, "-c", PROBE, str(wait)], env=run_env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def answer(process):
    out, err = process.communicate(timeout=60)
    if process.returncode != 0:
        return None, f"exit {process.returncode}: {err.strip()}"
    display, state = out.split()
    return display, state


def main():
    ours = os.environ.get("DISPLAY")
    check(bool(ours) and not connects(None),
          f"a test process without a display of its own has one that cannot connect ({ours!r})")

    # A server that stands for the user's display (or another test's): the caller names it.
    if shutil.which("Xvfb"):
        folder = tempfile.mkdtemp()
        with open(os.path.join(folder, "number"), "w") as number:
            held = subprocess.Popen(["Xvfb", "-displayfd", str(number.fileno()), "-nolisten", "tcp"],
                                    pass_fds=[number.fileno()], stderr=subprocess.DEVNULL)
        for _ in range(200):
            text = pathlib.Path(folder, "number").read_text().strip()
            if text:
                break
            time.sleep(0.05)
        shutil.rmtree(folder)
        env = dict(os.environ, DISPLAY=f":{text}")
        check(connects(env["DISPLAY"]), f"the caller's display {env['DISPLAY']} is up")
        try:
            first, second = probe(env, 1.0), probe(env, 1.0)
            (a, a_state), (b, b_state) = answer(first), answer(second)
            check(a_state == "open" and b_state == "open", f"each command has a display it opens ({a}, {b})")
            check(a != b, f"two commands at once have displays of their own ({a}, {b})")
            check(env["DISPLAY"] not in (a, b), f"neither has the caller's display {env['DISPLAY']}")
            check(":0" not in (a, b), "neither has :0")
        finally:
            held.terminate()
            held.wait()
    else:
        env = dict(os.environ, DISPLAY=":0")
        print("no Xvfb: only the fallback is checked")

    # Without Xvfb the command still never gets the caller's display.
    empty_path = tempfile.mkdtemp()
    try:
        display, state = answer(probe(env, 0.0, path=empty_path))
        check(display is not None and display != env["DISPLAY"] and state == "closed",
              f"without Xvfb the command has a display that cannot connect ({display}, {state})")
    finally:
        shutil.rmtree(empty_path)

    sys.exit(1 if failures else 0)


main()
