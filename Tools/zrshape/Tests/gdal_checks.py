"""Checks of the shape library's exports against GDAL, through the zrshape tool.

Usage: gdal_checks.py <zrshape> <check>. Files written through the exports must read in
OGR with the features OGR reads from the source; files GDAL writes must load through
the exports with the same features; GeoPackages must pass GDAL's validator."""
import datetime
import hashlib
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

from osgeo import gdal, ogr, osr
from osgeo_utils.samples import validate_gpkg

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Testing", "Servers"))
from real_data import real_data  # noqa: E402

gdal.UseExceptions()
ogr.UseExceptions()
# Warnings of OGR about the inputs the checks give it on purpose stay quiet.
gdal.PushErrorHandler("CPLQuietErrorHandler")

ZRSHAPE = sys.argv[1]

POLYGONS = {
    "type": "FeatureCollection",
    "features": [
        {"type": "Feature",
         "properties": {"name": "Šentjur čž", "height": 3.5, "n": 3, "big": 9007199254740993, "ok": True,
                        "day": "2024-02-29"},
         "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]],
                                                         [[2, 2], [2, 3], [3, 3], [3, 2], [2, 2]]]}},
        {"type": "Feature",
         "properties": {"name": "b", "height": 5.5, "n": 4, "big": 5, "ok": False, "day": "2023-12-31"},
         "geometry": {"type": "Polygon", "coordinates": [[[20, 20], [30, 20], [30, 30], [20, 20]]]}},
        {"type": "Feature",
         "properties": {"name": "c", "height": None, "n": -7, "big": -12, "ok": True, "day": "2001-01-01"},
         "geometry": {"type": "MultiPolygon",
                      "coordinates": [[[[12, 0], [14, 0], [14, 2], [12, 0]]],
                                      [[[15, 5], [18.25, 5], [18.25, 8.5], [15, 8.5], [15, 5]]]]}},
    ],
}

LINES = {
    "type": "FeatureCollection",
    "features": [
        {"type": "Feature", "properties": {"name": "one", "kv": 110},
         "geometry": {"type": "LineString", "coordinates": [[462000.5, 101000.25], [463000, 102000], [463500, 101000]]}},
        {"type": "Feature", "properties": {"name": "two", "kv": 20},
         "geometry": {"type": "LineString", "coordinates": [[0, 0], [3, 4]]}},
    ],
}


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def zrshape(*arguments, status=0):
    """Runs the tool; returns (stdout, stderr) and checks the exit status."""
    done = subprocess.run([ZRSHAPE] + [str(a) for a in arguments], capture_output=True)
    expect(done.returncode == status, "zrshape %s exited with %d, not %d: %s" % (
        " ".join(map(str, arguments)), done.returncode, status, done.stderr.decode(errors="replace")))
    return done.stdout.decode(), done.stderr.decode()


def write_json(folder, name, document):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(document, out, ensure_ascii=False)
    return path


def validate(path):
    """GDAL's GeoPackage validator, which raises on the first requirement a file breaks."""
    try:
        validate_gpkg.check(path)
    except Exception as error:
        raise CheckFailed("validate_gpkg refuses %s: %s" % (path, error))


def ogrinfo_count(path):
    done = subprocess.run(["ogrinfo", "-ro", "-so", "-al", path], capture_output=True, check=True)
    counts = [line.split(":")[1].strip() for line in done.stdout.decode().splitlines()
              if line.startswith("Feature Count:")]
    return int(counts[0])


def normal(value, definition):
    """A field value as text, numbers and booleans and dates in one spelling."""
    if value is None:
        return None
    if definition.GetSubType() == ogr.OFSTBoolean or definition.GetName() == "ok":
        return {"T": "1", "F": "0", "1": "1", "0": "0", "True": "1", "False": "0"}.get(str(value), str(value))
    kind = definition.GetType()
    if kind == ogr.OFTReal:
        return repr(float(value))
    if kind in (ogr.OFTInteger, ogr.OFTInteger64):
        return str(int(value))
    text = str(value).replace("/", "-")
    if kind in (ogr.OFTDate, ogr.OFTDateTime) or (len(text) >= 10 and text[4] == "-" and text[7] == "-"):
        return text[:10]
    if definition.GetSubType() == ogr.OFSTJSON or text[:1] in "{[":
        try:
            return json.dumps(json.loads(text), sort_keys=True)
        except ValueError:
            return text
    try:
        return repr(float(text)) if "." in text else str(int(text))
    except ValueError:
        return text


def features(source, layer_name=None):
    """Every feature of a data source as (fields by name, geometry), in FID order."""
    data = ogr.Open(source)
    expect(data is not None, "OGR cannot open %s" % source[:200])
    layer = data.GetLayerByName(layer_name) if layer_name else data.GetLayer(0)
    expect(layer is not None, "no layer %s in %s" % (layer_name, source[:200]))
    definition = layer.GetLayerDefn()
    result = []
    for feature in layer:
        fields = {}
        for i in range(definition.GetFieldCount()):
            field = definition.GetFieldDefn(i)
            value = feature.GetField(i) if feature.IsFieldSetAndNotNull(i) else None
            fields[field.GetName()[:10].lower()] = normal(value, field)
        geometry = feature.GetGeometryRef()
        result.append((fields, geometry.Clone() if geometry is not None else None))
    return result


def same_features(expected, actual, what, fields=None):
    expect(len(expected) == len(actual), "%s: %d features, expected %d" % (what, len(actual), len(expected)))
    for index, ((want_fields, want_geometry), (got_fields, got_geometry)) in enumerate(zip(expected, actual)):
        for name in fields if fields is not None else want_fields:
            expect(got_fields.get(name[:10].lower()) == want_fields.get(name[:10].lower()),
                   "%s: feature %d field %s is %r, expected %r" % (
                       what, index, name, got_fields.get(name[:10].lower()), want_fields.get(name[:10].lower())))
        if want_geometry is None:
            expect(got_geometry is None, "%s: feature %d has a geometry" % (what, index))
            continue
        expect(got_geometry is not None, "%s: feature %d has no geometry" % (what, index))
        want_2d = want_geometry.Clone()
        want_2d.FlattenTo2D()
        got_2d = got_geometry.Clone()
        got_2d.FlattenTo2D()
        if ogr.GT_Flatten(want_2d.GetGeometryType()) in (ogr.wkbPolygon, ogr.wkbMultiPolygon):
            # Rings may turn and a polygon may come back as a multipolygon of one.
            area = want_2d.GetArea()
            expect(abs(area - got_2d.GetArea()) <= 1e-9 * max(1.0, area),
                   "%s: feature %d area %r, expected %r" % (what, index, got_2d.GetArea(), area))
            expect(want_2d.SymDifference(got_2d).GetArea() <= 1e-9 * max(1.0, area),
                   "%s: feature %d is %s, expected %s" % (what, index, got_2d.ExportToWkt(), want_2d.ExportToWkt()))
        else:
            expect(points(want_2d) == points(got_2d), "%s: feature %d is %s, expected %s" % (
                what, index, got_2d.ExportToWkt(), want_2d.ExportToWkt()))


def points(geometry):
    """Every vertex of a geometry, in order."""
    if geometry.GetGeometryCount() > 0:
        return [p for i in range(geometry.GetGeometryCount()) for p in points(geometry.GetGeometryRef(i))]
    return [geometry.GetPoint_2D(i) for i in range(geometry.GetPointCount())]


def sources(folder):
    return [("parts", write_json(folder, "parts.geojson", POLYGONS), ["name", "height", "n", "big", "ok", "day"]),
            ("lines", write_json(folder, "lines.geojson", LINES), ["name", "kv"])]


def saved_files_read_in_gdal(folder):
    """GeoPackage, shapefile and GeoJSON written here read in OGR with the source's features."""
    for name, source, fields in sources(folder):
        reference = features(source)
        gpkg = os.path.join(folder, name + ".gpkg")
        shp = os.path.join(folder, name + ".shp")
        geojson = os.path.join(folder, name + "_out.geojson")
        zrshape("load", "--geojson", source, "--name", name, "--to-gpkg", gpkg, "--to-shp", shp,
                "--to-geojson", geojson)
        validate(gpkg)
        for path in (gpkg, shp, geojson):
            expect(ogrinfo_count(path) == len(reference), "ogrinfo counts other features in %s" % path)
        same_features(reference, features(gpkg, name), name + " GeoPackage", fields)
        same_features(reference, features(shp), name + " shapefile", fields)
        same_features(reference, features(geojson), name + " GeoJSON", fields)
        # GeoJSON text in, the document out.
        document, _ = zrshape("load", "--geojson-text", source, "--to-geojson-doc", "-")
        same_features(reference, features(document), name + " GeoJSON document", fields)
        # A second save over the same GeoPackage replaces the table.
        zrshape("load", "--geojson-text", source, "--name", name, "--to-gpkg", gpkg)
        validate(gpkg)
        same_features(reference, features(gpkg, name), name + " GeoPackage saved twice", fields)
        # Appended, the table holds the shapes twice and its R-tree all of them.
        zrshape("load", "--geojson", source, "--name", name, "--append-gpkg", gpkg)
        validate(gpkg)
        same_features(reference + reference, features(gpkg, name), name + " GeoPackage appended", fields)
        rtree_matches_features(gpkg, name)


def gdal_files_load(folder):
    """Files ogr2ogr writes load here with the features OGR reads from them."""
    for name, source, fields in sources(folder):
        written = {
            "gpkg": os.path.join(folder, "gdal_" + name + ".gpkg"),
            "geojson": os.path.join(folder, "gdal_" + name + ".geojson"),
            "shp": os.path.join(folder, "gdal_" + name + ".shp"),
        }
        subprocess.run(["ogr2ogr", "-f", "GPKG", "-nln", name, written["gpkg"], source], check=True)
        subprocess.run(["ogr2ogr", "-f", "GeoJSON", written["geojson"], source], check=True)
        subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", written["shp"], source], check=True)
        for kind, path in written.items():
            load = ["--" + kind, path] + (["--table", name] if kind == "gpkg" else [])
            document, _ = zrshape("load", *load, "--to-geojson-doc", "-")
            same_features(features(path), features(document), "%s %s loaded" % (name, kind), fields)
            info, _ = zrshape("info", *load)
            expect("features\t%d\n" % len(POLYGONS["features"] if name == "parts" else LINES["features"]) in info,
                   "%s %s header: %s" % (name, kind, info))
            # A window of the shapes.
            document, _ = zrshape("load", *load, "--offset", 1, "--count", 1, "--to-geojson-doc", "-")
            same_features(features(path)[1:2], features(document), "%s %s window" % (name, kind), fields)
        listed, _ = zrshape("layers", written["gpkg"])
        expect(listed.split() == [name], "layers of %s: %r" % (written["gpkg"], listed))


def geopackage_images(folder):
    """A GeoPackage image made in memory is a valid GeoPackage; GDAL's files load as images."""
    name, source, fields = sources(folder)[0]
    reference = features(source)
    image = os.path.join(folder, "image.gpkg")
    zrshape("load", "--geojson", source, "--name", name, "--to-gpkg-blob", image)
    validate(image)
    same_features(reference, features(image, name), "image", fields)
    # Back through the image loader, and once more into a new image.
    again = os.path.join(folder, "again.gpkg")
    zrshape("load", "--gpkg-blob", image, "--to-gpkg-blob", again)
    validate(again)
    same_features(reference, features(again), "image of an image", fields)
    gdal_file = os.path.join(folder, "gdal.gpkg")
    subprocess.run(["ogr2ogr", "-f", "GPKG", "-nln", name, gdal_file, source], check=True)
    document, _ = zrshape("load", "--gpkg-blob", gdal_file, "--to-geojson-doc", "-")
    same_features(features(gdal_file), features(document), "GDAL's GeoPackage as an image", fields)
    # The image loader takes a filter.
    document, _ = zrshape("load", "--gpkg-blob", gdal_file, "--where", "n > 3", "--to-geojson-doc", "-")
    expect([f["name"] for f, _ in features(document)] == ["b"], "filtered image: %s" % document[:300])


def snapshot(path):
    """The schema, the content and the bytes of a SQLite file."""
    schema = subprocess.run(["sqlite3", path, ".schema"], capture_output=True, check=True).stdout
    dump = subprocess.run(["sqlite3", path, ".dump"], capture_output=True, check=True).stdout
    with open(path, "rb") as data:
        digest = hashlib.sha256(data.read()).hexdigest()
    return schema, dump, digest


def rtree_matches_features(path, name):
    """Every feature has its R-tree row with its envelope, and no other row exists."""
    data = ogr.Open(path)
    column = data.GetLayerByName(name).GetGeometryColumn()
    rows = {}
    result = data.ExecuteSQL('SELECT id, minx, maxx, miny, maxy FROM "rtree_%s_%s"' % (name, column))
    for row in result:
        rows[row.GetField(0)] = [row.GetField(i) for i in range(1, 5)]
    data.ReleaseResultSet(result)
    for feature in data.GetLayerByName(name):
        envelope = feature.GetGeometryRef().GetEnvelope()
        row = rows.pop(feature.GetFID(), None)
        expect(row is not None and all(abs(a - b) <= 1e-3 for a, b in zip(row, envelope)),
               "R-tree row of feature %d is %r, envelope %r" % (feature.GetFID(), row, envelope))
    expect(not rows, "R-tree rows without a feature: %r" % rows)


def geopackage_indexes(folder):
    """The attribute and R-tree index exports make indexes GDAL accepts; a second attribute
    index run changes nothing; a second R-tree run fails without the drop flag and leaves
    the file as it was, and rebuilds the index with it."""
    name, source, _ = sources(folder)[0]
    gpkg = os.path.join(folder, "indexed.gpkg")
    zrshape("load", "--geojson", source, "--name", name, "--to-gpkg", gpkg)

    zrshape("index", gpkg, name, "name", "n")
    validate(gpkg)
    first = snapshot(gpkg)
    expect(b'CREATE INDEX "parts_name_n_idx" ON "parts" ("name","n")' in first[0].replace(b"IF NOT EXISTS ", b""),
           "no attribute index in: %s" % first[0].decode())
    zrshape("index", gpkg, name, "name", "n")
    second = snapshot(gpkg)
    expect(first[:2] == second[:2], "a second attribute index run changed the file")

    # The save made an R-tree already: without the drop flag the export refuses.
    _, error = zrshape("rtree", gpkg, name, status=1)
    expect(error.strip() != "", "the failing R-tree run printed no message")
    expect(snapshot(gpkg) == second, "a failed R-tree run changed the file")
    zrshape("rtree", gpkg, name, "--drop")
    validate(gpkg)
    rtree_matches_features(gpkg, name)
    rebuilt = snapshot(gpkg)
    # Dropped and made again, the index's entries come last in the schema.
    expect(sorted(rebuilt[0].split(b";\n")) == sorted(second[0].split(b";\n")),
           "rebuilding the R-tree changed the schema")

    # The triggers keep the index in step when GDAL edits the table.
    data = ogr.Open(gpkg, update=1)
    layer = data.GetLayerByName(name)
    moved = layer.GetFeature(2)
    moved.SetGeometry(ogr.CreateGeometryFromWkt("MULTIPOLYGON (((-100 -100,-90 -100,-90 -90,-100 -100)))"))
    layer.SetFeature(moved)
    layer.DeleteFeature(3)
    data = None
    rtree_matches_features(gpkg, name)
    validate(gpkg)

    # A GeoPackage GDAL wrote without a spatial index gets one.
    bare = os.path.join(folder, "bare.gpkg")
    subprocess.run(["ogr2ogr", "-f", "GPKG", "-nln", name, "-lco", "SPATIAL_INDEX=NO", bare, source], check=True)
    zrshape("rtree", bare, name)
    validate(bare)
    rtree_matches_features(bare, name)
    data = ogr.Open(bare)
    expect(data.GetLayerByName(name).TestCapability(ogr.OLCFastSpatialFilter), "GDAL does not use the new R-tree")
    data = None
    zrshape("rtree", bare, name, status=1)
    zrshape("rtree", bare, name, "--drop")
    validate(bare)


def cells(document):
    return [(fields, geometry) for fields, geometry in features(document)]


def processing_grids(folder):
    """Grids over a box and over a polygon layer, measured by OGR."""
    document, _ = zrshape("grid", 0, 0, 10, 10, 4, 1, "--to-geojson-doc", "-")
    plain = cells(document)
    expect(len(plain) == 9, "grid without snap: %d cells" % len(plain))
    expect(abs(sum(g.GetArea() for _, g in plain) - 100) < 1e-9, "grid without snap does not cover the box")
    expect(sorted(round(g.GetArea(), 9) for _, g in plain) == [4.0] + [8.0] * 4 + [16.0] * 4,
           "cell areas without snap")
    reversed_document, _ = zrshape("grid", 10, 10, 0, 0, 4, 1, "--to-geojson-doc", "-")
    expect([g.ExportToWkt() for _, g in cells(reversed_document)] == [g.ExportToWkt() for _, g in plain],
           "the corners' order changes the grid")
    document, _ = zrshape("grid", 0, 0, 10, 10, 4, 1, "--snap", "--to-geojson-doc", "-")
    snapped = cells(document)
    expect(len(snapped) == 9 and all(abs(g.GetArea() - 16) < 1e-9 for _, g in snapped), "snapped cells")
    union = ogr.Geometry(ogr.wkbMultiPolygon)
    for _, geometry in snapped:
        flat = geometry.Clone()
        flat.FlattenTo2D()
        union.AddGeometry(flat)
    expect(union.GetEnvelope() == (0.0, 12.0, 0.0, 12.0), "snapped extent %r" % (union.GetEnvelope(),))

    # Over a polygon layer: the cells of the layer's extent that overlap a polygon.
    name, source, _ = sources(folder)[0]
    document, _ = zrshape("grid-over", 4, 1, "--geojson", source, "--to-geojson-doc", "-")
    kept = cells(document)
    document, _ = zrshape("grid", 0, 0, 30, 30, 4, 1, "--to-geojson-doc", "-")
    polygons = [g for _, g in features(source)]
    flat_cells = []
    for _, cell in kept:
        flat = cell.Clone()
        flat.FlattenTo2D()
        flat_cells.append(flat.ExportToWkt())
        expect(any(flat.Intersects(p) for p in polygons), "a kept cell meets no polygon: %s" % flat.ExportToWkt())
    for _, cell in cells(document):
        flat = cell.Clone()
        flat.FlattenTo2D()
        if any(flat.Intersection(p).GetArea() > 1e-9 for p in polygons):
            expect(flat.ExportToWkt() in flat_cells, "a cell over a polygon is missing: %s" % flat.ExportToWkt())
    # The grid written here opens in GDAL as a GeoPackage too.
    gpkg = os.path.join(folder, "grid.gpkg")
    zrshape("grid", 0, 0, 10, 10, 4, 1, "--name", "grid", "--to-gpkg", gpkg)
    validate(gpkg)
    expect(ogrinfo_count(gpkg) == 9, "grid GeoPackage count")


def ecql_filters(folder):
    """ECQL selections equal OGR's attribute and spatial filters."""
    name, source, _ = sources(folder)[0]
    gpkg = os.path.join(folder, "filter.gpkg")
    shp = os.path.join(folder, "filter.shp")
    subprocess.run(["ogr2ogr", "-f", "GPKG", "-nln", name, gpkg, source], check=True)
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", shp, source], check=True)
    cases = [("height > 4", "height > 4", None), ("n < 4 AND height >= 3.5", "n < 4 AND height >= 3.5", None),
             ("name = 'b'", "name = 'b'", None), ("n <> 4", "n <> 4", None), ("n < 4", "n < 4", None),
             ("n >= 0 AND name <> 'b'", "n >= 0 AND name <> 'b'", None),
             ("BBOX(geometry, 19, 19, 31, 31)", None, (19, 19, 31, 31)),
             ("BBOX(geometry, 11, -1, 19, 9) AND n < 0", "n < 0", (11, -1, 19, 9))]
    for ecql, where, box in cases:
        data = ogr.Open(source)
        layer = data.GetLayer(0)
        if where:
            layer.SetAttributeFilter(where)
        if box:
            layer.SetSpatialFilterRect(*box)
        expected = sorted(feature.GetField("name") for feature in layer)
        document, _ = zrshape("filter", "--geojson", source, ecql)
        got = sorted(fields["name"] for fields, _ in features(document)) if json.loads(document)["features"] else []
        expect(got == expected, "%s selects %r, OGR %r" % (ecql, got, expected))
        # Loaders filter by the filter model, where a null passes an ordering
        # comparison; ECQL's selection fails it, as OGR does. Compare on columns without nulls.
        if box is None and "height" not in ecql:
            for load in (["--gpkg", gpkg, "--table", name], ["--shp", shp], ["--geojson", source]):
                document, _ = zrshape("load", *load, "--where", ecql, "--to-geojson-doc", "-")
                loaded = json.loads(document)["features"]
                got = sorted(feature["properties"]["name"] for feature in loaded)
                expect(got == expected, "%s loaded with %s selects %r, OGR %r" % (ecql, load[0], got, expected))
    parsed, _ = zrshape("ecql", "BBOX(geometry, 15, 15, 35, 35, EPSG:3794) AND height > 4")
    expect("filter\t1\n" in parsed and "box\t15 15 35 35\n" in parsed and "srid\t3794\n" in parsed,
           "parsed ECQL: %r" % parsed)


def errors(folder):
    """Failures print the error object's message and exit with 1."""
    missing = os.path.join(folder, "missing.geojson")
    _, error = zrshape("load", "--geojson", missing, status=1)
    expect(error == "Failed to load file or table data from geojson file: %s\n" % missing, error)
    _, error = zrshape("index", os.path.join(folder, "none.gpkg"), "t", "a", status=1)
    expect(error == "Geopackage file %s does not exists\n" % os.path.join(folder, "none.gpkg"), error)
    name, source, _ = sources(folder)[0]
    gpkg = os.path.join(folder, "e.gpkg")
    zrshape("load", "--geojson", source, "--name", name, "--to-gpkg", gpkg)
    _, error = zrshape("index", gpkg, name, status=1)
    expect(error == "At least 1 attribute must be passed via the attributes argument!\n", error)
    _, error = zrshape("filter", "--geojson", source, "", status=1)
    expect(error == "Empty ecql query!\n", error)
    _, error = zrshape("load", "--shp", os.path.join(folder, "none.shp"), status=1)
    expect(error.startswith("Failed to load file or table data from shapefile: "), error)
    # A FeatureCollection whose features are no array is refused with the reason, as GDAL refuses it.
    not_an_array = write_json(folder, "object.geojson", {"type": "FeatureCollection", "features": {"0": 1}})
    expect(subprocess.run(["ogrinfo", "-ro", "-q", not_an_array], capture_output=True).returncode != 0,
           "GDAL opens " + not_an_array)
    _, error = zrshape("load", "--geojson", not_an_array, status=1)
    expect("its \"features\" member is not an array" in error, error)
    not_a_gpkg = write_json(folder, "text.gpkg", {"a": 1})
    zrshape("load", "--gpkg-blob", not_a_gpkg, status=1)
    zrshape("load", "--gpkg", not_a_gpkg, "--table", "t", status=1)
    zrshape("frobnicate", status=2)


def geojson_attributes_to_shapefile(folder):
    """A GeoJSON layer with every kind of property saves as a shapefile whose fields and
    values match the shapefile ogr2ogr makes of the same file."""
    mixed = {"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {"name": "Šentjur", "ok": True, "n": 3, "big": 9007199254740993,
                                           "h": 3.25, "day": "2024-02-29", "nested": {"a": [1, 2]}, "nothing": None},
         "geometry": {"type": "Point", "coordinates": [1, 2]}},
        {"type": "Feature", "properties": {"name": "b", "ok": False, "n": -4, "big": 5, "h": -0.5,
                                           "day": "2023-12-31", "nested": {"b": "x"}, "nothing": None},
         "geometry": {"type": "Point", "coordinates": [3, 4]}},
    ]}
    source = write_json(folder, "mixed.geojson", mixed)
    ours = os.path.join(folder, "ours.shp")
    theirs = os.path.join(folder, "theirs.shp")
    zrshape("load", "--geojson", source, "--to-shp", ours)
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", theirs, source], check=True)

    def kinds(path):
        data = ogr.Open(path)
        definition = data.GetLayer(0).GetLayerDefn()
        return {definition.GetFieldDefn(i).GetName(): definition.GetFieldDefn(i).GetTypeName()
                for i in range(definition.GetFieldCount())}

    our_kinds, their_kinds = kinds(ours), kinds(theirs)
    expect(sorted(our_kinds) == sorted(their_kinds), "fields %r, GDAL %r" % (our_kinds, their_kinds))
    for field, kind in their_kinds.items():
        if field == "ok":
            # A dBASE logical field here; GDAL writes booleans as a one-digit number.
            expect(kind == "Integer" and our_kinds[field] == "String", "logical field: %s" % our_kinds[field])
        else:
            expect(our_kinds[field] == kind, "field %s is %s, GDAL %s" % (field, our_kinds[field], kind))
    same_features(features(theirs), features(ours), "GeoJSON properties in a shapefile")


def shapefile_columns_are_the_sources(folder):
    """A shapefile saved from a GeoPackage or from GeoJSON with feature ids has the source's
    columns, as ogr2ogr's shapefile of the same file: the key or the id is the record
    number, no field of its own."""
    source = write_json(folder, "ids.geojson", {"type": "FeatureCollection", "features": [
        {"type": "Feature", "id": k + 1, "properties": {"name": "n%d" % k, "v": k},
         "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [0, 1 + k], [1, 1], [0, 0]]]}} for k in range(3)]})
    gpkg = os.path.join(folder, "gdal.gpkg")
    subprocess.run(["ogr2ogr", "-f", "GPKG", "-nln", "t", gpkg, source], check=True)

    def fields(path):
        data = ogr.Open(path)  # kept while its layer is read
        definition = data.GetLayer(0).GetLayerDefn()
        return [definition.GetFieldDefn(i).GetName() for i in range(definition.GetFieldCount())]

    for name, arguments, peer_source in (("gpkg", ["--gpkg", gpkg, "--table", "t"], gpkg),
                                         ("geojson", ["--geojson", source], source)):
        ours = os.path.join(folder, "ours_%s.shp" % name)
        theirs = os.path.join(folder, "theirs_%s.shp" % name)
        zrshape("load", *arguments, "--to-shp", ours)
        subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", theirs, peer_source], check=True)
        expect(fields(ours) == fields(theirs), "%s: fields %r, GDAL %r" % (name, fields(ours), fields(theirs)))
        same_features(features(theirs), features(ours), "%s in a shapefile" % name)


RFC7946_EXAMPLE = {"type": "FeatureCollection", "features": [
    {"type": "Feature", "geometry": {"type": "Point", "coordinates": [102.0, 0.5]}, "properties": {"prop0": "value0"}},
    {"type": "Feature", "geometry": {"type": "LineString", "coordinates": [[102, 0], [103, 1], [104, 0], [105, 1]]},
     "properties": {"prop0": "value0", "prop1": 0.0}},
    {"type": "Feature", "geometry": {"type": "Polygon", "coordinates": [[[100, 0], [101, 0], [101, 1], [100, 1],
                                                                        [100, 0]]]},
     "properties": {"prop0": "value0", "prop1": {"this": "that"}}},
]}


def mixed_kinds_are_refused(folder):
    """A layer of several kinds, in GeoJSON and in a GDAL GeoPackage GEOMETRY table, and
    kinds no shape holds are refused with the feature's position, never converted."""
    source = write_json(folder, "rfc.geojson", RFC7946_EXAMPLE)
    _, error = zrshape("load", "--geojson-text", source, status=1)
    expect("feature 1 is a LineString in a layer of points" in error, error)
    gpkg = os.path.join(folder, "mixed.gpkg")
    subprocess.run(["ogr2ogr", "-f", "GPKG", "-nlt", "GEOMETRY", "-nln", "mixed", gpkg, source], check=True)
    _, error = zrshape("load", "--gpkg", gpkg, "--table", "mixed", status=1)
    expect("feature 1: a LineString in a layer of Point" in error, error)
    for wkt in ("GEOMETRYCOLLECTION (POINT (1 2))", "CIRCULARSTRING (0 0,1 1,2 0)"):
        odd = os.path.join(folder, "odd.gpkg")
        if os.path.exists(odd):
            os.remove(odd)
        data = ogr.GetDriverByName("GPKG").CreateDataSource(odd)
        layer = data.CreateLayer("odd", None, ogr.wkbUnknown)
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(feature)
        data = None
        _, error = zrshape("load", "--gpkg", odd, "--table", "odd", status=1)
        expect("which a shape layer cannot hold" in error, "%s: %s" % (wkt, error))
    # One kind in its single and multi forms loads, as GDAL reads it.
    points = write_json(folder, "points.geojson", {"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {}, "geometry": {"type": "Point", "coordinates": [1, 2]}},
        {"type": "Feature", "properties": {}, "geometry": {"type": "MultiPoint", "coordinates": [[3, 4], [5, 6]]}},
        {"type": "Feature", "properties": {}, "geometry": {"type": "LineString", "coordinates": []}}]})
    document, _ = zrshape("load", "--geojson", points, "--to-geojson-doc", "-")
    loaded = json.loads(document)["features"]
    expect(loaded[2]["geometry"] is None, "an empty geometry is %r" % loaded[2]["geometry"])
    expect([points_of(f["geometry"]) for f in loaded[:2]] == [[[1, 2]], [[3, 4], [5, 6]]], document)


def points_of(geometry):
    coordinates = geometry["coordinates"]
    return [coordinates] if geometry["type"] == "Point" else coordinates


def ids_crs_and_columns_survive(folder):
    """Feature ids, a CRS without an EPSG code, empty text and columns without a type of
    their own come back from GDAL as they went in; every file passes validate_gpkg."""
    source = write_json(folder, "ids.geojson", {"type": "FeatureCollection", "features": [
        {"type": "Feature", "id": 5, "properties": {"s": "", "nothing": None, "nested": {"a": [1]}},
         "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [0, 10], [10, 10], [10, 0], [0, 0]],
                                                         [[2, 2], [3, 2], [3, 3], [2, 3], [2, 2]]]}},
        {"type": "Feature", "id": 42, "properties": {"s": "x", "nothing": None, "nested": {"b": 2}},
         "geometry": None}]})
    gpkg = os.path.join(folder, "ids.gpkg")
    zrshape("load", "--geojson", source, "--to-gpkg", gpkg)
    validate(gpkg)
    data = ogr.Open(gpkg)
    layer = data.GetLayer(0)
    expect([f.GetFID() for f in layer] == [5, 42], "feature ids in GDAL: %r" % [f.GetFID() for f in layer])
    layer.ResetReading()
    expect([f.GetField("s") for f in layer] == ["", "x"], "empty text does not stay empty")
    # GDAL's GeoPackage with ids of its own keeps them through a load and a save.
    theirs = os.path.join(folder, "theirs.gpkg")
    subprocess.run(["ogr2ogr", "-f", "GPKG", "-preserve_fid", "-nln", "t", theirs, source], check=True)
    again = os.path.join(folder, "again.gpkg")
    zrshape("load", "--gpkg", theirs, "--table", "t", "--to-gpkg", again)
    validate(again)
    data = ogr.Open(again)
    expect([f.GetFID() for f in data.GetLayer(0)] == [5, 42], "ids of GDAL's GeoPackage renumbered")
    # The GeoJSON writer turns exteriors counter-clockwise and holes clockwise.
    document, _ = zrshape("load", "--gpkg", theirs, "--table", "t", "--to-geojson-doc", "-")
    written = json.loads(document)["features"]
    expect([f.get("id") for f in written] == [5, 42], "GeoJSON ids: %r" % [f.get("id") for f in written])
    exterior, hole = written[0]["geometry"]["coordinates"]
    expect(signed_area(exterior) > 0 > signed_area(hole), "ring order: %r" % written[0]["geometry"])
    # A system without an EPSG code.
    custom = "+proj=tmerc +lat_0=0 +lon_0=15.5 +k=0.9999 +x_0=500000 +y_0=-5000000 +ellps=GRS80 +units=m +no_defs"
    projected = os.path.join(folder, "custom.gpkg")
    subprocess.run(["ogr2ogr", "-f", "GPKG", "-a_srs", custom, "-nln", "c", projected, source], check=True)
    out = os.path.join(folder, "custom_out.gpkg")
    geojson = os.path.join(folder, "custom_out.geojson")
    zrshape("load", "--gpkg", projected, "--table", "c", "--to-gpkg", out, "--to-geojson", geojson)
    validate(out)
    wanted = osr.SpatialReference()
    wanted.ImportFromProj4(custom)
    data = ogr.Open(out)
    got = data.GetLayer(0).GetSpatialRef()
    expect(got is not None and got.IsSame(wanted), "custom CRS in GDAL: %s" % (got.ExportToProj4() if got else None))
    with open(geojson, encoding="utf-8") as text:
        expect("EPSG::0" not in text.read(), "GeoJSON names EPSG code 0")
    # An empty layer and a layer of null geometries are valid GeoPackages too.
    for name, document in (("empty", {"type": "FeatureCollection", "features": []}),
                           ("nulls", {"type": "FeatureCollection", "features": [
                               {"type": "Feature", "properties": {"a": None}, "geometry": None}]})):
        path = os.path.join(folder, name + ".gpkg")
        zrshape("load", "--geojson", write_json(folder, name + ".geojson", document), "--to-gpkg", path)
        validate(path)
    # Standard output and a table named after the file.
    piped = subprocess.run([ZRSHAPE, "load", "--geojson-text", source, "--to-gpkg", "-"], capture_output=True,
                           check=True).stdout
    path = os.path.join(folder, "piped.gpkg")
    with open(path, "wb") as out_file:
        out_file.write(piped)
    validate(path)
    expect(ogrinfo_count(path) == 2, "GeoPackage written to standard output")


def signed_area(ring):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(ring, ring[1:] + ring[:1]))


def roots_of_one_feature(folder):
    """A Feature or a bare geometry at the root is one feature, as GDAL reads it."""
    for name, document in (("feature", {"type": "Feature", "properties": {"a": 1},
                                        "geometry": {"type": "Point", "coordinates": [1, 2]}}),
                           ("geometry", {"type": "LineString", "coordinates": [[0, 0], [3, 4]]})):
        path = write_json(folder, name + ".geojson", document)
        info, _ = zrshape("info", "--geojson", path)
        expect("features\t1\n" in info, "%s: %s" % (name, info))
        loaded, _ = zrshape("load", "--geojson", path, "--to-geojson-doc", "-")
        same_features(features(path), features(loaded), name + " root")


def shapefile_prj_and_multipatch(folder):
    """A shapefile with a .prj no one can read loads without a system; a MultiPatch one is
    refused, not read as nothing."""
    path = os.path.join(folder, "zm.shp")
    data = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = data.CreateLayer("zm", None, ogr.wkbLineStringZM)
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetGeometry(ogr.CreateGeometryFromWkt("LINESTRING ZM (0 0 1 5,1 1 2 6)"))
    layer.CreateFeature(feature)
    data = None
    with open(os.path.join(folder, "zm.prj"), "w") as prj:
        prj.write("this is no WKT")
    document, _ = zrshape("load", "--shp", path, "--to-geojson-doc", "-")
    same_features(features(path), features(document), "shapefile with an unreadable .prj")
    patch = os.path.join(folder, "patch.shp")
    data = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(patch)
    layer = data.CreateLayer("patch", None, ogr.wkbTINZ)
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetGeometry(ogr.CreateGeometryFromWkt("TIN Z (((0 0 0,0 1 0,1 1 0,0 0 0)))"))
    layer.CreateFeature(feature)
    data = None
    _, error = zrshape("load", "--shp", patch, status=1)
    expect("MultiPatch" in error, error)


def instant(feature, index):
    """A date-time field as Python's datetime: aware when OGR knows its zone."""
    year, month, day, hour, minute, second, flag = feature.GetFieldAsDateTime(index)
    whole = int(second)
    value = datetime.datetime(year, month, day, hour, minute, whole, int(round((second - whole) * 1e6)))
    if flag > 1:
        value = value.replace(tzinfo=datetime.timezone(datetime.timedelta(minutes=15 * (flag - 100))))
    return value


def dates_keep_their_form(folder):
    """Dates stay dates, times keep their zone or the lack of one, an offset is read at
    its instant; dBASE numbers too wide for 64 bits read as doubles, as GDAL reads them."""
    source = os.path.join(folder, "dates.gpkg")
    data = ogr.GetDriverByName("GPKG").CreateDataSource(source)
    layer = data.CreateLayer("dates", geom_type=ogr.wkbPoint)
    layer.CreateField(ogr.FieldDefn("day", ogr.OFTDate))
    layer.CreateField(ogr.FieldDefn("stamp", ogr.OFTDateTime))
    stamps = [(2024, 2, 29, 10, 30, 15.5, 100), (2024, 2, 29, 10, 30, 15, 0), (2024, 2, 29, 10, 30, 15, 108),
              (1999, 12, 31, 23, 59, 59, 92)]
    for number, stamp in enumerate(stamps):
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetField("day", 2024, 2, 29 - number, 0, 0, 0, 0)
        feature.SetField("stamp", *stamp)
        feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
        layer.CreateFeature(feature)
    data = None
    gpkg, shp, geojson = (os.path.join(folder, "ours" + e) for e in (".gpkg", ".shp", ".geojson"))
    zrshape("load", "--gpkg", source, "--table", "dates", "--name", "dates", "--to-gpkg", gpkg, "--to-shp", shp,
            "--to-geojson", geojson)
    validate(gpkg)
    # OGR's layers live only as long as their data sources.
    their_data, our_data = ogr.Open(source), ogr.Open(gpkg)
    theirs = [(f.GetFieldAsString("day"), instant(f, 1)) for f in their_data.GetLayer(0)]
    ours = our_data.GetLayer(0)
    definition = ours.GetLayerDefn()
    expect(definition.GetFieldDefn(definition.GetFieldIndex("day")).GetType() == ogr.OFTDate, "day is no DATE")
    for (day, stamp), feature in zip(theirs, ours):
        expect(feature.GetFieldAsString("day") == day, "day %s, GDAL %s" % (feature.GetFieldAsString("day"), day))
        got = instant(feature, definition.GetFieldIndex("stamp"))
        expect((got.tzinfo is None) == (stamp.tzinfo is None) and got == stamp, "stamp %r, GDAL %r" % (got, stamp))
    shapefile_data = ogr.Open(shp)
    shapefile = shapefile_data.GetLayer(0)
    column = shapefile.GetLayerDefn().GetFieldIndex("day")
    expect(shapefile.GetLayerDefn().GetFieldDefn(column).GetType() == ogr.OFTDate, "shapefile day is no date")
    days = [day for day, _ in theirs]
    expect([f.GetFieldAsString(column) for f in shapefile] == days, "shapefile days differ")
    # Shapefile dates back to GeoPackage and GeoJSON stay dates.
    again = os.path.join(folder, "again.gpkg")
    document, _ = zrshape("load", "--shp", shp, "--to-gpkg", again, "--to-geojson", "-")
    expect([f["properties"]["day"] for f in json.loads(document)["features"]] == [d.replace("/", "-") for d in days],
           "GeoJSON days of the shapefile: %s" % document)
    again_data = ogr.Open(again)
    dates = again_data.GetLayer(0)
    expect(dates.GetLayerDefn().GetFieldDefn(dates.GetLayerDefn().GetFieldIndex("day")).GetType() == ogr.OFTDate,
           "the shapefile's dates are no DATE in GeoPackage")
    # GeoJSON texts: a date stays a date, a time without a zone keeps none, others stay text.
    texts = {"d": "2024-02-29", "local": "2024-02-29T10:30:00", "c": "10:30", "m": "2020-01"}
    path = write_json(folder, "texts.geojson", {"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": texts, "geometry": {"type": "Point", "coordinates": [1, 2, 3, 4]}}]})
    document, _ = zrshape("load", "--geojson", path, "--to-geojson", "-")
    written = json.loads(document)["features"][0]["properties"]
    expect(written["d"] == "2024-02-29" and written["c"] == "10:30" and written["m"] == "2020-01", written)
    local = datetime.datetime.fromisoformat(written["local"][:26])
    expect(local == datetime.datetime(2024, 2, 29, 10, 30) and not written["local"].endswith("Z"), written)
    # A dBASE number beyond 64 bits is a double; one that fits stays exact.
    wide = os.path.join(folder, "wide.shp")
    data = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(wide)
    layer = data.CreateLayer("wide", geom_type=ogr.wkbPoint)
    huge = ogr.FieldDefn("huge", ogr.OFTReal)
    huge.SetWidth(20)
    huge.SetPrecision(0)
    layer.CreateField(huge)
    fits = ogr.FieldDefn("fits", ogr.OFTInteger64)
    fits.SetWidth(19)
    layer.CreateField(fits)
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetField("huge", 18446744073709551615.0)
    feature.SetField("fits", 9007199254740993)
    feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
    layer.CreateFeature(feature)
    data = None
    document, _ = zrshape("load", "--shp", wide, "--to-geojson", "-")
    values = json.loads(document)["features"][0]["properties"]
    wide_data = ogr.Open(wide)
    gdal_huge = next(iter(wide_data.GetLayer(0))).GetField("huge")
    expect(values["huge"] == gdal_huge and values["fits"] == 9007199254740993, values)
    # Past the last feature, every format gives no shapes.
    for source_options in (["--gpkg", gpkg, "--table", "dates"], ["--shp", shp], ["--geojson", geojson]):
        document, _ = zrshape("load", *source_options, "--offset", 10, "--to-geojson", "-")
        expect(json.loads(document)["features"] == [], "offset past the end of %s: %s" % (source_options, document))
    # A binary column has no dBASE field: the error names it.
    blob = os.path.join(folder, "blob.gpkg")
    data = ogr.GetDriverByName("GPKG").CreateDataSource(blob)
    layer = data.CreateLayer("b", geom_type=ogr.wkbPoint)
    layer.CreateField(ogr.FieldDefn("raw", ogr.OFTBinary))
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetFieldBinaryFromHexString("raw", "0102")
    feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (1 2)"))
    layer.CreateFeature(feature)
    data = None
    _, error = zrshape("load", "--gpkg", blob, "--table", "b", "--to-shp", os.path.join(folder, "b.shp"), status=1)
    expect("The column raw holds binary values" in error, error)
    # GeoJSON has no binary value either (ogr2ogr writes hex text, which reads back as text):
    # refused by the column's name, the file not written.
    opened = ogr.Open(blob)  # held while its layer is read: OGR frees the layer with it
    expect(opened.GetLayer(0).GetLayerDefn().GetFieldDefn(0).GetType() == ogr.OFTBinary, "not binary in OGR")
    opened = None
    geojson_out = os.path.join(folder, "b.geojson")
    _, error = zrshape("load", "--gpkg", blob, "--table", "b", "--to-geojson", geojson_out, status=1)
    expect(error == "The column raw holds binary values, which GeoJSON cannot store\n", error)
    expect(not os.path.exists(geojson_out), "a GeoJSON file without the binary column was written")
    _, error = zrshape("load", "--gpkg", blob, "--table", "b", "--to-geojson-doc", "-", status=1)
    expect("The column raw holds binary values, which GeoJSON cannot store" in error, error)


def verbose_log_lines(folder):
    """-v sends the library's log lines to stderr (WARN for dropped M values and an unreadable
    .prj, INFO above it); without it stderr stays empty; stdout is the same either way."""
    path = os.path.join(folder, "zm.shp")
    data = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = data.CreateLayer("zm", None, ogr.wkbLineStringZM)
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetGeometry(ogr.CreateGeometryFromWkt("LINESTRING ZM (0 0 1 5,1 1 2 6)"))
    layer.CreateFeature(feature)
    data = None
    with open(os.path.join(folder, "zm.prj"), "w") as prj:
        prj.write("this is no WKT")
    quiet, error = zrshape("load", "--shp", path, "--to-geojson-doc", "-")
    expect(error == "", "lines on stderr without -v: %r" % error)
    loud, lines = zrshape("-v", "load", "--shp", path, "--to-geojson-doc", "-")
    expect(loud == quiet, "-v changed stdout")
    warnings = [line for line in lines.split("\n") if line.startswith("WARN: ")]
    expect(len(warnings) == 2, lines)
    expect(warnings[0].startswith("WARN: [zm] The measures (M values) of the shapes are not kept"), lines)
    expect(warnings[1].startswith("WARN: The .prj file cannot be read; the layer has no coordinate reference "
                                  "system"), lines)
    expect("\r" not in lines and "\x1b" not in lines, "terminal codes on a redirected stderr: %r" % lines)
    expect(all(line.startswith(("INFO: ", "WARN: ", "ERROR: ")) for line in lines.splitlines()), lines)
    # Without a .prj the layer loads with its WARN line.
    os.remove(os.path.join(folder, "zm.prj"))
    _, lines = zrshape("-v", "info", "--shp", path)
    expect("WARN: Projection info not found (.prj file is missing)" in lines, lines)
    # A failure still prints its message last, after the log lines, and exits 1.
    _, lines = zrshape("-v", "load", "--shp", os.path.join(folder, "none.shp"), status=1)
    expect(lines.splitlines() and not lines.splitlines()[-1].startswith(("INFO: ", "WARN: ")), lines)
    # -v alone is no command.
    _, usage = zrshape("-v", status=2)
    expect(usage.startswith("zrshape: a command is needed"), usage)
    _, usage = zrshape("load", "-v", status=2)
    expect("usage: zrshape [-v|-vv] <command>" in usage, usage)


def gdal_reads_every_geometry(path):
    """Whether OGR opens the shapefile and reads each of its records with a geometry, without an error."""
    gdal.ErrorReset()
    try:
        source = ogr.Open(path)
        if source is None:
            return False
        layer = source.GetLayer(0)
        read = 0
        for feature in layer:
            if feature.GetGeometryRef() is None or gdal.GetLastErrorType() >= gdal.CE_Failure:
                return False
            read += 1
        return read == layer.GetFeatureCount() and gdal.GetLastErrorType() < gdal.CE_Failure
    except RuntimeError:
        return False


def shapefile_mutations(original, seed):
    """One damaged copy of nc.shp's files per family and seed: (name, {extension: bytes})."""
    rng = random.Random(seed)
    shx = bytearray(original[".shx"])
    entries = (len(shx) - 100) // 8
    family = seed % 4
    if family == 0:
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(100, len(shx))
            shx[at] ^= 1 << rng.randrange(8)
        return "bit flips in .shx", {".shx": bytes(shx)}
    if family == 1:
        return "index cut", {".shx": bytes(shx[:rng.randrange(0, len(shx))])}
    if family == 2:
        entry = rng.randrange(entries)
        field = rng.choice((0, 4))
        value = rng.choice((0x7FFFFFFF, 0x3FFFFFF0 + rng.randrange(8), len(original[".shp"]) // 2 + rng.randrange(64)))
        shx[100 + 8 * entry + field:100 + 8 * entry + field + 4] = struct.pack(">I", value)
        return "entry %d field %d = %#x" % (entry + 1, field, value), {".shx": bytes(shx)}
    shp = original[".shp"]
    return "geometry cut", {".shp": shp[:rng.randrange(100, len(shp))]}


def damaged_shapefiles_are_refused(folder):
    """Mutated copies of Debian's nc.shp: where GDAL cannot read every geometry, the load fails
    naming the file; a load that succeeds holds every shape with its geometry, as GDAL reads them."""
    source = real_data("sf/shape/nc.shp")
    original = {extension: source.with_suffix(extension).read_bytes() for extension in (".shp", ".shx", ".dbf", ".prj")}
    refused = 0
    for seed in range(120):
        name, changed = shapefile_mutations(original, seed)
        work = os.path.join(folder, "m%d" % seed)
        os.makedirs(work)
        for extension, data in original.items():
            with open(os.path.join(work, "nc" + extension), "wb") as out:
                out.write(changed.get(extension, data))
        path = os.path.join(work, "nc.shp")
        done = subprocess.run([ZRSHAPE, "load", "--shp", path, "--to-geojson-doc", "-"], capture_output=True)
        what = "seed %d (%s)" % (seed, name)
        gdal_whole = gdal_reads_every_geometry(path)
        if done.returncode == 0:
            document = json.loads(done.stdout)
            shapes = document["features"]
            expect(len(shapes) == 100 and all(shape["geometry"] for shape in shapes),
                   "%s: loaded %d shapes, %d without geometry" % (
                       what, len(shapes), sum(1 for shape in shapes if not shape["geometry"])))
            expect(gdal_whole, "%s: loaded, where GDAL does not read every geometry" % what)
        else:
            refused += 1
            error = done.stderr.decode(errors="replace")
            expect(done.returncode == 1 and ("The shapefile %s cannot be read: " % path) in error,
                   "%s: exit %d, %s" % (what, done.returncode, error))
    expect(refused > 0, "no mutation was refused")


def row_failures_name_the_file(folder):
    """A feature or record of a real file that cannot be read (a kind the layer cannot hold, a
    table cut short), in a GeoPackage and a GeoJSON of ogr2ogr from Debian's nc.gpkg and in nc.shp,
    fails the load naming the file and the feature; a save that fails names its target and why."""
    nc = str(real_data("sf/gpkg/nc.gpkg"))
    # A GeoPackage GEOMETRY table whose fifth feature GDAL stores as a point.
    gpkg = os.path.join(folder, "mixed.gpkg")
    subprocess.run(["ogr2ogr", "-f", "GPKG", "-nlt", "GEOMETRY", "-nln", "t", gpkg, nc], check=True)
    data = ogr.Open(gpkg, 1)
    feature = data.GetLayer("t").GetFeature(5)
    feature.SetGeometry(ogr.CreateGeometryFromWkt("POINT (-80 35)"))
    data.GetLayer("t").SetFeature(feature)
    data = None
    data = ogr.Open(gpkg)
    kinds = [f.GetGeometryRef().GetGeometryName() for f in data.GetLayer("t")]
    data = None
    expect(kinds[4] == "POINT" and kinds.count("MULTIPOLYGON") == 99, kinds)
    _, error = zrshape("load", "--gpkg", gpkg, "--table", "t", "--to-geojson-doc", "-", status=1)
    expect(error == "Geopackage %s cannot be read: GeoPackage table t, feature 4: a Point in a layer of "
           "MultiPolygon: a shape layer holds one kind of geometry\n" % os.path.realpath(gpkg), error)
    # The same county a point in a GeoJSON of ogr2ogr.
    geojson = os.path.join(folder, "nc.geojson")
    subprocess.run(["ogr2ogr", "-f", "GeoJSON", geojson, nc], check=True)
    with open(geojson, encoding="utf-8") as source:
        document = json.load(source)
    document["features"][4]["geometry"] = {"type": "Point", "coordinates": [-80, 35]}
    mixed = write_json(folder, "mixed.geojson", document)
    _, error = zrshape("load", "--geojson", mixed, "--to-geojson-doc", "-", status=1)
    expect(error == "Failed to load file or table data from geojson file: %s: GeoJSON feature 4 is a Point in a "
           "layer of polygons: a shape layer holds one kind of geometry\n" % mixed, error)
    _, info = zrshape("info", "--geojson", mixed, status=1)
    expect(info == error, info)
    # nc.shp whose table is cut at half: GDAL fails on the record after the last whole one.
    shape = real_data("sf/shape/nc.shp")
    work = os.path.join(folder, "cut")
    os.makedirs(work)
    for extension in (".shp", ".shx", ".dbf", ".prj"):
        data = shape.with_suffix(extension).read_bytes()
        if extension == ".dbf":
            header, record = struct.unpack("<HH", data[8:12])
            data = data[:len(data) // 2]
            held = (len(data) - header) // record
        with open(os.path.join(work, "nc" + extension), "wb") as out:
            out.write(data)
    cut = os.path.join(work, "nc.shp")
    gdal_read = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "/vsistdout/", cut], capture_output=True)
    expect(gdal_read.returncode != 0 and b"failed on DBF file" in gdal_read.stderr, gdal_read.stderr)
    _, error = zrshape("load", "--shp", cut, "--to-geojson-doc", "-", status=1)
    expect(error == "The shapefile %s cannot be read: record %d of its table (.dbf) cannot be read: the file "
           "holds %d of the 100 records it claims\n" % (cut, held + 1, held), error)
    # Saves into a folder that is not there name the target and the reason.
    missing = os.path.join(folder, "missing")
    for option, name in (("--to-gpkg", "x.gpkg"), ("--append-gpkg", "x.gpkg"), ("--to-shp", "x.shp"),
                         ("--to-geojson", "x.geojson")):
        target = os.path.join(missing, name)
        _, error = zrshape("load", "--gpkg", nc, "--table", "nc.gpkg", option, target, status=1)
        expect(error.startswith("Failed to save layer nc.gpkg to the file: %s: " % target) and
               "No such file or directory" in error, "%s: %s" % (option, error))
        expect(not os.path.exists(missing), "%s left %s" % (option, missing))


def blob_srs_ids(path, table):
    """The table's srs_id in gpkg_geometry_columns and each srs_id its blobs carry, with its count."""
    import sqlite3
    db = sqlite3.connect(path)
    try:
        column, srs = db.execute("SELECT column_name, srs_id FROM gpkg_geometry_columns WHERE table_name = ?",
                                 (table,)).fetchone()
        counts = {}
        for (blob,) in db.execute('SELECT "%s" FROM "%s" WHERE "%s" IS NOT NULL' % (column, table, column)):
            value = struct.unpack(("<" if blob[3] & 1 else ">") + "i", blob[4:8])[0]
            counts[value] = counts.get(value, 0) + 1
        return srs, counts
    finally:
        db.close()


def undefined_systems_are_kept_in_place(folder):
    """nc.gpkg as ogr2ogr writes it with "Undefined Cartesian SRS" (srs_id -1) and with none (0),
    loaded and saved over its own table: the table and every blob keep their srs_id, valid."""
    nc = str(real_data("sf/gpkg/nc.gpkg"))
    for options, srs in ((["-a_srs", 'LOCAL_CS["Undefined Cartesian SRS",UNIT["metre",1]]'], -1),
                         (["-a_srs", "None"], 0)):
        gpkg = os.path.join(folder, "undefined%d.gpkg" % srs)
        subprocess.run(["ogr2ogr", "-f", "GPKG", gpkg, nc, "-nln", "t"] + options, check=True)
        expect(blob_srs_ids(gpkg, "t") == (srs, {srs: 100}), "%s as written: %r" % (gpkg, blob_srs_ids(gpkg, "t")))
        zrshape("load", "--gpkg", gpkg, "--table", "t", "--to-gpkg", gpkg)
        expect(blob_srs_ids(gpkg, "t") == (srs, {srs: 100}), "%s saved: %r" % (gpkg, blob_srs_ids(gpkg, "t")))
        expect(ogrinfo_count(gpkg) == 100, gpkg)
        validate(gpkg)


CHECKS = {check.__name__: check for check in (
    saved_files_read_in_gdal, gdal_files_load, geopackage_images, geopackage_indexes, processing_grids,
    ecql_filters, errors, geojson_attributes_to_shapefile, mixed_kinds_are_refused, ids_crs_and_columns_survive,
    roots_of_one_feature, shapefile_prj_and_multipatch, dates_keep_their_form, verbose_log_lines,
    shapefile_columns_are_the_sources, damaged_shapefiles_are_refused, row_failures_name_the_file,
    undefined_systems_are_kept_in_place)}

if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as work:
        try:
            CHECKS[sys.argv[2]](work)
        except CheckFailed as failure:
            print("FAILED: %s" % failure)
            sys.exit(1)
    print("passed")
