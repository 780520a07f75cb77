"""Checks of `zrraster rasterize` run as its user runs it, against gdal_rasterize on the same
generated layers: exit codes, stdout, stderr and the GeoTIFF written, pixel for pixel."""
import json
import os
import random
import subprocess
import sys
import tempfile

import numpy
from osgeo import gdal, ogr, osr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Testing", "Servers"))
from real_data import real_data  # noqa: E402

gdal.UseExceptions()


def write_layer(path, driver, rng, count, holes=True, srs=None, missing=0.0):
    """Polygons apart from each other (every fourth of five corners or more with a hole inside
    it), each with a height (none for the share missing); in the reference system srs when one
    is given."""
    source = ogr.GetDriverByName(driver).CreateDataSource(path)
    polygons = source.CreateLayer("polygons", srs=srs, geom_type=ogr.wkbPolygon)
    polygons.CreateField(ogr.FieldDefn("height", ogr.OFTReal))
    cells = int(count**0.5) + 1
    for k in range(count):
        x = (k % cells) * 60 + rng.uniform(3, 12)
        y = (k // cells) * 60 + rng.uniform(3, 12)
        w, h = rng.uniform(15, 45), rng.uniform(15, 45)
        corners = rng.randint(3, 7)
        ring = []
        for c in range(corners):
            angle = 2 * numpy.pi * c / corners + rng.uniform(-0.3, 0.3)
            ring.append((x + w / 2 + w / 2 * numpy.cos(angle), y + h / 2 + h / 2 * numpy.sin(angle)))
        ring.append(ring[0])
        wkt = "POLYGON((" + ",".join(f"{a!r} {b!r}" for a, b in ring) + ")"
        if holes and k % 4 == 0 and corners >= 5:
            cx, cy, r = x + w / 2, y + h / 2, min(w, h) / 6
            wkt += f",({cx - r!r} {cy - r!r},{cx - r!r} {cy + r!r},{cx + r!r} {cy + r!r},{cx + r!r} {cy - r!r},{cx - r!r} {cy - r!r})"
        wkt += ")"
        feature = ogr.Feature(polygons.GetLayerDefn())
        height = round(rng.uniform(0.5, 60.0), 3)
        if rng.random() >= missing:
            feature.SetField("height", height)
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        polygons.CreateFeature(feature)
    source = None


def run(*args):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


def compare(ours, theirs, label):
    a, b = gdal.Open(ours), gdal.Open(theirs)
    assert (a.RasterXSize, a.RasterYSize) == (b.RasterXSize, b.RasterYSize), label
    assert a.RasterCount == 1, label
    assert a.GetRasterBand(1).DataType == gdal.GDT_Float32, label
    assert numpy.allclose(a.GetGeoTransform(), b.GetGeoTransform(), rtol=0, atol=1e-9), (
        label, a.GetGeoTransform(), b.GetGeoTransform())
    x, y = a.ReadAsArray(), b.ReadAsArray()
    differing = int((x != y).sum())
    assert differing == 0, f"{label}: {differing} of {x.size} pixels differ from gdal_rasterize"
    assert int((y != 0).sum()) > x.size // 10, f"{label}: the layer hardly covers the grid"


def rasterize_matches_gdal(tool, folder):
    rng = random.Random(29)
    cases = [("GeoJSON", "layer.geojson", ["-ts", "613", "401"], ["-te", "-7", "-3", "1207", "1189"], True),
             ("ESRI Shapefile", "layer.shp", ["-tr", "2.5", "3"], ["-te", "0", "0", "1200", "1200"], True),
             ("GeoJSON", "layer.geojson", ["-ts", "97", "211"], ["-te", "100", "50", "700", "900"], True),
             # An extent that is no whole number of cells: the cells keep their size from the
             # extent's left and top edge.
             ("ESRI Shapefile", "layer.shp", ["-tr", "0.7", "1.3"], ["-te", "3", "-2", "1205.55", "1190.9"], True)]
    for index, (driver, name, grid, extent, holes) in enumerate(cases):
        source = os.path.join(folder, f"{index}-{name}")
        write_layer(source, driver, rng, 400, holes)
        ours, theirs = os.path.join(folder, f"{index}-ours.tif"), os.path.join(folder, f"{index}-gdal.tif")
        args = ["-a", "height", *extent, *grid, "-ot", "Float32"]
        result = run(tool, "rasterize", *args, source, ours)
        assert result.returncode == 0, (index, result.returncode, result.stderr)
        assert result.stdout == "" and result.stderr == "", (index, result.stdout, result.stderr)
        gdal_result = run("gdal_rasterize", "-q", *args, source, theirs)
        assert gdal_result.returncode == 0, gdal_result.stderr
        compare(ours, theirs, f"case {index} ({driver}, {' '.join(grid)})")
    # An existing output is replaced, as gdal_rasterize -ts on a new file would write it.
    result = run(tool, "rasterize", "-q", "-a", "height", "-te", "100", "50", "700", "900", "-ts", "97", "211",
                 os.path.join(folder, "2-layer.geojson"), os.path.join(folder, "0-ours.tif"))
    assert result.returncode == 0, result.stderr
    compare(os.path.join(folder, "0-ours.tif"), os.path.join(folder, "2-gdal.tif"), "rewritten output")


def rasterize_burns_missing_values_as_gdal(tool, folder):
    """A shape without a value burns 0, as gdal_rasterize burns it, with and without -a_nodata."""
    rng = random.Random(41)
    for index, (driver, name) in enumerate([("ESRI Shapefile", "layer.shp"), ("GeoJSON", "layer.geojson")]):
        source = os.path.join(folder, f"missing-{index}-{name}")
        write_layer(source, driver, rng, 300, missing=0.1)
        for nodata in ([], ["-a_nodata", "-9999"]):
            ours, theirs = os.path.join(folder, f"m{index}-ours.tif"), os.path.join(folder, f"m{index}-gdal.tif")
            args = ["-a", "height", "-te", "0", "0", "1020", "1020", "-ts", "510", "510", "-ot", "Float32", *nodata]
            result = run(tool, "rasterize", *args, source, ours)
            assert result.returncode == 0, (driver, nodata, result.returncode, result.stderr)
            assert result.stdout == "" and result.stderr == "", (driver, result.stdout, result.stderr)
            if os.path.exists(theirs):
                os.remove(theirs)
            gdal_result = run("gdal_rasterize", "-q", *args, source, theirs)
            assert gdal_result.returncode == 0, gdal_result.stderr
            compare(ours, theirs, f"{driver} with missing values {' '.join(nodata)}")


def write_aligned_layer(path, driver, rng, resolution, origin, triangles):
    """Polygons whose corners lie on a half-pixel lattice of the grid, so that pixel centres fall
    on their edges and corners: boxes with a box-shaped hole, or triangles with one slanted side;
    either ring direction."""
    q = resolution / 2
    source = ogr.GetDriverByName(driver).CreateDataSource(path)
    polygons = source.CreateLayer("aligned", geom_type=ogr.wkbPolygon)
    polygons.CreateField(ogr.FieldDefn("height", ogr.OFTReal))
    for k in range(120):
        x0 = origin[0] + (k % 12) * 70 * q + q * rng.randint(0, 8)
        y0 = origin[1] + (k // 12) * 70 * q + q * rng.randint(0, 8)
        w, h = q * rng.randint(20, 60), q * rng.randint(20, 60)
        if triangles:
            rings = [[(x0, y0), (x0 + w, y0), (x0 + w / 2 if rng.random() < 0.5 else x0, y0 + h), (x0, y0)]]
        else:
            hx, hy = x0 + q * rng.randint(2, 8), y0 + q * rng.randint(2, 8)
            hw, hh = q * rng.randint(2, 8), q * rng.randint(2, 8)
            rings = [[(x0, y0), (x0 + w, y0), (x0 + w, y0 + h), (x0, y0 + h), (x0, y0)],
                     [(hx, hy), (hx, hy + hh), (hx + hw, hy + hh), (hx + hw, hy), (hx, hy)]]
        if rng.random() < 0.5:
            rings = [ring[::-1] for ring in rings]
        wkt = "POLYGON(" + ",".join("(" + ",".join(f"{a!r} {b!r}" for a, b in ring) + ")" for ring in rings) + ")"
        feature = ogr.Feature(polygons.GetLayerDefn())
        feature.SetField("height", 1 + k)
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        polygons.CreateFeature(feature)
    source = None


def rasterize_ties_match_gdal(tool, folder):
    """Centres exactly on edges, corners and level edges (of outer rings and holes) are burnt as
    gdal_rasterize burns them, on grids whose spacing has an exact binary form and on grids whose
    spacing has none, near the origin and at projected and geographic coordinates."""
    grids = [(2.5, (0, 0)), (0.3, (500000, 5100000)), (0.1, (460000.05, 100000)), (1.0, (-7, 3)),
             (0.25, (13.37, 46.1))]
    for index, (resolution, origin) in enumerate(grids):
        for triangles in (False, True):
            for driver, suffix in (("ESRI Shapefile", "shp"), ("GeoJSON", "geojson")):
                label = f"{resolution} at {origin}, {'triangles' if triangles else 'holes'}, {driver}"
                source = os.path.join(folder, f"{index}-{int(triangles)}-aligned.{suffix}")
                write_aligned_layer(source, driver, random.Random(100 + index), resolution, origin, triangles)
                q = resolution / 2
                extent = [origin[0], origin[1], origin[0] + 850 * q, origin[1] + 710 * q]
                args = ["-a", "height", "-te", *map(repr, extent), "-tr", repr(resolution), repr(resolution), "-ot",
                        "Float32"]
                ours, theirs = source + "-ours.tif", source + "-gdal.tif"
                result = run(tool, "rasterize", *args, source, ours)
                assert result.returncode == 0 and result.stderr == "", (label, result.stderr)
                assert run("gdal_rasterize", "-q", *args, source, theirs).returncode == 0, label
                compare(ours, theirs, label)


def reference_system(path):
    """The reference system of a GeoTIFF as gdalinfo -json gives it (None when it has none) and
    gdalsrsinfo's EPSG answer for it."""
    info = json.loads(run("gdalinfo", "-json", path).stdout)
    wkt = info.get("coordinateSystem", {}).get("wkt", "")
    epsg = run("gdalsrsinfo", "-o", "epsg", path).stdout.strip() if wkt else ""
    return (osr.SpatialReference(wkt=wkt) if wkt else None), epsg


def rasterize_reference_system(tool, folder):
    """The GeoTIFF carries the source layer's reference system as gdal_rasterize writes it: a
    shapefile's .prj, a GeoJSON "crs" member or GeoJSON's WGS 84 when it names none."""
    rng = random.Random(17)
    slovene, utm = osr.SpatialReference(), osr.SpatialReference()
    slovene.ImportFromEPSG(3794)
    utm.ImportFromEPSG(32633)
    cases = [("GeoJSON", "plain.geojson", None, "EPSG:4326"),
             ("GeoJSON", "slovene.geojson", slovene, "EPSG:3794"),
             ("ESRI Shapefile", "slovene.shp", slovene, "EPSG:3794"),
             ("ESRI Shapefile", "utm.shp", utm, "EPSG:32633"),
             ("ESRI Shapefile", "plain.shp", None, "")]
    args = ["-a", "height", "-te", "0", "0", "600", "600", "-ts", "120", "120", "-ot", "Float32"]
    for driver, name, srs, expected in cases:
        source = os.path.join(folder, name)
        write_layer(source, driver, rng, 100, srs=srs)
        ours, theirs = os.path.join(folder, name + "-ours.tif"), os.path.join(folder, name + "-gdal.tif")
        result = run(tool, "rasterize", *args, source, ours)
        assert result.returncode == 0 and result.stdout == "" and result.stderr == "", (name, result)
        assert run("gdal_rasterize", "-q", *args, source, theirs).returncode == 0, name
        (a, a_epsg), (b, b_epsg) = reference_system(ours), reference_system(theirs)
        assert b_epsg == expected, (name, b_epsg)
        assert a_epsg == b_epsg, (name, a_epsg, b_epsg)
        assert (a is None) == (b is None), name
        if a is not None:
            assert a.IsSame(b), (name, a.ExportToWkt(), b.ExportToWkt())
        compare(ours, theirs, name)
    # A system with no EPSG code (a local grid) is written as its WKT, as gdal_rasterize writes it.
    source = os.path.join(folder, "local.shp")
    write_layer(source, "ESRI Shapefile", rng, 100)
    with open(os.path.join(folder, "local.prj"), "w") as f:
        f.write('LOCAL_CS["site grid",UNIT["metre",1],AXIS["X",EAST],AXIS["Y",NORTH]]')
    ours, theirs = os.path.join(folder, "local-ours.tif"), os.path.join(folder, "local-gdal.tif")
    result = run(tool, "rasterize", *args, source, ours)
    assert result.returncode == 0 and result.stdout == "" and result.stderr == "", result
    assert run("gdal_rasterize", "-q", *args, source, theirs).returncode == 0
    (a, a_epsg), (b, b_epsg) = reference_system(ours), reference_system(theirs)
    assert b is not None and b.IsLocal() and a_epsg == b_epsg, (a_epsg, b_epsg)
    assert a is not None and a.IsSame(b), (a and a.ExportToWkt(), b.ExportToWkt())


def rasterize_errors(tool, folder):
    source = os.path.join(folder, "layer.geojson")
    write_layer(source, "GeoJSON", random.Random(3), 20)
    text = os.path.join(folder, "names.geojson")
    with open(text, "w") as f:
        f.write('{"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"name": "a"}, '
                '"geometry": {"type": "Polygon", "coordinates": [[[0, 0], [5, 0], [5, 5], [0, 0]]]}}]}')
    broken = os.path.join(folder, "broken.geojson")
    with open(broken, "w") as f:
        f.write('{"type": "FeatureCollection", "features": [{"type": ')
    grid = ["-te", "0", "0", "100", "100", "-ts", "10", "10"]
    usage_cases = [
        ([], "usage: zrraster"),
        (["-a", "height", *grid, source], "a vector file and an output file are needed"),
        (["-a", "height", "-te", "0", "0", "1", source, "o.tif"], "-te: \"" + source + "\" is not a finite number"),
        (["-a", "height", "-te", "0", "0", "nan", "1", "-ts", "2", "2", source, "o.tif"], "is not a finite number"),
        (["-a", "height", "-te", "5", "0", "1", "1", "-ts", "2", "2", source, "o.tif"], "the extent is empty"),
        (["-a", "height", "-te", "0", "0", "1", "1", source, "o.tif"], "either -ts or -tr"),
        (["-a", "height", *grid, "-tr", "1", "1", source, "o.tif"], "either -ts or -tr"),
        (["-a", "height", "-te", "0", "0", "1", "1", "-ts", "0", "2", source, "o.tif"], "-ts needs two whole"),
        (["-a", "height", "-te", "0", "0", "1", "1", "-ts", "2.5", "2", source, "o.tif"], "-ts needs two whole"),
        (["-a", "height", "-te", "0", "0", "1", "1", "-tr", "0", "1", source, "o.tif"], "-tr needs two positive"),
        (["-a", "height", "-te", "0", "0", "1e9", "1e9", "-tr", "1", "1", source, "o.tif"], "-tr gives a grid"),
        (["-a", "height", *grid, "-ot", "Byte", source, "o.tif"], "only Float32"),
        (["-a", "height", *grid, "-burn", "1", source, "o.tif"], "unknown option -burn"),
        ([*grid, source, "o.tif"], "-a names the attribute"),
    ]
    for args, message in usage_cases:
        output = os.path.join(folder, "o.tif")
        args = [output if a == "o.tif" else a for a in args]
        result = run(tool, "rasterize", *args) if args else run(tool, "rasterize")
        assert result.returncode == 2, (args, result.returncode, result.stderr)
        assert message in result.stderr, (args, result.stderr)
        assert result.stdout == "", (args, result.stdout)
        assert not os.path.exists(output), args
    failure_cases = [
        (["-a", "missing", *grid, source], "does not contain attribute or alias missing"),
        (["-a", "name", *grid, text], "does not contain attribute or alias name that contains numerical values"),
        (["-a", "height", *grid, os.path.join(folder, "none.geojson")], "none.geojson: cannot be read"),
        (["-a", "height", *grid, broken], "broken.geojson"),
        (["-a", "height", *grid, os.path.join(folder, "layer.csv")], "layer.csv: cannot be read"),
    ]
    for args, message in failure_cases:
        output = os.path.join(folder, "o.tif")
        result = run(tool, "rasterize", *args, output)
        assert result.returncode == 1, (args, result.returncode, result.stderr)
        assert message in result.stderr, (args, result.stderr)
        assert result.stdout == "", (args, result.stdout)
        assert not os.path.exists(output), args
    # A file that cannot be written is a failure naming it.
    result = run(tool, "rasterize", "-a", "height", *grid, source, os.path.join(folder, "no", "such", "o.tif"))
    assert result.returncode == 1 and "Cannot save" in result.stderr and "o.tif" in result.stderr, result.stderr


def loads_gdal(result):
    """Whether the dynamic loader's report (LD_DEBUG=files on stderr) names GDAL's library."""
    return "libgdal.so" in result.stderr


def rasterize_writes_plain_files_without_gdal(tool, folder):
    """Uncompressed GeoTIFFs, in strips and in tiles, of layers with an EPSG-coded system are
    written without loading GDAL: the Debian packages' nc.shp and world.shp as gdal_rasterize
    burns them, pixel for pixel, with the same system and no-data; a system without a code is
    still written by GDAL."""
    environment = dict(os.environ, LD_DEBUG="files")
    cases = [("sf/shape/nc.shp", "BIR74", ["-84.4", "33.8", "-75.4", "36.6"], ["-ts", "1", "1"], []),
             ("spData/shapes/world.shp", "pop", ["-180", "-90", "180", "84"], ["-ts", "700", "300"], ["-a_nodata", "-1"]),
             ("spData/shapes/world.shp", "pop", ["-180", "-90", "180", "84"], ["-ts", "1000", "1000"], []),
             ("sf/shape/nc.shp", "BIR74", ["-84.4", "33.8", "-75.4", "36.6"], ["-tr", "0.004", "0.004"],
              ["-a_nodata", "nan"])]
    for index, (relative, attribute, extent, grid, nodata) in enumerate(cases):
        source = str(real_data(relative))
        args = ["-a", attribute, "-te", *extent, *grid, "-ot", "Float32", *nodata]
        ours, theirs = os.path.join(folder, f"{index}-ours.tif"), os.path.join(folder, f"{index}-gdal.tif")
        result = subprocess.run([tool, "rasterize", *args, source, ours], capture_output=True, text=True,
                                env=environment)
        assert result.returncode == 0 and result.stdout == "", (relative, grid, result.returncode, result.stdout)
        assert not loads_gdal(result), (relative, grid, "GDAL was loaded")
        assert run("gdal_rasterize", "-q", *args, source, theirs).returncode == 0
        a, b = gdal.Open(ours), gdal.Open(theirs)
        assert (a.RasterXSize, a.RasterYSize) == (b.RasterXSize, b.RasterYSize), grid
        assert a.GetGeoTransform() == b.GetGeoTransform(), (a.GetGeoTransform(), b.GetGeoTransform())
        assert a.GetSpatialRef().IsSame(b.GetSpatialRef()), a.GetSpatialRef().ExportToWkt()
        expected = "4267" if relative.startswith("sf/") else "4326"
        assert a.GetSpatialRef().GetAuthorityCode(None) == b.GetSpatialRef().GetAuthorityCode(None) == expected
        x, y = a.GetRasterBand(1), b.GetRasterBand(1)
        assert (x.GetNoDataValue() is None) == (y.GetNoDataValue() is None), grid
        if y.GetNoDataValue() is not None:
            assert numpy.array_equal(numpy.array([x.GetNoDataValue()]), numpy.array([y.GetNoDataValue()]),
                                     equal_nan=True), (x.GetNoDataValue(), y.GetNoDataValue())
        assert numpy.array_equal(x.ReadAsArray(), y.ReadAsArray(), equal_nan=True), (relative, grid)
        assert run("tiffinfo", ours).returncode == 0
    # A local grid has no EPSG code: its WKT goes through GDAL, which is then loaded.
    source = os.path.join(folder, "local.shp")
    write_layer(source, "ESRI Shapefile", random.Random(5), 50)
    with open(os.path.join(folder, "local.prj"), "w") as f:
        f.write('LOCAL_CS["site grid",UNIT["metre",1],AXIS["X",EAST],AXIS["Y",NORTH]]')
    result = subprocess.run([tool, "rasterize", "-a", "height", "-te", "0", "0", "600", "600", "-ts", "60", "60",
                             source, os.path.join(folder, "local.tif")], capture_output=True, text=True,
                            env=environment)
    assert result.returncode == 0 and loads_gdal(result), result.returncode
    assert gdal.Open(os.path.join(folder, "local.tif")).GetSpatialRef().IsLocal()


def main():
    tool, check = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        {"rasterize_matches_gdal": rasterize_matches_gdal, "rasterize_errors": rasterize_errors,
         "rasterize_burns_missing_values_as_gdal": rasterize_burns_missing_values_as_gdal,
         "rasterize_ties_match_gdal": rasterize_ties_match_gdal,
         "rasterize_reference_system": rasterize_reference_system,
         "rasterize_writes_plain_files_without_gdal": rasterize_writes_plain_files_without_gdal}[check](tool, folder)


if __name__ == "__main__":
    main()
