"""Prints the features of a vector data source as GDAL reads them.

Usage: ogr_dump.py PATH [OPEN_OPTION ...]
Per feature: "F", one "P hole x y z ..." line per ring or part, one
"A name<TAB>value" line per field ("\\N" for null).
"""
import sys

from osgeo import ogr

ogr.UseExceptions()


def parts(geometry, out):
    if geometry is None or geometry.IsEmpty():
        return
    flat = ogr.GT_Flatten(geometry.GetGeometryType())
    if flat == ogr.wkbPolygon:
        for i in range(geometry.GetGeometryCount()):
            ring = geometry.GetGeometryRef(i)
            out.append((0 if i == 0 else 1, [ring.GetPoint(j) for j in range(ring.GetPointCount())]))
    elif flat in (ogr.wkbMultiPoint, ogr.wkbMultiLineString, ogr.wkbMultiPolygon, ogr.wkbGeometryCollection):
        for i in range(geometry.GetGeometryCount()):
            parts(geometry.GetGeometryRef(i), out)
    else:
        out.append((0, [geometry.GetPoint(j) for j in range(geometry.GetPointCount())]))


def main():
    source = gdal_open(sys.argv[1], sys.argv[2:])
    layer = source.GetLayer(0)
    definition = layer.GetLayerDefn()
    for feature in layer:
        print("F")
        found = []
        parts(feature.GetGeometryRef(), found)
        for hole, points in found:
            print("P", hole, " ".join(repr(float(c)) for point in points for c in point))
        for i in range(definition.GetFieldCount()):
            name = definition.GetFieldDefn(i).GetName()
            value = feature.GetField(i) if feature.IsFieldSetAndNotNull(i) else None
            text = "\\N" if value is None else (repr(value) if isinstance(value, float) else str(value))
            print("A " + name + "\t" + text)


def gdal_open(path, options):
    from osgeo import gdal

    gdal.UseExceptions()
    return gdal.OpenEx(path, gdal.OF_VECTOR, open_options=options)


if __name__ == "__main__":
    main()
