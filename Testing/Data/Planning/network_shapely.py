#!/usr/bin/python3
"""Writes a generated transmission network and shapely's grouping of it.

A 4 x 3 grid of infrastructure centres whose rings have 5,000 integer vertices (shared
edges identical in both neighbours), and power lines of one or two parts, some starting
outside every centre, some crossing two, some with vertices on ring vertices or on the
exact midpoints of ring edges. For each line shapely (covers, with an STRtree) gives
the centres that cover its earliest covered vertex (parts in order, vertices in order);
numpy gives the west-to-east order of the centres (mean x of the first ring without its
closing vertex).

Lines of the output, tab-separated:
  C  name  wkt                       a centre, in layer order
  L  name  id  voltage  wkt          a power line, in layer order
  E  line-index  centre indices      the centres covering the earliest covered vertex,
                                     comma-separated, "-" for none
  O  centre names                    west to east, comma-separated
  D  ids                             endangered power-line ids, comma-separated

Usage: network_shapely.py OUTPUT [LINES] [SEED]
"""
import random
import sys

import numpy
from shapely.geometry import Point, Polygon
from shapely.prepared import prep
from shapely.strtree import STRtree

COLUMNS, ROWS = 4, 3
CELL = 10000
ORIGIN = (400000, 100000)
SEGMENTS = 1250  # per edge: 4 edges make 5,000 vertices
JITTER = 30
CALM = 10  # unjittered points at each end of an edge, so corners stay simple


def edge(a, b, vertical, rng):
    points = []
    for k in range(SEGMENTS + 1):
        x = a[0] + (b[0] - a[0]) * k // SEGMENTS
        y = a[1] + (b[1] - a[1]) * k // SEGMENTS
        if CALM <= k <= SEGMENTS - CALM:
            offset = rng.randint(-JITTER, JITTER)
            if vertical:
                x += offset
            else:
                y += offset
        points.append((x, y))
    return points


def main():
    output = sys.argv[1]
    line_count = int(sys.argv[2]) if len(sys.argv) > 2 else 1500
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 171)

    corner = lambda i, j: (ORIGIN[0] + j * CELL, ORIGIN[1] + i * CELL)
    horizontal = {(i, j): edge(corner(i, j), corner(i, j + 1), False, rng)
                  for i in range(ROWS + 1) for j in range(COLUMNS)}
    vertical = {(i, j): edge(corner(i, j), corner(i + 1, j), True, rng)
                for i in range(ROWS) for j in range(COLUMNS + 1)}

    names = ["IC Č %d" % n if n % 5 == 0 else "Center %02d" % n for n in range(ROWS * COLUMNS)]
    rng.shuffle(names)
    centres = []
    cells = [(i, j) for i in range(ROWS) for j in range(COLUMNS)]
    rng.shuffle(cells)  # layer order is not west to east
    for (i, j) in cells:
        ring = (horizontal[(i, j)][:-1] + vertical[(i, j + 1)][:-1] +
                list(reversed(horizontal[(i + 1, j)]))[:-1] + list(reversed(vertical[(i, j)]))[:-1])
        ring.append(ring[0])
        centres.append(ring)
    polygons = [Polygon(ring) for ring in centres]
    assert all(p.is_valid for p in polygons)

    low_x, low_y = ORIGIN[0] - 3000, ORIGIN[1] - 3000
    high_x, high_y = ORIGIN[0] + COLUMNS * CELL + 3000, ORIGIN[1] + ROWS * CELL + 3000
    random_point = lambda: (round(rng.uniform(low_x, high_x), 3), round(rng.uniform(low_y, high_y), 3))
    pool = ["DV %d kV %s" % (rng.choice([110, 220, 400]), rng.choice(["Beričevo", "Kleče", "Divača", "dv Podlog"]))
            for _ in range(120)] + ["ČHE %d" % n for n in range(20)] + ["Zlato", "zlato", "Ž", "A"]
    lines = []
    for n in range(line_count):
        parts = []
        for _ in range(rng.choice([1, 1, 2])):
            parts.append([random_point() for _ in range(rng.randint(2, 5))])
        kind = n % 10
        if kind == 1:  # the first vertex on a ring vertex (on a shared edge, for inner edges)
            ring = rng.choice(centres)
            parts[0][0] = tuple(float(c) for c in rng.choice(ring))
        elif kind == 2:  # the first vertex on the exact midpoint of a ring edge
            ring = rng.choice(centres)
            k = rng.randrange(len(ring) - 1)
            parts[0][0] = ((ring[k][0] + ring[k + 1][0]) / 2, (ring[k][1] + ring[k + 1][1]) / 2)
        elif kind == 3:  # the first part entirely outside, the second inside
            parts = [[(low_x + 10.0, low_y + 10.0 + m) for m in range(3)], parts[0]]
        lines.append((rng.choice(pool), 1000 + n, rng.choice([110, 220, 400, 35, 0, 380]), parts))

    tree = STRtree(polygons)
    prepared = [prep(p) for p in polygons]
    expected = []
    for (_, _, _, parts) in lines:
        found = None
        for part in parts:
            for vertex in part:
                point = Point(vertex)
                hits = [int(h) for h in tree.query_items(point) if prepared[int(h)].covers(point)]
                if hits:
                    found = sorted(hits)
                    break
            if found is not None:
                break
        expected.append(found)

    means = numpy.array([numpy.mean(numpy.array(ring[:-1], dtype=float)[:, 0]) for ring in centres])
    order = numpy.argsort(means, kind="stable")

    wkt_ring = lambda ring: ", ".join("%r %r" % (float(x), float(y)) for x, y in ring)
    with open(output, "w", encoding="utf-8") as out:
        for name, ring in zip(names, centres):
            out.write("C\t%s\tPOLYGON ((%s))\n" % (name, wkt_ring(ring)))
        for (name, ident, voltage, parts) in lines:
            geometry = "MULTILINESTRING (%s)" % ", ".join("(%s)" % wkt_ring(p) for p in parts)
            out.write("L\t%s\t%d\t%d\t%s\n" % (name, ident, voltage, geometry))
        for index, found in enumerate(expected):
            out.write("E\t%d\t%s\n" % (index, ",".join(map(str, found)) if found else "-"))
        out.write("O\t%s\n" % ",".join(names[k] for k in order))
        out.write("D\t%s\n" % ",".join(str(l[1]) for l in lines[::7]))


if __name__ == "__main__":
    main()
