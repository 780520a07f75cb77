#!/usr/bin/python3
"""Checks (or, with --write, fills) the GEOS column of the spatial predicate cases
with OGR's predicates, which GDAL takes from GEOS."""
import sys
from osgeo import ogr

OPERATIONS = ("Intersects", "Disjoint", "Equals", "Touches", "Crosses", "Within", "Contains", "Overlaps")


def answers(value, filt):
    v = ogr.CreateGeometryFromWkt(value)
    f = ogr.CreateGeometryFromWkt(filt)
    # OGR's Equals compares structure; equality as a relation is mutual containment.
    result = {name: getattr(v, name)(f) for name in OPERATIONS if name != "Equals"}
    result["Equals"] = v.Within(f) and f.Within(v)
    return "".join("1" if result[name] else "0" for name in OPERATIONS)


def main():
    path = sys.argv[1]
    write = "--write" in sys.argv[2:]
    out, faults = [], 0
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                out.append(line)
                continue
            fields = [f for f in line.split("\t") if f]
            expected = answers(fields[0], fields[1])
            if write:
                differs = fields[3] if len(fields) > 3 else "-"
                out.append("\t".join([fields[0], fields[1], expected, differs]))
            elif len(fields) < 3 or fields[2] != expected:
                faults += 1
                print(f"{path}:{number}: GEOS gives {expected}, the case file {fields[2:3]}")
    if write:
        with open(path, "w", encoding="utf-8") as target:
            target.write("\n".join(out) + "\n")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
