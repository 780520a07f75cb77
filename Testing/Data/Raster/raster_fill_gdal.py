#!/usr/bin/python3
"""GDAL and numpy references for the raster fills, rasterising and arithmetic.

raster_fill_gdal.py rasterize FOLDER: random non-overlapping polygons with heights,
  burnt by gdal_rasterize (-at mask, -a height) into a 40 x 40 grid of 10 m over
  (0 0 400 400); prints "P height wkt" per polygon, then the rows "M", "A", "T" (pixels
  whose square touches a polygon) and "E" (pixel centres within 1e-6 of an edge).
raster_fill_gdal.py warp FOLDER: two EPSG:3794 sources a.tif, b.tif (7 m and 13 m pixels,
  shifted) and their gdalwarp -r near onto the 10 m target grid (500000 100000 500400
  100300), and c.tif in EPSG:3912 reprojected; prints the rows "A", "B", "C" of the warps and
  "MIN", "MAX", numpy's fmin/fmax of the first two.
raster_fill_gdal.py calc FOLDER: two 32 x 24 float rasters k.tif, l.tif and gdal_calc.py
  --type=Float32 of each operation; prints "OP values" per operation, then "OP= values" of
  numpy's expression in double precision, rounded to float.
raster_fill_gdal.py bench-polygons FOLDER COUNT: COUNT random polygons with heights as
  polygons.geojson and polygons.txt ("height wkt" lines).
raster_fill_gdal.py bench-rasterize-memory FOLDER SIDE: the seconds of gdal.Rasterize of
  polygons.geojson, held in a memory layer, into a SIDE x SIDE MEM dataset.
"""
import os
import random
import subprocess
import sys

import numpy
from osgeo import gdal, ogr, osr

gdal.UseExceptions()


def row(tag, array):
    print(tag, " ".join(repr(float(v)) for v in numpy.asarray(array, dtype=numpy.float64).ravel()))


def rasterize(folder):
    rng = random.Random(7)
    driver = ogr.GetDriverByName("GeoJSON")
    path = os.path.join(folder, "polygons.geojson")
    source = driver.CreateDataSource(path)
    layer = source.CreateLayer("polygons", geom_type=ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("height", ogr.OFTReal))
    geometries = []
    for cx in range(6):
        for cy in range(6):
            x0, y0 = 10 + cx * 64, 10 + cy * 64
            n = rng.randint(3, 7)
            import math
            angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(n))
            r = rng.uniform(8, 30)
            pts = [(x0 + 30 + r * math.cos(a), y0 + 30 + r * math.sin(a)) for a in angles]
            ring = ogr.Geometry(ogr.wkbLinearRing)
            for x, y in pts + [pts[0]]:
                ring.AddPoint_2D(x, y)
            polygon = ogr.Geometry(ogr.wkbPolygon)
            polygon.AddGeometry(ring)
            feature = ogr.Feature(layer.GetLayerDefn())
            height = round(rng.uniform(-20, 40), 3)
            feature.SetField("height", height)
            feature.SetGeometry(polygon)
            layer.CreateFeature(feature)
            geometries.append(polygon.Clone())
            print("P", repr(height), polygon.ExportToWkt())
    source = None
    common = ["-te", "0", "0", "400", "400", "-tr", "10", "10", "-ot", "Float32", "-q"]
    mask = os.path.join(folder, "mask.tif")
    heights = os.path.join(folder, "heights.tif")
    subprocess.run(["gdal_rasterize", "-at", "-burn", "1"] + common + [path, mask], check=True)
    subprocess.run(["gdal_rasterize", "-a", "height"] + common + [path, heights], check=True)
    row("M", gdal.Open(mask).ReadAsArray())
    row("A", gdal.Open(heights).ReadAsArray())
    touch = numpy.zeros((40, 40))
    edge = numpy.zeros((40, 40))
    for i in range(40):
        for j in range(40):
            x0, y1 = j * 10.0, 400.0 - i * 10.0
            box = ogr.CreateGeometryFromWkt(
                f"POLYGON(({x0} {y1 - 10},{x0 + 10} {y1 - 10},{x0 + 10} {y1},{x0} {y1},{x0} {y1 - 10}))")
            centre = ogr.CreateGeometryFromWkt(f"POINT({x0 + 5} {y1 - 5})")
            for g in geometries:
                if g.Intersects(box):
                    touch[i, j] = 1
                if g.Boundary().Distance(centre) < 1e-6:
                    edge[i, j] = 1
    row("T", touch)
    row("E", edge)


def write(path, values, origin, size, epsg, nodata=None):
    rows, columns = values.shape
    image = gdal.GetDriverByName("GTiff").Create(path, columns, rows, 1, gdal.GDT_Float32)
    image.SetGeoTransform((origin[0], size, 0, origin[1], 0, -size))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    image.SetProjection(srs.ExportToWkt())
    band = image.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(values)
    image = None


def warp(folder):
    rng = numpy.random.default_rng(3)
    a = os.path.join(folder, "a.tif")
    b = os.path.join(folder, "b.tif")
    write(a, rng.uniform(0, 100, (30, 40)).astype(numpy.float32), (499990.5, 100280.25), 7.0, 3794)
    write(b, rng.uniform(0, 100, (20, 20)).astype(numpy.float32), (500100.0, 100310.0), 13.0, 3794)
    # c.tif in EPSG:3912 (the older Slovenian grid, a datum shift away): reprojected.
    c = os.path.join(folder, "c.tif")
    write(c, rng.uniform(0, 100, (40, 50)).astype(numpy.float32), (500340.0, 99840.0), 9.0, 3912)
    warps = []
    for name, source in (("A", a), ("B", b), ("C", c)):
        out = os.path.join(folder, name + ".warp.tif")
        subprocess.run(["gdalwarp", "-q", "-r", "near", "-t_srs", "EPSG:3794", "-te", "500000", "100000", "500400",
                        "100300", "-ts", "40", "30", "-ot", "Float32", "-dstnodata", "nan", source, out], check=True)
        values = gdal.Open(out).ReadAsArray().astype(numpy.float64)
        warps.append(values)
        row(name, values)
    warps.pop()
    with numpy.errstate(invalid="ignore"):
        row("MIN", numpy.fmin(warps[0], warps[1]))
        row("MAX", numpy.fmax(warps[0], warps[1]))


OPERATIONS = [
    ("Add", "L+K"),
    ("Substract", "K-L"),
    ("Multiply", "L*K"),
    ("Divide", "K/L"),
    ("Blend", "L*(1-0.25)+K*0.25"),
    ("Union", "maximum(K,L)"),
    ("Intersect", "where(K==L,K,0)"),
    ("Difference", "absolute(K-L)"),
]


def calc(folder):
    rng = numpy.random.default_rng(5)
    k = rng.uniform(-50, 50, (24, 32)).astype(numpy.float32)
    l = rng.uniform(0.5, 60, (24, 32)).astype(numpy.float32)
    l[3, 4] = k[3, 4]
    write(os.path.join(folder, "k.tif"), k, (0, 24), 1.0, 3794)
    write(os.path.join(folder, "l.tif"), l, (0, 24), 1.0, 3794)
    for name, expression in OPERATIONS:
        out = os.path.join(folder, name + ".tif")
        subprocess.run(["gdal_calc.py", "--quiet", "-K", os.path.join(folder, "k.tif"), "-L",
                        os.path.join(folder, "l.tif"), "--type=Float32", "--outfile=" + out, "--calc=" + expression,
                        "--hideNoData", "--overwrite"], check=True, stdout=subprocess.DEVNULL)
        values = gdal.Open(out).ReadAsArray()
        kd, ld = k.astype(numpy.float64), l.astype(numpy.float64)
        ns = {"K": kd, "L": ld, "maximum": numpy.maximum, "where": numpy.where, "absolute": numpy.absolute}
        reference = eval(expression, ns).astype(numpy.float32)
        row(name, values)
        row(name + "=", reference)


def bench_numpy(folder, side):
    """Seconds of numpy's Add of two float32 squares and of a nearest-pixel fill (a gather)."""
    import time
    side = int(side)
    k = numpy.fromfile(os.path.join(folder, "k.bin"), dtype=numpy.float32).reshape(side, side)
    l = numpy.fromfile(os.path.join(folder, "l.bin"), dtype=numpy.float32).reshape(side, side)
    start = time.perf_counter()
    result = numpy.where(numpy.isnan(k), k, (k.astype(numpy.float64) + l).astype(numpy.float32))
    add = time.perf_counter() - start
    start = time.perf_counter()
    columns = numpy.floor((numpy.arange(side) + 0.5)).astype(numpy.int64)
    rows = numpy.floor((numpy.arange(side) + 0.5)).astype(numpy.int64)
    filled = l[rows[:, None], columns[None, :]]
    filled = numpy.where(numpy.isnan(filled), numpy.float32("nan"), filled)
    fill = time.perf_counter() - start
    print(add, fill, float(result[0, 0]) + float(filled[0, 0]) * 0)


def bench_polygons(folder, count):
    """count random polygons in a 40000 m square as GeoJSON and as "height wkt" lines."""
    import math
    rng = random.Random(11)
    count = int(count)
    side = int(math.ceil(math.sqrt(count)))
    cell = 40000.0 / side
    driver = ogr.GetDriverByName("GeoJSON")
    source = driver.CreateDataSource(os.path.join(folder, "polygons.geojson"))
    layer = source.CreateLayer("polygons", geom_type=ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("height", ogr.OFTReal))
    with open(os.path.join(folder, "polygons.txt"), "w") as lines:
        for n in range(count):
            x0, y0 = (n % side) * cell, (n // side) * cell
            angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(rng.randint(3, 9)))
            r = rng.uniform(cell * 0.2, cell * 0.5)
            pts = [(x0 + cell / 2 + r * math.cos(a), y0 + cell / 2 + r * math.sin(a)) for a in angles]
            ring = ogr.Geometry(ogr.wkbLinearRing)
            for x, y in pts + [pts[0]]:
                ring.AddPoint_2D(x, y)
            polygon = ogr.Geometry(ogr.wkbPolygon)
            polygon.AddGeometry(ring)
            feature = ogr.Feature(layer.GetLayerDefn())
            height = round(rng.uniform(0, 40), 3)
            feature.SetField("height", height)
            feature.SetGeometry(polygon)
            layer.CreateFeature(feature)
            lines.write(f"{height} {polygon.ExportToWkt()}\n")
    source = None


def bench_rasterize_memory(folder, side):
    """Copies polygons.geojson into a memory layer, then prints the seconds of gdal.Rasterize
    burning its heights into a side x side Float32 MEM dataset over (0 0 40000 40000)."""
    import time
    side = int(side)
    memory = gdal.VectorTranslate("", os.path.join(folder, "polygons.geojson"), format="Memory")
    target = gdal.GetDriverByName("MEM").Create("", side, side, 1, gdal.GDT_Float32)
    target.SetGeoTransform((0.0, 40000.0 / side, 0.0, 40000.0, 0.0, -40000.0 / side))
    srs = memory.GetLayer(0).GetSpatialRef()
    if srs is not None:
        target.SetSpatialRef(srs)
    start = time.perf_counter()
    gdal.Rasterize(target, memory, attribute="height")
    print(time.perf_counter() - start)


if __name__ == "__main__":
    {"rasterize": rasterize, "warp": warp, "calc": calc, "bench-numpy": bench_numpy,
     "bench-polygons": bench_polygons, "bench-rasterize-memory": bench_rasterize_memory}[sys.argv[1]](*sys.argv[2:])
