#!/usr/bin/python3
"""Pairs of geometries drawn from the layer families of ../Overlay/family_layers.py, for the
DE-9IM matrix against GEOS's, and an exact check of GEOS's matrix where ours differs.

Modes:
  pairs FAMILY SEED DEGREES OUT [SHAPES]
                                 "WKT<TAB>WKT" lines from the two layers of one family
                                 (DEGREES 1 for degrees): each shape (the first SHAPES
                                 only, where given) against the shapes whose
                                 boxes meet its own, against lines along their outlines and
                                 through their vertices and edge midpoints (which lie a
                                 rounding off the edge in degrees), and their vertices and
                                 midpoints as points; lines against lines
  exact PAIRS                    for every line of the file, the DE-9IM matrix computed in
                                 exact rational arithmetic (Python's fractions), "-" for a
                                 line crossing itself
"""
from fractions import Fraction
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Overlay"))

from family_layers import FAMILIES, read_layer, write_layer  # noqa: E402
from shapely import wkt  # noqa: E402
from shapely.strtree import STRtree  # noqa: E402


def text(p):
    return "%r %r" % (p[0], p[1])


def ring_text(ring):
    return "(" + ", ".join(text(p) for p in ring) + ")"


def polygon_text(polygons):
    bodies = ["(" + ", ".join(ring_text(list(r.coords)) for r in [p.exterior, *p.interiors]) + ")" for p in polygons]
    return ("POLYGON " + bodies[0]) if len(bodies) == 1 else "MULTIPOLYGON (" + ", ".join(bodies) + ")"


def line_text(points):
    return "LINESTRING " + ring_text(points)


def parts(g):
    return list(getattr(g, "geoms", [g]))


def midpoint(a, b):
    return ((a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0)


def make_pairs(family, seed, degrees, out, shapes_paired=None):
    a_path, b_path = out + ".a", out + ".b"
    shapes = FAMILIES[family](random.Random(seed), 300)
    write_layer(a_path, shapes[0::2], degrees)
    write_layer(b_path, shapes[1::2], degrees)
    layer = list(read_layer(a_path).values()) + list(read_layer(b_path).values())
    os.remove(a_path)
    os.remove(b_path)
    rng = random.Random(seed * 2 + degrees)
    tree = STRtree(layer)
    index = {id(g): i for i, g in enumerate(layer)}
    pairs = []
    for i, g in enumerate(layer[:shapes_paired]):
        near = [index[id(h)] if hasattr(h, "geom_type") else int(h) for h in tree.query(g)]
        near = [k for k in near if k != i and layer[k].intersects(g)]
        if not near:
            continue
        rng.shuffle(near)
        value = polygon_text(parts(g))
        g_ring = list(parts(g)[0].exterior.coords)
        for k in near[:2]:
            h = layer[k]
            ring = list(rng.choice(parts(h)).exterior.coords)
            n = len(ring) - 1
            pairs.append((value, polygon_text(parts(h))))
            # The outline as a closed line, and a run of it as an open one.
            pairs.append((value, line_text(ring)))
            start, length = rng.randrange(n), rng.randrange(1, n)
            pairs.append((value, line_text([ring[(start + s) % n] for s in range(length + 1)])))
            # Through an edge's midpoint of either, a vertex of the other and a midpoint.
            e, f = rng.randrange(n), rng.randrange(len(g_ring) - 1)
            pairs.append((value, line_text([midpoint(ring[e], ring[e + 1]), g_ring[f],
                                            midpoint(g_ring[f], g_ring[f + 1])])))
            pairs.append((value, line_text([midpoint(g_ring[f], g_ring[f + 1]), ring[e], ring[(e + 2) % n]])))
            # Vertices and midpoints as points, against the polygon and the other's outline.
            point = rng.choice([ring[e], midpoint(ring[e], ring[e + 1])])
            pairs.append(("POINT (%s)" % text(point), value))
            pairs.append(("POINT (%s)" % text(midpoint(g_ring[f], g_ring[f + 1])), line_text(ring)))
            # Lines against lines: runs of both outlines.
            s2 = rng.randrange(len(g_ring) - 1)
            pairs.append((line_text(g_ring[s2:s2 + 3]), line_text([ring[(start + s) % n] for s in range(length + 1)])))
    with open(out, "w") as lines:
        for v, f in pairs:
            # A line of one point repeated is no line.
            if any(t.startswith("LINESTRING") and len(set(t[12:-1].split(", "))) < 2 for t in (v, f)):
                continue
            lines.write("%s\t%s\n" % (v, f))


# --- The exact matrix ---------------------------------------------------------------------------

def half_way(a, b):
    return ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)


def orient(a, b, c):
    d = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    return (d > 0) - (d < 0)


def on_segment(p, a, b):
    return orient(a, b, p) == 0 and min(a[0], b[0]) <= p[0] <= max(a[0], b[0]) and \
        min(a[1], b[1]) <= p[1] <= max(a[1], b[1])


def meeting(a, b, c, d):
    """The points where the closed segments meet: none, one, or the two ends of a stretch."""
    o1, o2, o3, o4 = orient(a, b, c), orient(a, b, d), orient(c, d, a), orient(c, d, b)
    if o1 == o2 == o3 == o4 == 0:
        found = []
        for p in (a, b, c, d):
            if on_segment(p, c, d) and on_segment(p, a, b) and p not in found:
                found.append(p)
        if len(found) <= 1:
            return found
        key = (lambda p: p[0]) if a[0] != b[0] else (lambda p: p[1])
        found.sort(key=key)
        return [found[0], found[-1]]
    if o1 * o2 > 0 or o3 * o4 > 0:
        return []
    den = (b[0] - a[0]) * (d[1] - c[1]) - (b[1] - a[1]) * (d[0] - c[0])
    t = ((c[0] - a[0]) * (d[1] - c[1]) - (c[1] - a[1]) * (d[0] - c[0])) / den
    return [(a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]))]


class Geometry:
    def __init__(self, g):
        self.dim = {"Point": 0, "MultiPoint": 0, "LineString": 1, "MultiLineString": 1}.get(g.geom_type, 2)
        q = lambda c: (Fraction(c[0]), Fraction(c[1]))
        self.points, self.segments, self.rings = [], [], []
        ends = []
        for part in parts(g):
            if self.dim == 0:
                self.points.append(q(part.coords[0]))
            elif self.dim == 1:
                c = [q(p) for p in part.coords]
                self.segments += [(c[i], c[i + 1]) for i in range(len(c) - 1) if c[i] != c[i + 1]]
                if c[0] != c[-1]:
                    ends += [c[0], c[-1]]
            else:
                rings = [[q(p) for p in r.coords] for r in [part.exterior, *part.interiors]]
                self.rings.append(rings)
                for c in rings:
                    self.segments += [(c[i], c[i + 1]) for i in range(len(c) - 1) if c[i] != c[i + 1]]
        self.ends = {p for p in ends if ends.count(p) % 2 == 1}
        self.vertices = set(self.points) | {p for s in self.segments for p in s}

    def locate(self, p):
        """0 interior, 1 boundary, 2 exterior."""
        if self.dim == 0:
            return 0 if p in self.points else 2
        if self.dim == 1:
            if not any(on_segment(p, a, b) for a, b in self.segments):
                return 2
            return 1 if p in self.ends else 0
        for rings in self.rings:
            where = [ring_place(r, p) for r in rings]
            if 1 in where:
                return 1
            if where[0] == 0 and all(w == 2 for w in where[1:]):
                return 0
        return 2


def ring_place(ring, p):
    inside = False
    for i in range(len(ring) - 1):
        a, b = ring[i], ring[i + 1]
        if on_segment(p, a, b):
            return 1
        if (a[1] > p[1]) != (b[1] > p[1]):
            lo, hi = (a, b) if a[1] < b[1] else (b, a)
            if orient(lo, hi, p) > 0:
                inside = not inside
    return 0 if inside else 2


def exact_matrix(g1, g2):
    m = [[-1] * 3 for _ in range(3)]
    m[2][2] = 2

    def note(r, c, d):
        m[r][c] = max(m[r][c], d)

    def place_own(geometry, p):
        if geometry.dim == 2:
            return 1
        if geometry.dim == 1:
            return 1 if p in geometry.ends else 0
        return 0

    for own, other, swap in ((g1, g2, False), (g2, g1, True)):
        put = (lambda r, c, d: note(c, r, d)) if swap else note
        for p in own.points:
            put(0, other.locate(p), 0)
        for a, b in own.segments:
            cuts = {a, b}
            for c, d in other.segments:
                cuts.update(meeting(a, b, c, d))
            for p in other.points:
                if on_segment(p, a, b):
                    cuts.add(p)
            key = (lambda p: p[0]) if a[0] != b[0] else (lambda p: p[1])
            cuts = sorted(cuts, key=key, reverse=key(a) > key(b))
            for p in cuts:
                put(place_own(own, p), other.locate(p), 0)
            piece = 1 if own.dim == 2 else 0
            for p, r in zip(cuts, cuts[1:]):
                put(piece, other.locate(half_way(p, r)), 1)
    # The areas: an interior meets another part where a boundary piece of one lies there, or
    # where the boundaries run together with the insides on one side (or on opposite sides).
    if g1.dim == 2 or g2.dim == 2:
        def side_point(geometry, a, b, left):
            # A point a tiny step off the edge's midpoint, well inside whatever is beside it.
            mx, my = half_way(a, b)
            nx, ny = -(b[1] - a[1]), b[0] - a[0]
            eps = Fraction(1, 10 ** 40)
            return (mx + eps * nx, my + eps * ny) if left else (mx - eps * nx, my - eps * ny)
        for own, other, swap in ((g1, g2, False), (g2, g1, True)):
            if own.dim != 2:
                continue
            put = (lambda r, c, d: note(c, r, d)) if swap else note
            for a, b in own.segments:
                cuts = {a, b}
                for c, d in other.segments:
                    cuts.update(meeting(a, b, c, d))
                key = (lambda p: p[0]) if a[0] != b[0] else (lambda p: p[1])
                cuts = sorted(cuts, key=key)
                for p, r in zip(cuts, cuts[1:]):
                    for left in (True, False):
                        s = side_point(own, p, r, left)
                        if own.locate(s) == 0:
                            put(0, other.locate(s), 2)
                        elif other.dim == 2 and other.locate(s) == 0:
                            put(2, 0, 2)
        if g1.dim == 2 and g2.dim < 2:
            note(0, 2, 2)
        if g2.dim == 2 and g1.dim < 2:
            note(2, 0, 2)
    return "".join("F" if d < 0 else str(d) for row in m for d in row)


def exact(path):
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            v, f = (wkt.loads(t) for t in line.rstrip("\n").split("\t"))
            if not all(g.is_simple for g in (v, f) if "LineString" in g.geom_type):
                print("-")
                continue
            print(exact_matrix(Geometry(v), Geometry(f)))


def main():
    if sys.argv[1] == "pairs":
        make_pairs(sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5],
                   int(sys.argv[6]) if len(sys.argv) > 6 else None)
    elif sys.argv[1] == "exact":
        exact(sys.argv[2])
    else:
        sys.exit("unknown mode " + sys.argv[1])


if __name__ == "__main__":
    main()
