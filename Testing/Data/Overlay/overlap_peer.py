#!/usr/bin/python3
"""GEOS reference for object-wise intersection and area overlap.

overlap_peer.py intersection|ratio A.txt B.txt

Each input line is "id;name;WKT". For every feature of A, prints "id value":
intersection: the area of the feature inside the union of B's polygons;
ratio: that area divided by the feature's own area ("nan" without area).
"""
import sys

from osgeo import ogr

ogr.UseExceptions()


def read(path):
    features = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.strip()
            if not line:
                continue
            ident, _name, wkt = line.split(";", 2)
            features.append((int(ident), ogr.CreateGeometryFromWkt(wkt)))
    return features


def main():
    mode, path_a, path_b = sys.argv[1:4]
    cover = ogr.Geometry(ogr.wkbMultiPolygon)
    for _ident, geometry in read(path_b):
        cover.AddGeometry(geometry)
    cover = cover.UnionCascaded() if not cover.IsEmpty() else cover
    for ident, geometry in read(path_a):
        inside = geometry.Intersection(cover).GetArea() if not cover.IsEmpty() else 0.0
        if mode == "intersection":
            print(ident, repr(inside))
        else:
            area = geometry.GetArea()
            print(ident, repr(inside / area) if area > 0 else "nan")


if __name__ == "__main__":
    main()
