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
  touch SEED COUNT DEGREES OUT      a layer of about COUNT multipolygons whose parts touch
                                    only at vertices (checkerboard blocks, fans of triangles
                                    around one point, chains of diamonds), on a 10 m lattice
                                    or shifted by half a cell, around (460000, 100000) in
                                    metres or the same in degrees
  lattice SEED COUNT OUT             a layer of about COUNT polygons in metres: lattice cells
                                    moved by 1e-9 to 1e-7, exact copies and rectangles on
                                    whole metres, around (460000, 100000)
  check RESULT                      "invalid N area A": polygons GEOS calls invalid (the
                                    first reasons follow, one a line) and their total area
  union A | difference A B | intersection A B | objectwise A B | buffer A DISTANCE JOIN
                                    the area of GEOS's answer (JOIN: round or mitre)
  cover RESULT A                    "overlap O outside X holes H": the area the result's
                                    polygons cover twice, the area of the result outside
                                    every polygon of A, and the number of holes of the
                                    union of the result
  holes A                           the number of polygons and of holes of GEOS's union (holes
                                    less than a grid step wide left out)
  smallest NAME A B                 the two layers of a small case of touching parts, in metres:
                                    "difference" (checkerboards and fans), "union" (checkerboards
                                    and diamond chains; B empty), "copy" (B a copy of a polygon
                                    of A)
  small A B LIMIT                   the number of polygons of GEOS's difference with less area
                                    than LIMIT
  pieces A B LIMIT                  the number of polygons of GEOS's intersections of every
                                    pair of A and B (points, lines and polygons less than a
                                    grid step wide left out), and of those
                                    with less area than LIMIT
"""
import math
import random
import sys
import warnings

from shapely import wkt
from shapely.geometry import MultiPolygon, Polygon
from shapely.ops import unary_union
from shapely.strtree import STRtree

warnings.filterwarnings("ignore")  # shapely 1.8 on the STRtree of 2.0


def near(tree, layer, geometry):
    """The polygons of the layer whose boxes meet the geometry's (shapely 1.8 and 2)."""
    return [layer[h] if isinstance(h, (int,)) or hasattr(h, "__index__") else h for h in tree.query(geometry)]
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


def touching(rng, count):
    cell = 10.0
    side = max(4, int(math.sqrt(count)) * 2)
    made = []
    while len(made) < count:
        kind = rng.random()
        shift = cell / 2 if rng.random() < 0.5 else 0.0
        x, y = rng.randrange(side) * cell + shift, rng.randrange(side) * cell + shift
        if kind < 0.4:
            # checkerboard block: cells of one colour touch at their corners
            n, m, colour = rng.randrange(2, 5), rng.randrange(2, 5), rng.randrange(2)
            cells = [[[(x + i * cell, y + j * cell), (x + (i + 1) * cell, y + j * cell),
                       (x + (i + 1) * cell, y + (j + 1) * cell), (x + i * cell, y + (j + 1) * cell)]]
                     for i in range(n) for j in range(m) if (i + j) % 2 == colour]
            made.append(cells)
        elif kind < 0.7:
            # fan of triangles around one point, off the lattice
            cx, cy = x + 0.123, y + 0.456
            k = rng.randrange(3, 7)
            r = rng.uniform(4, 12)
            start = rng.uniform(0, 2 * math.pi)
            width = 2 * math.pi / k * rng.uniform(0.4, 0.8)
            made.append([[[(cx, cy),
                           (cx + r * math.cos(start + 2 * math.pi * t / k), cy + r * math.sin(start + 2 * math.pi * t / k)),
                           (cx + r * math.cos(start + 2 * math.pi * t / k + width),
                            cy + r * math.sin(start + 2 * math.pi * t / k + width))]] for t in range(k)])
        else:
            # chain of diamonds touching tip to tip, along x or y
            h = cell / 2
            n = rng.randrange(2, 6)
            along = rng.random() < 0.5
            chain = []
            for i in range(n):
                cx, cy = (x + 2 * h * i, y) if along else (x, y + 2 * h * i)
                chain.append([[(cx - h, cy), (cx, cy - h), (cx + h, cy), (cx, cy + h)]])
            made.append(chain)
    return [tuple(["multi"] + item) if len(item) > 1 else item[0] for item in made]


def checkerboard(x, y, n, m, colour, cell=10.0):
    return [[[(x + i * cell, y + j * cell), (x + (i + 1) * cell, y + j * cell),
              (x + (i + 1) * cell, y + (j + 1) * cell), (x + i * cell, y + (j + 1) * cell)]]
            for i in range(n) for j in range(m) if (i + j) % 2 == colour]


def fan(cx, cy, k, r, start, width):
    return [[[(cx, cy), (cx + r * math.cos(start + 2 * math.pi * t / k), cy + r * math.sin(start + 2 * math.pi * t / k)),
              (cx + r * math.cos(start + 2 * math.pi * t / k + width),
               cy + r * math.sin(start + 2 * math.pi * t / k + width))]] for t in range(k)]


def diamonds(x, y, n, along, h=5.0):
    chain = []
    for i in range(n):
        cx, cy = (x + 2 * h * i, y) if along else (x, y + 2 * h * i)
        chain.append([[(cx - h, cy), (cx, cy - h), (cx + h, cy), (cx, cy + h)]])
    return chain


def write_items(path, items):
    with open(path, "w") as out:
        for ident, parts in enumerate(items, 1):
            for part in parts:
                rings = [",".join("%r %r %r" % (p[0], p[1], 100.0 + ident) for p in ring + [ring[0]]) for ring in part]
                out.write("%d;%s\n" % (ident, ";".join(rings)))


def smallest(name, path_a, path_b):
    if name == "difference":
        a = [checkerboard(460190.0, 100030.0, 3, 3, 0), fan(460200.123, 100070.456, 5, 12.0, 0.3, 0.7)]
        b = [checkerboard(460195.0, 100035.0, 3, 3, 1), fan(460220.123, 100050.456, 4, 11.0, 0.9, 0.9)]
    elif name == "union":
        a = [checkerboard(460240.0, 100570.0, 6, 7, 0), checkerboard(460245.0, 100575.0, 5, 6, 1),
             diamonds(460250.0, 100620.0, 5, True), diamonds(460270.0, 100580.0, 6, False)]
        b = []
    else:
        star = [(463180.0 + 9 * math.cos(t * 2 * math.pi / 7) * (0.6 if t % 2 else 1.0),
                 104470.0 + 9 * math.sin(t * 2 * math.pi / 7) * (0.6 if t % 2 else 1.0)) for t in range(7)]
        a = [[[[(463170.0, 104460.0), (463180.0, 104460.0), (463180.0, 104470.0), (463170.0, 104460.0 + 10.0)]]],
             [[[(463175.5, 104465.5), (463190.25, 104462.0), (463186.0, 104480.125)]]], [[star]]]
        b = [[[star]]]
    write_items(path_a, a)
    write_items(path_b, b)


def lattice(seed, count, path):
    rng = random.Random(seed)
    side = max(4, int(math.sqrt(count)))
    items = []
    while len(items) < count:
        kind = rng.random()
        x, y = 460000.0 + rng.randrange(side) * 10.0, 100000.0 + rng.randrange(side) * 10.0
        if kind < 0.5:
            e = lambda: rng.choice([-1, 1]) * 10 ** rng.uniform(-9, -7)
            items.append([[[(x + e(), y + e()), (x + 10 + e(), y + e()), (x + 10 + e(), y + 10 + e()),
                            (x + e(), y + 10 + e())]]])
        elif kind < 0.8:
            w, h = rng.randrange(2, 30), rng.randrange(2, 30)
            items.append([[[(x, y), (x + w, y), (x + w, y + h), (x, y + h)]]])
        elif items:
            items.append(items[rng.randrange(len(items))])
    write_items(path, items)


def generate(seed, count, degrees, path, touch=False):
    rng = random.Random(seed)
    origin = (460000.0, 100000.0) if touch else (500000.0, 100000.0)
    if degrees:
        place = lambda p: (14.5 + p[0] / 77000.0, 46.0 + p[1] / 111000.0)
    else:
        place = lambda p: (origin[0] + p[0], origin[1] + p[1])
    with open(path, "w") as out:
        ident = 0
        for item in (touching(rng, count) if touch else shapes(rng, count)):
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


def grid_step(polygons):
    """The overlays' grid step: 0.1 mm in metres, 1e-10 in degrees."""
    x = next(iter(polygons)).bounds[0] if polygons else 0.0
    return 1e-10 if abs(x) <= 360 else 1e-4


def has_width(polygon, step):
    """Whether the polygon is at least a grid step wide on average (twice its area at
    least its outline's length): GEOS's noding leaves needles and loops of no real area
    where pieces touch (1e-14 m2 between two vertices a rounding step apart)."""
    return 2 * polygon.area >= polygon.exterior.length * step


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
    elif mode == "touch":
        generate(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1", sys.argv[5], True)
    elif mode == "lattice":
        lattice(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif mode == "smallest":
        smallest(sys.argv[2], sys.argv[3], sys.argv[4])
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
        step = grid_step(parts)
        print(len(parts), sum(sum(1 for ring in part.interiors if has_width(Polygon(ring), step)) for part in parts))
    elif mode == "pieces":
        a, b = read_layer(sys.argv[2]), read_layer(sys.argv[3])
        count, small, limit = 0, 0, float(sys.argv[4])
        step = grid_step(a)
        tree = STRtree(b)
        for g in a:
            for h in near(tree, b, g):
                if g.intersects(h):
                    cut = g.intersection(h)
                    parts = cut.geoms if hasattr(cut, "geoms") else [cut]
                    areas = [part.area for part in parts if part.geom_type == "Polygon" and has_width(part, step)]
                    count += len(areas)
                    small += sum(1 for area in areas if area < limit)
        print(count, small)
    elif mode == "small":
        merged = unary_union(read_layer(sys.argv[2])).difference(unary_union(read_layer(sys.argv[3])))
        parts = merged.geoms if hasattr(merged, "geoms") else [merged]
        print(sum(1 for part in parts if part.geom_type == "Polygon" and 0 < part.area < float(sys.argv[4])))
    elif mode == "union":
        print(repr(unary_union(read_layer(sys.argv[2])).area))
    elif mode == "difference":
        print(repr(unary_union(read_layer(sys.argv[2])).difference(unary_union(read_layer(sys.argv[3]))).area))
    elif mode == "intersection":
        a, b = read_layer(sys.argv[2]), read_layer(sys.argv[3])
        total = 0.0
        tree = STRtree(b)
        for g in a:
            for h in near(tree, b, g):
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
            print(repr(unary_union([g.buffer(distance, 8, join_style=join) for g in layer]).area))
        else:
            print(repr(unary_union(layer).buffer(distance, 8, join_style=join).area))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
