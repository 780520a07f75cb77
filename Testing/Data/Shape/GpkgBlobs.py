"""GeoPackage geometry blobs between GDAL and the tests.

write <gpkg> <hex file>: makes a GeoPackage with GDAL whose features hold the given
    blobs (stored with sqlite3), opens it again with GDAL and prints each feature's ISO
    WKT, in order.
read <gpkg>: GDAL writes geometries into a GeoPackage; prints, per feature: the blob as
    hex, TAB, GDAL's ISO WKB as hex, TAB, the envelope "minx,maxx,miny,maxy" (or
    "empty"), TAB, 1 when GDAL's geometry is empty else 0.
"""
import sqlite3
import sys

from osgeo import ogr, osr

ogr.UseExceptions()

GEOMETRIES = [
    "POINT (1 2)",
    "POINT Z (1 2 3)",
    "LINESTRING (0 0,1 1,2 0)",
    "POLYGON ((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))",
    "POLYGON Z ((0 0 1,4 0 2,4 4 3,0 0 1))",
    "MULTIPOINT ((0 0),(1 1))",
    "MULTILINESTRING ((0 0,1 1),(2 2,3 3))",
    "MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))",
    "POINT EMPTY",
    "LINESTRING EMPTY",
]


def create(path):
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3794)
    return ds, ds.CreateLayer("shapes", srs, ogr.wkbUnknown, options=["SPATIAL_INDEX=NO"])


def write(path, hex_path):
    blobs = [bytes.fromhex(line.strip()) for line in open(hex_path) if line.strip()]
    ds, layer = create(path)
    for _ in blobs:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (0 0)"))
        layer.CreateFeature(feature)
    ds = None
    connection = sqlite3.connect(path)
    for fid, blob in enumerate(blobs, 1):
        connection.execute("UPDATE shapes SET geom = ? WHERE fid = ?", (blob, fid))
    connection.commit()
    connection.close()
    ds = ogr.Open(path)
    for feature in ds.GetLayer(0):
        geometry = feature.GetGeometryRef()
        print(geometry.ExportToIsoWkt() if geometry is not None else "NULL")


def read(path):
    ds, layer = create(path)
    for wkt in GEOMETRIES:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(feature)
    ds = None
    connection = sqlite3.connect(path)
    rows = connection.execute("SELECT geom FROM shapes ORDER BY fid").fetchall()
    connection.close()
    for wkt, (blob,) in zip(GEOMETRIES, rows):
        geometry = ogr.CreateGeometryFromWkt(wkt)
        if geometry.IsEmpty():
            envelope = "empty"
        else:
            e = geometry.GetEnvelope()
            envelope = "%r,%r,%r,%r" % e
        print("%s\t%s\t%s\t%d" % (bytes(blob).hex(), bytes(geometry.ExportToIsoWkb()).hex(), envelope,
                                  1 if geometry.IsEmpty() else 0))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        read(sys.argv[2])
