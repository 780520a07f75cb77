#!/usr/bin/python3
"""A LAS scene of ground, flat-roofed buildings and trees for the terrain tests.

terrain_scene.py OUT.las

Ground heights follow ground(x, y) below (x and y relative to the origin
1000, 2000), sampled at 4 points per square metre outside the buildings and 0.4
under the tree crowns, whose points lie 4 to 12 m above the ground with 3
returns each; roofs stand 7 m above the ground at their centre. Standard
library only, besides the shared LAS writer beside it.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Las"))
import las_writer as lw  # noqa: E402

ORIGIN = (1000.0, 2000.0)
SIZE = 60.0
BUILDINGS = [(8.0, 10.0, 12.0), (36.0, 30.0, 14.0)]  # corner x, corner y, side
TREES = [(30.0, 8.0, 3.0), (12.0, 45.0, 3.5), (50.0, 12.0, 2.5), (48.0, 52.0, 3.0), (25.0, 25.0, 2.0)]


def ground(x, y):
    return 100.0 + 2.0 * math.sin(x / 9.0) + 1.5 * math.cos(y / 7.0)


def in_building(x, y):
    return any(bx <= x <= bx + s and by <= y <= by + s for bx, by, s in BUILDINGS)


def in_tree(x, y):
    return any((x - tx) ** 2 + (y - ty) ** 2 <= r * r for tx, ty, r in TREES)


def main():
    rnd = random.Random(11)
    points = []

    def add(x, y, z, returns=1):
        points.append(dict(x=ORIGIN[0] + x, y=ORIGIN[1] + y, z=z, number_of_returns=returns, return_number=1))

    for _ in range(int(SIZE * SIZE * 4)):
        x, y = rnd.uniform(0, SIZE), rnd.uniform(0, SIZE)
        if in_building(x, y) or (in_tree(x, y) and rnd.random() > 0.1):
            continue
        add(x, y, ground(x, y))
    for bx, by, s in BUILDINGS:
        roof = ground(bx + s / 2, by + s / 2) + 7.0
        for _ in range(int(s * s * 4)):
            add(bx + rnd.uniform(0, s), by + rnd.uniform(0, s), roof)
    for tx, ty, r in TREES:
        for _ in range(int(math.pi * r * r * 4)):
            a, d = rnd.uniform(0, 2 * math.pi), r * math.sqrt(rnd.random())
            x, y = tx + d * math.cos(a), ty + d * math.sin(a)
            add(x, y, ground(x, y) + rnd.uniform(4.0, 12.0), returns=3)
    lw.write_las(sys.argv[1], points, version=(1, 2), point_format=1, scale=0.001, offset=(1000.0, 2000.0, 0.0))


if __name__ == "__main__":
    main()
