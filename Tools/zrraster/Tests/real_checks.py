"""Checks of zrraster on real rasters and layers made by other tools (the example files of
Debian's r-cran-terra, r-cran-stars, r-cran-sf and r-cran-spdata) against gdalwarp, gdalinfo,
gdallocationinfo, gdal_fillnodata.py and gdal_rasterize."""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy
from osgeo import gdal, osr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "Testing", "Servers"))
from real_data import real_data  # noqa: E402

gdal.UseExceptions()


def run(*args):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


def transformers(path, epsg):
    """From the file's own system (its WKT) to the EPSG code's, and back."""
    source = osr.SpatialReference(wkt=gdal.Open(str(path)).GetProjection())
    target = osr.SpatialReference()
    target.ImportFromEPSG(epsg)
    for r in (source, target):
        r.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return osr.CoordinateTransformation(source, target), osr.CoordinateTransformation(target, source)


def reproject_systems_without_epsg_code(tool, folder):
    """Systems read from WKT without an EPSG code (a user-defined stereographic, UTM with
    +towgs84, Albers) are reprojected from: the output is in EPSG:4326 with gdalwarp's origin,
    and its pixels are gdalwarp -r near -et 0's on the same grid but for centres on source
    pixel edges; corners are gdalinfo's corners taken into EPSG:4326."""
    for name in ("terra/ex/meuse.tif", "stars/tif/olinda_dem_utm25s.tif", "terra/ex/elev.tif"):
        source = real_data(name)
        ours = os.path.join(folder, os.path.basename(name) + "-4326.tif")
        result = run(tool, "reproject", source, 4326, ours)
        assert result.returncode == 0 and result.stderr == "", (name, result.stderr)
        out = gdal.Open(ours)
        assert out.GetSpatialRef().GetAuthorityCode(None) == "4326", name
        g, w, h = out.GetGeoTransform(), out.RasterXSize, out.RasterYSize
        reference = os.path.join(folder, "gdalwarp-default.tif")
        assert run("gdalwarp", "-q", "-overwrite", "-t_srs", "EPSG:4326", source, reference).returncode == 0
        expected_origin = gdal.Open(reference).GetGeoTransform()
        assert abs(g[0] - expected_origin[0]) < 1e-9 and abs(g[3] - expected_origin[3]) < 1e-9, (name, g)
        src = gdal.Open(str(source))
        band = src.GetRasterBand(1)
        assert out.GetRasterBand(1).DataType == band.DataType, name
        assert out.GetRasterBand(1).GetNoDataValue() == band.GetNoDataValue(), name
        extent = [g[0], g[3] + h * g[5], g[0] + w * g[1], g[3]]
        peer = os.path.join(folder, "gdalwarp.tif")
        # Pixels outside a float source without a no-data value are NaN here.
        outside = ["-dstnodata", "nan"] if band.GetNoDataValue() is None else []
        assert run("gdalwarp", "-q", "-overwrite", "-r", "near", "-et", "0", "-t_srs", "EPSG:4326", "-te", *extent,
                   "-ts", w, h, *outside, source, peer).returncode == 0
        got, expected = out.ReadAsArray(), gdal.Open(peer).ReadAsArray()
        differ = ~((got == expected) | (numpy.isnan(got) & numpy.isnan(expected)))
        rows, columns = numpy.nonzero(differ)
        forward, back = transformers(source, 4326)
        inverse = gdal.InvGeoTransform(src.GetGeoTransform())
        for r, c in zip(rows, columns):
            x, y, _ = back.TransformPoint(g[0] + (c + 0.5) * g[1], g[3] + (r + 0.5) * g[5])
            px, py = gdal.ApplyGeoTransform(inverse, x, y)
            assert min(abs(px - round(px)), abs(py - round(py))) < 1e-6, (name, r, c, px, py)
        assert numpy.count_nonzero(~differ) > w * h // 2, name
        print(f"{name}: {w} x {h}, {len(rows)} pixels differ from gdalwarp, all on source pixel edges")
        # The corners: gdalinfo's, taken into EPSG:4326 by GDAL.
        corners = json.loads(run(tool, "corners", source, 4326).stdout)["corners"]
        info = gdal.Info(str(source), format="json")["cornerCoordinates"]
        for (x, y), key in zip(corners, ("lowerLeft", "upperLeft", "upperRight", "lowerRight")):
            ex, ey, _ = forward.TransformPoint(*info[key])
            assert abs(x - ex) < 1e-7 and abs(y - ey) < 1e-7, (name, key, (x, y), (ex, ey))


def without_a_system_the_command_fails(tool, folder):
    """An image with no reference system is neither reprojected nor given corners in another
    one: the command exits 1, names the file and why, and writes nothing."""
    plain = os.path.join(folder, "plain.tif")
    src = gdal.Open(str(real_data("terra/ex/meuse.tif")))
    ds = gdal.GetDriverByName("GTiff").Create(plain, src.RasterXSize, src.RasterYSize, 1, gdal.GDT_Int16)
    ds.SetGeoTransform(src.GetGeoTransform())
    ds.GetRasterBand(1).WriteArray(src.ReadAsArray())
    ds = None
    out = os.path.join(folder, "plain-4326.tif")
    for args in (("reproject", plain, 4326, out), ("corners", plain, 4326)):
        result = run(tool, *args)
        assert result.returncode == 1 and result.stdout == "", (args, result.returncode, result.stdout)
        assert plain in result.stderr and "no reference system" in result.stderr, result.stderr
    assert not os.path.exists(out)
    # A system PROJ reads but cannot take anywhere (a local engineering grid): the same, with
    # the projection library's reason.
    local = os.path.join(folder, "local.tif")
    gdal.Translate(local, str(real_data("terra/ex/meuse.tif")), outputSRS='LOCAL_CS["site grid",UNIT["metre",1]]')
    for args in (("reproject", local, 4326, out), ("corners", local, 4326)):
        result = run(tool, *args)
        assert result.returncode == 1 and result.stdout == "", (args, result.returncode, result.stdout)
        assert result.stderr.startswith(local + ": ") and "site grid" in result.stderr, result.stderr
    assert not os.path.exists(out)


def rotated_corners_and_inside(tool, folder):
    """A rotated raster (stars' geomatrix.tif): its corners are gdalinfo's four corners, and the
    corners of its bounding box, outside the raster, do not count as inside."""
    source = real_data("stars/tif/geomatrix.tif")
    result = json.loads(run(tool, "corners", source, 32611).stdout)
    info = gdal.Info(str(source), format="json")["cornerCoordinates"]
    for (x, y), key in zip(result["corners"], ("lowerLeft", "upperLeft", "upperRight", "lowerRight")):
        assert abs(x - info[key][0]) < 1e-6 and abs(y - info[key][1]) < 1e-6, (key, (x, y), info[key])
    assert result["cornersInside"] is True
    described = json.loads(run(tool, "describe", source).stdout)
    xs = [c[0] for c in info.values() if isinstance(c, list)]
    ys = [c[1] for c in info.values() if isinstance(c, list)]
    assert described["extent"] == [min(xs), min(ys), max(xs), max(ys)], described["extent"]


def sample_every_pixel_type(tool, folder):
    """Sampling at pixel positions reads each type as its type: 8-bit RGB, 8-bit Landsat bands,
    16-bit signed, Float32, and copies in Float64, UInt16 and Int32; the value at an integer
    position is gdallocationinfo's, the bilinear value between four pixels their mean."""
    cases = [real_data("terra/ex/logo.tif"), real_data("stars/tif/L7_ETMs.tif"), real_data("terra/ex/elev.tif"),
             real_data("stars/tif/olinda_dem_utm25s.tif")]
    for type_name in ("Float64", "UInt16", "Int32", "Byte"):
        copy = os.path.join(folder, f"olinda-{type_name}.tif")
        gdal.Translate(copy, str(real_data("stars/tif/olinda_dem_utm25s.tif")), outputType=gdal.GetDataTypeByName(type_name))
        cases.append(copy)
    rng = numpy.random.default_rng(245)
    for path in cases:
        ds = gdal.Open(str(path))
        band = ds.GetRasterBand(1).ReadAsArray().astype(numpy.float64)
        no_data = ds.GetRasterBand(1).GetNoDataValue()
        # Positions whose 4 x 4 pixels (bicubic's) hold no no-data value.
        candidates = [(c, r) for r in range(ds.RasterYSize - 1) for c in range(ds.RasterXSize - 1)
                      if no_data is None or not (band[max(r - 1, 0):r + 3, max(c - 1, 0):c + 3] == no_data).any()]
        checked = 0
        for k in rng.choice(len(candidates), 8, replace=False):
            c, r = candidates[k]
            window = band[r:r + 2, c:c + 2]
            peer = float(run("gdallocationinfo", "-valonly", "-b", "1", path, c, r).stdout)
            for kernel in ("bilinear", "bicubic"):
                got = run(tool, "sample", path, kernel, c, r)
                assert got.returncode == 0, got.stderr
                assert float(got.stdout) == numpy.float32(peer), (path, kernel, c, r, got.stdout, peer)
            mean = run(tool, "sample", path, "bilinear", c + 0.5, r + 0.5)
            assert abs(float(mean.stdout) - window.mean()) <= 1e-5 * max(1.0, abs(window.mean())), (path, c, r)
            checked += 1
        assert checked == 8, path


def fill_integer_images(tool, folder):
    """terra's elev.tif (Int16, no-data -32768) fills as its Float32 copy does: the same pixels,
    their values rounded, type and no-data kept, and every pixel it fills one that
    gdal_fillnodata.py -md 10 fills; an image whose gaps cannot be filled fails and says so."""
    source = real_data("terra/ex/elev.tif")
    as_float = os.path.join(folder, "elev-float.tif")
    gdal.Translate(as_float, str(source), outputType=gdal.GDT_Float32)
    ours, ours_float = os.path.join(folder, "filled.tif"), os.path.join(folder, "filled-float.tif")
    for path, out in ((source, ours), (as_float, ours_float)):
        result = run(tool, "fill", path, out)
        assert result.returncode == 0 and result.stderr == "", result.stderr
    before = gdal.Open(str(source)).ReadAsArray()
    got, reference = gdal.Open(ours), gdal.Open(ours_float).ReadAsArray()
    assert got.GetRasterBand(1).DataType == gdal.GDT_Int16 and got.GetRasterBand(1).GetNoDataValue() == -32768
    got = got.ReadAsArray()
    holes = before == -32768
    filled = holes & (got != -32768)
    assert numpy.array_equal(filled, holes & (reference != -32768))
    assert numpy.array_equal(got[filled], numpy.round(reference[filled]).astype(numpy.int16))
    assert numpy.array_equal(got[~holes], before[~holes])
    peer = os.path.join(folder, "gdal.tif")
    assert run("gdal_fillnodata.py", "-q", "-md", "10", source, peer).returncode == 0
    assert not (filled & (gdal.Open(peer).ReadAsArray() == -32768)).any()
    assert filled.sum() > 20, int(filled.sum())
    print(f"elev.tif: {int(filled.sum())} of {int(holes.sum())} no-data pixels filled")
    # Gaps without valid neighbours: nothing filled, told, nothing written.
    empty = os.path.join(folder, "empty.tif")
    ds = gdal.GetDriverByName("GTiff").Create(empty, 6, 5, 1, gdal.GDT_Int16)
    ds.SetGeoTransform([0, 1, 0, 5, 0, -1])
    ds.GetRasterBand(1).SetNoDataValue(-1)
    ds.GetRasterBand(1).Fill(-1)
    ds = None
    out = os.path.join(folder, "empty-filled.tif")
    result = run(tool, "fill", empty, out)
    assert result.returncode == 1 and empty in result.stderr and "30 no-data pixels" in result.stderr, result.stderr
    assert not os.path.exists(out)


def describe_integer_no_data(tool, folder):
    """describe names the no-data value an integer file declares (Int16 -32768, Byte 255)."""
    byte, elev = os.path.join(folder, "byte.tif"), os.path.join(folder, "elev.tif")
    gdal.Translate(byte, str(real_data("stars/tif/olinda_dem_utm25s.tif")), outputType=gdal.GDT_Byte, noData=255)
    # A copy: statistics leave a .aux.xml file beside the file they read.
    gdal.Translate(elev, str(real_data("terra/ex/elev.tif")))
    for path, expected in ((elev, -32768), (byte, 255)):
        plane = json.loads(run(tool, "describe", path).stdout)["planes"][0]
        assert plane["nodata"] == expected, (path, plane)
        stats = gdal.Info(path, format="json", stats=True)["bands"][0]
        assert (plane["min"], plane["max"]) == (stats["minimum"], stats["maximum"]), (path, plane, stats)


def palette_read_as_indices(tool, folder):
    """stars' lc.tif (land cover, a palette, Albers without an EPSG code, and the same given
    EPSG:5070): reprojected as its class codes, pixel for pixel gdalwarp -r near -et 0's on the
    same grid, with the palette written back; described and sampled as codes; shown in the
    palette's colours, band for band gdal_translate -expand rgb's."""
    source = real_data("stars/tif/lc.tif")
    coded = os.path.join(folder, "lc-5070.tif")
    gdal.Translate(coded, str(source), outputSRS="EPSG:5070")
    original = gdal.Open(str(source))
    palette = original.GetRasterBand(1).GetColorTable()
    entries = [palette.GetColorEntry(i)[:3] for i in range(palette.GetCount())]
    codes = original.ReadAsArray()
    for path in (str(source), coded):
        ours = path + "-4326.tif"
        result = run(tool, "reproject", path, 4326, ours)
        assert result.returncode == 0 and result.stderr == "", result.stderr
        out = gdal.Open(ours)
        band = out.GetRasterBand(1)
        assert band.DataType == gdal.GDT_Byte and band.GetColorInterpretation() == gdal.GCI_PaletteIndex
        table = band.GetColorTable()
        assert [table.GetColorEntry(i)[:3] for i in range(table.GetCount())] == entries
        g, w, h = out.GetGeoTransform(), out.RasterXSize, out.RasterYSize
        extent = [g[0], g[3] + h * g[5], g[0] + w * g[1], g[3]]
        peer = path + "-gdalwarp.tif"
        assert run("gdalwarp", "-q", "-overwrite", "-r", "near", "-et", "0", "-t_srs", "EPSG:4326", "-te", *extent,
                   "-ts", w, h, path, peer).returncode == 0
        got, expected = out.ReadAsArray(), gdal.Open(peer).ReadAsArray()
        forward, back = transformers(path, 4326)
        inverse = gdal.InvGeoTransform(gdal.Open(path).GetGeoTransform())
        rows, columns = numpy.nonzero(got != expected)
        for r, c in zip(rows, columns):
            x, y, _ = back.TransformPoint(g[0] + (c + 0.5) * g[1], g[3] + (r + 0.5) * g[5])
            px, py = gdal.ApplyGeoTransform(inverse, x, y)
            assert min(abs(px - round(px)), abs(py - round(py))) < 1e-6, (path, r, c, px, py)
        assert set(numpy.unique(got)) <= set(numpy.unique(codes)), numpy.unique(got)
        print(f"{os.path.basename(path)}: {w} x {h}, {len(rows)} of {w * h} codes differ from gdalwarp, on edges")
    plane = json.loads(run(tool, "describe", str(source)).stdout)["planes"][0]
    assert (plane["min"], plane["max"]) == (int(codes.min()), int(codes.max())), plane
    for c, r in ((10, 10), (40, 20), (70, 30)):
        assert float(run(tool, "sample", str(source), "bilinear", c, r).stdout) == codes[r, c]
    shown, reference = os.path.join(folder, "lc-shown.tif"), os.path.join(folder, "lc-rgb.tif")
    assert run(tool, "visualize", str(source), shown).returncode == 0
    gdal.Translate(reference, str(source), rgbExpand="rgb")
    assert numpy.array_equal(gdal.Open(shown).ReadAsArray()[:3], gdal.Open(reference).ReadAsArray())


def grey_alpha_keeps_alpha(tool, folder):
    """A grey + alpha GeoTIFF made by GDAL from terra's elev.tif (grey the scaled heights,
    alpha 0 where it has no data): describe gives both planes, and the display image's alpha
    is GDAL's band 2, pixel for pixel."""
    source = gdal.Open(str(real_data("terra/ex/elev.tif")))
    heights = source.ReadAsArray().astype(numpy.int64)
    holes = heights == -32768
    path = os.path.join(folder, "grey-alpha.tif")
    ds = gdal.GetDriverByName("GTiff").Create(path, source.RasterXSize, source.RasterYSize, 2, gdal.GDT_Byte,
                                              ["ALPHA=YES"])
    ds.SetGeoTransform(source.GetGeoTransform())
    ds.SetProjection(source.GetProjection())
    ds.GetRasterBand(1).WriteArray(numpy.where(holes, 128, (heights - 141) * 254 // 406 + 1).astype(numpy.uint8))
    ds.GetRasterBand(2).WriteArray(numpy.where(holes, 0, 255).astype(numpy.uint8))
    ds = None
    planes = json.loads(run(tool, "describe", path).stdout)["planes"]
    assert [p["label"] for p in planes] == ["Levels", "Alpha"], planes
    assert (planes[1]["min"], planes[1]["max"]) == (0, 255), planes
    shown = os.path.join(folder, "shown.tif")
    assert run(tool, "visualize", path, shown).returncode == 0
    written = gdal.Open(path)
    alpha = written.GetRasterBand(2).ReadAsArray()
    got = gdal.Open(shown).ReadAsArray()
    assert numpy.array_equal(got[3], alpha), int((got[3] != alpha).sum())
    assert (alpha == 0).sum() > 1000


def system_without_a_code_is_written_back(tool, folder):
    """A file written from an image whose system has no EPSG code (zrraster fill and visualize
    of meuse.tif, olinda_dem_utm25s.tif and lc.tif) carries that system: GDAL finds it the same
    as the source's."""
    for name in ("terra/ex/meuse.tif", "stars/tif/olinda_dem_utm25s.tif", "stars/tif/lc.tif"):
        source = real_data(name)
        expected = osr.SpatialReference(wkt=gdal.Open(str(source)).GetProjection())
        for command in ("fill", "visualize"):
            out = os.path.join(folder, command + "-" + os.path.basename(name))
            result = run(tool, command, source, out)
            assert result.returncode == 0, (name, command, result.stderr)
            got = osr.SpatialReference(wkt=gdal.Open(out).GetProjection())
            assert got.IsSame(expected), (name, command, got.ExportToProj4(), expected.ExportToProj4())


def rasterize_writes_the_layer_system(tool, folder):
    """A raster burned from a real layer carries the layer's system as gdal_rasterize writes
    it: the .prj of NY8_utm18.shp (UTM 18N on an unnamed datum) and olinda1.shp (GRS 1980
    degrees) as their WKT, which have no EPSG code, and nc.shp's EPSG:4267 by its code. GDAL
    finds the two outputs' systems the same, and neither names a code the other does not."""
    cases = [("spData/shapes/NY8_utm18.shp", "POP8", None), ("sf/shape/olinda1.shp", "V014", None),
             ("sf/shape/nc.shp", "BIR74", "4267")]
    for name, attribute, code in cases:
        source = str(real_data(name))
        vector = gdal.OpenEx(source, gdal.OF_VECTOR)
        west, east, south, north = vector.GetLayer(0).GetExtent()
        vector = None
        args = ["-a", attribute, "-te", west, south, east, north, "-ts", 300, 300, "-ot", "Float32", source]
        ours, theirs = os.path.join(folder, "ours.tif"), os.path.join(folder, "gdal.tif")
        result = run(tool, "rasterize", *args, ours)
        assert result.returncode == 0 and result.stdout == "" and result.stderr == "", (name, result)
        assert run("gdal_rasterize", "-q", *args, theirs).returncode == 0, name
        a, b = gdal.Open(ours), gdal.Open(theirs)
        assert a.GetGeoTransform() == b.GetGeoTransform(), name
        got, expected = osr.SpatialReference(wkt=a.GetProjection()), osr.SpatialReference(wkt=b.GetProjection())
        assert expected.GetName() is not None and got.IsSame(expected), (name, a.GetProjection(), b.GetProjection())
        assert got.GetAuthorityCode(None) == expected.GetAuthorityCode(None) == code, (
            name, got.GetAuthorityCode(None), expected.GetAuthorityCode(None))
        assert got.ExportToWkt(["FORMAT=WKT2"]) == expected.ExportToWkt(["FORMAT=WKT2"]), name


def multi_band_integer_declares_nan(tool, folder):
    """stars' L7_ETMs.tif (six 8-bit bands, EPSG:31985): its first band reprojected as Float32
    declares the NaN it writes outside the source; the pixels are gdalwarp -b 1 -ot Float32
    -dstnodata nan's on the same grid but for centres on source pixel edges."""
    source = real_data("stars/tif/L7_ETMs.tif")
    ours = os.path.join(folder, "l7-4326.tif")
    result = run(tool, "reproject", source, 4326, ours)
    assert result.returncode == 0 and result.stderr == "", result.stderr
    out = gdal.Open(ours)
    band = out.GetRasterBand(1)
    assert band.DataType == gdal.GDT_Float32 and math.isnan(band.GetNoDataValue()), band.GetNoDataValue()
    g, w, h = out.GetGeoTransform(), out.RasterXSize, out.RasterYSize
    extent = [g[0], g[3] + h * g[5], g[0] + w * g[1], g[3]]
    first, peer = os.path.join(folder, "band1.tif"), os.path.join(folder, "gdalwarp.tif")
    gdal.Translate(first, str(source), bandList=[1])
    assert run("gdalwarp", "-q", "-r", "near", "-et", "0", "-t_srs", "EPSG:4326", "-te", *extent, "-ts", w, h,
               "-ot", "Float32", "-dstnodata", "nan", first, peer).returncode == 0
    got, expected = band.ReadAsArray(), gdal.Open(peer).ReadAsArray()
    differ = ~((got == expected) | (numpy.isnan(got) & numpy.isnan(expected)))
    forward, back = transformers(source, 4326)
    inverse = gdal.InvGeoTransform(gdal.Open(str(source)).GetGeoTransform())
    for r, c in zip(*numpy.nonzero(differ)):
        x, y, _ = back.TransformPoint(g[0] + (c + 0.5) * g[1], g[3] + (r + 0.5) * g[5])
        px, py = gdal.ApplyGeoTransform(inverse, x, y)
        assert min(abs(px - round(px)), abs(py - round(py))) < 1e-6, (r, c, px, py)
    assert numpy.isnan(got).any() and numpy.count_nonzero(~numpy.isnan(got)) > w * h // 2


def main():
    tool, check = sys.argv[1], sys.argv[2]
    checks = {"reproject_systems_without_epsg_code": reproject_systems_without_epsg_code,
              "without_a_system_the_command_fails": without_a_system_the_command_fails,
              "rotated_corners_and_inside": rotated_corners_and_inside,
              "sample_every_pixel_type": sample_every_pixel_type, "fill_integer_images": fill_integer_images,
              "describe_integer_no_data": describe_integer_no_data,
              "palette_read_as_indices": palette_read_as_indices, "grey_alpha_keeps_alpha": grey_alpha_keeps_alpha,
              "system_without_a_code_is_written_back": system_without_a_code_is_written_back,
              "rasterize_writes_the_layer_system": rasterize_writes_the_layer_system,
              "multi_band_integer_declares_nan": multi_band_integer_declares_nan}
    with tempfile.TemporaryDirectory() as folder:
        checks[check](tool, folder)


if __name__ == "__main__":
    main()
