"""GDAL's side of the GeoPackage tests: writes files, reads them back, validates them
and edits them. Every output line is tab-separated text for the C++ tests."""
import sys

from osgeo import gdal, ogr, osr

gdal.UseExceptions()


def coordinates(geometry):
    """Every point of a geometry as x y [z] texts, in order."""
    out = []
    if geometry is None:
        return out
    if geometry.GetGeometryCount() > 0:
        for i in range(geometry.GetGeometryCount()):
            out += coordinates(geometry.GetGeometryRef(i))
        return out
    for i in range(geometry.GetPointCount()):
        point = geometry.GetPoint(i)
        if geometry.Is3D():
            out.append("%r %r %r" % (point[0], point[1], point[2]))
        else:
            out.append("%r %r" % (point[0], point[1]))
    return out


def write(path):
    """Several layers of every geometry type GDAL writes, with the value kinds we read."""
    driver = ogr.GetDriverByName("GPKG")
    ds = driver.CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3794)
    cases = [
        ("točke", ogr.wkbPoint25D, ["POINT Z (500000 100000 300)", "POINT Z (500010.5 100020.25 301.5)", None]),
        ("lines", ogr.wkbLineString, ["LINESTRING (1 2,3 4,5 7)", None, "LINESTRING (0 0,-1 -1)"]),
        ("polygons", ogr.wkbPolygon,
         ["POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 3,3 3,3 2,2 2))", "POLYGON ((20 20,30 20,30 30,20 20))"]),
        ("multipoints", ogr.wkbMultiPoint, ["MULTIPOINT ((1 1),(2 2),(3 3))"]),
        ("multilines", ogr.wkbMultiLineString, ["MULTILINESTRING ((0 0,1 1),(2 2,3 3,4 4))"]),
        ("multipolygons", ogr.wkbMultiPolygon25D,
         ["MULTIPOLYGON Z (((0 0 1,4 0 1,4 4 1,0 0 1)),((10 10 2,14 10 2,14 14 2,10 10 2)))"]),
    ]
    for name, kind, wkts in cases:
        layer = ds.CreateLayer(name, srs, kind)
        layer.CreateField(ogr.FieldDefn("big", ogr.OFTInteger64))
        layer.CreateField(ogr.FieldDefn("small", ogr.OFTInteger))
        layer.CreateField(ogr.FieldDefn("value", ogr.OFTReal))
        layer.CreateField(ogr.FieldDefn("ime", ogr.OFTString))
        layer.CreateField(ogr.FieldDefn("day", ogr.OFTDate))
        layer.CreateField(ogr.FieldDefn("stamp", ogr.OFTDateTime))
        for i, wkt in enumerate(wkts):
            feature = ogr.Feature(layer.GetLayerDefn())
            feature.SetField("big", 9007199254740993 + i)
            feature.SetField("small", -5 + i)
            feature.SetField("value", 0.1 + i)
            feature.SetField("ime", "Šentjur čž ü %d" % i)
            feature.SetField("day", "2024-02-%02d" % (29 - i))
            feature.SetField("stamp", "2023-12-31T23:59:58.250Z")
            if wkt is not None:
                feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
            layer.CreateFeature(feature)
    ds = None


def dump(path, name):
    """Count, extent, CRS, then one line per feature: fid, big, value, ime, points."""
    ds = ogr.Open(path)
    layer = ds.GetLayerByName(name)
    srs = layer.GetSpatialRef()
    code = srs.GetAuthorityCode(None) if srs is not None else "0"
    extent = layer.GetExtent() if layer.GetFeatureCount() else (0, 0, 0, 0)
    print("layer\t%d\t%r\t%r\t%r\t%r\t%s\t%s" % (layer.GetFeatureCount(), extent[0], extent[1], extent[2], extent[3],
                                                 code, ogr.GeometryTypeToName(layer.GetGeomType())))
    for feature in layer:
        geometry = feature.GetGeometryRef()
        fields = []
        for i in range(feature.GetFieldCount()):
            fields.append(feature.GetFieldAsString(i) if feature.IsFieldSetAndNotNull(i) else "<null>")
        print("\t".join([str(feature.GetFID()), "|".join(fields), ";".join(coordinates(geometry))]))


def validate(path):
    from osgeo_utils.samples import validate_gpkg
    try:
        validate_gpkg.check(path)
    except Exception as error:  # the validator raises on its first error
        print("error\t%s" % error)
        return
    print("valid")


def edit(path, name):
    """GDAL adds, moves and deletes features; then every R-tree row must equal its
    feature's envelope and every feature with a geometry must have one."""
    ds = ogr.Open(path, update=1)
    layer = ds.GetLayerByName(name)
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetGeometry(ogr.CreateGeometryFromWkt("POLYGON ((5000 5000,5010 5000,5010 5010,5000 5000))"))
    layer.CreateFeature(feature)
    moved = layer.GetFeature(2)
    moved.SetGeometry(ogr.CreateGeometryFromWkt("POLYGON ((-100 -100,-90 -100,-90 -90,-100 -100))"))
    layer.SetFeature(moved)
    layer.DeleteFeature(3)
    ds = None
    ds = ogr.Open(path)
    geometry_column = ds.GetLayerByName(name).GetGeometryColumn()
    rows = {}
    for row in ds.ExecuteSQL('SELECT id, minx, maxx, miny, maxy FROM "rtree_%s_%s"' % (name, geometry_column)):
        rows[row.GetField(0)] = [row.GetField(i) for i in range(1, 5)]
    bad = 0
    count = 0
    for feature in ds.GetLayerByName(name):
        geometry = feature.GetGeometryRef()
        if geometry is None:
            continue
        count += 1
        minx, maxx, miny, maxy = geometry.GetEnvelope()
        row = rows.pop(feature.GetFID(), None)
        if row is None or abs(row[0] - minx) > 1e-3 or abs(row[1] - maxx) > 1e-3 or abs(row[2] - miny) > 1e-3 \
                or abs(row[3] - maxy) > 1e-3:
            bad += 1
    print("rtree\t%d\t%d\t%d" % (count, bad, len(rows)))


def set_srs(path, name, srs):
    """Gives the table srs_id srs in the catalogue and in every blob, as another tool would
    have written it; a new srs_id gets a row of its own with the table's definition. The
    R-tree triggers are set aside for it (the envelopes do not change)."""
    import sqlite3
    import struct
    srs = int(srs)
    db = sqlite3.connect(path)
    column, old = db.execute("SELECT column_name, srs_id FROM gpkg_geometry_columns WHERE table_name = ?",
                             (name,)).fetchone()
    if not db.execute("SELECT 1 FROM gpkg_spatial_ref_sys WHERE srs_id = ?", (srs,)).fetchone():
        srs_name, definition = db.execute("SELECT srs_name, definition FROM gpkg_spatial_ref_sys WHERE srs_id = ?",
                                          (old,)).fetchone()
        db.execute("INSERT INTO gpkg_spatial_ref_sys (srs_name, srs_id, organization, organization_coordsys_id, "
                   "definition) VALUES (?, ?, 'NONE', ?, ?)", (srs_name + " (custom)", srs, srs, definition))
    triggers = db.execute("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ?",
                          (name,)).fetchall()
    for trigger, _ in triggers:
        db.execute('DROP TRIGGER "%s"' % trigger)
    db.execute("UPDATE gpkg_geometry_columns SET srs_id = ? WHERE table_name = ?", (srs, name))
    db.execute("UPDATE gpkg_contents SET srs_id = ? WHERE table_name = ?", (srs, name))
    for rowid, blob in db.execute('SELECT rowid, "%s" FROM "%s" WHERE "%s" IS NOT NULL' % (column, name, column)
                                  ).fetchall():
        blob = bytearray(blob)
        blob[4:8] = struct.pack(("<" if blob[3] & 1 else ">") + "i", srs)
        db.execute('UPDATE "%s" SET "%s" = ? WHERE rowid = ?' % (name, column), (bytes(blob), rowid))
    for _, sql in triggers:
        db.execute(sql)
    db.commit()


def srs_ids(path, name):
    """The table's srs_id in gpkg_geometry_columns and gpkg_contents, then each srs_id its
    blobs carry with its count."""
    import sqlite3
    import struct
    db = sqlite3.connect(path)
    column, srs = db.execute("SELECT column_name, srs_id FROM gpkg_geometry_columns WHERE table_name = ?",
                             (name,)).fetchone()
    contents = db.execute("SELECT srs_id FROM gpkg_contents WHERE table_name = ?", (name,)).fetchone()[0]
    counts = {}
    for (blob,) in db.execute('SELECT "%s" FROM "%s" WHERE "%s" IS NOT NULL' % (column, name, column)):
        blob_srs = struct.unpack(("<" if blob[3] & 1 else ">") + "i", blob[4:8])[0]
        counts[blob_srs] = counts.get(blob_srs, 0) + 1
    print("\t".join(["srs", str(srs), str(contents)] + ["%d:%d" % item for item in sorted(counts.items())]))


def vertices(geometry):
    if geometry.GetGeometryCount() > 0:
        return sum(vertices(geometry.GetGeometryRef(i)) for i in range(geometry.GetGeometryCount()))
    return geometry.GetPointCount()


def heights(geometry, measures=False):
    """The sum of the geometry's heights (or measures); 0 where it has none."""
    if geometry.GetGeometryCount() > 0:
        return sum(heights(geometry.GetGeometryRef(i), measures) for i in range(geometry.GetGeometryCount()))
    if measures:
        return sum(geometry.GetM(i) for i in range(geometry.GetPointCount())) if geometry.IsMeasured() else 0
    return sum(geometry.GetZ(i) for i in range(geometry.GetPointCount())) if geometry.Is3D() else 0


def kinds(path, name):
    """One line per feature as GDAL reads it: fid, geometry name, parts, vertices, area or
    length, validity by GEOS, coordinate dimension, sums of heights and of measures; "NULL" for
    a row without geometry."""
    ds = ogr.Open(path)
    for feature in ds.GetLayerByName(name):
        geometry = feature.GetGeometryRef()
        if geometry is None:
            print("%d\tNULL" % feature.GetFID())
            continue
        flat = ogr.GT_Flatten(geometry.GetGeometryType())
        size = geometry.GetArea() if flat in (ogr.wkbPolygon, ogr.wkbMultiPolygon) else \
            geometry.Length() if flat in (ogr.wkbLineString, ogr.wkbMultiLineString) else 0
        parts = geometry.GetGeometryCount() if geometry.GetGeometryName().startswith("MULTI") else 1
        print("%d\t%s\t%d\t%d\t%.12g\t%s\t%d\t%.12g\t%.12g" % (
            feature.GetFID(), geometry.GetGeometryName(), parts, vertices(geometry), size, geometry.IsValid(),
            geometry.CoordinateDimension(), heights(geometry), heights(geometry, True)))


def rewrite_kinds(path, name, singles, nulls, multis=""):
    """GDAL rewrites the rows of the fids in singles (comma-separated), each a multi kind of
    one part, in the single kind of that part, empties the geometry of those in nulls, and
    writes those in multis, each of a single kind, in its multi kind of one part."""
    ds = ogr.Open(path, update=1)
    layer = ds.GetLayerByName(name)
    for fid in filter(None, multis.split(",")):
        feature = layer.GetFeature(int(fid))
        geometry = feature.GetGeometryRef()
        flat = ogr.GT_Flatten(geometry.GetGeometryType())
        force = {ogr.wkbPoint: ogr.ForceToMultiPoint, ogr.wkbLineString: ogr.ForceToMultiLineString,
                 ogr.wkbPolygon: ogr.ForceToMultiPolygon}[flat]
        feature.SetGeometry(force(geometry.Clone()))
        layer.SetFeature(feature)
    for fid in filter(None, singles.split(",")):
        feature = layer.GetFeature(int(fid))
        geometry = feature.GetGeometryRef()
        if geometry.GetGeometryCount() != 1 or not geometry.GetGeometryName().startswith("MULTI"):
            raise ValueError("row %s is no multi kind of one part" % fid)
        feature.SetGeometry(geometry.GetGeometryRef(0).Clone())
        layer.SetFeature(feature)
    for fid in filter(None, nulls.split(",")):
        feature = layer.GetFeature(int(fid))
        feature.SetGeometryDirectly(None)
        layer.SetFeature(feature)
    ds = None


def boundaries(path, source, name):
    """A GEOMETRY table of the boundaries of the source table's rows, each in the kind GEOS
    gives (LINESTRING of a POLYGON, MULTILINESTRING of a MULTIPOLYGON), under the same fids
    and names."""
    ds = ogr.Open(path, update=1)
    rows = ds.GetLayerByName(source)
    layer = ds.CreateLayer(name, rows.GetSpatialRef(), ogr.wkbUnknown, ["FID=fid", "GEOMETRY_NAME=geom"])
    layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
    for row in rows:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetFID(row.GetFID())
        feature.SetField("NAME", row.GetField("NAME"))
        if row.GetGeometryRef() is not None:
            feature.SetGeometry(row.GetGeometryRef().Boundary())
        layer.CreateFeature(feature)
    ds = None


def blob_forms(path):
    """A GEOMETRY table "forms" without spatial index: a row of each kind in XY, XYZ, XYM and
    XYZM as GDAL writes it, and again in each byte order with every envelope indicator (0-4)
    and in GDAL's 2.5D WKB, then rows that hold no GeoPackage geometry. Prints each row's fid
    and its kind as GDAL reads it ("-" where it reads none)."""
    import sqlite3
    import struct
    driver = ogr.GetDriverByName("GPKG")
    ds = driver.CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3794)
    layer = ds.CreateLayer("forms", srs, ogr.wkbUnknown, ["SPATIAL_INDEX=NO", "FID=fid", "GEOMETRY_NAME=geom"])
    wkts = ["POINT (1 2)", "LINESTRING (0 0,1 1,2 0)", "POLYGON ((0 0,0 1,1 1,0 0))", "MULTIPOINT ((1 2))",
            "MULTILINESTRING ((0 0,1 1,2 0))", "MULTIPOLYGON (((0 0,0 1,1 1,0 0)))"]
    geometries = []
    for wkt in wkts:
        for dimension in ("", " Z", " M", " ZM"):
            geometry = ogr.CreateGeometryFromWkt(wkt)
            if dimension in (" Z", " ZM"):
                geometry.Set3D(True)
            if dimension in (" M", " ZM"):
                geometry.SetMeasured(True)
            geometries.append(geometry)
    for geometry in geometries:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(geometry)
        layer.CreateFeature(feature)
    ds = None
    db = sqlite3.connect(path)
    fid = len(geometries)
    for geometry in geometries:
        x0, x1, y0, y1, z0, z1 = geometry.GetEnvelope3D()
        sizes = {0: (), 1: (x0, x1, y0, y1), 2: (x0, x1, y0, y1, z0, z1), 3: (x0, x1, y0, y1, 0, 1),
                 4: (x0, x1, y0, y1, z0, z1, 0, 1)}
        forms = [(order, indicator, False) for order in (0, 1) for indicator in range(5)]
        if geometry.Is3D() and not geometry.IsMeasured():
            forms += [(0, 1, True), (1, 1, True)]
        for order, indicator, old in forms:
            wkb = bytes(geometry.ExportToWkb(order) if old else geometry.ExportToIsoWkb(order))
            envelope = struct.pack((">" if order == 0 else "<") + "%dd" % len(sizes[indicator]), *sizes[indicator])
            header = b"GP\x00" + bytes([indicator << 1 | order]) + struct.pack((">" if order == 0 else "<") + "i",
                                                                                  3794)
            fid += 1
            db.execute("INSERT INTO forms (fid, geom) VALUES (?, ?)", (fid, header + envelope + wkb))
    for blob in (None, b"", b"GP", b"GP\x00\x0b\xd2\x0e\x00\x00" + bytes(geometries[-1].ExportToIsoWkb()),
                 b"XP\x00\x01\xd2\x0e\x00\x00" + bytes(geometries[-1].ExportToIsoWkb())):
        fid += 1
        db.execute("INSERT INTO forms (fid, geom) VALUES (?, ?)", (fid, blob))
    db.commit()
    db.close()
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    ds = ogr.Open(path)
    for feature in ds.GetLayerByName("forms"):
        geometry = feature.GetGeometryRef()
        print("%d\t%s" % (feature.GetFID(), "-" if geometry is None else geometry.GetGeometryName()))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "write":
        write(sys.argv[2])
    elif command == "dump":
        dump(sys.argv[2], sys.argv[3])
    elif command == "validate":
        validate(sys.argv[2])
    elif command == "edit":
        edit(sys.argv[2], sys.argv[3])
    elif command == "set-srs":
        set_srs(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "srs-ids":
        srs_ids(sys.argv[2], sys.argv[3])
    elif command == "kinds":
        kinds(sys.argv[2], sys.argv[3])
    elif command == "rewrite-kinds":
        rewrite_kinds(*sys.argv[2:7])
    elif command == "boundaries":
        boundaries(sys.argv[2], sys.argv[3], sys.argv[4])
    elif command == "blob-forms":
        blob_forms(sys.argv[2])
