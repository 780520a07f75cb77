"""GDAL as the peer of the Shapefile tests.

gdal_peer.py write <path.shp> <UTF-8|CP1250|default> <text>
    a polygon layer in EPSG:3794 with one feature of every field kind, the text in
    field "txt", and a second feature with every field null
gdal_peer.py nested <path.shp>
    a polygon layer of nested rings: concentric squares, islands in holes, holes that
    touch their outer ring at a vertex
gdal_peer.py dump <path.shp>
    the layer as JSON: fields, features (values and geometry as WKT), EPSG code
"""
import json
import sys

from osgeo import ogr, osr

ogr.UseExceptions()


def write(path, encoding, text):
    options = [] if encoding == "default" else ["ENCODING=" + encoding]
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3794)
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = ds.CreateLayer("sample", srs=srs, geom_type=ogr.wkbPolygon, options=options)
    for name, kind in [("txt", ogr.OFTString), ("count", ogr.OFTInteger), ("big", ogr.OFTInteger64),
                       ("value", ogr.OFTReal), ("day", ogr.OFTDate)]:
        layer.CreateField(ogr.FieldDefn(name, kind))
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetField("txt", text)
    feature.SetField("count", -123456789)
    feature.SetField("big", 9007199254740993)
    feature.SetField("value", 0.125)
    feature.SetField("day", 987, 3, 5, 0, 0, 0, 0)
    feature.SetGeometry(ogr.CreateGeometryFromWkt(
        "POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))"))
    layer.CreateFeature(feature)
    empty = ogr.Feature(layer.GetLayerDefn())
    empty.SetGeometry(ogr.CreateGeometryFromWkt("POLYGON ((20 0,20 1,21 1,20 0))"))
    layer.CreateFeature(empty)
    ds = None


def square(x, y, half):
    return "(%g %g,%g %g,%g %g,%g %g,%g %g)" % (x - half, y - half, x - half, y + half, x + half, y + half,
                                                 x + half, y - half, x - half, y - half)


def nested(path):
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = ds.CreateLayer("nested", geom_type=ogr.wkbPolygon)
    texts = [
        "MULTIPOLYGON ((%s,%s),(%s,%s),(%s))" % (square(0, 0, 10), square(0, 0, 8), square(0, 0, 6),
                                                 square(0, 0, 4), square(0, 0, 2)),
        "MULTIPOLYGON ((%s,%s,%s),(%s),(%s,%s))" % (square(0, 0, 10), square(-5, 0, 3), square(5, 0, 3),
                                                    square(-5, 0, 1), square(30, 0, 10), square(30, 0, 5)),
        "POLYGON ((0 0,0 10,10 10,10 0,0 0),(0 0,2 5,5 2,0 0))",
    ]
    for text in texts:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(ogr.CreateGeometryFromWkt(text))
        layer.CreateFeature(feature)
    ds = None


def dump(path):
    ds = ogr.Open(path)
    layer = ds.GetLayer(0)
    definition = layer.GetLayerDefn()
    fields = []
    for i in range(definition.GetFieldCount()):
        field = definition.GetFieldDefn(i)
        fields.append({"name": field.GetName(), "type": field.GetTypeName(), "width": field.GetWidth(),
                       "precision": field.GetPrecision()})
    features = []
    for feature in layer:
        values = {}
        for i, field in enumerate(fields):
            if not feature.IsFieldSetAndNotNull(i):
                values[field["name"]] = None
            elif field["type"] == "Date":
                values[field["name"]] = "%04d-%02d-%02d" % tuple(feature.GetFieldAsDateTime(i)[:3])
            elif field["type"] in ("Integer", "Integer64"):
                values[field["name"]] = feature.GetFieldAsInteger64(i)
            elif field["type"] == "Real":
                values[field["name"]] = feature.GetFieldAsDouble(i)
            else:
                values[field["name"]] = feature.GetFieldAsString(i)
        geometry = feature.GetGeometryRef()
        values["@wkt"] = geometry.ExportToIsoWkt() if geometry is not None else None
        features.append(values)
    srs = layer.GetSpatialRef()
    epsg = None
    if srs is not None:
        srs.AutoIdentifyEPSG()
        code = srs.GetAuthorityCode(None)
        epsg = int(code) if code else None
    print(json.dumps({"fields": fields, "features": features, "epsg": epsg,
                      "type": ogr.GeometryTypeToName(layer.GetGeomType())}))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "nested":
        nested(sys.argv[2])
    else:
        dump(sys.argv[2])
