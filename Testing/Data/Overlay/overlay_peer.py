"""GDAL/GEOS answers for the overlay tests.

Layers are text files of lines "id;name;WKT". Modes:
  intersection A B FOLDER   ogr_layer_algebra.py Intersection of A (prefix A_) and B
                            (prefix B_): one line per output polygon "idA idB area holes"
  areas A                   sum of the areas of A's polygons
  union A                   area of the union of A's polygons
  difference A B            area of the union of A minus the union of B
  buffer A DISTANCE         area of the union of A's geometries buffered by DISTANCE
"""
import os
import subprocess
import sys

from osgeo import ogr

ogr.UseExceptions()


def read(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                ident, name, wkt = line.split(";", 2)
                rows.append((int(ident), name, ogr.CreateGeometryFromWkt(wkt)))
    return rows


def write_gpkg(rows, path):
    driver = ogr.GetDriverByName("GPKG")
    ds = driver.CreateDataSource(path)
    layer = ds.CreateLayer("layer", geom_type=ogr.wkbPolygon25D)
    layer.CreateField(ogr.FieldDefn("id", ogr.OFTInteger))
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    for ident, name, geometry in rows:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetField("id", ident)
        feature.SetField("name", name)
        feature.SetGeometry(geometry)
        layer.CreateFeature(feature)
    layer = None
    ds = None


def union(rows):
    result = ogr.Geometry(ogr.wkbMultiPolygon)
    for _, _, geometry in rows:
        result = result.Union(geometry)
    return result


def main():
    mode = sys.argv[1]
    if mode == "intersection":
        folder = sys.argv[4]
        a, b, out = (os.path.join(folder, n) for n in ("a.gpkg", "b.gpkg", "out.gpkg"))
        write_gpkg(read(sys.argv[2]), a)
        write_gpkg(read(sys.argv[3]), b)
        subprocess.run([sys.executable, "/usr/bin/ogr_layer_algebra.py", "Intersection", "-f", "GPKG",
                        "-input_ds", a, "-method_ds", b, "-output_ds", out, "-output_lyr", "out",
                        "-opt", "INPUT_PREFIX=A_", "-opt", "METHOD_PREFIX=B_"],
                       check=True, stdout=subprocess.DEVNULL)
        ds = ogr.Open(out)
        for feature in ds.GetLayer(0):
            geometry = ogr.ForceToMultiPolygon(feature.GetGeometryRef().Clone())
            for i in range(geometry.GetGeometryCount()):
                part = geometry.GetGeometryRef(i)
                print(feature.GetField("A_id"), feature.GetField("B_id"), repr(part.GetArea()),
                      part.GetGeometryCount() - 1)
    elif mode == "areas":
        print(repr(sum(geometry.GetArea() for _, _, geometry in read(sys.argv[2]))))
    elif mode == "union":
        print(repr(union(read(sys.argv[2])).GetArea()))
    elif mode == "difference":
        print(repr(union(read(sys.argv[2])).Difference(union(read(sys.argv[3]))).GetArea()))
    elif mode == "buffer":
        distance = float(sys.argv[3])
        result = ogr.Geometry(ogr.wkbMultiPolygon)
        for _, _, geometry in read(sys.argv[2]):
            result = result.Union(geometry.Buffer(distance, 8))
        print(repr(result.GetArea()))


main()
