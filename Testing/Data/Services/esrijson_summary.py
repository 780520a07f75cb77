"""Prints a summary of a vector file that ogr2ogr wrote from an ESRI JSON feature service.

Usage: /usr/bin/python3 esrijson_summary.py FILE ID_FIELD DATE_FIELD...

First line "EPSG:<code>" of the layer's CRS, then one line per feature, sorted by id:
id, geometry area (3 decimals), then every other attribute as "name=value" in field order;
real numbers with 4 decimals, the named date fields (milliseconds since 1970) as UTC
"YYYY-MM-DDTHH:MM:SS", null as "null".
"""

import datetime
import sys

from osgeo import gdal, ogr

gdal.UseExceptions()

path, id_field = sys.argv[1], sys.argv[2]
date_fields = set(sys.argv[3:])
ds = ogr.Open(path)
layer = ds.GetLayer(0)
srs = layer.GetSpatialRef()
srs.AutoIdentifyEPSG()
print("EPSG:%s" % srs.GetAuthorityCode(None))
definition = layer.GetLayerDefn()
lines = []
for feature in layer:
    cells = []
    for i in range(definition.GetFieldCount()):
        field = definition.GetFieldDefn(i)
        name = field.GetName()
        if name == id_field:
            continue
        if not feature.IsFieldSetAndNotNull(i):
            value = "null"
        elif name in date_fields:
            seconds = int(feature.GetFieldAsString(i)) // 1000
            value = (datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S")
        elif field.GetType() == ogr.OFTReal:
            value = "%.4f" % feature.GetFieldAsDouble(i)
        else:
            value = feature.GetFieldAsString(i)
        cells.append("%s=%s" % (name, value))
    geometry = feature.GetGeometryRef()
    area = geometry.GetArea() if geometry is not None else 0.0
    lines.append((int(feature.GetFieldAsString(id_field)), "%s|%.3f|%s" % (feature.GetFieldAsString(id_field), area,
                                                                       "|".join(cells))))
for _, line in sorted(lines):
    print(line)
