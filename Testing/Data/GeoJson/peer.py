"""GDAL as the peer of the GeoJSON tests.

write OUT MODE   writes a small layer in EPSG:3794 through GDAL's GeoJSON driver;
                 MODE "rfc7946" (WGS 84 longitude/latitude, no crs member) or "crs"
                 (the older form with a crs member, coordinates as they are).
read FILE        prints what GDAL reads from a file as JSON: the CRS code, the axis
                 order, and every feature's geometry (WKT) and fields.
strict FILE      parses the file with Python's json, refusing NaN and infinity.
mutate FILE OUT KIND
                 writes a damaged copy of a FeatureCollection: KIND "features-object",
                 "features-number", "features-missing", "topology", or "repeated-keys" (each
                 feature's members and properties given first with other values, then as
                 they were, so that the last of each name is the original).
"""
import json
import sys

from osgeo import gdal, ogr, osr

gdal.UseExceptions()


def write(path, mode):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3794)
    driver = ogr.GetDriverByName("GeoJSON")
    options = ["RFC7946=YES"] if mode == "rfc7946" else ["RFC7946=NO", "COORDINATE_PRECISION=15"]
    source = driver.CreateDataSource(path)
    layer = source.CreateLayer("roads", srs, ogr.wkbUnknown, options)
    layer.CreateField(ogr.FieldDefn("count", ogr.OFTInteger64))
    layer.CreateField(ogr.FieldDefn("length", ogr.OFTReal))
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    rows = [
        ("LINESTRING (500000.25 100000.5,500010 100020)", 9007199254740993, 0.1, "first"),
        ("LINESTRING (460000 95000,470000.125 96000.5)", -42, 1e-300, "zweite"),
        ("MULTILINESTRING ((400000 90000,410000 90000,410000 99000),"
         "(402000 91000,404000 91000,404000 92000))", 7, 123456.789, None),
    ]
    for wkt, count, length, name in rows:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        feature.SetField("count", count)
        feature.SetField("length", length)
        if name is not None:
            feature.SetField("name", name)
        layer.CreateFeature(feature)
    source = None


def read(path):
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    srs = layer.GetSpatialRef()
    result = {"code": None, "features": []}
    if srs is not None:
        srs.AutoIdentifyEPSG()
        code = srs.GetAuthorityCode(None)
        name = srs.GetAuthorityName(None)
        result["code"] = code if name == "EPSG" else (name + ":" + code if name else None)
        result["mapping"] = list(srs.GetDataAxisToSRSAxisMapping())
    definition = layer.GetLayerDefn()
    for feature in layer:
        fields = {}
        for i in range(definition.GetFieldCount()):
            field = definition.GetFieldDefn(i)
            if not feature.IsFieldSetAndNotNull(i):
                fields[field.GetName()] = None
            elif field.GetType() == ogr.OFTInteger64 or field.GetType() == ogr.OFTInteger:
                fields[field.GetName()] = feature.GetFieldAsInteger64(i)
            elif field.GetType() == ogr.OFTReal:
                fields[field.GetName()] = feature.GetFieldAsDouble(i)
            else:
                fields[field.GetName()] = feature.GetFieldAsString(i)
        geometry = feature.GetGeometryRef()
        points = []
        if geometry is not None:
            def walk(g):
                if g.GetGeometryCount() > 0:
                    for k in range(g.GetGeometryCount()):
                        walk(g.GetGeometryRef(k))
                else:
                    for k in range(g.GetPointCount()):
                        points.append([g.GetX(k), g.GetY(k)])
            walk(geometry)
        result["features"].append({"points": points, "fields": fields})
    print(json.dumps(result))


def strict(path):
    def refuse(text):
        raise ValueError("not strict JSON: " + text)

    with open(path, "rb") as f:
        json.loads(f.read().decode("utf-8"), parse_constant=refuse)
    print("ok")


def mutate(path, out, kind):
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    if kind == "features-object":
        document["features"] = {"0": document["features"][0]}
    elif kind == "features-number":
        document["features"] = 5
    elif kind == "features-missing":
        del document["features"]
    elif kind == "topology":
        document["type"] = "Topology"
    if kind != "repeated-keys":
        with open(out, "w", encoding="utf-8") as f:
            json.dump(document, f)
        return
    pieces = []
    for n, feature in enumerate(document["features"]):
        properties = feature["properties"]
        earlier = {name: (n if k % 3 == 0 else None if k % 3 == 1 else "x%d" % n)
                   for k, name in enumerate(properties)}
        members = {key: value for key, value in feature.items() if key != "properties"}
        pieces.append('{"type": "Other", "geometry": null, "properties": {"stale": 1}, %s, "properties": {%s, %s}}' % (
            json.dumps(members)[1:-1], json.dumps(earlier)[1:-1], json.dumps(properties)[1:-1]))
    head = {key: value for key, value in document.items() if key != "features"}
    with open(out, "w", encoding="utf-8") as f:
        f.write('{%s, "features": [%s]}' % (json.dumps(head)[1:-1], ", ".join(pieces)))
    # Python's json reads the same features as the source: the last of each name holds.
    with open(out, encoding="utf-8") as f:
        again = json.load(f)
    assert [feature["properties"] for feature in again["features"]] == \
        [feature["properties"] for feature in document["features"]]


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "write":
        write(sys.argv[2], sys.argv[3])
    elif command == "read":
        read(sys.argv[2])
    elif command == "strict":
        strict(sys.argv[2])
    elif command == "mutate":
        mutate(sys.argv[2], sys.argv[3], sys.argv[4])
