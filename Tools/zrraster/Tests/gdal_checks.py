"""Checks of zrraster against GDAL on generated rasters: extents, systems, plane values."""
import json
import os
import subprocess
import sys
import tempfile

import numpy
from osgeo import gdal

gdal.UseExceptions()


def describe(tool, path, prefix):
    out = subprocess.run([tool, "describe", path, prefix], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def gdal_extent(path):
    corners = json.loads(subprocess.run(["gdalinfo", "-json", path], check=True, capture_output=True,
                                        text=True).stdout)["cornerCoordinates"]
    xs = [c[0] for c in corners.values()]
    ys = [c[1] for c in corners.values()]
    return [min(xs), min(ys), max(xs), max(ys)]


def compare_planes(info, prefix, path, expected_labels):
    dataset = gdal.Open(path)
    assert [p["label"] for p in info["planes"]][:len(expected_labels)] == expected_labels, info
    for i in range(dataset.RasterCount):
        band = dataset.GetRasterBand(i + 1)
        expected = band.ReadAsArray().astype(numpy.float32)
        nodata = band.GetNoDataValue()
        if nodata is not None:
            expected[expected == numpy.float32(nodata)] = numpy.nan
        got = numpy.fromfile(f"{prefix}.{i}.f32", dtype=numpy.float32).reshape(expected.shape)
        assert numpy.array_equal(got, expected, equal_nan=True), (i, got, expected)
        stats = band.ComputeStatistics(False)
        assert info["planes"][i]["min"] == stats[0] and info["planes"][i]["max"] == stats[1], (info, stats)
    return dataset


def write_geotiff(path, data, geotransform, epsg):
    ds = gdal.GetDriverByName("GTiff").Create(path, data.shape[1], data.shape[0], 1, gdal.GDT_Float32)
    ds.SetGeoTransform(geotransform)
    ds.SetProjection(f"EPSG:{epsg}")
    ds.GetRasterBand(1).WriteArray(data)
    ds = None


def color_relief(tool, folder, rng):
    """Colour-map colouring of a float raster against gdaldem color-relief -alpha with the
    same control points; the image lies in a subfolder named relative to the description."""
    os.makedirs(os.path.join(folder, "data"))
    data = rng.uniform(1, 100, (48, 64)).astype(numpy.float32)
    data[0, :4] = [1, 100, 40, 70]
    dem = os.path.join(folder, "data", "dem.tif")
    write_geotiff(dem, data, [500000, 2, 0, 100000, 0, -2], 3794)
    # value, r, g, b, a (0 to 255)
    stops = [(1, 0, 0, 0, 255), (40, 255, 102, 0, 255), (70, 51, 204, 255, 153), (100, 255, 255, 255, 255)]
    with open(os.path.join(folder, "colors.txt"), "w") as out:
        for v, r, g, b, a in stops:
            out.write(f"{v} {r} {g} {b} {a}\n")
    expected_path = os.path.join(folder, "gdal.tif")
    subprocess.run(["gdaldem", "color-relief", "-q", "-alpha", dem, os.path.join(folder, "colors.txt"),
                    expected_path], check=True)
    raster = {
        "path": "data/dem.tif", "colormap": "Relief", "colormapCategory": "Checks",
        "colormapParameters": [{"value": v, "r": r / 255, "g": g / 255, "b": b / 255, "a": a / 255}
                               for v, r, g, b, a in stops],
        "colormapInterpolate": True, "label": "dem", "isAbsoluteValues": False,
        "isHistogramEqualizationEnabled": False, "isShowZeroValues": True, "isTextureFilteringEnabled": False,
        "isVisible": True, "customColormapKey": "", "customColormap": False, "histogramCdfCutoff": 0,
        "colorIndices": [], "minValueLimit": 1, "maxValueLimit": 100, "opacity": 1,
        "rasterColoring": "Colormap", "staticColorValue": {"r": 0, "g": 0, "b": 0, "a": 1}}
    description = {"layer": {"version": "1.0", "name": "relief", "srid": "urn:ogc:def:crs:EPSG::3794",
                             "boundingBox": {"min_x": 0, "min_y": 0, "max_x": 0, "max_y": 0}},
                   "rasters": [raster]}
    rsx = os.path.join(folder, "relief.rsx")
    with open(rsx, "w") as out:
        json.dump(description, out)
    ours_path = os.path.join(folder, "ours.tif")
    subprocess.run([tool, "visualize", rsx, ours_path], check=True)
    ours = gdal.Open(ours_path).ReadAsArray().astype(int)
    expected = gdal.Open(expected_path).ReadAsArray().astype(int)
    assert ours.shape == expected.shape == (4, 48, 64), (ours.shape, expected.shape)
    # Within the palette's resolution: a step is the largest change between neighbouring
    # entries of the 256-colour palette; a value is read from the entry below it (one
    # step) and a control point lands on the entry its position truncates to (one more),
    # plus the truncation of both sides to bytes.
    span = stops[-1][0] - stops[0][0]
    for channel in range(4):
        step = max(abs(b[channel + 1] - a[channel + 1]) / ((b[0] - a[0]) / span * 255)
                   for a, b in zip(stops, stops[1:]))
        worst = numpy.abs(ours[channel] - expected[channel]).max()
        assert worst <= 2 * step + 1, (channel, worst, step)
    # The georeference is the source's.
    drawn = gdal.Open(ours_path)
    assert drawn.GetGeoTransform() == (500000, 2, 0, 100000, 0, -2), drawn.GetGeoTransform()
    assert drawn.GetSpatialRef().GetAuthorityCode(None) == "3794"


def plain_rgb_display(tool, folder, rng):
    """An RGB PNG without alpha displays opaque: a constant-colour image keeps its colour,
    and each varying channel is stretched over its own range, both from GDAL's reading."""
    mem = gdal.GetDriverByName("MEM")
    varying = rng.integers(0, 256, (3, 5, 7), dtype=numpy.uint8)
    varying[2] = 77  # one constant channel among varying ones
    for name, bands in (("constant", numpy.array([200, 30, 0], numpy.uint8)[:, None, None] * numpy.ones(
            (3, 5, 7), numpy.uint8)), ("varying", varying)):
        source = mem.Create("", 7, 5, 3, gdal.GDT_Byte)
        source.SetGeoTransform([400000, 2, 0, 100000, 0, -2])
        for b in range(3):
            source.GetRasterBand(b + 1).WriteArray(bands[b])
        path = os.path.join(folder, f"{name}.png")
        gdal.Translate(path, source, format="PNG", creationOptions=["WORLDFILE=YES"])
        png = gdal.Open(path)
        assert png.RasterCount == 3, png.RasterCount
        read = png.ReadAsArray().astype(numpy.float32)
        expected = numpy.empty((4, 5, 7), dtype=int)
        for c in range(3):
            low, high = read[c].min(), read[c].max()
            if low == high:
                expected[c] = int(low)
            else:
                s = (read[c] - low) / (high - low) * numpy.float32(255)
                expected[c] = numpy.clip(s, 0, 255).astype(int)
        expected[3] = 255
        ours_path = os.path.join(folder, f"{name}.tif")
        subprocess.run([tool, "visualize", path, ours_path], check=True)
        ours = gdal.Open(ours_path)
        assert numpy.array_equal(ours.ReadAsArray().astype(int), expected), (name, ours.ReadAsArray(), expected)
        assert ours.GetGeoTransform() == png.GetGeoTransform(), (ours.GetGeoTransform(), png.GetGeoTransform())


def corners_3794(tool, folder, rng):
    """Corners of an EPSG:3794 layer in EPSG:4326 against gdaltransform of gdalinfo's corners."""
    path = os.path.join(folder, "d96.tif")
    write_geotiff(path, rng.normal(0, 1, (30, 40)).astype(numpy.float32), [461234.5, 2.5, 0, 101234.75, 0, -2.5],
                  3794)
    info = json.loads(subprocess.run(["gdalinfo", "-json", path], check=True, capture_output=True,
                                     text=True).stdout)["cornerCoordinates"]
    order = ["lowerLeft", "upperLeft", "upperRight", "lowerRight"]
    text = "".join(f"{info[k][0]!r} {info[k][1]!r}\n" for k in order)
    out = subprocess.run(["gdaltransform", "-s_srs", "EPSG:3794", "-t_srs", "EPSG:4326", "-output_xy"],
                         input=text, check=True, capture_output=True, text=True).stdout.split("\n")
    expected = [[float(v) for v in line.split()] for line in out if line.strip()]
    got = json.loads(subprocess.run([tool, "corners", path, "4326"], check=True, capture_output=True,
                                    text=True).stdout)
    assert got["cornersInside"], got
    for (gx, gy), (ex, ey) in zip(got["corners"], expected):
        assert abs(gx - ex) <= 1e-9 and abs(gy - ey) <= 1e-9, (got, expected)


def bounds_parallelogram(tool, folder):
    """SetBounds on a parallelogram against GDAL's GCPsToGeoTransform of the same corners."""
    path = os.path.join(folder, "plain.tif")
    width, height = 40, 30
    write_geotiff(path, numpy.ones((height, width), numpy.float32), [0, 1, 0, 30, 0, -1], 3794)
    cases = [
        [(500010, 100000), (500000, 100030), (500040, 100045), (500050, 100015)],  # sheared
        [(1000, 0), (0, 1000), (1000, 2000), (2000, 1000)],  # rotated square
    ]
    for corners in cases:
        pixels = [(0, height), (0, 0), (width, 0), (width, height)]
        gcps = [gdal.GCP(x, y, 0, p, l) for (x, y), (p, l) in zip(corners, pixels)]
        expected = gdal.GCPsToGeoTransform(gcps)
        args = [str(v) for corner in corners for v in corner]
        got = json.loads(subprocess.run([tool, "bounds", path] + args, check=True, capture_output=True,
                                        text=True).stdout)
        scale = max(abs(v) for corner in corners for v in corner)
        for g, e in zip(got["geotransform"], expected):
            assert abs(g - e) <= 1e-9 * scale, (got, expected)
        # The corners read back are the corners given, not their bounding box.
        for (gx, gy), (ex, ey) in zip(got["corners"], corners):
            assert abs(gx - ex) <= 1e-6 and abs(gy - ey) <= 1e-6, got


def main():
    tool, check = sys.argv[1], sys.argv[2]
    rng = numpy.random.default_rng(72)
    with tempfile.TemporaryDirectory() as folder:
        prefix = os.path.join(folder, "plane")
        mem = gdal.GetDriverByName("MEM")
        if check == "rgb_png_with_world_file":
            source = mem.Create("", 7, 5, 3, gdal.GDT_Byte)
            source.SetGeoTransform([400000, 2, 0, 100000, 0, -2])
            for b in range(3):
                source.GetRasterBand(b + 1).WriteArray(rng.integers(0, 256, (5, 7), dtype=numpy.uint8))
            path = os.path.join(folder, "rgb.png")
            gdal.Translate(path, source, format="PNG", creationOptions=["WORLDFILE=YES"])
            info = describe(tool, path, prefix)
            assert info["name"] == "rgb", info
            assert info["extent"] == gdal_extent(path), info
            compare_planes(info, prefix, path, ["Red", "Green", "Blue", "Alpha"])
            assert [p["coloring"] for p in info["planes"]] == [3, 4, 5, 6], info
            assert info["planes"][3]["min"] == 255 and info["planes"][3]["max"] == 255, info
        elif check == "float_geotiff_3794":
            path = os.path.join(folder, "dem.tif")
            data = rng.normal(300, 50, (6, 9)).astype(numpy.float32)
            ds = gdal.GetDriverByName("GTiff").Create(path, 9, 6, 1, gdal.GDT_Float32)
            ds.SetGeoTransform([500000.5, 0.5, 0, 100000.25, 0, -0.5])
            ds.SetProjection("EPSG:3794")
            ds.GetRasterBand(1).WriteArray(data)
            ds = None
            info = describe(tool, path, prefix)
            assert info["srid"] == "urn:ogc:def:crs:EPSG::3794", info
            assert info["extent"] == gdal_extent(path), info
            compare_planes(info, prefix, path, ["Values"])
        elif check == "signed_dem":
            path = os.path.join(folder, "dem16.tif")
            data = rng.integers(-32768, 32767, (4, 5), dtype=numpy.int16)
            data[0, 0] = -9999
            ds = gdal.GetDriverByName("GTiff").Create(path, 5, 4, 1, gdal.GDT_Int16)
            ds.SetGeoTransform([0, 1, 0, 4, 0, -1])
            ds.GetRasterBand(1).SetNoDataValue(-9999)
            ds.GetRasterBand(1).WriteArray(data)
            ds = None
            info = describe(tool, path, prefix)
            compare_planes(info, prefix, path, ["Levels"])
        elif check == "multi_band_names":
            path = os.path.join(folder, "bands.tif")
            ds = gdal.GetDriverByName("GTiff").Create(path, 3, 2, 5, gdal.GDT_Float32)
            ds.SetGeoTransform([0, 1, 0, 2, 0, -1])
            for b in range(5):
                band = ds.GetRasterBand(b + 1)
                band.WriteArray(rng.normal(0, 1, (2, 3)).astype(numpy.float32))
                if b != 1:
                    band.SetDescription(f"name {b}")
            ds.GetRasterBand(3).SetUnitType("metre")
            ds = None
            info = describe(tool, path, prefix)
            compare_planes(info, prefix, path, ["name 0", "Band 1", "name 2", "name 3", "name 4"])
            path = os.path.join(folder, "channels.tif")
            ds = gdal.GetDriverByName("GTiff").Create(path, 3, 2, 5, gdal.GDT_Int16)
            for b in range(5):
                ds.GetRasterBand(b + 1).WriteArray(rng.integers(-500, 500, (2, 3), dtype=numpy.int16))
            ds = None
            info = describe(tool, path, prefix)
            compare_planes(info, prefix, path, [f"Channel {c}" for c in range(5)])
        elif check == "color_relief":
            color_relief(tool, folder, rng)
        elif check == "plain_rgb_display":
            plain_rgb_display(tool, folder, rng)
        elif check == "corners_3794":
            corners_3794(tool, folder, rng)
        elif check == "bounds_parallelogram":
            bounds_parallelogram(tool, folder)
        else:
            raise SystemExit(f"unknown check {check}")


if __name__ == "__main__":
    main()
