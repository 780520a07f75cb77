"""Checks of zrraster's reprojection, point sampling, gap filling and tile pyramids against
gdalwarp, gdal_translate, gdal2tiles.py, gdalinfo and numpy on generated rasters."""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

import numpy
from osgeo import gdal, osr

gdal.UseExceptions()


def run(*args):
    return subprocess.run([str(a) for a in args], check=True, capture_output=True, text=True).stdout


def write_geotiff(path, data, geotransform, epsg, gdal_type=gdal.GDT_Float32):
    bands = 1 if data.ndim == 2 else data.shape[2]
    ds = gdal.GetDriverByName("GTiff").Create(path, data.shape[1], data.shape[0], bands, gdal_type)
    ds.SetGeoTransform(geotransform)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    ds.SetProjection(srs.ExportToWkt())
    for b in range(bands):
        ds.GetRasterBand(b + 1).WriteArray(data if data.ndim == 2 else data[:, :, b])
    ds = None


def transformer(source, target):
    s, t = osr.SpatialReference(), osr.SpatialReference()
    s.ImportFromEPSG(source)
    t.ImportFromEPSG(target)
    for r in (s, t):
        r.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return osr.CoordinateTransformation(s, t)


def expected_grid(geotransform, width, height, to_target):
    """The output grid of the reprojection: the bounding box of the transformed corners and
    the transformed size of pixel (0, 0) to (1, 1)."""
    def world(c, r):
        return (geotransform[0] + c * geotransform[1] + r * geotransform[2],
                geotransform[3] + c * geotransform[4] + r * geotransform[5])
    corners = [to_target.TransformPoint(*world(c, r)) for c, r in ((0, 0), (width, height), (0, height), (width, 0))]
    xs, ys = [c[0] for c in corners], [c[1] for c in corners]
    p0, p1 = to_target.TransformPoint(*world(0, 0)), to_target.TransformPoint(*world(1, 1))
    rx, ry = p1[0] - p0[0], p1[1] - p0[1]
    w = abs(math.trunc((max(xs) - min(xs)) / rx)) + 1
    h = abs(math.trunc((max(ys) - min(ys)) / ry)) + 1
    return w, h, [min(xs), rx, 0.0, max(ys), 0.0, ry]


def on_pixel_edge(geotransform_out, geotransform_src, to_source, columns, rows, epsilon=1e-6):
    """Whether the centres of the output pixels fall (within epsilon) on a source pixel edge."""
    result = []
    inverse = gdal.InvGeoTransform(geotransform_src)
    for c, r in zip(columns, rows):
        x = geotransform_out[0] + (c + 0.5) * geotransform_out[1]
        y = geotransform_out[3] + (r + 0.5) * geotransform_out[5]
        sx, sy, _ = to_source.TransformPoint(x, y)
        px, py = gdal.ApplyGeoTransform(inverse, sx, sy)
        result.append(min(abs(px - round(px)), abs(py - round(py))) < epsilon)
    return numpy.array(result, dtype=bool)


def reproject_3794(tool, folder):
    """A float ramp in EPSG:3794 at 10 m reprojected to EPSG:4326: the grid of the formula,
    the pixels of gdalwarp -r near -et 0 over it, the same with 1 and 15 threads."""
    size = 1000
    ramp = (numpy.arange(size * size, dtype=numpy.float32).reshape(size, size) * numpy.float32(0.5))
    source = os.path.join(folder, "ramp.tif")
    geotransform = [450000.0, 10.0, 0.0, 110000.0, 0.0, -10.0]
    write_geotiff(source, ramp, geotransform, 3794)
    ours = {}
    for threads in (1, 15):
        ours[threads] = os.path.join(folder, f"ours{threads}.tif")
        run(tool, "reproject", source, 4326, ours[threads], threads)
    one, fifteen = gdal.Open(ours[1]), gdal.Open(ours[15])
    assert numpy.array_equal(one.ReadAsArray(), fifteen.ReadAsArray(), equal_nan=True)
    w, h, grid = expected_grid(geotransform, size, size, transformer(3794, 4326))
    assert (one.RasterXSize, one.RasterYSize) == (w, h), ((one.RasterXSize, one.RasterYSize), (w, h))
    assert numpy.allclose(one.GetGeoTransform(), grid, rtol=1e-12, atol=1e-12), (one.GetGeoTransform(), grid)
    assert one.GetSpatialRef().GetAuthorityCode(None) == "4326"
    g = one.GetGeoTransform()
    extent = [g[0], g[3] + h * g[5], g[0] + w * g[1], g[3]]
    peer = os.path.join(folder, "gdal.tif")
    run("gdalwarp", "-q", "-r", "near", "-et", "0", "-t_srs", "EPSG:4326", "-te", *extent, "-ts", w, h,
        "-dstnodata", "nan", source, peer)
    got, expected = one.ReadAsArray(), gdal.Open(peer).ReadAsArray()
    differ = ~((got == expected) | (numpy.isnan(got) & numpy.isnan(expected)))
    rows, columns = numpy.nonzero(differ)
    edges = on_pixel_edge(g, geotransform, transformer(4326, 3794), columns, rows)
    covered = numpy.count_nonzero(~numpy.isnan(expected))
    assert covered > w * h // 2, covered
    assert edges.all(), (len(rows), numpy.count_nonzero(~edges), list(zip(rows[~edges][:5], columns[~edges][:5])))
    print(f"reprojected {w} x {h}: {len(rows)} of {covered} pixels differ, all on source pixel edges")
    # The same system gives a copy.
    copy = os.path.join(folder, "copy.tif")
    run(tool, "reproject", source, 3794, copy)
    same = gdal.Open(copy)
    assert same.GetGeoTransform() == tuple(geotransform) and numpy.array_equal(same.ReadAsArray(), ramp)
    # Failures exit 1, say why and write nothing.
    missing = os.path.join(folder, "no such folder", "out.tif")
    for args, told in (((source, 4326, missing), "Cannot save " + missing),
                       ((os.path.join(folder, "absent.tif"), 4326, os.path.join(folder, "absent-out.tif")), "")):
        failed = subprocess.run([str(tool), "reproject", *map(str, args)], capture_output=True, text=True)
        assert failed.returncode == 1 and failed.stdout == "", (failed.returncode, failed.stderr)
        assert failed.stderr.strip() and told in failed.stderr, failed.stderr
        assert not os.path.exists(str(args[2]))


def tiff_tags(data):
    """The first directory's entries of a classic TIFF: tag -> (type, count, value or offset)."""
    order = "<" if data[:2] == b"II" else ">"
    directory = struct.unpack(order + "I", data[4:8])[0]
    count = struct.unpack(order + "H", data[directory:directory + 2])[0]
    tags = {}
    for i in range(count):
        at = directory + 2 + 12 * i
        tag, kind, values, where = struct.unpack(order + "HHII", data[at:at + 12])
        tags[tag] = (kind, values, where)
    return order, tags


def broken_files(tool, folder):
    """Files whose georeference or structure is broken, each refused as gdalwarp refuses it:
    exit 1, nothing written, and a message naming the file and what is wrong with it."""
    source = os.path.join(folder, "good.tif")
    write_geotiff(source, numpy.ones((4, 4), numpy.float32), [500000, 10, 0, 5000040, 0, -10], 32633)
    good = open(source, "rb").read()
    order, tags = tiff_tags(good)
    scale = tags[33550][2]
    keys_at, keys = tags[34735][2], tags[34735][1]
    geokeys = list(struct.unpack(order + "%dH" % keys, good[keys_at:keys_at + 2 * keys]))
    for i in range(4, len(geokeys), 4):
        if geokeys[i] == 3072:
            geokeys[i + 3] = 1234

    def changed(at, data):
        return good[:at] + data + good[at + len(data):]

    cases = {
        "zero-scale": (changed(scale, struct.pack(order + "dd", 0, 0)),
                       ": the pixel size of ModelPixelScale (0, 0) is zero or not finite"),
        "inf-scale": (changed(scale, struct.pack(order + "d", math.inf)),
                      ": the pixel size of ModelPixelScale (inf, 10) is zero or not finite"),
        "epsg-1234": (changed(keys_at, struct.pack(order + "%dH" % keys, *geokeys)),
                      ": ProjectedCSTypeGeoKey names EPSG code 1234, which is no known reference system"),
        "cut": (good[:200], ": "),
        "directory": (changed(4, struct.pack(order + "I", len(good) + 1000)), "TIFF directory"),
    }
    for name, (data, told) in cases.items():
        path = os.path.join(folder, name + ".tif")
        out = os.path.join(folder, name + "-out.tif")
        with open(path, "wb") as f:
            f.write(data)
        failed = subprocess.run([str(tool), "reproject", path, "4326", out], capture_output=True, text=True)
        assert failed.returncode == 1 and failed.stdout == "", (name, failed.returncode, failed.stderr)
        assert path in failed.stderr and told in failed.stderr, (name, failed.stderr)
        assert "Invalid file!" not in failed.stderr, (name, failed.stderr)
        assert not os.path.exists(out), name
        warped = subprocess.run(["gdalwarp", "-q", "-t_srs", "EPSG:4326", path, os.path.join(folder, name + "-gdal.tif")],
                                capture_output=True, text=True)
        assert warped.returncode != 0, (name, warped.stderr)


def sample_kernels(tool, folder, rng):
    """Bilinear and bicubic values at interior points against gdal_translate's resampling of
    a one-pixel window there."""
    data = rng.uniform(-100, 100, (12, 16)).astype(numpy.float32)
    path = os.path.join(folder, "sample.tif")
    write_geotiff(path, data, [0, 1, 0, 0, 0, -1], 3794)
    points = [(1.0, 1.0), (2.3, 1.6), (7.75, 9.125), (13.5, 5.01), (4.99, 8.5), (1.01, 9.99)]
    points += [tuple(p) for p in rng.uniform(1, 10, (6, 2))]
    for kernel, algorithm in (("bilinear", "bilinear"), ("bicubic", "cubic")):
        for x, y in points:
            ours = float(run(tool, "sample", path, kernel, repr(x), repr(y)))
            out = os.path.join(folder, "window.tif")
            run("gdal_translate", "-q", "-srcwin", repr(x), repr(y), 1, 1, "-r", algorithm, path, out)
            theirs = float(gdal.Open(out).ReadAsArray()[0, 0])
            assert abs(ours - theirs) <= 1e-5 * max(1.0, abs(theirs)), (kernel, x, y, ours, theirs)


def idw(samples, x, y):
    """Inverse distance weights, summed in sample order (numpy's own sums regroup terms)."""
    d = numpy.maximum(numpy.sqrt((x - samples[:, 0]) ** 2 + (y - samples[:, 1]) ** 2), numpy.finfo(numpy.float64).eps)
    w = 1.0 / (d * d)
    total = 0.0
    for value in w:
        total += value
    result = 0.0
    for weight, value in zip(w, samples[:, 2]):
        result += weight / total * value
    return result


def truncate_sample(value):
    """A colour sample's fill: truncated, but a value within rounding error of an integer is that integer."""
    nearest = round(value)
    if abs(value - nearest) <= 1e-9 * max(1.0, abs(nearest)):
        return int(nearest)
    return int(value)


def fill_numpy(tool, folder, rng):
    """Gap filling of a float image against a numpy evaluation of the weights over the 3 x 3
    window in map coordinates, and of an RGBA image with its truncated fill values."""
    data = rng.uniform(0, 50, (20, 24)).astype(numpy.float32)
    mask = rng.uniform(0, 1, data.shape) < 0.25
    data[mask] = numpy.nan
    geotransform = [500000.0, 2.0, 0.0, 100000.0, 0.0, -3.0]
    path = os.path.join(folder, "gaps.tif")
    write_geotiff(path, data, geotransform, 3794)
    out = os.path.join(folder, "filled.tif")
    run(tool, "fill", path, out)
    got = gdal.Open(out).ReadAsArray()
    expected = data.copy()
    h, w = data.shape
    filled = 0
    for r, c in zip(*numpy.nonzero(numpy.isnan(data))):
        window = [(x, y) for y in range(max(0, r - 1), min(h, r + 2)) for x in range(max(0, c - 1), min(w, c + 2))]
        missing = sum(1 for x, y in window if numpy.isnan(data[y, x])) - 1
        valid = [(geotransform[0] + x * 2.0, geotransform[3] + y * -3.0, float(data[y, x]))
                 for x, y in window if not numpy.isnan(data[y, x])]
        if missing <= 0.375 * len(window) and len(valid) >= 2:
            expected[r, c] = numpy.float32(idw(numpy.array(valid), geotransform[0] + c * 2.0,
                                               geotransform[3] + r * -3.0))
            filled += 1
    assert filled > 10
    assert numpy.allclose(got, expected, rtol=1e-6, atol=0, equal_nan=True), numpy.nanmax(abs(got - expected))

    rgba = rng.integers(1, 256, (10, 12, 4), dtype=numpy.uint8)
    holes = rng.uniform(0, 1, (10, 12)) < 0.2
    rgba[holes] = 0
    path = os.path.join(folder, "rgba.tif")
    write_geotiff(path, rgba, [0, 1, 0, 0, 0, -1], 3794, gdal.GDT_Byte)
    out = os.path.join(folder, "rgba_filled.tif")
    run(tool, "fill", path, out)
    ds = gdal.Open(out)
    got = numpy.dstack([ds.GetRasterBand(b + 1).ReadAsArray() for b in range(4)])
    expected = rgba.copy()
    h, w = holes.shape
    for r, c in zip(*numpy.nonzero(holes)):
        window = [(x, y) for x in range(max(0, c - 1), min(w, c + 2)) for y in range(max(0, r - 1), min(h, r + 2))]
        missing = sum(1 for x, y in window if holes[y, x]) - 1
        if missing / len(window) < 0.375:
            for s in range(4):
                valid = numpy.array([(x, -y, float(rgba[y, x, s])) for x, y in window if not holes[y, x]])
                expected[r, c, s] = truncate_sample(idw(valid, c, -r)) & 0xFF
    assert numpy.array_equal(got, expected), numpy.argwhere(got != expected)


TILE_SOURCE = [-111.8, 0.013, 0.0, 50.3, 0.0, -0.01]


def write_tile_source(folder, name, shape, geotransform, seed):
    data = numpy.random.default_rng(seed).uniform(1, 1000, shape).astype(numpy.float32)
    path = os.path.join(folder, name)
    write_geotiff(path, data, geotransform, 4326)
    return path, data


def mercator_box(z, x, y):
    n = 2.0 ** z
    def lat(row):
        return math.degrees(math.atan(math.sinh(math.pi * (1 - 2 * row / n))))
    west, east = x / n * 360 - 180, (x + 1) / n * 360 - 180
    r = 6378137.0
    merc_y = lambda phi: math.log(math.tan(math.radians(phi) / 2 + math.pi / 4)) * r
    return [math.radians(west) * r, merc_y(lat(y + 1)), math.radians(east) * r, merc_y(lat(y))]


def our_tiles(folder):
    found = set()
    for z in os.listdir(folder):
        for name in os.listdir(os.path.join(folder, z)):
            zz, x, y = name[:-4].split("_")
            assert zz == z and name.endswith(".tif"), name
            found.add((int(z), int(x), int(y)))
    return found


def tiles_4326(tool, folder):
    """A float raster in EPSG:4326: tile 4/3/5 against gdalinfo and gdalwarp, the set of tiles
    against gdal2tiles.py for the same zooms."""
    path, _ = write_tile_source(folder, "source.tif", (600, 900), TILE_SOURCE, 7)
    tiles = os.path.join(folder, "tiles")
    run(tool, "tiles", path, tiles, "values")
    tile = os.path.join(tiles, "4", "4_3_5.tif")
    info = json.loads(run("gdalinfo", "-json", tile))
    assert info["size"] == [256, 256], info["size"]
    assert "3857" in json.dumps(info["coordinateSystem"]), info["coordinateSystem"]
    g = info["geoTransform"]
    assert abs(g[0] + 12523442.714) < 1e-3 and abs(g[3] - 7514065.629) < 1e-3, g
    assert abs(g[1] - 9783.9396) < 1e-4 and abs(g[5] + 9783.9396) < 1e-4, g
    box = mercator_box(4, 3, 5)
    peer = os.path.join(folder, "peer.tif")
    run("gdalwarp", "-q", "-t_srs", "EPSG:3857", "-te", *box, "-ts", 256, 256, "-r", "near", "-dstnodata", "nan",
        path, peer)
    got, expected = gdal.Open(tile).ReadAsArray(), gdal.Open(peer).ReadAsArray()
    same = (got == expected) | (numpy.isnan(got) & numpy.isnan(expected))
    assert numpy.count_nonzero(~numpy.isnan(expected)) > 1000
    # Pixel centres that fall within a hair of a source pixel edge may go either way.
    assert numpy.count_nonzero(~same) <= 256, numpy.count_nonzero(~same)
    print(f"tile 4/3/5: {numpy.count_nonzero(~same)} of {numpy.count_nonzero(~numpy.isnan(expected))} pixels differ")
    zooms = sorted({z for z, _, _ in our_tiles(tiles)})
    assert zooms == list(range(zooms[0], zooms[-1] + 1)) and zooms[0] == 4, zooms
    peer_tiles = os.path.join(folder, "gdal2tiles")
    # gdal2tiles.py takes bytes only; the set of tiles depends on the extent alone.
    byte = os.path.join(folder, "byte.vrt")
    run("gdal_translate", "-q", "-of", "VRT", "-ot", "Byte", "-scale", path, byte)
    run("gdal2tiles.py", "-q", "--xyz", "-r", "near", "-z", f"{zooms[0]}-{zooms[-1]}", "--processes=1", byte,
        peer_tiles)
    theirs = set()
    for z in os.listdir(peer_tiles):
        if not z.isdigit():
            continue
        for x in os.listdir(os.path.join(peer_tiles, z)):
            for name in os.listdir(os.path.join(peer_tiles, z, x)):
                theirs.add((int(z), int(x), int(name.split(".")[0])))
    assert our_tiles(tiles) == theirs, (sorted(our_tiles(tiles) ^ theirs)[:10])
    print(f"zooms {zooms[0]}-{zooms[-1]}, {len(theirs)} tiles as gdal2tiles.py")


def tiles_second_run(tool, folder):
    """A second image written into the same pyramid fills only the pixels the first left empty."""
    first, _ = write_tile_source(folder, "first.tif", (600, 900), TILE_SOURCE, 7)
    shifted = list(TILE_SOURCE)
    shifted[0] += 2.5
    shifted[3] -= 1.5
    second, _ = write_tile_source(folder, "second.tif", (600, 900), shifted, 8)
    tiles = os.path.join(folder, "tiles")
    run(tool, "tiles", first, tiles, "values")
    before = {t: gdal.Open(os.path.join(tiles, str(t[0]), f"{t[0]}_{t[1]}_{t[2]}.tif")).ReadAsArray()
              for t in our_tiles(tiles)}
    alone = os.path.join(folder, "alone")
    run(tool, "tiles", second, alone, "values")
    run(tool, "tiles", second, tiles, "values")
    changed = 0
    for t in our_tiles(tiles):
        after = gdal.Open(os.path.join(tiles, str(t[0]), f"{t[0]}_{t[1]}_{t[2]}.tif")).ReadAsArray()
        single = os.path.join(alone, str(t[0]), f"{t[0]}_{t[1]}_{t[2]}.tif")
        second_only = gdal.Open(single).ReadAsArray() if os.path.exists(single) else numpy.full(after.shape, numpy.nan)
        old = before.get(t, numpy.full(after.shape, numpy.nan))
        expected = numpy.where(numpy.isnan(old), second_only, old)
        assert numpy.array_equal(after, expected, equal_nan=True), t
        changed += numpy.count_nonzero(numpy.isnan(old) & ~numpy.isnan(second_only))
    assert changed > 0


def main():
    tool, check = sys.argv[1], sys.argv[2]
    rng = numpy.random.default_rng(74)
    with tempfile.TemporaryDirectory() as folder:
        if check == "reproject_3794":
            reproject_3794(tool, folder)
        elif check == "broken_files":
            broken_files(tool, folder)
        elif check == "sample_kernels":
            sample_kernels(tool, folder, rng)
        elif check == "fill_numpy":
            fill_numpy(tool, folder, rng)
        elif check == "tiles_4326":
            tiles_4326(tool, folder)
        elif check == "tiles_second_run":
            tiles_second_run(tool, folder)
        else:
            raise SystemExit(f"unknown check {check}")


if __name__ == "__main__":
    main()
