#!/usr/bin/python3
"""For every line "value WKT<TAB>filter WKT" of the file named first, prints GEOS's
answers (through shapely) for INTERSECTS DISJOINT EQUALS TOUCHES CROSSES WITHIN CONTAINS
OVERLAPS as 0/1, then COVEREDBY, COVERS and whether the value's lines meet the filter's
rings only at ring vertices (and do meet them), and the DE-9IM matrix ("-" where a line crosses
itself: GEOS nodes it at rounded points and may find stretches that are not there)."""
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


def main():
    with open(sys.argv[1], encoding="utf-8") as lines:
        for line in lines:
            v, f = (wkt.loads(t) for t in line.rstrip("\n").split("\t"))
            answers = [v.intersects(f), v.disjoint(f), v.relate_pattern(f, "T*F**FFF*"), v.touches(f),
                       v.crosses(f), v.within(f), v.contains(f), v.overlaps(f), v.covered_by(f), v.covers(f),
                       meets_only_at_vertices(v, f)]
            simple = all(g.is_simple for g in (v, f) if "LineString" in g.geom_type)
            print("".join("1" if a else "0" for a in answers), v.relate(f) if simple else "-")


if __name__ == "__main__":
    main()
