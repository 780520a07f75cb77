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
        else:
            raise SystemExit(f"unknown check {check}")


if __name__ == "__main__":
    main()
