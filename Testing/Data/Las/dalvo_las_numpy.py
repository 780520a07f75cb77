#!/usr/bin/python3
"""numpy's decoding of the point records of a LAS file, the reference of the Dalvo tests.

    dalvo_las_numpy.py FILE [STEP [RECORD_LENGTH]]

prints the header's point count, then one line per record 0, STEP, 2 STEP, ...
of integers: X Y Z intensity byte14 byte15 classification scan_angle user_data
point_source_id gps_bits red green blue nir wave_index wave_offset wave_size
wave_location_bits xt_bits yt_bits zt_bits (0 where the format lacks the field).
byte14 and byte15 are the raw bytes; for formats 0-5 the classification is the
whole byte 15 and the scan angle the rank byte, for 6-10 byte 16 and the 16-bit
angle. RECORD_LENGTH overrides the header's stride.
"""

import sys

import numpy as np

HEADER = np.dtype(
    {
        "names": ["major", "minor", "header_size", "offset", "format", "record_length", "legacy_count"],
        "formats": ["u1", "u1", "<u2", "<u4", "u1", "<u2", "<u4"],
        "offsets": [24, 25, 94, 96, 104, 105, 107],
        "itemsize": 111,
    }
)

GPS = {1: 20, 3: 20, 4: 20, 5: 20, 6: 22, 7: 22, 8: 22, 9: 22, 10: 22}
RGB = {2: 20, 3: 28, 5: 28, 7: 30, 8: 30, 10: 30}
NIR = {8: 36, 10: 36}
WAVE = {4: 28, 5: 34, 9: 30, 10: 38}


def record_dtype(fmt, record_length):
    legacy = fmt <= 5
    names = ["X", "Y", "Z", "intensity", "b14", "b15", "cls", "angle", "user", "psid"]
    formats = ["<i4", "<i4", "<i4", "<u2", "u1", "u1", "u1", "i1" if legacy else "<i2", "u1", "<u2"]
    offsets = [0, 4, 8, 12, 14, 15, 15 if legacy else 16, 16 if legacy else 18, 17, 18 if legacy else 20]
    if fmt in GPS:
        names.append("gps"), formats.append("<u8"), offsets.append(GPS[fmt])
    if fmt in RGB:
        for i, n in enumerate(("red", "green", "blue")):
            names.append(n), formats.append("<u2"), offsets.append(RGB[fmt] + 2 * i)
    if fmt in NIR:
        names.append("nir"), formats.append("<u2"), offsets.append(NIR[fmt])
    if fmt in WAVE:
        w = WAVE[fmt]
        for n, f, o in (("wi", "u1", 0), ("woff", "<u8", 1), ("wsize", "<u4", 9), ("wloc", "<u4", 13),
                        ("xt", "<u4", 17), ("yt", "<u4", 21), ("zt", "<u4", 25)):
            names.append(n), formats.append(f), offsets.append(w + o)
    return np.dtype({"names": names, "formats": formats, "offsets": offsets, "itemsize": record_length})


COLUMNS = ["X", "Y", "Z", "intensity", "b14", "b15", "cls", "angle", "user", "psid", "gps", "red", "green", "blue",
           "nir", "wi", "woff", "wsize", "wloc", "xt", "yt", "zt"]


def main():
    path = sys.argv[1]
    step = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    data = open(path, "rb").read()
    h = np.frombuffer(data, dtype=HEADER, count=1)[0]
    fmt = int(h["format"])
    count = int(h["legacy_count"])
    if h["major"] == 1 and h["minor"] >= 4 and len(data) >= 255:
        count = int(np.frombuffer(data, dtype="<u8", count=1, offset=247)[0])
    record_length = int(sys.argv[3]) if len(sys.argv) > 3 else int(h["record_length"])
    records = np.frombuffer(data, dtype=record_dtype(fmt, record_length), count=count, offset=int(h["offset"]))
    out = [str(count)]
    for r in records[::step]:
        out.append(" ".join(str(int(r[c])) if c in records.dtype.names else "0" for c in COLUMNS))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
