#!/usr/bin/python3
"""Decodes the points of a LAS file with numpy, as a reference for the reader's tests.

Usage: las_numpy.py FILE.las  -> one line per point on standard output:
X Y Z intensity return_number number_of_returns scan_direction edge classification
class_flags scanner_channel scan_angle user_data point_source_id gps_time(hex)
red green blue nir wave_index wave_offset wave_size extra_bytes(hex or -)
"""

import struct
import sys

import numpy as np

SIZES = {0: 20, 1: 28, 2: 26, 3: 34, 4: 57, 5: 63, 6: 30, 7: 36, 8: 38, 9: 59, 10: 67}


def dtype_for(fmt, record_length):
    if fmt <= 5:
        f = [("X", "<i4"), ("Y", "<i4"), ("Z", "<i4"), ("intensity", "<u2"), ("bits", "u1"),
             ("cls", "u1"), ("angle", "i1"), ("user", "u1"), ("psid", "<u2")]
        if fmt in (1, 3, 4, 5):
            f.append(("gps", "<f8"))
        if fmt in (2, 3, 5):
            f += [("red", "<u2"), ("green", "<u2"), ("blue", "<u2")]
    else:
        f = [("X", "<i4"), ("Y", "<i4"), ("Z", "<i4"), ("intensity", "<u2"), ("returns", "u1"),
             ("flags", "u1"), ("cls", "u1"), ("user", "u1"), ("angle", "<i2"), ("psid", "<u2"),
             ("gps", "<f8")]
        if fmt in (7, 8, 10):
            f += [("red", "<u2"), ("green", "<u2"), ("blue", "<u2")]
        if fmt in (8, 10):
            f.append(("nir", "<u2"))
    if fmt in (4, 5, 9, 10):
        f += [("wpi", "u1"), ("wbo", "<u8"), ("wps", "<u4"), ("wloc", "<f4", 4)]
    extra = record_length - SIZES[fmt]
    if extra > 0:
        f.append(("extra", "V%d" % extra))
    dt = np.dtype(f)
    assert dt.itemsize == record_length, (dt.itemsize, record_length)
    return dt


def decode(data):
    minor = data[25]
    offset = struct.unpack_from("<I", data, 96)[0]
    fmt = data[104] & 0x3F
    record_length = struct.unpack_from("<H", data, 105)[0]
    count = struct.unpack_from("<I", data, 107)[0]
    if minor >= 4:
        count64 = struct.unpack_from("<Q", data, 247)[0]
        if count64 or fmt >= 6:
            count = count64
    return fmt, np.frombuffer(data, dtype_for(fmt, record_length), count=count, offset=offset)


def main():
    data = open(sys.argv[1], "rb").read()
    fmt, a = decode(data)
    n = len(a)
    zero = np.zeros(n, dtype=np.int64)
    if fmt <= 5:
        ret, nret = a["bits"] & 7, (a["bits"] >> 3) & 7
        sdf, eof = (a["bits"] >> 6) & 1, a["bits"] >> 7
        cls, cflags, chan = a["cls"] & 31, a["cls"] >> 5, zero
    else:
        ret, nret = a["returns"] & 15, a["returns"] >> 4
        sdf, eof = (a["flags"] >> 6) & 1, a["flags"] >> 7
        cls, cflags, chan = a["cls"], a["flags"] & 15, (a["flags"] >> 4) & 3
    names = a.dtype.names
    gps = a["gps"] if "gps" in names else np.zeros(n)
    col = lambda k: a[k] if k in names else zero
    out = sys.stdout
    for i in range(n):
        extra = a["extra"][i].tobytes().hex() if "extra" in names else "-"
        out.write("%d %d %d %d %d %d %d %d %d %d %d %d %d %d %s %d %d %d %d %d %d %d %s\n" % (
            a["X"][i], a["Y"][i], a["Z"][i], a["intensity"][i], ret[i], nret[i], sdf[i], eof[i], cls[i],
            cflags[i], chan[i], a["angle"][i], a["user"][i], a["psid"][i], float(gps[i]).hex(),
            col("red")[i], col("green")[i], col("blue")[i], col("nir")[i], col("wpi")[i], col("wbo")[i],
            col("wps")[i], extra))


if __name__ == "__main__":
    main()
