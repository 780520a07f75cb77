#!/usr/bin/env python3
"""Writes the demo's LiDAR acquisition into the Tarsel stand-in's folder ROOT (numpy, struct):

    make_lidar.py ROOT [LAS_FILE]

A LAS 1.2 file of point format 1 (adjusted standard GPS time of 30 May 2025, a GeoTIFF key
directory naming EPSG:3794) over the box 460000..461000 x 100000..101000: ground (class 2)
every 5 m on the demo terrain, low, medium and high vegetation (3, 4, 5) on the canopy heights,
and the conductors (14) every 2 m, all from make_rasters.py and make_network.py. It goes to
ROOT/lidar/<id>.las (the server's LAS store), to LAS_FILE when given (a file to import), and
the conductors' points to ROOT/files/points_14.bin (x, y, z as doubles, the 3-D viewer's wire
points). ROOT/docs/wfs_dbo_Lidar.json lists the footprints of this acquisition and of one of
2021 over the same box; ROOT/files/lidar/<id>/<kind>.tif hold both acquisitions' raster products
(the 2021 canopy lower by a sixth); lidardatasources.json of the demo documents names the source.
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_rasters  # noqa: E402

LAS_ID = "3f6c2a10-5d1e-4b7a-9c2e-0a1b2c3d4e5f"
FILE_NAME = "demo_460_100.las"
# The acquisitions: id, file name, date, the share of today's canopy heights it saw.
ACQUISITIONS = [("9a0b1c2d-3e4f-4a5b-8c6d-7e8f9a0b1c2d", "demo_460_100_2021.las", "2021-05-20T00:00:00", 0.85),
                (LAS_ID, FILE_NAME, "2025-05-30T00:00:00", 1.0)]
# 2025-05-30 00:00 UTC as adjusted standard GPS time (GPS seconds less 10^9; 18 leap seconds).
GPS_TIME = 1748563200 - 315964800 + 18 - 1e9
SCALE = 0.01


def conductor_points(step=2.0):
    """Points along the demo network's conductors (their heights as make_network.py writes them)."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "docs", "datasources.json"),
              encoding="utf-8") as f:
        records = json.load(f)
    points = []
    for record in records:
        if record["sourceType"] != "ConductorSpan":
            continue
        for feature in record["sourceConnection"]["features"]:
            line = feature["geometry"]["coordinates"]
            for (ax, ay, az), (bx, by, bz) in zip(line, line[1:]):
                length = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
                for k in range(max(1, int(length / step))):
                    t = k * step / length
                    x, y = ax + (bx - ax) * t, ay + (by - ay) * t
                    if make_rasters.X0 <= x < make_rasters.X1 and make_rasters.Y0 <= y < make_rasters.Y1:
                        points.append((x, y, az + (bz - az) * t))
    return points


def las_points():
    import numpy
    dtm, (high, mid, low), _, _ = make_rasters.grids()
    rows, columns = dtm.shape
    points = []
    # Every fifth pixel (10 m); vegetation on its own grid between the ground points.
    for r in range(0, rows, 5):
        for c in range(0, columns, 5):
            x = make_rasters.X0 + (c + 0.5) * make_rasters.PIXEL
            y = make_rasters.Y1 - (r + 0.5) * make_rasters.PIXEL
            points.append((x, y, float(dtm[r, c]), 2))
    for r in range(2, rows, 3):
        for c in range(2, columns, 3):
            x = make_rasters.X0 + (c + 0.5) * make_rasters.PIXEL
            y = make_rasters.Y1 - (r + 0.5) * make_rasters.PIXEL
            for layer, klass in ((high, 5), (mid, 4), (low, 3)):
                if layer[r, c] > 0.3:
                    points.append((x, y, float(dtm[r, c] + layer[r, c]), klass))
                    break
    wires = conductor_points()
    points += [(x, y, z, 14) for x, y, z in wires]
    return numpy.array(points), wires


def write_las(path, points):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    xs, ys, zs, classes = points[:, 0], points[:, 1], points[:, 2], points[:, 3].astype(int)
    offset = (460000.0, 100000.0, 0.0)
    # The GeoTIFF key directory: version 1.1.0, two keys: a projected model, EPSG:3794.
    keys = struct.pack("<12H", 1, 1, 0, 2, 1024, 0, 1, 1, 3072, 0, 1, 3794)
    vlr = struct.pack("<H16sHH32s", 0, b"LASF_Projection", 34735, len(keys), b"GeoKeyDirectoryTag") + keys
    header_size, record_length = 227, 28
    counts = [len(points), 0, 0, 0, 0]
    header = struct.pack(
        "<4sHHIHH8sBB32s32sHHHIIBHI5I3d3d6d",
        b"LASF", 0, 1, 0, 0, 0, b"\0" * 8, 1, 2, b"ARBORIST DEMO", b"make_lidar.py", 150, 2025,
        header_size, header_size + len(vlr), 1, 1, record_length, len(points), *counts,
        SCALE, SCALE, SCALE, *offset,
        xs.max(), xs.min(), ys.max(), ys.min(), zs.max(), zs.min())
    assert len(header) == header_size
    with open(path, "wb") as out:
        out.write(header + vlr)
        for i, (x, y, z, klass) in enumerate(zip(xs, ys, zs, classes)):
            out.write(struct.pack("<iiiHBBbBHd", round((x - offset[0]) / SCALE), round((y - offset[1]) / SCALE),
                                  round((z - offset[2]) / SCALE), 100, 0b00001001, int(klass), 0, 0, 1,
                                  GPS_TIME + i * 0.001))


def write_products(root, identifier, scale):
    """The acquisition's raster products as lidar/<id>/products/<kind> answers them: 3 and 4 the
    rendered pictures (8-bit RGB), 5 the terrain, 6..8 low, middle and high vegetation, 9 the
    terrain's normals."""
    from osgeo import gdal
    import numpy
    dtm, (high, mid, low), _, normals = make_rasters.grids()
    folder = os.path.join(root, "files", "lidar", identifier)
    shade = numpy.clip(normals[:, :, 2].astype("float32"), 0, 255)
    green = numpy.clip(high * scale * 8, 0, 255)
    pictures = {3: numpy.dstack([shade, shade, shade]), 4: numpy.dstack([shade * 0.5, green, shade * 0.3])}
    for kind, picture in pictures.items():
        make_rasters.write(os.path.join(folder, "%d.tif" % kind), picture.astype("uint8"), gdal.GDT_Byte)
    for kind, values in {5: dtm, 6: low * scale, 7: mid * scale, 8: high * scale}.items():
        make_rasters.write(os.path.join(folder, "%d.tif" % kind), values.astype("float32"))
    make_rasters.write(os.path.join(folder, "9.tif"), normals, gdal.GDT_Byte)


def main(root, las_file=None):
    from osgeo import gdal
    gdal.UseExceptions()
    points, wires = las_points()
    write_las(os.path.join(root, "lidar", LAS_ID + ".las"), points)
    if las_file:
        write_las(las_file, points)
    os.makedirs(os.path.join(root, "files"), exist_ok=True)
    with open(os.path.join(root, "files", "points_14.bin"), "wb") as out:
        for point in wires:
            out.write(struct.pack("<3d", *point))
    # Two flights over the box, four years apart: the growth simulation learns from the pair.
    box = [[[460000, 100000], [461000, 100000], [461000, 101000], [460000, 101000], [460000, 100000]]]
    features = []
    for number, (identifier, name, acquired, scale) in enumerate(ACQUISITIONS, 1):
        write_products(root, identifier, scale)
        features.append({"type": "Feature", "geometry": {"type": "Polygon", "coordinates": box},
                         "properties": {"Id": number, "Uuid": identifier, "Name": name, "Source": "Demo",
                                        "Path": name, "Acquired": acquired, "Srid": 3794}})
    footprint = {"type": "FeatureCollection",
                 "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:EPSG::3794"}}, "features": features}
    os.makedirs(os.path.join(root, "docs"), exist_ok=True)
    with open(os.path.join(root, "docs", "wfs_dbo_Lidar.json"), "w", encoding="utf-8") as out:
        json.dump(footprint, out)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make_lidar.py ROOT [LAS_FILE]")
    main(*sys.argv[1:])
