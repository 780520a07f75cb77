"""A raster's no-data value through zrraster's reprojection, description, gap filling and
rasterisation, against gdalwarp, gdalinfo -stats and gdal_rasterize on generated rasters with a
finite and a not-a-number no-data value."""
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy
from osgeo import gdal, osr

gdal.UseExceptions()

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from warp_checks import expected_grid, on_pixel_edge, transformer  # noqa: E402

NO_DATA_VALUES = (-9999.0, 0.0, float("nan"))


def run(*args):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True)


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


def write(path, data, geotransform, no_data, epsg=3794):
    ds = gdal.GetDriverByName("GTiff").Create(path, data.shape[1], data.shape[0], 1, gdal.GDT_Float32)
    ds.SetGeoTransform(geotransform)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    ds.SetProjection(srs.ExportToWkt())
    ds.GetRasterBand(1).SetNoDataValue(no_data)
    ds.GetRasterBand(1).WriteArray(data)
    ds = None


def values_with_holes(rng, shape, no_data, holes):
    """Data about 100 with isolated no-data pixels and a no-data block."""
    data = rng.uniform(95.0, 105.0, shape).astype(numpy.float32)
    flat = data.reshape(-1)
    flat[rng.choice(flat.size, holes, replace=False)] = no_data
    data[5:9, 10:17] = no_data
    return data


def statistics(path):
    """GDAL's statistics of the first band, as gdalinfo -stats computes them: (minimum, maximum,
    no-data value, valid pixel count)."""
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    minimum, maximum, _, _ = band.ComputeStatistics(False)
    valid = int(band.GetMaskBand().ReadAsArray().astype(bool).sum())
    return minimum, maximum, band.GetNoDataValue(), valid


def reproject_keeps_no_data(tool, folder):
    """Every source layout and no-data value: the output declares the source's no-data value,
    pixels outside the source and no-data pixels hold it, gdalinfo -stats sees only data, and
    the pixels equal gdalwarp -r near -et 0's on the same grid (but for centres on source
    pixel edges)."""
    rng = numpy.random.default_rng(229)
    layouts = {"north-up": [460000.0, 10.0, 0.0, 101000.0, 0.0, -10.0],
               "south-up": [460000.0, 10.0, 0.0, 100100.0, 0.0, 10.0],
               "mirrored": [461200.0, -10.0, 0.0, 101000.0, 0.0, -10.0],
               "rotated": [460000.0, 9.8, 1.7, 101000.0, 1.7, -9.8]}
    for name, geotransform in layouts.items():
        for no_data in NO_DATA_VALUES:
            label = f"{name}, no-data {no_data}"
            data = values_with_holes(rng, (90, 120), no_data, 40)
            source = os.path.join(folder, f"{name}-{no_data}.tif")
            write(source, data, geotransform, no_data)
            ours = source + "-4326.tif"
            result = run(tool, "reproject", source, 4326, ours)
            assert result.returncode == 0 and result.stderr == "", (label, result.stderr)
            minimum, maximum, declared, valid = statistics(ours)
            assert declared is not None and same(float(declared), no_data), (label, declared)
            assert 95.0 <= minimum and maximum <= 105.0, (label, minimum, maximum)
            out = gdal.Open(ours)
            g, w, h = out.GetGeoTransform(), out.RasterXSize, out.RasterYSize
            extent = [g[0], g[3] + h * g[5], g[0] + w * g[1], g[3]]
            peer = source + "-gdalwarp.tif"
            assert run("gdalwarp", "-q", "-r", "near", "-et", "0", "-t_srs", "EPSG:4326", "-te", *extent, "-ts", w, h,
                       source, peer).returncode == 0, label
            warped = gdal.Open(peer)
            got, expected = out.ReadAsArray(), warped.ReadAsArray()
            assert same(float(warped.GetRasterBand(1).GetNoDataValue()), no_data), label
            differ = ~((got == expected) | (numpy.isnan(got) & numpy.isnan(expected)))
            rows, columns = numpy.nonzero(differ)
            edges = on_pixel_edge(g, geotransform, transformer(4326, 3794), columns, rows)
            assert edges.all(), (label, len(rows), list(zip(rows[~edges][:5], columns[~edges][:5])))
            assert valid > w * h // 4, (label, valid)
    # Without a no-data value a float image gets NaN outside its source.
    plain = os.path.join(folder, "plain.tif")
    ds = gdal.GetDriverByName("GTiff").Create(plain, 40, 30, 1, gdal.GDT_Float32)
    ds.SetGeoTransform(layouts["rotated"])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3794)
    ds.SetProjection(srs.ExportToWkt())
    ds.GetRasterBand(1).WriteArray(numpy.full((30, 40), 7.0, numpy.float32))
    ds = None
    assert run(tool, "reproject", plain, 4326, plain + "-out.tif").returncode == 0
    out = gdal.Open(plain + "-out.tif")
    assert out.GetRasterBand(1).GetNoDataValue() is None
    values = out.ReadAsArray()
    assert numpy.isnan(values).any() and set(numpy.unique(values[~numpy.isnan(values)])) == {7.0}


def describe_leaves_no_data_out(tool, folder):
    """describe's minimum and maximum are gdalinfo -stats' (no-data left out), and it names the
    no-data value."""
    rng = numpy.random.default_rng(5)
    for no_data in (*NO_DATA_VALUES, 101.5):
        data = values_with_holes(rng, (40, 50), no_data, 30)
        if no_data == 101.5:
            data[0, 0] = 101.5
        path = os.path.join(folder, f"describe-{no_data}.tif")
        write(path, data, [500000.0, 5.0, 0.0, 5100000.0, 0.0, -5.0], no_data)
        result = run(tool, "describe", path)
        assert result.returncode == 0, result.stderr
        plane = json.loads(result.stdout)["planes"][0]
        minimum, maximum, declared, _ = statistics(path)
        assert (plane["min"], plane["max"]) == (minimum, maximum), (no_data, plane, minimum, maximum)
        assert same(float("nan") if plane["nodata"] is None else plane["nodata"], no_data), plane


def fill_fills_no_data(tool, folder):
    """The gaps zrraster fill fills are the declared no-data pixels: a raster whose gaps are
    -9999 (or 0) fills exactly as the same raster with not-a-number gaps, keeps its no-data
    value, and what stays unfilled is still no-data for gdalinfo."""
    rng = numpy.random.default_rng(108)
    geotransform = [500000.0, 2.0, 0.0, 100000.0, 0.0, -3.0]
    base = values_with_holes(rng, (30, 36), numpy.nan, 108)
    gaps = numpy.isnan(base)
    reference_in, reference_out = os.path.join(folder, "nan.tif"), os.path.join(folder, "nan-filled.tif")
    write(reference_in, base, geotransform, float("nan"))
    assert run(tool, "fill", reference_in, reference_out).returncode == 0
    reference = gdal.Open(reference_out).ReadAsArray()
    assert (~numpy.isnan(reference) & gaps).sum() > 50
    for no_data in (-9999.0, 0.0):
        data = numpy.where(gaps, numpy.float32(no_data), base)
        path, out = os.path.join(folder, f"gaps{no_data}.tif"), os.path.join(folder, f"filled{no_data}.tif")
        write(path, data, geotransform, no_data)
        result = run(tool, "fill", path, out)
        assert result.returncode == 0 and result.stderr == "", result.stderr
        got = gdal.Open(out).ReadAsArray()
        expected = numpy.where(numpy.isnan(reference), numpy.float32(no_data), reference)
        assert numpy.array_equal(got, expected), (no_data, int((got != expected).sum()))
        _, _, declared, valid = statistics(out)
        assert declared == no_data and valid == int((~numpy.isnan(reference)).sum()), (no_data, declared, valid)


def rasterize_declares_no_data(tool, folder):
    """-a_nodata as gdal_rasterize takes it: the output declares the value and the pixels no
    polygon covers hold it, pixel for pixel as gdal_rasterize writes them (a polygon of height 0
    among them)."""
    from rasterize_checks import write_layer  # noqa: E402
    import random
    source = os.path.join(folder, "layer.geojson")
    write_layer(source, "GeoJSON", random.Random(229), 120)
    grid = ["-te", "0", "0", "700", "700", "-ts", "233", "211", "-ot", "Float32"]
    for value in ("-9999", "0", "nan", "1e30"):
        ours, theirs = os.path.join(folder, f"ours{value}.tif"), os.path.join(folder, f"gdal{value}.tif")
        result = run(tool, "rasterize", "-a", "height", *grid, "-a_nodata", value, source, ours)
        assert result.returncode == 0 and result.stdout == "" and result.stderr == "", (value, result.stderr)
        assert run("gdal_rasterize", "-q", "-a", "height", *grid, "-a_nodata", value, source, theirs).returncode == 0
        a, b = gdal.Open(ours), gdal.Open(theirs)
        assert same(a.GetRasterBand(1).GetNoDataValue(), b.GetRasterBand(1).GetNoDataValue()), value
        x, y = a.ReadAsArray(), b.ReadAsArray()
        assert numpy.array_equal(x, y, equal_nan=True), (value, int((~((x == y) | (numpy.isnan(x) & numpy.isnan(y)))).sum()))
    result = run(tool, "rasterize", "-a", "height", *grid, "-a_nodata", "lots", source, os.path.join(folder, "x.tif"))
    assert result.returncode == 2 and "-a_nodata" in result.stderr and "lots" in result.stderr, result.stderr
    assert not os.path.exists(os.path.join(folder, "x.tif"))


def main():
    tool, check = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        {"reproject_keeps_no_data": reproject_keeps_no_data, "describe_leaves_no_data_out": describe_leaves_no_data_out,
         "fill_fills_no_data": fill_fills_no_data, "rasterize_declares_no_data": rasterize_declares_no_data}[check](
             tool, folder)


if __name__ == "__main__":
    main()
