#!/usr/bin/env python3
"""Writes the test corridor of the map components into a folder: corridor.gpkg (EPSG:3794)
with the layers "centres", "powerlines", "towers", "spans", "restrictions" and "cadastre",
and chm.tif, a canopy-height model over the whole area. Everything lies inside
(395000, 107000)-(400000, 109000) and is the same on every run (seeded).

usage: make_corridor.py <folder>
"""

import math
import os
import sys

import numpy
from osgeo import gdal, ogr, osr

AREA = (395000.0, 107000.0, 400000.0, 109000.0)
SEED = 167
TOWER_SPACING = 300.0
CHM_CELL = 5.0

# Two infrastructure centres and the lines between them: (name, voltage in kV, way points).
CENTRES = [("RTP Zahod", 395400.0, 108000.0), ("RTP Vzhod", 399600.0, 108100.0)]
LINES = [
    ("DV 110 kV Zahod-Vzhod", 110, [(395400.0, 108000.0), (397000.0, 108350.0), (399600.0, 108100.0)]),
    ("DV 220 kV Zahod-Vzhod", 220, [(395400.0, 108000.0), (397200.0, 107700.0), (399600.0, 108100.0)]),
    ("DV 400 kV Prehod", 400, [(395100.0, 108800.0), (397500.0, 108600.0), (399900.0, 108700.0)]),
    ("DV 35 kV Odcep", 35, [(395400.0, 108000.0), (396000.0, 107300.0), (396900.0, 107200.0)]),
]


def towers_along(points):
    """Points every TOWER_SPACING metres along the way points, both ends included."""
    segments = list(zip(points, points[1:]))
    lengths = [math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in segments]
    total = sum(lengths)
    count = max(1, int(math.floor(total / TOWER_SPACING)))
    result = []
    for i in range(count + 1):
        at = min(i * TOWER_SPACING, total) if i < count else total
        walked = 0.0
        for (a, b), length in zip(segments, lengths):
            if at <= walked + length or (a, b) == segments[-1]:
                t = 0.0 if length == 0 else (at - walked) / length
                result.append((a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t))
                break
            walked += length
    return result


def polygon(ring):
    geometry = ogr.Geometry(ogr.wkbPolygon)
    outer = ogr.Geometry(ogr.wkbLinearRing)
    for x, y in ring + [ring[0]]:
        outer.AddPoint_2D(x, y)
    geometry.AddGeometry(outer)
    return geometry


def main(folder):
    os.makedirs(folder, exist_ok=True)
    random = numpy.random.default_rng(SEED)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(3794)
    path = os.path.join(folder, "corridor.gpkg")
    if os.path.exists(path):
        os.remove(path)
    data = ogr.GetDriverByName("GPKG").CreateDataSource(path)

    centres = data.CreateLayer("centres", srs, ogr.wkbPoint)
    centres.CreateField(ogr.FieldDefn("Name", ogr.OFTString))
    for name, x, y in CENTRES:
        feature = ogr.Feature(centres.GetLayerDefn())
        feature.SetField("Name", name)
        point = ogr.Geometry(ogr.wkbPoint)
        point.AddPoint_2D(x, y)
        feature.SetGeometry(point)
        centres.CreateFeature(feature)

    lines = data.CreateLayer("powerlines", srs, ogr.wkbLineString)
    towers = data.CreateLayer("towers", srs, ogr.wkbPoint)
    spans = data.CreateLayer("spans", srs, ogr.wkbLineString)
    for layer in (lines, towers, spans):
        layer.CreateField(ogr.FieldDefn("Line", ogr.OFTString))
        layer.CreateField(ogr.FieldDefn("Voltage", ogr.OFTInteger))
    towers.CreateField(ogr.FieldDefn("Number", ogr.OFTInteger))
    spans.CreateField(ogr.FieldDefn("Number", ogr.OFTInteger))
    for name, voltage, points in LINES:
        way = ogr.Geometry(ogr.wkbLineString)
        for x, y in points:
            way.AddPoint_2D(x, y)
        feature = ogr.Feature(lines.GetLayerDefn())
        feature.SetField("Line", name)
        feature.SetField("Voltage", voltage)
        feature.SetGeometry(way)
        lines.CreateFeature(feature)
        placed = towers_along(points)
        for number, (x, y) in enumerate(placed, start=1):
            feature = ogr.Feature(towers.GetLayerDefn())
            feature.SetField("Line", name)
            feature.SetField("Voltage", voltage)
            feature.SetField("Number", number)
            point = ogr.Geometry(ogr.wkbPoint)
            point.AddPoint_2D(x, y)
            feature.SetGeometry(point)
            towers.CreateFeature(feature)
        for number, (a, b) in enumerate(zip(placed, placed[1:]), start=1):
            feature = ogr.Feature(spans.GetLayerDefn())
            feature.SetField("Line", name)
            feature.SetField("Voltage", voltage)
            feature.SetField("Number", number)
            span = ogr.Geometry(ogr.wkbLineString)
            span.AddPoint_2D(*a)
            span.AddPoint_2D(*b)
            feature.SetGeometry(span)
            spans.CreateFeature(feature)

    restrictions = data.CreateLayer("restrictions", srs, ogr.wkbPolygon)
    restrictions.CreateField(ogr.FieldDefn("Name", ogr.OFTString))
    for i in range(6):
        x = float(random.uniform(395500, 399000))
        y = float(random.uniform(107300, 108700))
        w, h = float(random.uniform(60, 250)), float(random.uniform(60, 250))
        feature = ogr.Feature(restrictions.GetLayerDefn())
        feature.SetField("Name", "Omejitev %d" % (i + 1))
        feature.SetGeometry(polygon([(x, y), (x + w, y), (x + w, y + h), (x, y + h)]))
        restrictions.CreateFeature(feature)

    cadastre = data.CreateLayer("cadastre", srs, ogr.wkbPolygon)
    cadastre.CreateField(ogr.FieldDefn("Parcel", ogr.OFTString))
    columns, rows = 10, 4
    xs = numpy.linspace(AREA[0], AREA[2], columns + 1)
    ys = numpy.linspace(AREA[1], AREA[3], rows + 1)
    for c in range(columns):
        for r in range(rows):
            feature = ogr.Feature(cadastre.GetLayerDefn())
            feature.SetField("Parcel", "%d/%d" % (c + 1, r + 1))
            x0, x1, y0, y1 = float(xs[c]), float(xs[c + 1]), float(ys[r]), float(ys[r + 1])
            feature.SetGeometry(polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)]))
            cadastre.CreateFeature(feature)
    data = None

    width = int((AREA[2] - AREA[0]) / CHM_CELL)
    height = int((AREA[3] - AREA[1]) / CHM_CELL)
    heights = random.gamma(2.0, 4.0, size=(height, width)).astype(numpy.float32)
    raster = gdal.GetDriverByName("GTiff").Create(os.path.join(folder, "chm.tif"), width, height, 1,
                                                  gdal.GDT_Float32)
    raster.SetGeoTransform((AREA[0], CHM_CELL, 0.0, AREA[3], 0.0, -CHM_CELL))
    raster.SetProjection(srs.ExportToWkt())
    raster.GetRasterBand(1).WriteArray(heights)
    raster.GetRasterBand(1).SetNoDataValue(-9999.0)
    raster = None


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
