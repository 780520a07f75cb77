#!/usr/bin/env python3
"""Fills the program's tile cache with local tiles of the base map "ArcGIS Topografska karta".

    make_tiles.py TILES_FOLDER

TILES_FOLDER is the program's tile cache (<XDG_DATA_HOME>/arborist/Tiles). The tiles are plain
256x256 PNG pictures, a checker of two pale greens with a grey edge, each area with one tile more
on every side: zoom 0-11 over Slovenia,
12-18 around the demo box 460000-461000, 100000-101000 of EPSG:3794 (about 14.48-14.50 E,
46.04-46.05 N), 12-17 around the view the program starts with, 395000-400000, 107000-109000
(about 13.64-13.71 E, 46.09-46.11 N). The cache key is written as the fetcher writes it, so the program takes them
as its own and asks no server for them.
"""
import hashlib
import math
import os
import struct
import sys
import zlib

TEMPLATE = "https://server.arcgisonline.com/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/{z}/{y}/{x}.png"
COUNTRY = (13.3, 45.4, 16.7, 46.9)
DEMO = (14.46, 46.03, 14.52, 46.06)
# The start view on a wide window, with a margin.
START = (13.58, 46.06, 13.77, 46.15)


def fnv1a64(text):
    value = 0xcbf29ce484222325
    for byte in text.encode():
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return value


def png(colour, edge):
    row = bytes(edge) + bytes(colour) * 254 + bytes(edge)
    rows = [bytes(edge) * 256] + [row] * 254 + [bytes(edge) * 256]
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 256, 256, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def tile(lon, lat, zoom):
    n = 2 ** zoom
    x = int((lon + 180.0) / 360.0 * n)
    y = int((1.0 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2.0 * n)
    return min(max(x, 0), n - 1), min(max(y, 0), n - 1)


def main(folder):
    service = os.path.join(folder, "TmsCache", str(fnv1a64(TEMPLATE) & 0xFFFFFFFF))
    os.makedirs(service, exist_ok=True)
    with open(os.path.join(service, "CacheKey.txt"), "w") as key:
        key.write(TEMPLATE + "\nsha256 " + hashlib.sha256(TEMPLATE.encode()).hexdigest() + "\n")
    pictures = [png((214, 234, 200), (170, 170, 170)), png((232, 242, 214), (170, 170, 170))]
    for zoom in range(19):
        areas = [COUNTRY] if zoom < 12 else [DEMO] + ([START] if zoom < 18 else [])
        os.makedirs(os.path.join(service, str(zoom)), exist_ok=True)
        for west, south, east, north in areas:
            # One tile more on every side: a wide window shows past the area's edge.
            n = 2 ** zoom
            x0, y0 = tile(west, north, zoom)
            x1, y1 = tile(east, south, zoom)
            for x in range(max(x0 - 1, 0), min(x1 + 1, n - 1) + 1):
                for y in range(max(y0 - 1, 0), min(y1 + 1, n - 1) + 1):
                    with open(os.path.join(service, str(zoom), "%d_%d_%d.png" % (zoom, x, y)), "wb") as out:
                        out.write(pictures[(x + y) % 2])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
