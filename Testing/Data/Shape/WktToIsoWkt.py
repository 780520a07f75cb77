"""Reads WKT, one geometry per line, and prints GDAL's ISO WKT of each."""
import sys

from osgeo import ogr

ogr.UseExceptions()

for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if not line:
        continue
    try:
        print(ogr.CreateGeometryFromWkt(line).ExportToIsoWkt())
    except Exception as error:  # GDAL's refusal is the answer the test checks
        print("ERROR %s" % error)
