#!/usr/bin/python3
"""Times shapely grouping the power lines of a network that network_shapely.py wrote.

The centres' STRtree and prepared polygons are built and every line's vertices (parts in
order, vertices in order) are queried until one is covered, as network_shapely.py finds
them. Reading and parsing the file is not timed. Prints "seconds S" (the best of the runs)
and "grouped N" (lines in some centre).

Usage: grouping_shapely.py NETWORK [RUNS]
"""
import sys
import time
import warnings

from shapely import wkt
from shapely.geometry import Point
from shapely.prepared import prep
from shapely.strtree import STRtree


def group(polygons, lines):
    tree = STRtree(polygons)
    prepared = [prep(p) for p in polygons]
    found = []
    for parts in lines:
        hit = None
        for part in parts:
            for vertex in part:
                point = Point(vertex)
                hits = [int(h) for h in tree.query_items(point) if prepared[int(h)].covers(point)]
                if hits:
                    hit = min(hits)
                    break
            if hit is not None:
                break
        found.append(hit)
    return found


def main():
    warnings.simplefilter("ignore")  # shapely 1.8 announces 2.0's STRtree
    polygons, lines = [], []
    with open(sys.argv[1], encoding="utf-8") as source:
        for row in source:
            fields = row.rstrip("\n").split("\t")
            if fields[0] == "C":
                polygons.append(wkt.loads(fields[2]))
            elif fields[0] == "L":
                geometry = wkt.loads(fields[4])
                parts = geometry.geoms if hasattr(geometry, "geoms") else [geometry]
                lines.append([list(part.coords) for part in parts])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        found = group(polygons, lines)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print("seconds %.6f" % best)
    print("grouped %d" % sum(1 for f in found if f is not None))


if __name__ == "__main__":
    main()
