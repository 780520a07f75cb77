"""Random polygon layers and GEOS's (shapely's) answers on them.

Layer files hold one polygon per line, "id;outer;hole;hole...", each ring "x y z,x y z,..."
(closed); consecutive lines with the same id are the parts of one multipolygon.
Result files hold one polygon per line as "id;WKT".

Modes:
  generate SEED COUNT DEGREES OUT   a layer of about COUNT polygons: grid cells sharing
                                    edges, stars with holes, holes touching at a corner,
                                    multipolygons, slivers, near-collinear vertices and
                                    exact copies; around (500000, 100000) in metres, or
                                    in degrees around (14.5, 46.0) when DEGREES is 1
  check RESULT                      "invalid N area A": polygons GEOS calls invalid (the
                                    first reasons follow, one a line) and their total area
  union A | difference A B | intersection A B | objectwise A B | buffer A DISTANCE JOIN
                                    the area of GEOS's answer (JOIN: round or mitre)
  cover RESULT A                    "overlap O outside X holes H": the area the result's
                                    polygons cover twice, the area of the result outside
                                    every polygon of A, and the number of holes of the
                                    union of the result
  holes A                           the number of polygons and of holes of GEOS's union
"""
import math
import random
import sys

from shapely import wkt
from shapely.geometry import MultiPolygon, Polygon
from shapely.ops import unary_union
from shapely.validation import explain_validity


def star(rng, cx, cy, radius, corners):
    points = []
    for k in range(corners):
        angle = 2 * math.pi * (k + rng.uniform(-0.3, 0.3)) / corners
        r = radius * rng.uniform(0.55, 1.0)
        points.append((cx + r * math.cos(angle), cy + r * math.sin(angle)))
    return points


def near_collinear(rng, ring):
    out = []
    for i, a in enumerate(ring):
        b = ring[(i + 1) % len(ring)]
        out.append(a)
        if rng.random() < 0.3:
            t = rng.uniform(0.2, 0.8)
            out.append((a[0] + t * (b[0] - a[0]) + rng.uniform(-1e-7, 1e-7),
                        a[1] + t * (b[1] - a[1]) + rng.uniform(-1e-7, 1e-7)))
    return out


def shapes(rng, count):
    side = max(4, int(math.sqrt(count)))
    cell = 10.0
    made = []
    while len(made) < count:
        kind = rng.random()
        i, j = rng.randrange(side), rng.randrange(side)
        x, y = i * cell, j * cell
        if kind < 0.25:
            # grid cells: neighbours share edges
            made.append([[(x, y), (x + cell, y), (x + cell, y + cell), (x, y + cell)]])
        elif kind < 0.5:
            cx, cy = x + rng.uniform(0, cell), y + rng.uniform(0, cell)
            r = rng.uniform(3, 12)
            outer = near_collinear(rng, star(rng, cx, cy, r, rng.randrange(5, 14)))
            polygon = [outer]
            if rng.random() < 0.5:
                polygon.append([(cx + 0.3 * (px - cx), cy + 0.3 * (py - cy)) for px, py in star(rng, cx, cy, r, 7)])
            made.append(polygon)
        elif kind < 0.6:
            # two holes touching at a corner
            s = rng.uniform(6, 15)
            made.append([[(x, y), (x + 3 * s, y), (x + 3 * s, y + 3 * s), (x, y + 3 * s)],
                         [(x + s, y + s), (x + 1.5 * s, y + s), (x + 1.5 * s, y + 1.5 * s), (x + s, y + 1.5 * s)],
                         [(x + 1.5 * s, y + 1.5 * s), (x + 2 * s, y + 1.5 * s), (x + 2 * s, y + 2 * s),
                          (x + 1.5 * s, y + 2 * s)]])
        elif kind < 0.72:
            # multipolygon: two parts apart
            made.append([[(x, y), (x + 4, y), (x + 4, y + 4), (x, y + 4)]])
            made[-1] = ("multi", made[-1], [[(x + 6, y + 6), (x + 9, y + 6), (x + 7.5, y + 9)]])
        elif kind < 0.85:
            # sliver
            w = rng.uniform(0.01, 0.3)
            a = rng.uniform(0, math.pi)
            dx, dy = math.cos(a), math.sin(a)
            length = rng.uniform(5, 25)
            made.append([[(x, y), (x + length * dx, y + length * dy),
                          (x + length * dx - w * dy, y + length * dy + w * dx), (x - w * dy, y + w * dx)]])
        elif made:
            made.append(made[rng.randrange(len(made))])  # an exact copy
    return made


def generate(seed, count, degrees, path):
    rng = random.Random(seed)
    if degrees:
        place = lambda p: (14.5 + p[0] / 77000.0, 46.0 + p[1] / 111000.0)
    else:
        place = lambda p: (500000.0 + p[0], 100000.0 + p[1])
    with open(path, "w") as out:
        ident = 0
        for item in shapes(rng, count):
            parts = item[1:] if isinstance(item, tuple) else [item]
            placed = [[[place(p) for p in ring] for ring in part] for part in parts]
            if not all(Polygon(part[0], part[1:]).is_valid for part in placed):
                continue
            if not MultiPolygon([Polygon(part[0], part[1:]) for part in placed]).is_valid:
                continue
            ident += 1
            for part in placed:
                rings = []
                for ring in part:
                    closed = ring + [ring[0]]
                    rings.append(",".join("%r %r %r" % (p[0], p[1], 100.0 + ident) for p in closed))
                out.write("%d;%s\n" % (ident, ";".join(rings)))


def read_layer(path):
    grouped = {}
    for line in open(path):
        fields = line.rstrip("\n").split(";")
        rings = [[tuple(float(v) for v in p.split()[:2]) for p in ring.split(",")] for ring in fields[1:]]
        grouped.setdefault(int(fields[0]), []).append(Polygon(rings[0], rings[1:]))
    return [MultiPolygon(parts) if len(parts) > 1 else parts[0] for parts in grouped.values()]


def main():
    mode = sys.argv[1]
    if mode == "generate":
        generate(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5])
    elif mode == "check":
        invalid, area, reasons = 0, 0.0, []
        for line in open(sys.argv[2]):
            geometry = wkt.loads(line.rstrip("\n").split(";", 1)[1])
            area += geometry.area
            if not geometry.is_valid:
                invalid += 1
                reasons.append(line.split(";", 1)[0] + " " + explain_validity(geometry))
        print("invalid", invalid, "area", repr(area))
        for reason in reasons[:5]:
            print(reason)
    elif mode == "cover":
        pieces = [wkt.loads(line.rstrip("\n").split(";", 1)[1]) for line in open(sys.argv[2])]
        pieces = [p if p.is_valid else p.buffer(0) for p in pieces]
        merged = unary_union(pieces)
        outside = merged.difference(unary_union(read_layer(sys.argv[3])))
        parts = merged.geoms if hasattr(merged, "geoms") else [merged]
        holes = sum(len(part.interiors) for part in parts)
        print("overlap", repr(sum(p.area for p in pieces) - merged.area), "outside", repr(outside.area), "holes", holes)
    elif mode == "holes":
        merged = unary_union(read_layer(sys.argv[2]))
        parts = merged.geoms if hasattr(merged, "geoms") else [merged]
        print(len(parts), sum(len(part.interiors) for part in parts))
    elif mode == "union":
        print(repr(unary_union(read_layer(sys.argv[2])).area))
    elif mode == "difference":
        print(repr(unary_union(read_layer(sys.argv[2])).difference(unary_union(read_layer(sys.argv[3]))).area))
    elif mode == "intersection":
        a, b = read_layer(sys.argv[2]), read_layer(sys.argv[3])
        total = 0.0
        for g in a:
            for h in b:
                if g.intersects(h):
                    total += g.intersection(h).area
        print(repr(total))
    elif mode == "objectwise":
        b = unary_union(read_layer(sys.argv[3]))
        print(repr(sum(g.intersection(b).area for g in read_layer(sys.argv[2]))))
    elif mode == "buffer":
        distance, join = float(sys.argv[3]), 1 if sys.argv[4] == "round" else 2
        layer = read_layer(sys.argv[2])
        if distance >= 0:
            print(repr(unary_union([g.buffer(distance, 64, join_style=join) for g in layer]).area))
        else:
            print(repr(unary_union(layer).buffer(distance, 64, join_style=join).area))
    else:
        sys.exit("unknown mode " + mode)


main()
