"""Reference figures of the span risk module, computed with shapely.

Usage: /usr/bin/python3 risk_shapely.py corridor JSON
           {"line": [[x, y], ...], "distance": d}
       prints the areas of the line's round buffer and of its flat-ended, bevelled buffer
       /usr/bin/python3 risk_shapely.py areas JSON
           {"corridor": ring, "restrictions": [ring, ...], "high": [ring, ...], "mid": [ring, ...]}
       prints per restriction: the corridor area inside it and the high- and
       medium-vegetation areas inside both it and the corridor
"""
import json
import sys

from shapely.geometry import LineString, Polygon


def main():
    command, data = sys.argv[1], json.loads(sys.argv[2])
    if command == "corridor":
        line = LineString(data["line"])
        d = data["distance"]
        print(repr(line.buffer(d).area))
        print(repr(line.buffer(d, cap_style=2, join_style=3).area))
    elif command == "areas":
        corridor = Polygon(data["corridor"])
        for ring in data["restrictions"]:
            restriction = Polygon(ring)
            inside = corridor.intersection(restriction)
            high = sum(Polygon(r).intersection(inside).area for r in data["high"])
            mid = sum(Polygon(r).intersection(inside).area for r in data["mid"])
            print(repr(inside.area), repr(high), repr(mid))
    else:
        sys.exit("unknown command " + command)


main()
