#!/usr/bin/python3
"""Route coverage by LiDAR acquisitions, computed with shapely as the outside reference.

Input (the file named by the first argument), one record a line:
    R;<WKT of a route line>
    A;<year>;<WKT of an acquisition polygon>
Output: "corridor <area>", "covered <area>", then "year <year> <area>" ascending by year;
with --time also "seconds <s>", the computation's time without reading the input.

The corridor is the union of the routes buffered by 75 with square ends and corners squared at
the distance; the covered part is the corridor inside the union of the acquisitions whose boxes
meet the corridor's box, closed by +10 and -10; a year's part is the corridor inside the union
of that year's acquisitions.
"""
import sys
import time

from shapely import wkt
from shapely.ops import unary_union


def boxes_meet(a, b):
    return not (a[2] < b[0] or b[2] < a[0] or a[3] < b[1] or b[3] < a[1])


def main():
    routes, acquisitions = [], []
    with open(sys.argv[1], encoding="utf-8") as source:
        for line in source:
            line = line.strip()
            if not line:
                continue
            fields = line.split(";")
            if fields[0] == "R":
                routes.append(wkt.loads(fields[1]))
            else:
                acquisitions.append((int(fields[1]), wkt.loads(fields[2])))
    start = time.perf_counter()
    square = dict(join_style=2, mitre_limit=1)
    corridor = unary_union([r.buffer(75, cap_style=3, **square) for r in routes])
    print("corridor %.6f" % corridor.area)
    near = [a for _, a in acquisitions if not corridor.is_empty and boxes_meet(a.bounds, corridor.bounds)]
    covered = 0.0
    if near:
        closed = unary_union(near).buffer(10, **square).buffer(-10, **square)
        covered = corridor.intersection(closed).area
    print("covered %.6f" % covered)
    for year in sorted({y for y, _ in acquisitions}):
        merged = unary_union([a for y, a in acquisitions if y == year])
        print("year %d %.6f" % (year, corridor.intersection(merged).area))
    if "--time" in sys.argv[2:]:
        print("seconds %.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main()
