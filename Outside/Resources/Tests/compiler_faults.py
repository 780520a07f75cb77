#!/usr/bin/python3
"""Faulty resource scripts: the compiler fails with the script's line and the fault."""
import os
import subprocess
import sys
import tempfile

CASES = [
    ('101 BITMAP "missing.bmp"\n', "missing.bmp not found"),
    ('101 BITMAP "data.bin"\n', "not a BMP file"),
    ('101 ICON "data.bin"\n', "not an icon file"),
    ('70000 RCDATA "data.bin"\n', "out of range"),
    ('1 RCDATA "data.bin"\n1 RCDATA "data.bin"\n', "defined twice"),
    ('STRINGTABLE\nBEGIN\n  1 "a"\n  1 "b"\nEND\n', "string 1 is defined twice"),
    ('STRINGTABLE\nBEGIN\n  1 "a"\n', "ends too early"),
    ('#include "x.h"\n', "only #define"),
    ('5 DIALOGEX 0, 0, 10, 10\nBEGIN\n  SLIDER 1, 0, 0, 1, 1\nEND\n', "SLIDER is not a dialog control"),
]

failures = 0
with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "data.bin"), "wb") as f:
        f.write(b"plain bytes")
    for number, (script, expected) in enumerate(CASES):
        path = os.path.join(folder, f"case{number}.rc")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script)
        run = subprocess.run([sys.executable, sys.argv[1], path, os.path.join(folder, "out.cpp")],
                             capture_output=True, text=True)
        if run.returncode != 1 or expected not in run.stderr or f"case{number}.rc:" not in run.stderr:
            print(f"case {number}: expected failure with '{expected}', got {run.returncode}: {run.stderr}")
            failures += 1
sys.exit(1 if failures else 0)
