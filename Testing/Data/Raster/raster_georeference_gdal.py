#!/usr/bin/python3
"""GDAL references for georeferencing, arithmetic across systems and rasterising.

raster_georeference_gdal.py georeference FOLDER: rotated.tif (3 Float32 bands, 20 degrees
  rotated) and southup.tif (2 Int16 bands, rows running north), both EPSG:3794; prints
  "NAME gt0 ... gt5" with each file's geotransform as GDAL reads it.
raster_georeference_gdal.py warp FOLDER NAME BAND MINX MINY MAXX MAXY WIDTH HEIGHT: band BAND of
  NAME.tif (made by georeference) warped into EPSG:4326 onto the given grid by gdalwarp -r near
  -et 0; prints "W values" (nan uncovered).
raster_georeference_gdal.py arithmetic FOLDER: k.tif (EPSG:3794, 10 m) and l.tif
  (EPSG:32633, 7 m) overlapping it; l warped onto k's grid by gdalwarp -r near -et 0;
  prints "K values", "W values" (the warp, nan uncovered) and "SUM values" (k + the warp where
  covered, else k, in float32).
raster_georeference_gdal.py rasterize FOLDER: a self-crossing line, five points and a bow-tie
  polygon, each burnt by gdal_rasterize -burn 1 into a 100 x 100 grid of 0.001 degrees over
  (14 46 14.1 46.1), EPSG:4326; prints "LINES values" (with -at: every pixel the line passes),
  "POINTS values" and "BOWTIE values" (with -at), 1 burnt and 0 not, then "WKT KIND text" of
  each shape.
"""
import os
import subprocess
import sys

import numpy
from osgeo import gdal, ogr, osr

gdal.UseExceptions()


def row(tag, array):
    print(tag, " ".join(repr(float(v)) for v in numpy.asarray(array, dtype=numpy.float64).ravel()))


def create(path, width, height, bands, kind, transform, epsg):
    dataset = gdal.GetDriverByName("GTiff").Create(path, width, height, bands, kind)
    dataset.SetGeoTransform(transform)
    system = osr.SpatialReference()
    system.ImportFromEPSG(epsg)
    dataset.SetProjection(system.ExportToWkt())
    return dataset


def georeference(folder):
    import math
    angle = math.radians(20)
    size = 10.0
    rotated = (449897.39, size * math.cos(angle), size * math.sin(angle), 100523.1, size * math.sin(angle),
               -size * math.cos(angle))
    southup = (450010.5, 5.0, 0.0, 99800.25, 0.0, 5.0)
    rng = numpy.random.default_rng(3)
    for name, width, height, bands, kind, transform in (("rotated", 40, 30, 3, gdal.GDT_Float32, rotated),
                                                        ("southup", 32, 24, 2, gdal.GDT_Int16, southup)):
        dataset = create(os.path.join(folder, name + ".tif"), width, height, bands, kind, transform, 3794)
        for b in range(bands):
            dataset.GetRasterBand(b + 1).WriteArray(rng.integers(-100, 100, (height, width)))
        dataset = None
        dataset = gdal.Open(os.path.join(folder, name + ".tif"))
        print(name, " ".join(repr(v) for v in dataset.GetGeoTransform()))


def arithmetic(folder):
    rng = numpy.random.default_rng(11)
    k_path, l_path, warp_path = (os.path.join(folder, name) for name in ("k.tif", "l.tif", "w.tif"))
    k = create(k_path, 60, 40, 1, gdal.GDT_Float32, (500003.0, 10.0, 0.0, 100004.0, 0.0, -10.0), 3794)
    k_values = rng.uniform(-50, 50, (40, 60)).astype(numpy.float32)
    k.GetRasterBand(1).WriteArray(k_values)
    k = None
    # The centre of k in UTM 33N, and a 7 m grid that covers most, not all, of it.
    source = osr.SpatialReference()
    source.ImportFromEPSG(3794)
    target = osr.SpatialReference()
    target.ImportFromEPSG(32633)
    for system in (source, target):
        system.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    x, y, _ = osr.CoordinateTransformation(source, target).TransformPoint(500303.0, 99804.0)
    l = create(l_path, 70, 50, 1, gdal.GDT_Float32, (x - 200.3, 7.0, 0.0, y + 150.7, 0.0, -7.0), 32633)
    l.GetRasterBand(1).WriteArray(rng.uniform(-50, 50, (50, 70)).astype(numpy.float32))
    l.GetRasterBand(1).SetNoDataValue(float("nan"))
    l = None
    subprocess.run(["gdalwarp", "-q", "-r", "near", "-et", "0", "-t_srs", "EPSG:3794", "-te", "500003", "99604",
                    "500603", "100004", "-ts", "60", "40", "-ot", "Float32", "-dstnodata", "nan", l_path, warp_path],
                   check=True)
    warp = gdal.Open(warp_path)
    warped = warp.GetRasterBand(1).ReadAsArray()
    row("K", k_values)
    row("W", warped)
    row("SUM", numpy.where(numpy.isnan(warped), k_values, k_values + warped).astype(numpy.float32))


def warp(folder, name, band, *grid):
    source = os.path.join(folder, name + ".tif")
    single = os.path.join(folder, name + "_band.tif")
    target = os.path.join(folder, name + "_4326.tif")
    subprocess.run(["gdal_translate", "-q", "-b", band, "-ot", "Float32", source, single], check=True)
    subprocess.run(["gdalwarp", "-q", "-overwrite", "-r", "near", "-et", "0", "-t_srs", "EPSG:4326", "-te", *grid[:4],
                    "-ts", *grid[4:], "-dstnodata", "nan", single, target], check=True)
    dataset = gdal.Open(target)
    row("W", dataset.GetRasterBand(1).ReadAsArray())


def write_layer(path, geometries):
    system = osr.SpatialReference()
    system.ImportFromEPSG(4326)
    source = ogr.GetDriverByName("GeoJSON").CreateDataSource(path)
    layer = source.CreateLayer("shapes", srs=system)
    for wkt in geometries:
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(feature)
    source = None


def burn(folder, name, geometries, touched):
    shapes = os.path.join(folder, name + ".geojson")
    grid = os.path.join(folder, name + ".tif")
    write_layer(shapes, geometries)
    subprocess.run(["gdal_rasterize", "-q", "-burn", "1"] + (["-at"] if touched else []) +
                   ["-te", "14", "46", "14.1", "46.1", "-ts", "100", "100", "-ot", "Byte", "-init", "0", shapes, grid],
                   check=True)
    dataset = gdal.Open(grid)
    return dataset.GetRasterBand(1).ReadAsArray()


def rasterize(folder):
    line = "LINESTRING (14.0053 46.0117, 14.0851 46.0833, 14.0852 46.0131, 14.0083 46.0912)"
    bowtie = "POLYGON ((14.0201 46.0203, 14.0787 46.0712, 14.0795 46.0207, 14.0213 46.0698, 14.0201 46.0203))"
    points = ["POINT (14.00055 46.00045)", "POINT (14.0505 46.0505)", "POINT (14.09955 46.09955)",
              "POINT (14.0312 46.0777)", "POINT (14.0777 46.0312)"]
    row("LINES", burn(folder, "lines", [line], True))
    row("POINTS", burn(folder, "points", points, False))
    row("BOWTIE", burn(folder, "bowtie", [bowtie], True))
    print("WKT LINE", line)
    print("WKT BOWTIE", bowtie)
    for point in points:
        print("WKT POINT", point)


if __name__ == "__main__":
    modes = {"georeference": georeference, "arithmetic": arithmetic, "rasterize": rasterize, "warp": warp}
    modes[sys.argv[1]](*sys.argv[2:])
