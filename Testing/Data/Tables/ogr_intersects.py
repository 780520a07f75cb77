"""Prints 1 or 0 per cell: whether the cell meets the geometry, as GDAL (GEOS) decides.

Usage: ogr_intersects.py GEOMETRY_WKT CELLS_FILE (one cell WKT per line).
"""
import sys

from osgeo import ogr

ogr.UseExceptions()

geometry = ogr.CreateGeometryFromWkt(sys.argv[1])
with open(sys.argv[2]) as cells:
    for line in cells:
        if line.strip():
            print(1 if geometry.Intersects(ogr.CreateGeometryFromWkt(line)) else 0)
