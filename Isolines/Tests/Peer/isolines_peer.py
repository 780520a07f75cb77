"""Peer side of the Isolines tests.

contours MASK.tif   rings of gdal's contour generator at 0.5 and of skimage's find_contours,
                    both in world coordinates of the mask's geotransform, as JSON
glcm SEED           a 32 x 32 image of levels 0-7, skimage's co-occurrence counts at
                    0, 45, 90 and 135 degrees and graycoprops of each, with the entropy
                    and sum and difference features computed by numpy, as JSON
"""
import json
import sys

import numpy as np
from osgeo import gdal, ogr
from skimage.feature import graycomatrix, graycoprops
from skimage.measure import find_contours

gdal.UseExceptions()


def contours(path):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    gt = ds.GetGeoTransform()
    driver = ogr.GetDriverByName("Memory")
    source = driver.CreateDataSource("rings")
    layer = source.CreateLayer("contour")
    layer.CreateField(ogr.FieldDefn("ID", ogr.OFTInteger))
    layer.CreateField(ogr.FieldDefn("ELEV", ogr.OFTReal))
    gdal.ContourGenerate(band, 0, 0, [0.5], 0, 0, layer, 0, 1)
    gdal_rings = []
    for feature in layer:
        geometry = feature.GetGeometryRef()
        gdal_rings.append([[geometry.GetX(i), geometry.GetY(i)] for i in range(geometry.GetPointCount())])
    mask = band.ReadAsArray().astype(float)
    skimage_rings = []
    for ring in find_contours(mask, 0.5):
        points = []
        for row, column in ring:
            x, y = column + 0.5, row + 0.5
            points.append([gt[0] + x * gt[1] + y * gt[2], gt[3] + x * gt[4] + y * gt[5]])
        skimage_rings.append(points)
    print(json.dumps({"gdal": gdal_rings, "skimage": skimage_rings}))


def distributions(p):
    n = p.shape[0]
    plus = np.zeros(2 * n - 1)
    minus = np.zeros(n)
    for i in range(n):
        for j in range(n):
            plus[i + j] += p[i, j]
            minus[abs(i - j)] += p[i, j]
    # The library counts the diagonal twice in both distributions.
    for i in range(n):
        plus[2 * i] += p[i, i]
        minus[0] += p[i, i]
    return plus, minus


def glcm(seed):
    rng = np.random.default_rng(seed)
    image = rng.integers(0, 8, size=(32, 32), dtype=np.uint8)
    angles = [0, np.pi / 4, np.pi / 2, 3 * np.pi / 4]
    counts = graycomatrix(image, [1], angles, levels=8)
    normed = graycomatrix(image, [1], angles, levels=8, normed=True)
    result = {"image": image.tolist(), "counts": [], "props": {}, "numpy": []}
    for a in range(4):
        result["counts"].append(counts[:, :, 0, a].astype(float).tolist())
    for prop in ("contrast", "dissimilarity", "homogeneity", "ASM", "correlation"):
        result["props"][prop] = graycoprops(normed, prop)[0].tolist()
    for a in range(4):
        p = normed[:, :, 0, a]
        plus, minus = distributions(p)
        positive = p[p > 0]
        result["numpy"].append({
            "entropy": float(-np.sum(positive * np.log2(positive))),
            "sumAverage": float(np.sum(np.arange(plus.size) * plus)),
            "differenceAverage": float(np.sum(np.arange(minus.size) * minus)),
            "sumEntropy": float(-np.sum(plus[plus > 0] * np.log(plus[plus > 0]))),
            "differenceEntropy": float(-np.sum(minus[minus > 0] * np.log(minus[minus > 0]))),
        })
    print(json.dumps(result))


if __name__ == "__main__":
    if sys.argv[1] == "contours":
        contours(sys.argv[2])
    elif sys.argv[1] == "glcm":
        glcm(int(sys.argv[2]))
