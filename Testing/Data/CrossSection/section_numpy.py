#!/usr/bin/python3
"""Peer of the cross-section view's tests.

    section_numpy.py write OUT.las SEED COUNT XMIN XMAX YMIN YMAX ZMIN ZMAX CLASSES [OX OY OZ]
        Seeded random points (numpy), classes drawn from the comma-separated list, written
        by las_writer.py (LAS 1.4, format 6, scale 0.01, the given offsets).

    section_numpy.py project FILE.las[,FILE.las...] AX AY AZ BX BY BZ WIDTH START END VIEW [TRANSFORM]
        Reads the records with numpy's memmap and prints "class x y" for every point of the
        band: the points whose distance along the segment's plan direction lies within
        [START, END] of its plan length and whose offset across it is at most WIDTH / 2.
        View 0: offset across (positive to the right) and height; 1: distance along and
        height; 2: plan offsets from A. TRANSFORM "SRC:DST" carries the points with cs2cs
        before the band test (EPSG codes).
"""

import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Las"))
import las_writer as lw  # noqa: E402


def write(argv):
    out, seed, count = argv[0], int(argv[1]), int(argv[2])
    xmin, xmax, ymin, ymax, zmin, zmax = (float(v) for v in argv[3:9])
    classes = [int(c) for c in argv[9].split(",")]
    offset = tuple(float(v) for v in argv[10:13]) if len(argv) >= 13 else (0.0, 0.0, 0.0)
    rng = np.random.default_rng(seed)
    xs = rng.uniform(xmin, xmax, count)
    ys = rng.uniform(ymin, ymax, count)
    zs = rng.uniform(zmin, zmax, count)
    cs = rng.choice(classes, count)
    points = [
        {"x": float(x), "y": float(y), "z": float(z), "classification": int(c)}
        for x, y, z, c in zip(xs, ys, zs, cs)
    ]
    lw.write_las(out, points, version=(1, 4), point_format=6, scale=(0.01, 0.01, 0.01), offset=offset)


def read(path):
    header = np.fromfile(path, dtype=np.uint8, count=375)
    raw = header.tobytes()
    to_points = int(np.frombuffer(raw, "<u4", 1, 96)[0])
    length = int(np.frombuffer(raw, "<u2", 1, 105)[0])
    scale = np.frombuffer(raw, "<f8", 3, 131)
    offset = np.frombuffer(raw, "<f8", 3, 155)
    count = int(np.frombuffer(raw, "<u8", 1, 247)[0])
    record = np.dtype(
        {"names": ["X", "Y", "Z", "c"], "formats": ["<i4", "<i4", "<i4", "u1"], "offsets": [0, 4, 8, 16],
         "itemsize": length}
    )
    points = np.memmap(path, dtype=record, mode="r", offset=to_points, shape=(count,))
    x = points["X"] * scale[0] + offset[0]
    y = points["Y"] * scale[1] + offset[1]
    z = points["Z"] * scale[2] + offset[2]
    return x, y, z, points["c"].astype(np.int64)


def cs2cs(x, y, z, source, target):
    text = "".join("%.6f %.6f %.6f\n" % p for p in zip(x, y, z))
    result = subprocess.run(["cs2cs", "-f", "%.9f", "EPSG:" + source, "EPSG:" + target], input=text,
                            capture_output=True, text=True, check=True)
    values = np.array([[float(v) for v in line.split()] for line in result.stdout.splitlines()])
    return values[:, 0], values[:, 1], values[:, 2]


def project(argv):
    files = argv[0].split(",")
    ax, ay, az, bx, by, bz, width, start, end = (float(v) for v in argv[1:10])
    view = int(argv[10])
    parts = [read(f) for f in files]
    x = np.concatenate([p[0] for p in parts])
    y = np.concatenate([p[1] for p in parts])
    z = np.concatenate([p[2] for p in parts])
    c = np.concatenate([p[3] for p in parts])
    if len(argv) > 11:
        source, target = argv[11].split(":")
        x, y, z = cs2cs(x, y, z, source, target)
    dx, dy = bx - ax, by - ay
    plan = np.hypot(dx, dy)
    ux, uy = dx / plan, dy / plan
    px, py = x - ax, y - ay
    along = px * ux + py * uy
    across = px * uy - py * ux
    inside = (along >= start * plan) & (along <= end * plan) & (np.abs(across) <= width / 2)
    if view == 0:
        u, v = across, z
    elif view == 1:
        u, v = along, z
    else:
        u, v = px, py
    for k, a, b in zip(c[inside], u[inside], v[inside]):
        print("%d %.9f %.9f" % (k, a, b))


if __name__ == "__main__":
    {"write": write, "project": project}[sys.argv[1]](sys.argv[2:])
