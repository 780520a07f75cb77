#!/usr/bin/env python3
"""Writes the demo's height rasters into the Tarsel stand-in's folder ROOT (GDAL, numpy):

    make_rasters.py ROOT

over the box 460000..461000 x 100000..101000 of EPSG:3794 at 2 m, as GeoTIFF (float32, one
band, no-data -9999; the terrain's normals as 8-bit RGB):
  ROOT/files/rawdata/default/<layer>.tif   what the 3-D viewer asks for a box: vegetation_dtm,
      vegetation_chm_{High,Mid,Low}Veg, vegetation_normals_dtm, assessment_spatialfilter
      (the allowed vegetation height) and simulation_chm_{High,Mid}Veg (a few years' growth);
  ROOT/rasters/<type>.tif                  what the height read-outs sample: Dtm, HighVeg, MidVeg,
      LowVeg.
The terrain is a gentle valley (terrain_height); the forest stands in patches, one of them
under the 110 kV line, so that the corridor holds vegetation above its allowed height.
"""
import math
import os
import sys

X0, Y0, X1, Y1, PIXEL = 460000.0, 100000.0, 461000.0, 101000.0, 2.0
NODATA = -9999.0
# Forest patches: centre, radius (m), high, mid and low vegetation heights (m).
PATCHES = [((460300, 100470), 120, 24.0, 6.0, 1.5), ((460700, 100800), 150, 28.0, 7.0, 1.2),
           ((460560, 100650), 60, 18.0, 5.0, 1.0), ((460150, 100200), 90, 0.0, 4.0, 1.8)]
# The power lines' axes (make_network.py), for the allowed heights of the corridor.
AXES = [[(459700, 100400), (460000, 100420), (460250, 100480), (460500, 100500), (460750, 100520),
         (461000, 100580), (461300, 100600)],
        [(460500, 100500), (460560, 100700), (460620, 100900), (460700, 101100)]]


def terrain_height(x, y):
    """The demo terrain at a point (m): a valley along the 110 kV line between low hills."""
    u, v = (x - X0) / 1000.0, (y - Y0) / 1000.0
    return 300.0 + 25.0 * (v - 0.5) ** 2 + 8.0 * math.sin(u * math.pi * 2) * math.cos(v * math.pi)


def grids():
    import numpy
    columns, rows = int((X1 - X0) / PIXEL), int((Y1 - Y0) / PIXEL)
    x = X0 + (numpy.arange(columns) + 0.5) * PIXEL
    y = Y1 - (numpy.arange(rows) + 0.5) * PIXEL
    xx, yy = numpy.meshgrid(x, y)
    u, v = (xx - X0) / 1000.0, (yy - Y0) / 1000.0
    dtm = 300.0 + 25.0 * (v - 0.5) ** 2 + 8.0 * numpy.sin(u * numpy.pi * 2) * numpy.cos(v * numpy.pi)
    heights = [numpy.zeros_like(dtm) for _ in range(3)]
    for (cx, cy), radius, *levels in PATCHES:
        d = numpy.hypot(xx - cx, yy - cy)
        # A patch thins out to its edge; a little texture so that crowns stand apart.
        inside = numpy.clip(1.2 - d / radius, 0.0, 1.0) * (0.8 + 0.2 * numpy.sin(xx * 0.7) * numpy.cos(yy * 0.9))
        for k, level in enumerate(levels):
            heights[k] = numpy.maximum(heights[k], level * inside)
    # The allowed height: 3 m within 20 m of an axis, 8 m out to 40 m, free beyond.
    distance = numpy.full_like(dtm, 1e9)
    for axis in AXES:
        for (ax, ay), (bx, by) in zip(axis, axis[1:]):
            dx, dy = bx - ax, by - ay
            t = numpy.clip(((xx - ax) * dx + (yy - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0)
            distance = numpy.minimum(distance, numpy.hypot(xx - ax - t * dx, yy - ay - t * dy))
    allowed = numpy.where(distance <= 20, 3.0, numpy.where(distance <= 40, 8.0, 50.0))
    gy, gx = numpy.gradient(dtm, PIXEL)
    normal = numpy.dstack([-gx, gy, numpy.ones_like(dtm)])
    normal /= numpy.linalg.norm(normal, axis=2, keepdims=True)
    return dtm, heights, allowed, ((normal * 0.5 + 0.5) * 255).round().astype("uint8")


def write(path, values, gdal_type=None):
    from osgeo import gdal, osr
    os.makedirs(os.path.dirname(path), exist_ok=True)
    bands = 1 if values.ndim == 2 else values.shape[2]
    driver = gdal.GetDriverByName("GTiff")
    data = driver.Create(path, values.shape[1], values.shape[0], bands, gdal_type or gdal.GDT_Float32)
    data.SetGeoTransform((X0, PIXEL, 0.0, Y1, 0.0, -PIXEL))
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(3794)
    data.SetProjection(crs.ExportToWkt())
    for b in range(bands):
        band = data.GetRasterBand(b + 1)
        band.WriteArray(values if bands == 1 else values[:, :, b])
        if gdal_type is None:
            band.SetNoDataValue(NODATA)
    data.FlushCache()


def main(root):
    from osgeo import gdal
    gdal.UseExceptions()
    dtm, (high, mid, low), allowed, normals = grids()
    raw = os.path.join(root, "files", "rawdata", "default")
    layers = {"vegetation_dtm": dtm, "vegetation_chm_HighVeg": high, "vegetation_chm_MidVeg": mid,
              "vegetation_chm_LowVeg": low, "assessment_spatialfilter": allowed,
              # Five years on: high vegetation grows 0.6 m a year, middle 0.4 m.
              "simulation_chm_HighVeg": high + (high > 0) * 3.0, "simulation_chm_MidVeg": mid + (mid > 0) * 2.0}
    for name, values in layers.items():
        write(os.path.join(raw, name + ".tif"), values.astype("float32"))
    write(os.path.join(raw, "vegetation_normals_dtm.tif"), normals, gdal.GDT_Byte)
    for name, values in {"Dtm": dtm, "HighVeg": high, "MidVeg": mid, "LowVeg": low}.items():
        write(os.path.join(root, "rasters", name + ".tif"), values.astype("float32"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_rasters.py ROOT")
    main(sys.argv[1])
