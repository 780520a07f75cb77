#!/usr/bin/python3
"""A power-line corridor scene as a LAS 1.2 file of point format 1, written with numpy and
struct alone (no code of the program).

    make_demo_las.py OUT.las [--points 200000] [--seed 7]

The scene, 400 m by 120 m of EPSG:3794 around (460500, 100500): ground (class 2) on a
gentle slope with a ditch along the corridor, trees (class 5) as crowns on stems, two
buildings (class 6), three pylons (class 15) and the sagging conductors between them
(class 14), and a few low and high outliers (class 7). Coordinates are stored at 1 cm;
intensity follows the class, GPS time the order of the points.
"""

import argparse
import struct

import numpy as np

ORIGIN = (460300.0, 100440.0, 300.0)
LENGTH, WIDTH = 400.0, 120.0


def ground_height(x, y):
    """Ground height at local coordinates: a slope, a ridge and a ditch along the corridor."""
    z = 310.0 + 0.01 * x + 1.5 * np.sin(x / 60.0) + 0.02 * y
    return z - 1.2 * np.exp(-(((y - 40.0) / 2.0) ** 2))


def scene(n, rng):
    shares = {"ground": 0.55, "trees": 0.3, "buildings": 0.06, "pylons": 0.02, "wires": 0.06, "outliers": 0.01}
    counts = {k: int(n * v) for k, v in shares.items()}
    counts["ground"] += n - sum(counts.values())
    parts = []

    m = counts["ground"]
    x, y = rng.uniform(0, LENGTH, m), rng.uniform(0, WIDTH, m)
    parts.append((x, y, ground_height(x, y), 2))

    m = counts["trees"]
    centres = np.column_stack((rng.uniform(5, LENGTH - 5, 140), rng.uniform(70, WIDTH - 3, 140)))
    heights = rng.uniform(8, 24, 140)
    which = rng.integers(0, 140, m)
    radius = heights[which] * 0.25 * np.sqrt(rng.uniform(0, 1, m))
    angle = rng.uniform(0, 2 * np.pi, m)
    x = centres[which, 0] + radius * np.cos(angle)
    y = centres[which, 1] + radius * np.sin(angle)
    top = ground_height(centres[which, 0], centres[which, 1]) + heights[which]
    z = top - heights[which] * 0.6 * (radius / (heights[which] * 0.25)) ** 2 * rng.uniform(0.8, 1.0, m)
    parts.append((x, y, z, 5))

    m = counts["buildings"]
    boxes = [(60.0, 5.0, 25.0, 15.0, 7.0), (300.0, 8.0, 20.0, 12.0, 9.0)]
    which = rng.integers(0, 2, m)
    bx = np.array([b[0] for b in boxes])[which]
    by = np.array([b[1] for b in boxes])[which]
    bw = np.array([b[2] for b in boxes])[which]
    bd = np.array([b[3] for b in boxes])[which]
    bh = np.array([b[4] for b in boxes])[which]
    x, y = bx + rng.uniform(0, 1, m) * bw, by + rng.uniform(0, 1, m) * bd
    parts.append((x, y, ground_height(bx, by) + bh, 6))

    pylons = np.array([20.0, 200.0, 380.0])
    m = counts["pylons"]
    which = rng.integers(0, 3, m)
    h = rng.uniform(0, 1, m)
    half = 3.0 * (1 - h) + 0.5
    x = pylons[which] + rng.uniform(-1, 1, m) * half
    y = 40.0 + rng.uniform(-1, 1, m) * half
    base = ground_height(pylons[which], 40.0)
    parts.append((x, y, base + h * 30.0, 15))

    m = counts["wires"]
    span = rng.integers(0, 2, m)
    t = rng.uniform(0, 1, m)
    x = pylons[span] + t * (pylons[span + 1] - pylons[span])
    y = 40.0 + rng.choice([-4.0, 0.0, 4.0], m)
    ends = ground_height(pylons[span], 40.0) + 28.0, ground_height(pylons[span + 1], 40.0) + 28.0
    z = ends[0] + t * (ends[1] - ends[0]) - 9.0 * 4 * t * (1 - t)
    parts.append((x, y, z, 14))

    m = counts["outliers"]
    x, y = rng.uniform(0, LENGTH, m), rng.uniform(0, WIDTH, m)
    z = ground_height(x, y) + rng.choice([-15.0, 60.0], m) + rng.uniform(-3, 3, m)
    parts.append((x, y, z, 7))

    x = np.concatenate([p[0] for p in parts])
    y = np.concatenate([p[1] for p in parts])
    z = np.concatenate([p[2] for p in parts])
    c = np.concatenate([np.full(len(p[0]), p[3], np.uint8) for p in parts])
    order = np.argsort(x + 0.001 * y, kind="stable")  # as a scanner sweeps the corridor
    return x[order] + ORIGIN[0], y[order] + ORIGIN[1], z[order], c[order]


RECORD = np.dtype([("X", "<i4"), ("Y", "<i4"), ("Z", "<i4"), ("intensity", "<u2"), ("flags", "u1"),
                   ("classification", "u1"), ("scan_angle", "i1"), ("user_data", "u1"), ("source", "<u2"),
                   ("gps_time", "<f8")])


def write(path, n, seed):
    rng = np.random.default_rng(seed)
    x, y, z, c = scene(n, rng)
    scale = 0.01
    offset = (round(ORIGIN[0]), round(ORIGIN[1]), 0.0)
    records = np.zeros(len(x), RECORD)
    records["X"] = np.round((x - offset[0]) / scale)
    records["Y"] = np.round((y - offset[1]) / scale)
    records["Z"] = np.round((z - offset[2]) / scale)
    brightness = {2: 900, 5: 400, 6: 1500, 7: 200, 14: 2500, 15: 2000}
    table = np.zeros(256, np.uint16)
    for k, v in brightness.items():
        table[k] = v
    records["intensity"] = table[c] + rng.integers(0, 300, len(x)).astype(np.uint16)
    records["flags"] = 1 | (1 << 3)  # return 1 of 1
    records["classification"] = c
    records["scan_angle"] = np.round((y - ORIGIN[1] - WIDTH / 2) / WIDTH * 30).astype(np.int8)
    records["source"] = 1
    records["gps_time"] = 1.0e5 + np.arange(len(x)) * 1.0e-5
    # Bounds of the stored values.
    sx, sy, sz = (records[k] * scale + o for k, o in zip(("X", "Y", "Z"), offset))
    header = struct.pack(
        "<4sHH16sBB32s32sHHHIIBHI5I3d3d6d",
        b"LASF", 0, 0, bytes(16), 1, 2, b"make_demo_las".ljust(32, b"\0"), b"numpy".ljust(32, b"\0"),
        1, 2026, 227, 227, 0, 1, RECORD.itemsize, len(x), len(x), 0, 0, 0, 0,
        scale, scale, scale, *offset,
        sx.max(), sx.min(), sy.max(), sy.min(), sz.max(), sz.min())
    assert len(header) == 227
    with open(path, "wb") as out:
        out.write(header)
        out.write(records.tobytes())


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--points", type=int, default=200000)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    write(a.out, a.points, a.seed)


if __name__ == "__main__":
    main()
