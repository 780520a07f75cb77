#!/usr/bin/python3
"""Prints the RGBA bytes of the given pixels of an image read with GDAL.

Usage: read_pixels.py <image> x,y [x,y ...]
"""
import sys
from osgeo import gdal

dataset = gdal.Open(sys.argv[1])
bands = [dataset.GetRasterBand(i + 1).ReadAsArray() for i in range(dataset.RasterCount)]
print(dataset.RasterXSize, dataset.RasterYSize, dataset.RasterCount)
for point in sys.argv[2:]:
    x, y = (int(v) for v in point.split(","))
    print(" ".join(str(int(band[y][x])) for band in bands))
