"""Peer side of the Isolines tests.

contours MASK.tif   rings of gdal's contour generator at 0.5 and of skimage's find_contours,
                    both in world coordinates of the mask's geotransform, as JSON
glcm SEED           a 32 x 32 image of levels 0-7, skimage's co-occurrence counts at
                    0, 45, 90 and 135 degrees and graycoprops of each, with the entropy
                    and sum and difference features computed by numpy, as JSON
windows SEED ROWS COLUMNS LEVELS R0,C0,R1,C1 ...
                    a random image of the given levels and, for every window, the ten
                    features of each fast analyser (angles 0, 45, 90, 135 and the four
                    combinations): skimage's co-occurrence counts of the cropped window,
                    scaled by the whole image's pair-count estimates, graycoprops where it
                    applies and numpy for the rest, as JSON (null for NaN)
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
    # Band pixels touching only at a corner are separate regions, as in the library.
    for ring in find_contours(mask, 0.5, fully_connected="low"):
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


def matrix_features(p):
    """Features 1 and 4 to 9 of a matrix read as held (not normalised)."""
    n = p.shape[0]
    plus, minus = distributions(p)
    positive = p[p > 0]
    i = np.arange(n, dtype=float)
    px, py = p.sum(axis=1), p.sum(axis=0)
    mu_x, mu_y = np.sum(i * px), np.sum(i * py)
    sigma_x = np.sqrt(np.sum((i - mu_x) ** 2 * px))
    sigma_y = np.sqrt(np.sum((i - mu_y) ** 2 * py))
    covariance = np.sum(np.outer(i - mu_x, i - mu_y) * p)
    with np.errstate(divide="ignore", invalid="ignore"):
        correlation = covariance / (sigma_x * sigma_y)
    total = p.sum()
    if total > 0:
        # graycoprops normalises: ASM scales with the square of the matrix's sum.
        asm = float(graycoprops(p[:, :, None, None], "ASM")[0, 0]) * total * total
        if abs(total - 1) < 1e-15 and sigma_x >= 1e-15 and sigma_y >= 1e-15:
            correlation = graycoprops(p[:, :, None, None], "correlation")[0, 0]
    else:
        asm = 0.0
    return {
        1: asm,
        4: float(-np.sum(positive * np.log2(positive))),
        5: float(correlation),
        6: float(np.sum(np.arange(plus.size) * plus)),
        7: float(np.sum(np.arange(minus.size) * minus)),
        8: float(-np.sum(plus[plus > 0] * np.log(plus[plus > 0]))),
        9: float(-np.sum(minus[minus > 0] * np.log(minus[minus > 0]))),
    }


def windows(seed, rows, columns, levels, boxes):
    rng = np.random.default_rng(seed)
    image = rng.integers(0, levels, size=(rows, columns), dtype=np.uint8 if levels <= 256 else np.uint16)
    d = 1 / np.sqrt(2.0)
    estimates = [rows * (columns - 1.0), rows * (columns - d) - d, columns * (rows - 1.0), rows * (columns - d) - d]
    mean = sum(estimates) / 4
    angles = [0, np.pi / 4, np.pi / 2, 3 * np.pi / 4]
    result = {"image": image.tolist(), "windows": []}
    for box in boxes:
        r0, c0, r1, c1 = (int(v) for v in box.split(","))
        crop = image[r0:r1 + 1, c0:c1 + 1]
        counts = graycomatrix(crop, [1], angles, levels=levels).astype(float)[:, :, 0, :]
        # Pixel-pair features per direction: skimage's on the normalised counts, scaled back.
        pixel_pairs = []
        for a in range(4):
            c = counts[:, :, a]
            total = c.sum()
            values = {}
            for number, prop in ((2, "contrast"), (3, "homogeneity"), (10, "dissimilarity")):
                values[number] = float(graycoprops(c[:, :, None, None], prop)[0, 0]) * total / estimates[a] \
                    if total > 0 else 0.0
            pixel_pairs.append(values)
        summed = counts.sum(axis=2)
        instances = {}
        for a, angle in enumerate((0, 45, 90, 135)):
            features = matrix_features(counts[:, :, a] / estimates[a])
            features.update(pixel_pairs[a])
            instances["angle%d" % angle] = features
        matrices = [summed / (4 * mean), counts.min(axis=2) / mean, counts.max(axis=2) / mean,
                    summed / summed.sum() if summed.sum() > 0 else summed]
        for b in range(4):
            features = matrix_features(matrices[b])
            for number in (2, 3, 10):
                v = [pixel_pairs[a][number] for a in range(4)]
                with np.errstate(divide="ignore", invalid="ignore"):
                    combined = [np.float64(sum(v)) * 0.25, min(v), max(v),
                                np.float64(sum(v) - min(v)) / np.float64(max(v) - min(v))][b]
                features[number] = float(combined)
            instances["type%d" % b] = features
        for name in instances:
            instances[name] = [None if np.isnan(instances[name][k]) else instances[name][k] for k in range(1, 11)]
        result["windows"].append(instances)
    print(json.dumps(result))


if __name__ == "__main__":
    if sys.argv[1] == "contours":
        contours(sys.argv[2])
    elif sys.argv[1] == "glcm":
        glcm(int(sys.argv[2]))
    elif sys.argv[1] == "windows":
        windows(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6:])
