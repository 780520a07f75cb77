"""Layer families for the overlays and GEOS's (shapely's) judgement of their results.

Layer files are those of random_layers.py: one polygon per line, "id;outer;hole;...", each
ring "x y z,..." (closed); consecutive lines with one id are the parts of a multipolygon.
Result files hold one polygon per line as "key;WKT"; polygons with one key are one result
(the intersection's key is "idA idB", the pair of shapes it comes from).

Modes:
  make FAMILY SEED DEGREES A B     two layers of one family around (500000, 5100000) in
                                   metres, or (14.5, 46.0) in degrees when DEGREES is 1:
                                   touch     parts touching only at vertices (checkerboards,
                                             fans, diamond chains, holes touching holes)
                                   copies    polygons and copies of them with their start
                                             moved, their direction reversed and vertices
                                             repeated
                                   slivers   slivers 1e-6 to 1e-2 m wide among boxes
                                   lattices  cells of lattices whose edges coincide, with
                                             cells a few nanometres off them
                                   tilted    lattices turned askew to the grid, with cells
                                             or single shared corners a few nanometres off
                                   enclosed  small holes each enclosed by a ring of thin
                                             slivers, half of them by a ring of wider
                                             pieces too
  judge OPERATION RESULT A B [DISTANCE]
                                   the result of union (of A), difference (A - B),
                                   intersection (every pair of A and B), cover (each shape
                                   of A inside B, keyed by its id) or buffer (of A by
                                   DISTANCE, round; a negative one of A's union) against GEOS's: "invalid N overlap O
                                   area ours geos tolerance joined J split S", then the
                                   first reasons. Invalid counts invalid pieces and results
                                   whose pieces taken together (one multipolygon) are not
                                   valid: two pieces sharing an edge or crossing. Overlap
                                   is the area pieces of one result cover twice; split
                                   counts groups of pieces (ours and the pieces of GEOS's
                                   they cover) whose areas differ from GEOS's, so a piece
                                   handed in part to another; joined counts pieces that cover area of two of
                                   GEOS's pieces that lie apart (touching at points or
                                   more than the grid's step away); pieces a result
                                   holds most of link GEOS's pieces it covers. Where
                                   GEOS's whole-layer difference and its shape-by-shape
                                   one differ and its predicates side with the latter,
                                   that is the answer, and the first reason says so.
"""
import math
import random
import sys
import warnings

from shapely import wkt
from shapely.geometry import MultiPolygon, Polygon
from shapely.ops import unary_union
from shapely.strtree import STRtree
from shapely.validation import explain_validity

from random_layers import star

warnings.filterwarnings("ignore")

METRES = (500000.0, 5100000.0)


def checkerboard(x, y, n, m, colour, cell):
    return [[[(x + i * cell, y + j * cell), (x + (i + 1) * cell, y + j * cell),
              (x + (i + 1) * cell, y + (j + 1) * cell), (x + i * cell, y + (j + 1) * cell)]]
            for i in range(n) for j in range(m) if (i + j) % 2 == colour]


def touch(rng, count):
    """Shapes (lists of parts) whose parts touch only at vertices."""
    cell = rng.choice([10.0, 7.5, 12.5])
    side = max(4, int(math.sqrt(count)) * 2)
    made = []
    while len(made) < count:
        kind = rng.random()
        shift = rng.choice([0.0, cell / 2, 0.123])
        x, y = rng.randrange(side) * cell + shift, rng.randrange(side) * cell + shift
        if kind < 0.3:
            made.append(checkerboard(x, y, rng.randrange(2, 5), rng.randrange(2, 5), rng.randrange(2), cell))
        elif kind < 0.55:
            cx, cy = x + rng.uniform(0, cell), y + rng.uniform(0, cell)
            k, r = rng.randrange(3, 8), rng.uniform(4, 14)
            start, width = rng.uniform(0, 2 * math.pi), rng.uniform(0.3, 0.9)
            made.append([[[(cx, cy),
                           (cx + r * math.cos(start + 2 * math.pi * t / k), cy + r * math.sin(start + 2 * math.pi * t / k)),
                           (cx + r * math.cos(start + 2 * math.pi * t / k + width * 2 * math.pi / k),
                            cy + r * math.sin(start + 2 * math.pi * t / k + width * 2 * math.pi / k))]] for t in range(k)])
        elif kind < 0.75:
            h = cell / 2
            along = rng.random() < 0.5
            made.append([[[(cx - h, cy), (cx, cy - h), (cx + h, cy), (cx, cy + h)]]
                         for cx, cy in ((x + 2 * h * i, y) if along else (x, y + 2 * h * i)
                                        for i in range(rng.randrange(2, 6)))])
        else:
            # a box with holes touching each other (and the shell) at vertices
            s = rng.uniform(3, 8)
            holes = [[(x + s * i, y + s * j), (x + s * (i + 1), y + s * j), (x + s * (i + 1), y + s * (j + 1)),
                      (x + s * i, y + s * (j + 1))] for i in range(1, 4) for j in range(1, 4) if (i + j) % 2 == 0]
            outer = [(x, y), (x + 5 * s, y), (x + 5 * s, y + 5 * s), (x, y + 5 * s)]
            if rng.random() < 0.5:
                outer = [(x + s, y), (x + 5 * s, y), (x + 5 * s, y + 5 * s), (x, y + 5 * s), (x, y + s)]
            made.append([[outer] + holes])
    return made


def varied(rng, ring):
    """The ring with its start moved, maybe reversed, with some vertices repeated."""
    start = rng.randrange(len(ring))
    out = ring[start:] + ring[:start]
    if rng.random() < 0.5:
        out = out[::-1]
    repeated = []
    for p in out:
        repeated.append(p)
        while rng.random() < 0.25:
            repeated.append(p)
    return repeated


def copies(rng, count):
    side = max(4, int(math.sqrt(count)))
    made, originals = [], []
    while len(made) < count:
        kind = rng.random()
        x, y = rng.randrange(side) * 10.0 + rng.uniform(0, 1), rng.randrange(side) * 10.0 + rng.uniform(0, 1)
        if kind < 0.45 or not originals:
            if rng.random() < 0.5:
                polygon = [star(rng, x, y, rng.uniform(3, 14), rng.randrange(5, 14))]
                if rng.random() < 0.4:
                    polygon.append([(x + 0.3 * (px - x), y + 0.3 * (py - y)) for px, py in star(rng, x, y, 10, 6)])
            else:
                w, h = rng.uniform(2, 20), rng.uniform(2, 20)
                polygon = [[(x, y), (x + w, y), (x + w, y + h), (x, y + h)]]
            originals.append(polygon)
            made.append([[varied(rng, ring) if rng.random() < 0.3 else ring for ring in polygon]])
        else:
            polygon = originals[rng.randrange(len(originals))]
            made.append([[varied(rng, ring) for ring in polygon]])
    return made


def slivers(rng, count):
    side = max(4, int(math.sqrt(count)))
    made = []
    while len(made) < count:
        x, y = rng.randrange(side) * 10.0 + rng.uniform(0, 10), rng.randrange(side) * 10.0 + rng.uniform(0, 10)
        if rng.random() < 0.6:
            w = 10 ** rng.uniform(-6, -2)
            a = rng.choice([0.0, math.pi / 2, rng.uniform(0, math.pi)])
            dx, dy, length = math.cos(a), math.sin(a), rng.uniform(2, 40)
            made.append([[[(x, y), (x + length * dx, y + length * dy),
                           (x + length * dx - w * dy, y + length * dy + w * dx), (x - w * dy, y + w * dx)]]])
        else:
            w, h = rng.uniform(1, 15), rng.uniform(1, 15)
            made.append([[[(x, y), (x + w, y), (x + w, y + h), (x, y + h)]]])
    return made


def lattices(rng, count):
    side = max(4, int(math.sqrt(count)))
    cell = rng.choice([10.0, 5.0, 2.5])
    made = []
    while len(made) < count:
        kind = rng.random()
        i, j = rng.randrange(side), rng.randrange(side)
        x, y = i * cell, j * cell
        if kind < 0.4:
            n, m = rng.randrange(1, 4), rng.randrange(1, 4)
            made.append([[[(x, y), (x + n * cell, y), (x + n * cell, y + m * cell), (x, y + m * cell)]]])
        elif kind < 0.6:
            e = lambda: rng.choice([-1, 1]) * 10 ** rng.uniform(-9, -5)
            made.append([[[(x + e(), y + e()), (x + cell + e(), y + e()), (x + cell + e(), y + cell + e()),
                           (x + e(), y + cell + e())]]])
        elif kind < 0.8:
            # a cell with its edges cut by the lattice's half points
            h = cell / 2
            made.append([[[(x, y), (x + h, y), (x + cell, y), (x + cell, y + h), (x + cell, y + cell),
                           (x + h, y + cell), (x, y + cell), (x, y + h)]]])
        else:
            # triangles on the lattice's diagonals
            made.append([[[(x, y), (x + cell, y + cell), (x, y + cell)]]])
    return made


def tilted(rng, count):
    """Cells of a lattice turned by an angle, so that shared edges run askew to the grid:
    blocks, cells with their corners moved 1e-9 to 1e-5, cells whose shared corner alone
    moved by 1e-9 to 1e-7 (a neighbour keeps it), cells cut at their half points, triangles."""
    side = max(4, int(math.sqrt(count)))
    cell = rng.choice([10.0, 5.0, 2.5])
    angle = rng.uniform(0.05, math.pi / 2 - 0.05)
    c, s = math.cos(angle), math.sin(angle)
    turn = lambda u, v: (u * cell * c - v * cell * s, u * cell * s + v * cell * c)
    tiny = lambda low, high: rng.choice([-1, 1]) * 10 ** rng.uniform(low, high)
    made = []
    while len(made) < count:
        kind = rng.random()
        i, j = rng.randrange(side), rng.randrange(side)
        if kind < 0.35:
            n, m = rng.randrange(1, 4), rng.randrange(1, 4)
            ring = [turn(i, j), turn(i + n, j), turn(i + n, j + m), turn(i, j + m)]
        elif kind < 0.5:
            ring = [(x + tiny(-9, -5), y + tiny(-9, -5)) for x, y in (turn(i, j), turn(i + 1, j), turn(i + 1, j + 1),
                                                                      turn(i, j + 1))]
        elif kind < 0.65:
            ring = [turn(i, j), turn(i + 1, j), turn(i + 1, j + 1), turn(i, j + 1)]
            k = rng.randrange(4)
            ring[k] = (ring[k][0] + tiny(-9, -7), ring[k][1] + tiny(-9, -7))
        elif kind < 0.8:
            ring = [turn(i, j), turn(i + 0.5, j), turn(i + 1, j), turn(i + 1, j + 0.5), turn(i + 1, j + 1),
                    turn(i + 0.5, j + 1), turn(i, j + 1), turn(i, j + 0.5)]
        else:
            ring = [turn(i, j), turn(i + 1, j + 1), turn(i, j + 1)] if rng.random() < 0.5 else \
                   [turn(i, j), turn(i + 1, j), turn(i + 1, j + 1)]
        made.append([[ring]])
    return made


def enclosed(rng, count):
    """Small holes, 1 to 3 m wide, each enclosed by a ring of thin slivers (1e-4 to 0.05 m
    wide, along its outline), half of them inside a ring of wider pieces too, cut into 15 to
    30 sectors, half of them with their vertices a few nanometres to 10 um off, so that the hole
    is open only where every piece around it keeps its edge. B holds boxes over the sites."""
    tiny = lambda: rng.choice([-1, 1]) * 10 ** rng.uniform(-9, -5)
    jitter = lambda p: (p[0] + tiny(), p[1] + tiny())
    made = []
    while len(made) < count:
        x, y = rng.uniform(0, 150), rng.uniform(0, 150)
        width, length = rng.uniform(1.0, 3.0), rng.uniform(8.0, 25.0)
        turn = rng.uniform(0, math.pi)
        c, s = math.cos(turn), math.sin(turn)
        k = rng.randrange(12, 40)
        hole = Polygon([(x + 0.5 * length * math.cos(t) * c - 0.5 * width * math.sin(t) * s,
                         y + 0.5 * length * math.cos(t) * s + 0.5 * width * math.sin(t) * c)
                        for t in (2 * math.pi * i / k for i in range(k))])
        w = 10 ** rng.uniform(-4, math.log10(0.05))
        band = hole.buffer(w, 2).difference(hole)
        outer = hole.buffer(rng.uniform(2, 6), 4).difference(hole.buffer(w, 2))
        n = rng.randrange(15, 31)
        alone = rng.random() < 0.5
        start = rng.uniform(0, 2 * math.pi)
        reach = 4 * length
        for i in range(n):
            a, b = start + 2 * math.pi * i / n, start + 2 * math.pi * (i + 1) / n
            wedge = Polygon([(x, y), (x + reach * math.cos(a), y + reach * math.sin(a)),
                             (x + reach * math.cos((a + b) / 2), y + reach * math.sin((a + b) / 2)),
                             (x + reach * math.cos(b), y + reach * math.sin(b))])
            for ring in (band,) if alone else (band, outer):
                for part in polygons_of(ring.intersection(wedge)):
                    part = part.simplify(0)
                    if part.area > 0:
                        # Half the pieces with their vertices moved by 1e-9 to 1e-5, off their
                        # neighbours' edges and the hole's outline.
                        moved = jitter if rng.random() < 0.5 else (lambda p: p)
                        made.append([[[moved(p) for p in list(part.exterior.coords)[:-1]]] +
                                     [[moved(p) for p in list(h.coords)[:-1]] for h in part.interiors]])
                        # B's shape beside it (shapes are dealt to A and B in turn): a box
                        # somewhere over the site, for the difference and the intersection.
                        bx, by, side = x + rng.uniform(-8, 8), y + rng.uniform(-8, 8), rng.uniform(0.5, 2.0)
                        made.append([[[(bx, by), (bx + side, by), (bx + side, by + side), (bx, by + side)]]])
    return made


FAMILIES = {"touch": touch, "copies": copies, "slivers": slivers, "lattices": lattices, "tilted": tilted,
            "enclosed": enclosed}


def write_layer(path, shapes, degrees):
    if degrees:
        place = lambda p: (14.5 + p[0] / 77000.0, 46.0 + p[1] / 111000.0)
    else:
        place = lambda p: (METRES[0] + p[0], METRES[1] + p[1])
    ident = 0
    with open(path, "w") as out:
        for parts in shapes:
            placed = [[[place(p) for p in ring] for ring in part] for part in parts]
            polygons = [Polygon(part[0], part[1:]) for part in placed]
            if not all(p.is_valid for p in polygons) or not MultiPolygon(polygons).is_valid:
                continue
            ident += 1
            for part in placed:
                rings = [",".join("%r %r %r" % (p[0], p[1], 100.0 + ident) for p in ring + [ring[0]]) for ring in part]
                out.write("%d;%s\n" % (ident, ";".join(rings)))


def read_layer(path):
    grouped = {}
    for line in open(path):
        fields = line.rstrip("\n").split(";")
        rings = [[tuple(float(v) for v in p.split()[:2]) for p in ring.split(",")] for ring in fields[1:]]
        grouped.setdefault(int(fields[0]), []).append(Polygon(rings[0], rings[1:]))
    return {k: MultiPolygon(v) if len(v) > 1 else v[0] for k, v in grouped.items()}


def polygons_of(geometry):
    if geometry.is_empty:
        return []
    if geometry.geom_type == "Polygon":
        return [geometry]
    return [g for g in getattr(geometry, "geoms", []) if g.geom_type == "Polygon"]


def close(g, h, step):
    """Whether the grid may join two of GEOS's pieces: a gap or crack between them thinner
    than a grid step closes. Pieces that touch at points only stay apart."""
    gap = g.distance(h)
    if gap > 2 * step:
        return False
    return gap > 0 or g.buffer(2 * step).intersection(h.buffer(2 * step)).area > 100 * step * step


def covers(p, g, step):
    """Whether the piece p covers area of GEOS's piece g, beyond the band along g's outline
    that the grid may move an edge over: more than that band along all of g's outline, or a
    part of the overlap wider than two steps on average (a long piece whose other parts
    lie elsewhere)."""
    shared = p.intersection(g)
    if shared.area > max(g.length * step * 2, 1e-3 * g.area):
        return True
    return any(part.area > part.length * step and part.area > 16 * step * step for part in polygons_of(shared))


def geos_difference_fault(a, b, union_b, whole, step):
    """GEOS's difference of A's shapes one by one with B's union, where its whole-layer
    difference (whole) differs from it and GEOS's predicates side with it: each part where
    the two differ lies inside a shape of A and outside B exactly where the shape-by-shape
    answer has it. Nothing where they agree or the predicates side with the whole-layer one."""
    shapes = polygons_of(unary_union([g.difference(union_b) for g in a.values()]))
    one, other = unary_union(shapes), unary_union(whole)
    parts = [g for g in polygons_of(one.symmetric_difference(other)) if g.area > g.length * step]
    if not parts:
        return None
    for g in parts:
        point = g.representative_point()
        inside = any(s.contains(point) for s in a.values()) and not any(s.intersects(point) for s in b.values())
        if inside != one.contains(point):
            return None
    return shapes, "%d parts of %r where A less B by its predicates is as its shape-by-shape difference has it" % (
        len(parts), sum(g.area for g in parts))


def pieces_apart(mine, geos, step, share, key, reasons):
    """How many groups of pieces differ in area from GEOS's: pieces of ours and the pieces of
    GEOS's they cover, linked into groups (the grid may join GEOS's pieces or cut one at a
    neck), must have GEOS's area, give or take the band the grid may move their outlines
    over. A union that hands part of a piece to a far one changes two groups' areas."""
    tree = STRtree(geos)
    index = {id(g): i for i, g in enumerate(geos)}
    parent = list(range(len(mine) + len(geos)))

    def find(i):
        while parent[i] != i:
            parent[i] = parent[parent[i]]
            i = parent[i]
        return i

    for i, p in enumerate(mine):
        for h in tree.query(p):
            j = index[id(h)] if hasattr(h, "geom_type") else int(h)
            if covers(p, geos[j], step):
                parent[find(len(mine) + j)] = find(i)
    groups = {}
    for i, g in enumerate(mine + geos):
        mine_area, geos_area, length = groups.get(find(i), (0.0, 0.0, 0.0))
        if i < len(mine):
            mine_area += g.area
        else:
            geos_area += g.area
        groups[find(i)] = (mine_area, geos_area, length + g.length)
    count = 0
    for mine_area, geos_area, length in groups.values():
        if mine_area > 0 and geos_area > 0 and abs(mine_area - geos_area) > length * step * 1.5 + share * geos_area:
            count += 1
            reasons.append("%s pieces of %r where GEOS's have %r" % (key, mine_area, geos_area))
    return count


def judge(operation, result, path_a, path_b, distance):
    a = read_layer(path_a)
    degrees = abs(next(iter(a.values())).bounds[0]) <= 360 if a else False
    step = 1e-4
    if degrees:
        # The grid of degrees is as fine as the layers' largest coordinate leaves room for.
        extent = max(max(abs(v) for v in g.bounds) for g in list(a.values()) + list(read_layer(path_b).values()))
        scale = 1e4
        while extent * scale * 10 <= 2.0 ** 40 and scale < 1e15:
            scale *= 10
        step = 1 / scale
    ours = {}
    for line in open(result):
        key, text = line.rstrip("\n").split(";", 1)
        ours.setdefault(key, []).append(wkt.loads(text))
    theirs = {}
    if operation == "intersection":
        b = read_layer(path_b)
        keys = list(b.keys())
        tree = STRtree([b[k] for k in keys])
        index = {id(b[k]): k for k in keys}
        for ka, g in a.items():
            for h in tree.query(g):
                h = b[keys[h]] if not hasattr(h, "geom_type") else h
                if g.intersects(h):
                    theirs["%d %d" % (ka, index[id(h)])] = polygons_of(g.intersection(h))
    elif operation == "cover":
        b = list(read_layer(path_b).values())
        tree = STRtree(b)
        for ka, g in a.items():
            parts = [g.intersection(h) for h in (b[h] if not hasattr(h, "geom_type") else h for h in tree.query(g))
                     if g.intersects(h)]
            if parts:
                theirs["%d" % ka] = polygons_of(unary_union(parts))
    elif operation == "union":
        theirs["0"] = polygons_of(unary_union(list(a.values())))
    elif operation == "difference":
        b = read_layer(path_b)
        union_b = unary_union(list(b.values()))
        theirs["0"] = polygons_of(unary_union(list(a.values())).difference(union_b))
    elif distance < 0:
        # A shrinking buffer shrinks the layer's union (of shapes GEOS cannot merge, their
        # buffer(0), which real layers need).
        # Gaps and holes of the union narrower than a grid step (hairline gaps between
        # neighbours) are not on the grid: they are closed before the shrink, which would
        # widen them.
        shapes = [g if g.is_valid else g.buffer(0) for g in a.values()]
        united = unary_union(shapes).buffer(step, join_style=2).buffer(-step, join_style=2)
        theirs["0"] = polygons_of(united.buffer(distance, 8))
    else:
        theirs["0"] = polygons_of(unary_union([g.buffer(distance, 8) for g in a.values()]))
    invalid, overlap, joined, split, reasons = 0, 0.0, 0, 0, []
    area_ours = sum(p.area for pieces in ours.values() for p in pieces)
    area_theirs = sum(p.area for pieces in theirs.values() for p in pieces)
    # Each edge may move by up to a grid step (the buffer's arcs by their own tolerance).
    tolerance = sum(p.length for pieces in theirs.values() for p in pieces) * step * 1.5
    if operation == "difference" and abs(area_ours - area_theirs) > tolerance:
        fault = geos_difference_fault(a, b, union_b, theirs["0"], step)
        if fault:
            theirs["0"], note = fault
            reasons.append("0 GEOS's whole-layer difference is wrong: " + note)
            area_theirs = sum(p.area for p in theirs["0"])
            tolerance = sum(p.length for p in theirs["0"]) * step * 1.5
    if operation == "buffer":
        tolerance += 2e-4 * area_theirs
    for key, pieces in ours.items():
        for p in pieces:
            if not p.is_valid:
                invalid += 1
                reasons.append(key + " " + explain_validity(p))
        fixed = [p if p.is_valid else p.buffer(0) for p in pieces]
        overlap += max(0.0, sum(p.area for p in fixed) - unary_union(fixed).area)
        # The pieces taken together: no two share an edge or cross (each may be valid alone).
        if len(pieces) > 1 and all(p.is_valid for p in pieces):
            whole = MultiPolygon(pieces)
            if not whole.is_valid:
                invalid += 1
                reasons.append(key + " pieces together: " + explain_validity(whole))
        # Where the areas differ by more than a grid step's width, for the reasons.
        if len(reasons) < 8 and abs(area_ours - area_theirs) > tolerance:
            mine, geos = unary_union(fixed), unary_union(theirs.get(key, []))
            for name, part in (("lacks", geos.difference(mine)), ("adds", mine.difference(geos))):
                for g in polygons_of(part):
                    if g.area > g.length * step * 2 and g.area > 1e-6 * geos.area:
                        reasons.append("%s %s %r at %r" % (key, name, g.area, g.representative_point().coords[0]))
        # Pieces narrower than a step on average may vanish on the grid: they are not counted
        # as pieces kept apart, but one that a piece of ours covers still links the others.
        pieces = theirs.get(key, [])
        if pieces:
            split += pieces_apart(fixed, pieces, step, 1e-3 if operation == "buffer" else 0.0, key, reasons)
        wide = [2 * g.area >= g.length * step for g in pieces]
        if sum(wide) < 2:
            continue
        tree = STRtree(pieces)
        index = {id(g): i for i, g in enumerate(pieces)}
        for p in fixed:
            near = [index[id(h)] if hasattr(h, "geom_type") else int(h) for h in tree.query(p)]
            covered = [i for i in near if covers(p, pieces[i], step)]
            # The covered pieces must hang together through pieces the grid may join, by way
            # of the pieces p holds most of too (a sliver about two steps wide, which the grid
            # narrows, is not covered but links its neighbours across cracks thinner than a step).
            links = covered + [i for i in near if i not in covered and
                               p.intersection(pieces[i]).area > 0.5 * pieces[i].area]
            joined_to = [i for i in range(len(links))]
            def find(i):
                while joined_to[i] != i:
                    i = joined_to[i]
                return i
            for i in range(len(links)):
                for j in range(i + 1, len(links)):
                    if find(i) != find(j) and close(pieces[links[i]], pieces[links[j]], step):
                        joined_to[find(j)] = find(i)
            if len({find(i) for i in range(len(covered)) if wide[links[i]]}) > 1:
                joined += 1
                reasons.append(key + " joins %d pieces of GEOS at %r" %
                               (sum(wide[i] for i in covered), p.representative_point().coords[0]))
    print("invalid", invalid, "overlap", repr(overlap), "area", repr(area_ours), repr(area_theirs), repr(tolerance),
          "joined", joined, "split", split)
    for reason in reasons[:8]:
        print(reason)


def main():
    mode = sys.argv[1]
    if mode == "make":
        family, seed, degrees = sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
        # One run for both layers, shapes dealt in turn: their lattices and copies are shared.
        shapes = FAMILIES[family](random.Random(seed), 300)
        write_layer(sys.argv[5], shapes[0::2], degrees)
        write_layer(sys.argv[6], shapes[1::2], degrees)
    elif mode == "judge":
        judge(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5], float(sys.argv[6]) if len(sys.argv) > 6 else 0.0)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
