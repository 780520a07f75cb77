"""Reads WKB given as hex, one geometry per line, and prints GDAL's ISO WKT of each."""
import sys

from osgeo import ogr

ogr.UseExceptions()

for line in open(sys.argv[1], encoding="ascii"):
    line = line.strip()
    if not line:
        continue
    try:
        print(ogr.CreateGeometryFromWkb(bytes.fromhex(line)).ExportToIsoWkt())
    except Exception as error:  # GDAL's refusal is the answer the test checks
        print("ERROR %s" % error)
