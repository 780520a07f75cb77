#!/usr/bin/python3
"""Writes the image fixtures of the resource and bitmap tests (run once; the files are kept)."""
import struct
import zlib


def bmp24(width, height, pixel):
    stride = (width * 3 + 3) & ~3
    rows = b""
    for y in range(height - 1, -1, -1):  # bottom row first
        row = b"".join(bytes(pixel(x, y)) for x in range(width))
        rows += row + b"\0" * (stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def png(width, height, rgba):
    raw = b"".join(b"\0" + b"".join(bytes(rgba(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def icon_dib32(size, bgra):
    rows = b"".join(b"".join(bytes(bgra(x, y)) for x in range(size)) for y in range(size - 1, -1, -1))
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
    return info + rows + mask


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, bits, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data), offset + len(body))
        body += data
    return out + body


# leaf.bmp: 16 x 32, blue = 8x, green = 4y, red = 128.
open("leaf.bmp", "wb").write(bmp24(16, 32, lambda x, y: (8 * x, 4 * y, 128)))
# star.png: 4 x 2; row 0 opaque (x * 60, 0, 255), row 1 half-transparent red.
open("star.png", "wb").write(png(4, 2, lambda x, y: (60 * x, 0, 255, 255) if y == 0 else (255, 0, 0, 128)))
# app.ico: a 16 x 16 DIB (left half opaque red, right half transparent) and a 32 x 32 PNG (opaque blue).
open("app.ico", "wb").write(ico([
    (16, 32, icon_dib32(16, lambda x, y: (0, 0, 255, 255) if x < 8 else (0, 0, 0, 0))),
    (32, 32, png(32, 32, lambda x, y: (0, 0, 255, 255))),
]))
open("garbage.bin", "wb").write(b"this is not an image at all")
open("empty.bin", "wb").write(b"")
