"""Writes every geometry of a case file as WKB with GDAL, with the parts GDAL reads.

Output, one line per encoding: name, TAB, WKB as hex, TAB, parts. Parts are separated
by "|"; a part is its hole flag, ":" and its points "x,y,z" separated by ";", numbers
in shortest round-trip form. Encodings: GDAL's ISO and extended WKB in both byte
orders, and EWKB with Z/M flags and an SRID written here from GDAL's coordinates.
"""
import struct
import sys

from osgeo import ogr

ogr.UseExceptions()

CURVES = (ogr.wkbLineString, ogr.wkbCircularString)


def points(g):
    z = g.Is3D()
    out = []
    for i in range(g.GetPointCount()):
        p = g.GetPoint(i)
        out.append((p[0], p[1], p[2] if z else 0.0))
    return out


def parts(g):
    t = ogr.GT_Flatten(g.GetGeometryType())
    if t == ogr.wkbPoint:
        return [(0, points(g))]
    if t in CURVES:
        return [(0, points(g))]
    if t in (ogr.wkbPolygon, ogr.wkbCurvePolygon):
        result = []
        for i in range(g.GetGeometryCount()):
            ring = g.GetGeometryRef(i)
            if ogr.GT_Flatten(ring.GetGeometryType()) == ogr.wkbCompoundCurve:
                if ring.GetGeometryCount() == 0:
                    continue
                ring = ring.GetGeometryRef(0)
            result.append((1 if i > 0 else 0, points(ring)))
        return result
    result = []
    for i in range(g.GetGeometryCount()):
        result.extend(parts(g.GetGeometryRef(i)))
    return result


def ewkb(g, order, srid=None):
    """Extended WKB: type word with 0x80000000 (Z), 0x40000000 (M), 0x20000000 (SRID)."""
    e = "<" if order == 1 else ">"
    t = ogr.GT_Flatten(g.GetGeometryType())
    word = t
    if g.Is3D():
        word |= 0x80000000
    if g.IsMeasured():
        word |= 0x40000000
    if srid is not None:
        word |= 0x20000000
    out = struct.pack(e + "BI", order, word)
    if srid is not None:
        out += struct.pack(e + "i", srid)

    def coords(h):
        data = b""
        for i in range(h.GetPointCount()):
            p = h.GetPoint(i)
            values = [p[0], p[1]]
            if g.Is3D():
                values.append(p[2])
            if g.IsMeasured():
                values.append(h.GetM(i))
            data += struct.pack(e + "d" * len(values), *values)
        return data

    if t == ogr.wkbPoint:
        out += coords(g)
    elif t in CURVES:
        out += struct.pack(e + "I", g.GetPointCount()) + coords(g)
    elif t == ogr.wkbPolygon:
        out += struct.pack(e + "I", g.GetGeometryCount())
        for i in range(g.GetGeometryCount()):
            ring = g.GetGeometryRef(i)
            out += struct.pack(e + "I", ring.GetPointCount()) + coords(ring)
    else:
        out += struct.pack(e + "I", g.GetGeometryCount())
        for i in range(g.GetGeometryCount()):
            out += ewkb(g.GetGeometryRef(i), order)
    return out


def text(parts_list):
    return "|".join(
        "%d:%s" % (hole, ";".join("%r,%r,%r" % p for p in pts)) for hole, pts in parts_list)


def main(path):
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        g = ogr.CreateGeometryFromWkt(line)
        expected = text(parts(g))
        encodings = [
            ("iso-ndr", g.ExportToIsoWkb(ogr.wkbNDR)),
            ("iso-xdr", g.ExportToIsoWkb(ogr.wkbXDR)),
            ("ext-ndr", g.ExportToWkb(ogr.wkbNDR)),
            ("ext-xdr", g.ExportToWkb(ogr.wkbXDR)),
            ("ewkb-ndr", ewkb(g, 1)),
            ("ewkb-srid-ndr", ewkb(g, 1, 3794)),
            ("ewkb-srid-xdr", ewkb(g, 0, 4326)),
        ]
        for name, data in encodings:
            print("%d %s %s\t%s\t%s" % (number, line, name, bytes(data).hex(), expected))


if __name__ == "__main__":
    main(sys.argv[1])
