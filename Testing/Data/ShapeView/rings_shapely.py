#!/usr/bin/python3
"""Area and length of rings, computed with shapely as the outside reference.

    rings_shapely.py FILE

FILE holds one ring a line: x y pairs separated by blanks. Prints "area length" per
line, both with 17 significant digits.
"""
import sys

from shapely.geometry import LineString, Polygon

with open(sys.argv[1]) as lines:
    for line in lines:
        values = [float(v) for v in line.split()]
        points = list(zip(values[0::2], values[1::2]))
        print("%.17g %.17g" % (Polygon(points).area, LineString(points).length))
