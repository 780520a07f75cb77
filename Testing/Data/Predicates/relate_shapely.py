#!/usr/bin/python3
"""For every line "value WKT<TAB>filter WKT" of the file named first, prints GEOS's
answers (through shapely) for INTERSECTS DISJOINT EQUALS TOUCHES CROSSES WITHIN CONTAINS
OVERLAPS as 0/1, then COVEREDBY, COVERS and whether the value's lines meet the filter's
rings only at ring vertices (and do meet them), and the DE-9IM matrix ("-" where a line crosses
itself: GEOS nodes it at rounded points and may find stretches that are not there).
With --self-touching, the matrix is printed for lines that touch or cross themselves too
(for cases on whole coordinates). With --near, each line also says whether a vertex of one geometry lies
within 1e-12 of an edge of the other and off it, in exact arithmetic: "near-outside" when
on the side away from a polygon's inside (GEOS rounds the crossing beside it onto the
vertex), "near-inside" when towards it, else "-"."""
from fractions import Fraction
import sys
from shapely import wkt
from shapely.geometry import MultiPoint, Point


def ring_vertices(polygon):
    parts = getattr(polygon, "geoms", [polygon])
    return {c for p in parts for r in [p.exterior, *p.interiors] for c in r.coords}


def meets_only_at_vertices(value, filt):
    if not value.geom_type.endswith("LineString") or not filt.geom_type.endswith("Polygon"):
        return False
    meeting = value.intersection(filt.boundary)
    if meeting.is_empty or not isinstance(meeting, (Point, MultiPoint)):
        return False
    vertices = ring_vertices(filt)
    return all((p.x, p.y) in vertices for p in getattr(meeting, "geoms", [meeting]))


def edges(geometry):
    """(a, b, inside on the left) for every ring edge, (a, b, None) for line segments."""
    found = []
    for part in getattr(geometry, "geoms", [geometry]):
        if part.geom_type == "Polygon":
            for ring in [part.exterior, *part.interiors]:
                coords = list(ring.coords)
                left = ring.is_ccw == (ring is part.exterior)
                found += [(coords[i], coords[i + 1], left) for i in range(len(coords) - 1)]
        elif part.geom_type == "LineString":
            coords = list(part.coords)
            found += [(coords[i], coords[i + 1], None) for i in range(len(coords) - 1)]
    return found


def vertices(geometry):
    return [c for part in getattr(geometry, "geoms", [geometry]) for r in
            ([part.exterior, *part.interiors] if part.geom_type == "Polygon" else [part]) for c in r.coords]


def nearness(v, f):
    """How the vertices of each lie against the other's ring edges (see --near)."""
    result = "-"
    for points, rings in ((vertices(v), edges(f)), (vertices(f), edges(v))):
        for p in points:
            for a, b, left in rings:
                if left is None:
                    continue
                ax, ay, bx, by, px, py = (Fraction(c) for c in (*a, *b, *p))
                cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
                length2 = (bx - ax) ** 2 + (by - ay) ** 2
                along = (px - ax) * (bx - ax) + (py - ay) * (by - ay)
                if cross == 0 or not 0 < along < length2 or cross * cross >= Fraction(1, 10 ** 24) * length2:
                    continue
                if (cross > 0) != left:
                    return "near-outside"
                result = "near-inside"
    return result


def main():
    near = "--near" in sys.argv[2:]
    # Lines on whole coordinates that touch themselves (through their own ends) are noded
    # exactly: their matrix is wanted too.
    crossing = "--self-touching" in sys.argv[2:]
    with open(sys.argv[1], encoding="utf-8") as lines:
        for line in lines:
            v, f = (wkt.loads(t) for t in line.rstrip("\n").split("\t"))
            answers = [v.intersects(f), v.disjoint(f), v.relate_pattern(f, "T*F**FFF*"), v.touches(f),
                       v.crosses(f), v.within(f), v.contains(f), v.overlaps(f), v.covered_by(f), v.covers(f),
                       meets_only_at_vertices(v, f)]
            simple = crossing or all(g.is_simple for g in (v, f) if "LineString" in g.geom_type)
            print("".join("1" if a else "0" for a in answers), v.relate(f) if simple else "-",
                  *([nearness(v, f)] if near else []))


if __name__ == "__main__":
    main()
