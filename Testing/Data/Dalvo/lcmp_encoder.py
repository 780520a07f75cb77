#!/usr/bin/python3
"""An LCMP archive writer of its own, made from the format's description alone (numpy and
struct; no code of the program).

    lcmp_encoder.py OUT.lcmp IN.las [IN.las ...] [--seed N] [--raw NAME ...]

Each LAS file (1.0 to 1.2, point formats 0 to 5, standard record length) becomes one member,
named by its file name. The choices the format leaves to a writer are made here in a way of
our own and varied by --seed: the frequency model of each byte stream (scaled by largest
remainder, every symbol seen kept), the bits after the coder's last ones (the shortest flush,
or one spare byte before the terminator where the reader still finds the next stream), size
codes wider than needed, the range of the 16-bit differences, the members' order in the
file against the directory's, and the 8 unread bytes of each directory entry.
"""

import argparse
import os
import random
import struct
import sys

import numpy as np

MAGIC = 0x4A3B2C1D
SCALE = 10000
FILL = 256
CHUNK = 1000000
TERMINATOR = b"\xff\xff\x00"


# --- byte streams ------------------------------------------------------------------


def build_model(symbols, rng):
    """Cumulative upper bounds H[0..255] summing to SCALE, every symbol that occurs kept."""
    counts = np.bincount(np.frombuffer(bytes(symbols), np.uint8), minlength=256).astype(np.int64)
    present = counts > 0
    share = counts * SCALE / counts.sum()
    freq = np.where(present, np.maximum(1, np.floor(share)), 0).astype(np.int64)
    # Largest remainders take what is left; a surplus comes off the largest shares.
    left = SCALE - int(freq.sum())
    seen = np.flatnonzero(present)
    by_remainder = seen[np.argsort(-(share[seen] - np.floor(share[seen])), kind="stable")]
    k = 0
    while left > 0:
        freq[by_remainder[k % len(by_remainder)]] += 1
        left -= 1
        k += 1
    while left < 0:
        freq[int(np.argmax(freq))] -= 1
        left += 1
    if rng.random() < 0.25 and present.sum() < 256:
        # A symbol that never occurs may still have a share: take one from the largest.
        absent = np.flatnonzero(~present)
        s, t = int(rng.choice(absent)), int(np.argmax(freq))
        if freq[t] > 1:
            freq[t] -= 1
            freq[s] += 1
    return np.cumsum(freq)


def find_stream_end(tail, q, filler):
    """Where the reader starts the next stream, relative to the first code byte: tail holds the
    stream's code and terminator, q is the byte that gave the reader's last bit, and the
    bytes of the fill past the tail (the next stream's) read as filler."""
    fill_start = q // FILL * FILL
    end = fill_start + FILL

    def b(k):
        p = q + k
        if not fill_start <= p < end:
            return 0
        return tail[p] if p < len(tail) else filler

    def term(k):
        return b(k) == 0xFF and b(k + 1) == 0xFF and b(k + 2) == 0x00

    r = end - q
    if term(-3) and b(0) != 0xFF:
        return q
    if term(-2) and b(1) != 0xFF:
        return q + 1
    if term(-1):
        return q + 2
    if term(0):
        return q + 3
    if term(1):
        return q + 4
    if r < 4:
        if b(-1) == 0xFF and b(0) == 0xFF:
            return end + 1
        if b(-1) == 0xFF:
            return end + 3
        if b(0) == 0xFF:
            return end + 2
        return end + 3
    if r > 252:
        if b(0) == 0xFF and b(1) == 0x00:
            return q + 2
        if b(0) == 0x00:
            return q + 1
        return q
    return -1


def encode_symbols(symbols, bounds):
    """The coded bits of the symbols under the model and the number of shifts made."""
    out = []
    pending = 0
    low, high = 0, 0xFFFF
    shifts = 0
    lows = [0] + [int(v) for v in bounds[:-1]]
    highs = [int(v) for v in bounds]
    for s in symbols:
        span = high - low + 1
        high = low + span * highs[s] // SCALE - 1
        low = low + span * lows[s] // SCALE
        while True:
            if high < 0x8000:
                out.append(0)
                out.extend([1] * pending)
                pending = 0
            elif low >= 0x8000:
                out.append(1)
                out.extend([0] * pending)
                pending = 0
                low -= 0x8000
                high -= 0x8000
            elif low >= 0x4000 and high < 0xC000:
                pending += 1
                low -= 0x4000
                high -= 0x4000
            else:
                break
            low = 2 * low
            high = 2 * high + 1
            shifts += 1
    pending += 1
    if low < 0x4000:
        out.append(0)
        out.extend([1] * pending)
    else:
        out.append(1)
        out.extend([0] * pending)
    return out, shifts


def pack_bits(bits):
    bits = bits + [0] * (-len(bits) % 8)
    return np.packbits(np.array(bits, np.uint8)).tobytes() if bits else b""


class Writer:
    def __init__(self, rng):
        self.data = bytearray()
        self.rng = rng

    def byte_stream(self, symbols):
        symbols = bytes(symbols)
        bounds = build_model(symbols, self.rng)
        self.data += struct.pack("<256H", *[int(v) for v in bounds])
        bits, shifts = encode_symbols(symbols, bounds)
        code = pack_bits(bits)
        q = (shifts + 15) // 8
        # One spare byte before the terminator now and then, where the reader still finds it.
        spares = [1, 0] if self.rng.random() < 0.3 else [0]
        for spare in spares:
            tail = code + bytes(spare) + TERMINATOR
            if all(find_stream_end(tail, q, f) == len(tail) for f in (0x00, 0xFF, 0x55)):
                self.data += tail
                return
        raise RuntimeError("no layout of the stream's end that a reader finds")

    def int_stream(self, values, wide):
        values = np.asarray(values, np.int64)
        self.data += struct.pack("<i", int(values[0]))
        rest = values[1:]
        negative = rest < 0
        magnitude = np.where(negative, -rest, rest)
        smallest = np.where(magnitude == 0, 0,
                            np.where(magnitude < 1 << 8, 1,
                                     np.where(magnitude < 1 << 16, 2, np.where(magnitude < 1 << 24, 3, 4))))
        # -2**31: the sign alone.
        smallest = np.where(rest == -(1 << 31), 0, smallest)
        magnitude = np.where(rest == -(1 << 31), 0, magnitude)
        m = np.maximum(smallest, wide) if wide else smallest
        m = np.where(rest == -(1 << 31), 0, m)
        codes = (negative.astype(np.int64) | (m << 1)).astype(np.uint8)
        self.byte_stream(codes.tobytes())
        for p in range(int(m.max()) if len(m) else 0):
            chosen = magnitude[m > p]
            self.data += struct.pack("<I", len(chosen))
            self.byte_stream(((chosen >> (8 * p)) & 0xFF).astype(np.uint8).tobytes())


# --- predictors (whole chunks at once) --------------------------------------------


def wrap32(a):
    return ((np.asarray(a, np.int64) + (1 << 31)) % (1 << 32)) - (1 << 31)


def trunc(v):
    """Toward zero; values no 64-bit integer holds (and NaN) give 0."""
    v = np.asarray(v, np.float64)
    bad = ~np.isfinite(v) | (np.abs(v) >= 9.2e18)
    return np.where(bad, 0, np.trunc(np.where(bad, 0, v))).astype(np.int64)


def steps(a):
    """s[k] = a[k] - a[k-1] in 32 bits (s[0] = 0)."""
    s = np.zeros(len(a), np.int64)
    s[1:] = wrap32(a[1:] - a[:-1])
    return s


def predict_x(x):
    n = len(x)
    pred = np.empty(n, np.int64)
    pred[0] = 0
    pred[1:] = x[:-1]
    d = steps(x)  # d[k] = X_k - X_(k-1)
    for i in range(4, min(n, 9)):
        pred[i] = x[i - 1] + _trimmed(d, i)
    if n > 9:
        i = np.arange(9, n)
        window = np.stack([d[i - j] for j in range(1, 8)])  # D_j = d[i-j]
        total = window.sum(0) - window.min(0) - window.max(0)
        t = wrap32(trunc(total / 5 + 0.5))
        t = np.where(wrap32(window[0] * window[1]) < 0, wrap32(t - window[0]), t)
        pred[9:] = x[i - 1] + t
    return wrap32(pred)


def _trimmed(d, i):
    w = [int(d[i - j]) for j in range(1, min(7, i - 1) + 1)]
    if len(w) < 3:
        return 0
    t = int(wrap32(trunc((sum(w) - min(w) - max(w)) / (len(w) - 2) + 0.5)))
    if int(wrap32(w[0] * w[1])) < 0:
        t -= w[0]
    return t


def _first_match(conds):
    """Index of the first true row per column, -1 where none."""
    conds = np.asarray(conds)
    found = conds.any(0)
    return np.where(found, conds.argmax(0), -1)


def predict_y(x, y):
    n = len(x)
    pred = np.zeros(n, np.int64)
    if n < 2:
        return pred
    i = np.arange(1, n)
    xsteps, ysteps = steps(x), steps(y)
    dx = xsteps[i]
    conds = []
    for m in range(100):
        a = i - 1 - m
        ok = a >= 1
        conds.append(ok & (np.abs(dx - xsteps[np.maximum(a, 0)]) < 5))
    first = _first_match(conds)
    a = i - 1 - first
    matched = y[i - 1] + ysteps[np.maximum(a, 0)]
    A, B = ysteps[i - 1], ysteps[np.maximum(i - 2, 0)]
    C, D = xsteps[i - 1], xsteps[np.maximum(i - 2, 0)]
    DC, BA = wrap32(D - C), wrap32(B - A)
    with np.errstate(divide="ignore", invalid="ignore"):
        slope = BA / np.where(DC == 0, 1, DC)
        line = y[i - 1] + wrap32(trunc(slope * wrap32(dx - C) + 0.5 + A))
    fallback = np.where((DC == 0) | (BA == 0), y[i - 1] + B, line)
    fallback = np.where(i <= 3, y[i - 1], fallback)
    pred[1:] = np.where(first >= 0, matched, fallback)
    return wrap32(pred)


def predict_z(x, y, z):
    n = len(x)
    pred = np.zeros(n, np.int64)
    if n < 2:
        return pred
    i = np.arange(1, n)
    sx, sy, sz = steps(x), steps(y), steps(z)
    dx, dy = sx[i], sy[i]
    conds = []
    for m in range(100):
        a = i - 1 - m
        ok = a >= 1
        aa = np.maximum(a, 0)
        conds.append(ok & (np.abs(dx - sx[aa]) < 5) & (np.abs(dy - sy[aa]) < 5))
    first = _first_match(conds)
    matched = z[i - 1] + sz[np.maximum(i - 1 - first, 0)]
    i1, i2 = i - 1, np.maximum(i - 2, 0)
    cx, cy, cz = sx[i1], sy[i1], sz[i1]
    px, py, pz = sx[i2], sy[i2], sz[i2]
    dxx, dyy, dzz = wrap32(px - cx), wrap32(py - cy), wrap32(pz - cz)
    with np.errstate(divide="ignore", invalid="ignore"):
        fx = np.where(dxx != 0, dzz / np.where(dxx == 0, 1, dxx), 1.0)
        fy = np.where(dyy != 0, dzz / np.where(dyy == 0, 1, dyy), 1.0)
    vx = np.zeros(len(i), np.int64)
    vy = np.zeros(len(i), np.int64)
    for m in range(100):
        j = i - 2 - m
        ok = (i - m >= 3) & (j >= 1)
        jj = np.maximum(j, 1)
        ax1, ax0 = sx[np.minimum(jj + 1, n - 1)], sx[jj]
        ay1, ay0 = sy[np.minimum(jj + 1, n - 1)], sy[jj]
        az1, az0 = sz[np.minimum(jj + 1, n - 1)], sz[jj]
        ex = np.abs(trunc(wrap32(ax1 - ax0) * fx + az0) - az1)
        ey = np.abs(trunc(wrap32(ay1 - ay0) * fy + az0) - az1)
        vx += ok & (ex <= ey)
        vy += ok & (ex >= ey)
    with np.errstate(divide="ignore", invalid="ignore"):
        by_x = z[i - 1] + wrap32(trunc(dzz / np.where(dxx == 0, 1, dxx) * wrap32(dx - cx) + cz + 0.5))
        by_y = z[i - 1] + wrap32(trunc(dzz / np.where(dyy == 0, 1, dyy) * wrap32(dy - cy) + cz + 0.5))
    fallback = np.where((dxx == 0) | (dyy == 0) | (dzz == 0), z[i - 1] + pz, np.where(vx > vy, by_x, by_y))
    fallback = np.where(i <= 2, z[i - 1], fallback)
    pred[1:] = np.where(first >= 0, matched, fallback)
    return wrap32(pred)


def predict_intensity(z, inten):
    n = len(z)
    pred = np.zeros(n, np.int64)
    if n < 4:
        return pred
    i = np.arange(3, n)
    dz = z[i] - z[i - 1]
    dz2 = z[i] - z[i - 2]
    a, b = inten[i - 1].astype(np.int64), inten[i - 2].astype(np.int64)
    p = np.where(np.abs(dz) <= np.abs(dz2), a, b)
    p = np.where((np.abs(dz) < 100) & (np.abs(dz2) < 100), (a + b) // 2, p)
    p = np.where((dz > 3000) & (inten[0] != 0), a // 2, p)
    p = np.where(dz < -3000, 0, p)
    pred[3:] = p
    return pred


def predict_gps(g, s):
    n = len(g)
    pred = np.full(n, g[0], np.int64)
    if n < 5:
        return pred
    d = np.zeros(n, np.int64)
    d[1:] = g[1:] - g[:-1]  # d[k] = G_k - G_(k-1)
    i = np.arange(4, n)
    delta = d[i - 2]
    delta = np.where(delta == 0, d[i - 3], delta)
    for m in range(5):
        k = i - 2 - m
        ok = (m <= i - 3) & (k >= 1)
        t = d[np.maximum(k, 1)]
        delta = np.where(ok & (t != 0) & (t < delta), t, delta)
    out = g[i - 2] + delta
    changes = np.flatnonzero(s[i - 1] != s[i - 2])
    for c in changes:
        ii = int(i[c])
        k = ii - 2
        while k >= 1 and s[k] != s[1]:
            k -= 1
        while k >= 1 and s[k] == s[1]:
            k -= 1
        if k >= 1:
            out[c] = g[ii - 2] + (g[k + 1] - g[k])
    pred[4:] = out
    return pred


# --- members ------------------------------------------------------------------------


def read_las(path):
    raw = open(path, "rb").read()
    if raw[:4] != b"LASF":
        raise ValueError(path + ": not a LAS file")
    header_size, offset = struct.unpack_from("<HI", raw, 94)
    vlrs = struct.unpack_from("<I", raw, 100)[0]
    fmt, length, count = struct.unpack_from("<BHI", raw, 104)
    if header_size != 227 or fmt > 5:
        raise ValueError(path + ": only LAS 1.0-1.2 headers of point formats 0 to 5")
    standard = {0: 20, 1: 28, 2: 26, 3: 34, 4: 57, 5: 63}[fmt]
    if length != standard:
        raise ValueError(path + ": records longer than the standard")
    return raw, header_size, offset, vlrs, fmt, length, count


def aligned_header(raw):
    h = bytearray(232)
    h[0:105] = raw[0:105]
    h[106:132] = raw[105:131]
    h[136:232] = raw[131:227]
    return h


def encode_chunk(w, rec, fmt, rng):
    n = len(rec)
    u8 = rec.view(np.uint8).reshape(n, -1)
    flags = u8[:, 14]
    ret = flags & 7
    num = (flags >> 3) & 7
    sdir = (flags >> 6) & 1
    edge = (flags >> 7) & 1

    def diffs(a, modulus):
        a = a.astype(np.int64)
        d = np.empty(n, np.int64)
        d[0] = a[0]
        d[1:] = (a[1:] - a[:-1]) % modulus
        return d

    def signed16(v):
        return np.where(v >= 32768, v - 65536, v) if rng.random() < 0.5 else v

    wide = rng.choice([0, 0, 2, 3])
    w.byte_stream(u8[:, 17])
    w.byte_stream(diffs(sdir, 2).astype(np.uint8))
    w.byte_stream(diffs(u8[:, 16], 256).astype(np.uint8))
    w.byte_stream(ret)
    src = rec["source"].astype(np.int64)
    w.int_stream(np.concatenate(([src[0]], signed16(diffs(src, 65536)[1:]))), wide)
    w.byte_stream(diffs(num, 8).astype(np.uint8))
    w.byte_stream(edge)
    w.byte_stream(diffs(u8[:, 15], 256).astype(np.uint8))
    x = rec["X"].astype(np.int64)
    y = rec["Y"].astype(np.int64)
    z = rec["Z"].astype(np.int64)
    for v, p in ((x, predict_x(x)), (y, predict_y(x, y)), (z, predict_z(x, y, z))):
        w.int_stream(np.concatenate(([v[0]], wrap32(v[1:] - p[1:]))), wide)
    inten = rec["intensity"].astype(np.int64)
    pi = predict_intensity(z, inten)
    w.int_stream(np.concatenate(([inten[0]], signed16((inten[1:] - pi[1:]) % 65536))), wide)
    if fmt in (1, 3):
        g = rec["gps"].view(np.int64).astype(np.int64)
        pg = predict_gps(g, sdir)
        dg = np.concatenate(([g[0]], g[1:] - pg[1:])).astype(np.int64)
        high = dg >> 32
        low = (dg & 0xFFFFFFFF).astype(np.int64)
        w.int_stream(high, wide)
        w.int_stream(np.where(low >= 1 << 31, low - (1 << 32), low), wide)
    if fmt in (2, 3):
        for c in ("red", "green", "blue"):
            v = rec[c].astype(np.int64)
            w.int_stream(np.concatenate(([v[0]], signed16(diffs(v, 65536)[1:]))), wide)


def record_type(fmt, length):
    fields = [("X", "<i4"), ("Y", "<i4"), ("Z", "<i4"), ("intensity", "<u2"), ("flags", "u1"),
              ("classification", "u1"), ("angle", "u1"), ("user", "u1"), ("source", "<u2")]
    if fmt in (1, 3, 4, 5):
        fields.append(("gps", "<f8"))
    if fmt in (2, 3, 5):
        fields += [("red", "<u2"), ("green", "<u2"), ("blue", "<u2")]
    used = np.dtype(fields).itemsize
    if length > used:
        fields.append(("rest", "V%d" % (length - used)))
    return np.dtype(fields)


def chunk_sizes(n):
    sizes = []
    while n > 2 * CHUNK:
        sizes.append(CHUNK)
        n -= CHUNK
    if n:
        sizes.append(n)
    return sizes


def encode_member(path, raw_member, rng):
    raw, header_size, offset, vlrs, fmt, length, count = read_las(path)
    sizes = chunk_sizes(count)
    if fmt in (4, 5) or any(s < 2 for s in sizes):
        raw_member = True
    h = aligned_header(raw)
    if raw_member:
        h[0] = ord("O")
    w = Writer(rng)
    w.data += h
    if vlrs != 0:
        w.data += raw[header_size:offset]
    points = raw[offset:offset + length * count]
    if raw_member:
        w.data += points
        return bytes(w.data)
    rec = np.frombuffer(points, record_type(fmt, length), count)
    start = 0
    for s in sizes:
        encode_chunk(w, rec[start:start + s], fmt, rng)
        start += s
    return bytes(w.data)


def write_archive(out, paths, seed=1, raw_names=()):
    rng = random.Random(seed)
    members = [(os.path.basename(p), encode_member(p, os.path.basename(p) in raw_names, rng)) for p in paths]
    order = list(range(len(members)))
    if rng.random() < 0.5:
        order.reverse()
    data = bytearray(struct.pack("<I", MAGIC))
    offsets = {}
    for k in order:
        offsets[k] = len(data)
        data += members[k][1]
        if rng.random() < 0.5:
            data += bytes(rng.randrange(1, 9))  # a gap no entry points at
    if len(data) >= 1 << 32:
        raise ValueError("archive too large for 32-bit member offsets")
    for k, (name, member) in enumerate(members):
        encoded = name.encode()
        if len(encoded) > 255:
            raise ValueError(name + ": name too long")
        data += struct.pack("<IQ", offsets[k], rng.getrandbits(64)) + encoded.ljust(256, b"\0")
    data += struct.pack("<i", len(members))
    with open(out, "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("las", nargs="+")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--raw", nargs="*", default=[], help="member names stored raw")
    a = ap.parse_args()
    write_archive(a.out, a.las, a.seed, set(a.raw))


if __name__ == "__main__":
    sys.exit(main())
