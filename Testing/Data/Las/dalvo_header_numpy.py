#!/usr/bin/python3
"""numpy's decoding of a LAS public header block, in the order of Dalvo's file pane.

    dalvo_header_numpy.py FILE

prints one value per line: the signature, the integer fields in decimal (unsigned),
the texts up to their first zero byte, the reals with six decimals, and "start of
waveform data" as 0 for files of version 1.2 and below (their header has no such field).
"""

import sys

import numpy as np

FIELDS = [
    ("signature", "S4", 0),
    ("file_source_id", "<u2", 4),
    ("global_encoding", "<u2", 6),
    ("guid1", "<u4", 8),
    ("guid2", "<u2", 12),
    ("guid3", "<u2", 14),
] + [("guid4_%d" % i, "u1", 16 + i) for i in range(8)] + [
    ("major", "u1", 24),
    ("minor", "u1", 25),
    ("system_identifier", "V32", 26),
    ("generating_software", "V32", 58),
    ("day", "<u2", 90),
    ("year", "<u2", 92),
    ("header_size", "<u2", 94),
    ("offset_to_points", "<u4", 96),
    ("vlr_count", "<u4", 100),
    ("point_format", "u1", 104),
    ("record_length", "<u2", 105),
    ("point_count", "<u4", 107),
] + [("returns_%d" % i, "<u4", 111 + 4 * i) for i in range(5)] + [
    ("scale_%s" % a, "<f8", 131 + 8 * i) for i, a in enumerate("xyz")
] + [("offset_%s" % a, "<f8", 155 + 8 * i) for i, a in enumerate("xyz")] + [
    ("max_x", "<f8", 179),
    ("min_x", "<f8", 187),
    ("max_y", "<f8", 195),
    ("min_y", "<f8", 203),
    ("max_z", "<f8", 211),
    ("min_z", "<f8", 219),
    ("waveform", "<u8", 227),
]

HEADER = np.dtype(
    {
        "names": [f[0] for f in FIELDS],
        "formats": [f[1] for f in FIELDS],
        "offsets": [f[2] for f in FIELDS],
        "itemsize": 235,
    }
)


def text(raw):
    raw = bytes(raw)
    return raw.split(b"\0", 1)[0].decode("latin-1")


def main():
    data = open(sys.argv[1], "rb").read()
    block = data[:235].ljust(235, b"\0")
    h = np.frombuffer(block, dtype=HEADER)[0]
    old = int(h["major"]) == 1 and int(h["minor"]) <= 2
    for name, kind, _ in FIELDS:
        value = h[name]
        if name == "signature":
            print(bytes(value).decode("latin-1"))
        elif kind == "V32":
            print(text(value))
        elif kind == "<f8":
            print("%f" % float(value))
        elif name == "waveform":
            print(0 if old else int(value))
        else:
            print(int(value))


if __name__ == "__main__":
    main()
