#!/usr/bin/python3
"""Test-side LAS writer (ASPRS LAS 1.0 to 1.4, point formats 0 to 10).

Standard library only (struct). Writes the public header block of every
version, variable-length records (VLRs), extended VLRs (EVLRs, LAS 1.3 and
1.4), extra-bytes descriptors and their per-point values, WKT and GeoTIFF key
records, waveform packet descriptors and an internal waveform data packet
record.

Importable:

    import las_writer as lw
    pts = lw.random_points(1000, point_format=6, seed=1)
    data = lw.build_las(pts, version=(1, 4), point_format=6, wkt="PROJCS[...]")
    lw.write_las("out.las", pts, version=(1, 4), point_format=6)

A point is a dict. Coordinates are either world values "x", "y", "z" (stored as
round((v - offset) / scale), half away from zero) or raw integers "X", "Y", "Z".
Other keys (all optional, default 0): intensity, return_number,
number_of_returns, scan_direction_flag, edge_of_flight_line, classification
(formats 0-5: low 5 bits; the flags "synthetic", "key_point", "withheld" go in
the high bits; formats 6-10: the whole byte, flags plus "overlap" and
"scanner_channel" in the flags byte), scan_angle (formats 0-5: the signed
scan angle rank byte; 6-10: the signed 16-bit scan angle in 0.006 degree
units), user_data, point_source_id, gps_time, red, green, blue, nir,
wave_packet_index, wave_byte_offset, wave_packet_size, wave_return_location,
wave_xt, wave_yt, wave_zt, extra (bytes of the record's extra bytes, or a list
with one value per ExtraBytes descriptor: a number, a tuple for the array
types, bytes for type 0).

header_overrides (a dict of header field names, see HEADER_FIELDS) replaces
computed header values after everything else is laid out, to make broken files.

Command line:

    las_writer.py OUT.las [--version 1.4] [--format 6] [--points 1000]
                  [--seed 1] [--scale 0.01] [--offset X Y Z] [--wkt TEXT]
                  [--epsg N] [--extra-bytes TYPE:NAME ...] [--evlr-wkt]
                  [--waveform] [--header-only-points] [--compressed]
"""

import argparse
import math
import random
import struct
import sys

# --- Point formats ---------------------------------------------------------

# Standard record length of each point format.
POINT_SIZE = {0: 20, 1: 28, 2: 26, 3: 34, 4: 57, 5: 63, 6: 30, 7: 36, 8: 38, 9: 59, 10: 67}

# Point formats each version allows.
VERSION_FORMATS = {
    0: (0, 1),
    1: (0, 1),
    2: (0, 1, 2, 3),
    3: (0, 1, 2, 3, 4, 5),
    4: tuple(range(11)),
}

# Header size of each minor version.
HEADER_SIZE = {0: 227, 1: 227, 2: 227, 3: 235, 4: 375}

HAS_GPS = {1, 3, 4, 5, 6, 7, 8, 9, 10}
HAS_RGB = {2, 3, 5, 7, 8, 10}
HAS_NIR = {8, 10}
HAS_WAVE = {4, 5, 9, 10}

# Global encoding bits.
GE_GPS_STANDARD_TIME = 1 << 0
GE_WAVEFORM_INTERNAL = 1 << 1
GE_WAVEFORM_EXTERNAL = 1 << 2
GE_SYNTHETIC_RETURNS = 1 << 3
GE_WKT = 1 << 4

# VLR record identifiers.
WKT_MATH_RECORD_ID = 2111
WKT_RECORD_ID = 2112
GEOKEY_DIRECTORY_ID = 34735
GEO_DOUBLE_PARAMS_ID = 34736
GEO_ASCII_PARAMS_ID = 34737
EXTRA_BYTES_RECORD_ID = 4
CLASSIFICATION_RECORD_ID = 0
WAVEFORM_DATA_RECORD_ID = 65535
LASZIP_RECORD_ID = 22204

# --- Header ----------------------------------------------------------------

# (name, struct format) in file order; the version decides where it stops.
HEADER_FIELDS_10 = [
    ("file_signature", "4s"),
    ("file_source_id", "H"),  # LAS 1.0: first half of a reserved 4-byte field
    ("global_encoding", "H"),  # LAS 1.0: second half; LAS 1.1: reserved
    ("guid1", "I"),
    ("guid2", "H"),
    ("guid3", "H"),
    ("guid4", "8s"),
    ("version_major", "B"),
    ("version_minor", "B"),
    ("system_identifier", "32s"),
    ("generating_software", "32s"),
    ("creation_day", "H"),
    ("creation_year", "H"),
    ("header_size", "H"),
    ("offset_to_point_data", "I"),
    ("number_of_vlrs", "I"),
    ("point_data_format", "B"),
    ("point_data_record_length", "H"),
    ("legacy_point_count", "I"),
    ("legacy_points_by_return", "5I"),
    ("x_scale", "d"),
    ("y_scale", "d"),
    ("z_scale", "d"),
    ("x_offset", "d"),
    ("y_offset", "d"),
    ("z_offset", "d"),
    ("max_x", "d"),
    ("min_x", "d"),
    ("max_y", "d"),
    ("min_y", "d"),
    ("max_z", "d"),
    ("min_z", "d"),
]
HEADER_FIELDS_13 = HEADER_FIELDS_10 + [("start_of_waveform_data", "Q")]
HEADER_FIELDS_14 = HEADER_FIELDS_13 + [
    ("start_of_first_evlr", "Q"),
    ("number_of_evlrs", "I"),
    ("point_count", "Q"),
    ("points_by_return", "15Q"),
]
HEADER_FIELDS = HEADER_FIELDS_14


def header_fields(minor):
    if minor >= 4:
        return HEADER_FIELDS_14
    if minor == 3:
        return HEADER_FIELDS_13
    return HEADER_FIELDS_10


def pack_header(values, minor):
    out = bytearray()
    for name, fmt in header_fields(minor):
        v = values[name]
        if fmt[0].isdigit() and not fmt.endswith("s"):
            out += struct.pack("<" + fmt, *v)
        else:
            out += struct.pack("<" + fmt, v)
    return bytes(out)


def _text(s, n):
    if isinstance(s, str):
        s = s.encode("utf-8")
    return s[:n].ljust(n, b"\0")


# --- Records ---------------------------------------------------------------


class Vlr:
    """A variable-length record; data is the record's bytes."""

    def __init__(self, user_id, record_id, data=b"", description="", reserved=None):
        self.user_id = user_id
        self.record_id = record_id
        self.data = bytes(data)
        self.description = description
        self.reserved = reserved

    def pack(self, minor):
        reserved = self.reserved
        if reserved is None:
            reserved = 0xAABB if minor == 0 else 0
        if len(self.data) > 0xFFFF:
            raise ValueError("VLR data longer than 65535 bytes; use an Evlr")
        return (
            struct.pack(
                "<H16sHH32s",
                reserved,
                _text(self.user_id, 16),
                self.record_id,
                len(self.data),
                _text(self.description, 32),
            )
            + self.data
        )


class Evlr(Vlr):
    """An extended variable-length record (after the points, 64-bit length)."""

    def pack(self, minor):
        reserved = 0 if self.reserved is None else self.reserved
        return (
            struct.pack(
                "<H16sHQ32s",
                reserved,
                _text(self.user_id, 16),
                self.record_id,
                len(self.data),
                _text(self.description, 32),
            )
            + self.data
        )


# Extra-bytes data types: code -> (struct letter, element count).
_EB_BASE = {1: "B", 2: "b", 3: "H", 4: "h", 5: "I", 6: "i", 7: "Q", 8: "q", 9: "f", 10: "d"}


def extra_bytes_layout(data_type, options=0):
    """(struct format without '<', size) of one value of an extra-bytes type."""
    if data_type == 0:
        return ("%ds" % options, options)
    if 1 <= data_type <= 10:
        letter, count = _EB_BASE[data_type], 1
    elif 11 <= data_type <= 20:
        letter, count = _EB_BASE[data_type - 10], 2
    elif 21 <= data_type <= 30:
        letter, count = _EB_BASE[data_type - 20], 3
    else:
        raise ValueError("extra-bytes data type %d is reserved" % data_type)
    fmt = letter * count
    return (fmt, struct.calcsize("<" + fmt))


class ExtraBytes:
    """One extra-bytes descriptor (192 bytes in the LASF_Spec record 4).

    options bits: 0 no_data, 1 min, 2 max, 3 scale, 4 offset. For data type 0
    options is the number of bytes. no_data, min, max, scale, offset are
    sequences of up to 3 values (missing ones are 0)."""

    def __init__(
        self,
        data_type,
        name,
        options=0,
        no_data=(),
        min=(),
        max=(),
        scale=(),
        offset=(),
        description="",
    ):
        self.data_type = data_type
        self.name = name
        self.options = options
        self.no_data = tuple(no_data)
        self.min = tuple(min)
        self.max = tuple(max)
        self.scale = tuple(scale)
        self.offset = tuple(offset)
        self.description = description

    @property
    def size(self):
        return extra_bytes_layout(self.data_type, self.options)[1]

    def _anytype(self, values):
        base = self.data_type
        if 11 <= base <= 30:
            base = (base - 1) % 10 + 1
        if base in (1, 3, 5, 7):
            letter = "Q"
        elif base in (2, 4, 6, 8):
            letter = "q"
        else:
            letter = "d"
        vals = list(values) + [0] * (3 - len(values))
        if letter == "d":
            return struct.pack("<3d", *[float(v) for v in vals])
        return struct.pack("<3" + letter, *[int(v) for v in vals])

    def pack(self):
        scale = list(self.scale) + [0.0] * (3 - len(self.scale))
        offset = list(self.offset) + [0.0] * (3 - len(self.offset))
        out = struct.pack("<2sBB32s4s", b"\0\0", self.data_type, self.options, _text(self.name, 32), b"\0" * 4)
        out += self._anytype(self.no_data) + self._anytype(self.min) + self._anytype(self.max)
        out += struct.pack("<3d", *scale) + struct.pack("<3d", *offset)
        out += _text(self.description, 32)
        assert len(out) == 192
        return out

    def pack_value(self, value):
        fmt, size = extra_bytes_layout(self.data_type, self.options)
        if self.data_type == 0:
            return bytes(value).ljust(size, b"\0")[:size]
        if isinstance(value, (tuple, list)):
            return struct.pack("<" + fmt, *value)
        return struct.pack("<" + fmt, value)


def extra_bytes_vlr(descriptors):
    return Vlr("LASF_Spec", EXTRA_BYTES_RECORD_ID, b"".join(d.pack() for d in descriptors), "Extra bytes")


def wkt_vlr(wkt, evlr=False):
    data = wkt.encode("utf-8") + b"\0"
    cls = Evlr if evlr else Vlr
    return cls("LASF_Projection", WKT_RECORD_ID, data, "OGC coordinate system WKT")


def geokeys_vlr(epsg, geographic=False):
    """GeoKeyDirectoryTag record naming one EPSG CRS."""
    keys = [(1, 1, 0, 2)]  # KeyDirectoryVersion, KeyRevision, MinorRevision, NumberOfKeys
    model = 2 if geographic else 1
    keys.append((1024, 0, 1, model))  # GTModelTypeGeoKey
    keys.append((2048 if geographic else 3072, 0, 1, epsg))
    data = b"".join(struct.pack("<4H", *k) for k in keys)
    return Vlr("LASF_Projection", GEOKEY_DIRECTORY_ID, data, "GeoTIFF GeoKeyDirectoryTag")


class WaveformDescriptor:
    """Waveform packet descriptor; index 1..255 (record id 99 + index)."""

    def __init__(self, index, bits_per_sample=8, compression=0, samples=16, spacing_ps=1000, gain=1.0, offset=0.0):
        self.index = index
        self.bits_per_sample = bits_per_sample
        self.compression = compression
        self.samples = samples
        self.spacing_ps = spacing_ps
        self.gain = gain
        self.offset = offset

    def vlr(self):
        data = struct.pack(
            "<BBIIdd", self.bits_per_sample, self.compression, self.samples, self.spacing_ps, self.gain, self.offset
        )
        return Vlr("LASF_Spec", 99 + self.index, data, "Waveform packet descriptor")


def classification_lookup_vlr(entries):
    """Classification lookup (LASF_Spec 0): (code, description) pairs, 16 bytes each."""
    data = b"".join(struct.pack("<B15s", c, _text(t, 15)) for c, t in entries)
    return Vlr("LASF_Spec", CLASSIFICATION_RECORD_ID, data, "Classification lookup")


# --- Points ----------------------------------------------------------------


def _round(v):
    # Half away from zero, as the readers round world to file coordinates.
    return int(math.floor(v + 0.5)) if v >= 0 else -int(math.floor(-v + 0.5))


def raw_xyz(p, scale, offset):
    out = []
    for i, (k, K) in enumerate((("x", "X"), ("y", "Y"), ("z", "Z"))):
        if K in p:
            out.append(int(p[K]))
        else:
            out.append(_round((p.get(k, 0.0) - offset[i]) / scale[i]))
    return out


def pack_point(p, point_format, scale, offset, extra_bytes=()):
    g = p.get
    X, Y, Z = raw_xyz(p, scale, offset)
    if point_format <= 5:
        bits = (
            (g("return_number", 0) & 7)
            | (g("number_of_returns", 0) & 7) << 3
            | (g("scan_direction_flag", 0) & 1) << 6
            | (g("edge_of_flight_line", 0) & 1) << 7
        )
        cls = (
            (g("classification", 0) & 31)
            | (g("synthetic", 0) & 1) << 5
            | (g("key_point", 0) & 1) << 6
            | (g("withheld", 0) & 1) << 7
        )
        out = struct.pack(
            "<iiiHBBbBH",
            X,
            Y,
            Z,
            g("intensity", 0),
            bits,
            cls,
            g("scan_angle", 0),
            g("user_data", 0),
            g("point_source_id", 0),
        )
        if point_format in HAS_GPS:
            out += struct.pack("<d", g("gps_time", 0.0))
    else:
        returns = (g("return_number", 0) & 15) | (g("number_of_returns", 0) & 15) << 4
        flags = (
            (g("synthetic", 0) & 1)
            | (g("key_point", 0) & 1) << 1
            | (g("withheld", 0) & 1) << 2
            | (g("overlap", 0) & 1) << 3
            | (g("scanner_channel", 0) & 3) << 4
            | (g("scan_direction_flag", 0) & 1) << 6
            | (g("edge_of_flight_line", 0) & 1) << 7
        )
        out = struct.pack(
            "<iiiHBBBBhHd",
            X,
            Y,
            Z,
            g("intensity", 0),
            returns,
            flags,
            g("classification", 0) & 255,
            g("user_data", 0),
            g("scan_angle", 0),
            g("point_source_id", 0),
            g("gps_time", 0.0),
        )
    if point_format in HAS_RGB:
        out += struct.pack("<HHH", g("red", 0), g("green", 0), g("blue", 0))
    if point_format in HAS_NIR:
        out += struct.pack("<H", g("nir", 0))
    if point_format in HAS_WAVE:
        out += struct.pack(
            "<BQIffff",
            g("wave_packet_index", 0),
            g("wave_byte_offset", 0),
            g("wave_packet_size", 0),
            g("wave_return_location", 0.0),
            g("wave_xt", 0.0),
            g("wave_yt", 0.0),
            g("wave_zt", 0.0),
        )
    assert len(out) == POINT_SIZE[point_format]
    extra = g("extra", None)
    total = sum(d.size for d in extra_bytes)
    if extra is None:
        out += b"\0" * total
    elif isinstance(extra, (bytes, bytearray)):
        out += bytes(extra).ljust(total, b"\0")[:total] if extra_bytes else bytes(extra)
    else:
        for d, v in zip(extra_bytes, extra):
            out += d.pack_value(v)
    return out


def random_points(n, point_format=6, seed=1, extra_bytes=(), origin=(500000.0, 4000000.0, 100.0), span=(1000.0, 1000.0, 50.0)):
    """n points with every field of the format filled from a seeded generator."""
    rnd = random.Random(seed)
    legacy = point_format <= 5
    pts = []
    for _ in range(n):
        nret = rnd.randint(1, 5 if legacy else 15)
        p = {
            "x": origin[0] + rnd.random() * span[0],
            "y": origin[1] + rnd.random() * span[1],
            "z": origin[2] + rnd.random() * span[2],
            "intensity": rnd.randint(0, 65535),
            "return_number": rnd.randint(1, nret),
            "number_of_returns": nret,
            "scan_direction_flag": rnd.randint(0, 1),
            "edge_of_flight_line": rnd.randint(0, 1),
            "classification": rnd.randint(0, 31 if legacy else 255),
            "synthetic": rnd.randint(0, 1),
            "key_point": rnd.randint(0, 1),
            "withheld": rnd.randint(0, 1),
            "scan_angle": rnd.randint(-90, 90) if legacy else rnd.randint(-15000, 15000),
            "user_data": rnd.randint(0, 255),
            "point_source_id": rnd.randint(0, 65535),
            "gps_time": rnd.random() * 1e6,
        }
        if not legacy:
            p["overlap"] = rnd.randint(0, 1)
            p["scanner_channel"] = rnd.randint(0, 3)
        if point_format in HAS_RGB:
            p["red"], p["green"], p["blue"] = (rnd.randint(0, 65535) for _ in range(3))
        if point_format in HAS_NIR:
            p["nir"] = rnd.randint(0, 65535)
        if point_format in HAS_WAVE:
            p["wave_packet_index"] = 1
            p["wave_byte_offset"] = rnd.randint(0, 1 << 40)
            p["wave_packet_size"] = rnd.randint(0, 4096)
            p["wave_return_location"] = rnd.random()
            p["wave_xt"], p["wave_yt"], p["wave_zt"] = (rnd.random() for _ in range(3))
        if extra_bytes:
            p["extra"] = bytes(rnd.randint(0, 255) for _ in range(sum(d.size for d in extra_bytes)))
        pts.append(p)
    return pts


# --- File ------------------------------------------------------------------


def build_las(
    points,
    version=(1, 4),
    point_format=6,
    scale=(0.01, 0.01, 0.01),
    offset=(0.0, 0.0, 0.0),
    vlrs=(),
    evlrs=(),
    extra_bytes=(),
    wkt=None,
    wkt_in_evlr=False,
    epsg=None,
    waveform_descriptors=(),
    waveform_data=None,
    waveform_external=False,
    global_encoding=None,
    file_source_id=0,
    guid=b"\0" * 16,
    system_identifier="Zerith test",
    generating_software="las_writer.py",
    creation=(1, 2024),
    start_signature=None,
    padding=b"",
    compressed=False,
    check=True,
    header_overrides=None,
):
    """The bytes of a LAS file.

    start_signature: LAS 1.0's two bytes 0xDD 0xCC between the VLRs and the
    points (default: written for 1.0 only). padding: user bytes between the
    VLRs and the points. compressed: sets the LAZ bit (0x80) of the point
    format and adds a laszip VLR; the points stay uncompressed."""
    major, minor = version
    if isinstance(scale, (int, float)):
        scale = (scale, scale, scale)
    if check:
        if major != 1 or minor not in VERSION_FORMATS:
            raise ValueError("unsupported version %d.%d" % version)
        if point_format not in VERSION_FORMATS[minor]:
            raise ValueError("point format %d is not in LAS %d.%d" % (point_format, major, minor))
        if evlrs and minor < 4:
            raise ValueError("EVLRs other than waveform data need LAS 1.4")
        if wkt_in_evlr and minor < 4:
            raise ValueError("a WKT EVLR needs LAS 1.4")
    scale = tuple(float(s) for s in scale)
    offset = tuple(float(o) for o in offset)
    extra_bytes = tuple(extra_bytes)

    all_vlrs = list(vlrs)
    all_evlrs = list(evlrs)
    if wkt is not None:
        if wkt_in_evlr:
            all_evlrs.append(wkt_vlr(wkt, evlr=True))
        else:
            all_vlrs.append(wkt_vlr(wkt))
    if epsg is not None:
        all_vlrs.append(geokeys_vlr(epsg))
    if extra_bytes:
        all_vlrs.append(extra_bytes_vlr(extra_bytes))
    for d in waveform_descriptors:
        all_vlrs.append(d.vlr())
    if compressed:
        all_vlrs.append(Vlr("laszip encoded", LASZIP_RECORD_ID, b"\0" * 34, "laszip stub"))

    if global_encoding is None:
        global_encoding = 0
        if minor >= 2 and point_format >= 6:
            global_encoding |= GE_GPS_STANDARD_TIME
        if minor >= 4 and (wkt is not None):
            global_encoding |= GE_WKT
        if waveform_data is not None:
            global_encoding |= GE_WAVEFORM_INTERNAL
        if waveform_external:
            global_encoding |= GE_WAVEFORM_EXTERNAL

    vlr_bytes = b"".join(v.pack(minor) for v in all_vlrs)
    if start_signature is None:
        start_signature = minor == 0
    between = (b"\xdd\xcc" if start_signature else b"") + bytes(padding)

    record_length = POINT_SIZE[point_format] + sum(d.size for d in extra_bytes)
    point_bytes = bytearray()
    n = 0
    lo = [math.inf] * 3
    hi = [-math.inf] * 3
    by_return = [0] * 15
    for p in points:
        rec = pack_point(p, point_format, scale, offset, extra_bytes)
        point_bytes += rec
        n += 1
        raw = raw_xyz(p, scale, offset)
        for i in range(3):
            w = raw[i] * scale[i] + offset[i]
            lo[i] = min(lo[i], w)
            hi[i] = max(hi[i], w)
        r = p.get("return_number", 0)
        if 1 <= r <= 15:
            by_return[r - 1] += 1
    if n == 0:
        lo = hi = [0.0] * 3

    header_size = HEADER_SIZE[minor]
    offset_to_points = header_size + len(vlr_bytes) + len(between)
    end_of_points = offset_to_points + len(point_bytes)

    start_of_waveform = 0
    evlr_bytes = bytearray()
    if waveform_data is not None:
        wf = Evlr("LASF_Spec", WAVEFORM_DATA_RECORD_ID, waveform_data, "Waveform data packets")
        start_of_waveform = end_of_points
        evlr_bytes += wf.pack(minor)
    first_user_evlr = end_of_points + len(evlr_bytes)
    for e in all_evlrs:
        evlr_bytes += e.pack(minor)
    number_of_evlrs = len(all_evlrs) + (1 if waveform_data is not None else 0)
    if number_of_evlrs and waveform_data is None:
        start_of_first_evlr = first_user_evlr
    elif number_of_evlrs:
        start_of_first_evlr = end_of_points
    else:
        start_of_first_evlr = 0

    legacy_ok = point_format <= 5 and n <= 0xFFFFFFFF
    values = {
        "file_signature": b"LASF",
        "file_source_id": file_source_id if minor >= 1 else 0,
        "global_encoding": global_encoding if minor >= 2 else 0,
        "guid1": struct.unpack_from("<I", guid, 0)[0],
        "guid2": struct.unpack_from("<H", guid, 4)[0],
        "guid3": struct.unpack_from("<H", guid, 6)[0],
        "guid4": bytes(guid[8:16]),
        "version_major": major,
        "version_minor": minor,
        "system_identifier": _text(system_identifier, 32),
        "generating_software": _text(generating_software, 32),
        "creation_day": creation[0],
        "creation_year": creation[1],
        "header_size": header_size,
        "offset_to_point_data": offset_to_points,
        "number_of_vlrs": len(all_vlrs),
        "point_data_format": point_format | (0x80 if compressed else 0),
        "point_data_record_length": record_length,
        "legacy_point_count": n if legacy_ok or minor < 4 else 0,
        "legacy_points_by_return": tuple(by_return[:5]) if (legacy_ok or minor < 4) else (0,) * 5,
        "x_scale": scale[0],
        "y_scale": scale[1],
        "z_scale": scale[2],
        "x_offset": offset[0],
        "y_offset": offset[1],
        "z_offset": offset[2],
        "max_x": hi[0],
        "min_x": lo[0],
        "max_y": hi[1],
        "min_y": lo[1],
        "max_z": hi[2],
        "min_z": lo[2],
        "start_of_waveform_data": start_of_waveform,
        "start_of_first_evlr": start_of_first_evlr,
        "number_of_evlrs": number_of_evlrs,
        "point_count": n,
        "points_by_return": tuple(by_return),
    }
    if minor < 4 and n > 0xFFFFFFFF:
        raise ValueError("more than 2^32-1 points need LAS 1.4")
    if header_overrides:
        for k, v in header_overrides.items():
            if k not in values:
                raise KeyError("no header field %r" % k)
            values[k] = v
    header = pack_header(values, minor)
    assert len(header) == header_size
    return header + vlr_bytes + between + bytes(point_bytes) + bytes(evlr_bytes)


def write_las(path, points, **kwargs):
    """Writes build_las(points, **kwargs) to path; returns the bytes."""
    data = build_las(points, **kwargs)
    with open(path, "wb") as f:
        f.write(data)
    return data


# --- Command line ----------------------------------------------------------

_EB_NAMES = {
    "u8": 1, "i8": 2, "u16": 3, "i16": 4, "u32": 5, "i32": 6, "u64": 7, "i64": 8, "f32": 9, "f64": 10,
}


def _parse_extra(spec):
    # TYPE:NAME, TYPE a code (0-30) or u8..f64, optionally with [2] or [3]; "raw4:NAME" is type 0 of 4 bytes.
    t, _, name = spec.partition(":")
    if t.startswith("raw"):
        return ExtraBytes(0, name or "raw", options=int(t[3:]))
    count = 1
    if t.endswith("]"):
        t, _, c = t[:-1].partition("[")
        count = int(c)
    code = int(t) if t.isdigit() else _EB_NAMES[t]
    if count > 1:
        code += 10 * (count - 1)
    return ExtraBytes(code, name or t)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Write a LAS test file.")
    ap.add_argument("out")
    ap.add_argument("--version", default="1.4")
    ap.add_argument("--format", type=int, default=None)
    ap.add_argument("--points", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--scale", type=float, nargs="+", default=[0.01])
    ap.add_argument("--offset", type=float, nargs=3, default=[500000.0, 4000000.0, 0.0])
    ap.add_argument("--wkt")
    ap.add_argument("--evlr-wkt", action="store_true", help="put the WKT in an EVLR (LAS 1.4)")
    ap.add_argument("--epsg", type=int)
    ap.add_argument("--extra-bytes", nargs="*", default=[])
    ap.add_argument("--waveform", action="store_true", help="descriptor 1 and an internal waveform data record")
    ap.add_argument("--compressed", action="store_true", help="mark the file as LAZ (points stay plain)")
    ap.add_argument("--set", nargs=2, action="append", default=[], metavar=("FIELD", "VALUE"),
                    help="override a header field (integer or float)")
    a = ap.parse_args(argv)
    major, minor = (int(v) for v in a.version.split("."))
    fmt = a.format
    if fmt is None:
        fmt = 6 if minor >= 4 else (3 if minor >= 2 else 1)
    eb = [_parse_extra(s) for s in a.extra_bytes]
    scale = a.scale * 3 if len(a.scale) == 1 else a.scale
    pts = random_points(a.points, fmt, a.seed, eb, origin=(a.offset[0] + 100.0, a.offset[1] + 100.0, 10.0))
    wfd = [WaveformDescriptor(1)] if a.waveform else []
    wfdata = bytes(range(256)) * 4 if a.waveform and minor >= 3 else None
    overrides = {}
    for k, v in a.set:
        try:
            overrides[k] = int(v, 0)
        except ValueError:
            overrides[k] = float(v)
    write_las(
        a.out,
        pts,
        version=(major, minor),
        point_format=fmt,
        scale=scale,
        offset=a.offset,
        extra_bytes=eb,
        wkt=a.wkt,
        wkt_in_evlr=a.evlr_wkt,
        epsg=a.epsg,
        waveform_descriptors=wfd,
        waveform_data=wfdata,
        compressed=a.compressed,
        header_overrides=overrides or None,
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
