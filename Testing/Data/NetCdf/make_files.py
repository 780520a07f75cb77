#!/usr/bin/python3
"""Writes the HDF5 and netCDF-4 files of the tests with h5py and numpy.

    make_files.py layer OUT            groups, names with ':', attributes of every kind
    make_files.py granule OUT [opts]    a Sentinel-5P granule of 3 x 4 pixels
        --no-end             no GranuleEnd attribute
        --poslist TEXT       the footprint's gml:posList
        --no-status          no processing_status at the root
        --sensor TEXT        the root's sensor attribute ("" leaves it out)
        --short NAME         ProductShortName
        --start ISO --end ISO
        --bounds-rank N      rank of the longitude bounds (4)
        --time SECONDS       PRODUCT/time
        --scanlines N --pixels N  the grid (3 x 4)
        --chunked            the variables in chunks of 1 x scanlines x pixels, gzip-compressed
    make_files.py damaged OUT DAMAGE   a chunked granule of 60 x 60 pixels whose NO2 chunk is damaged:
        size       two bytes of the chunk record's stored size (1222 or so becomes 2)
        dimension  three bytes of a chunk dimension set to ff
        rank       the byte of the dataspace's rank (3 becomes 2)
        short      the chunk replaced by a complete zlib stream of fewer bytes than the chunk
        mask       the chunk record's filter mask set to ff ff ff ff
    make_files.py groups OUT LAYOUT    35,000 empty groups and the dataset "values" (12 x 6 float32);
        LAYOUT "stab" (symbol tables, h5py's default), "latest" (link tables of the newest
        format, in name order) or "tracked" (in creation order, as netCDF-4 writes them)
    make_files.py types OUT            a dataset and an attribute "a" of each element class the layer
        does not read: compound, array, enum, reference, bitfield, opaque and a sequence
    make_files.py edge OUT             "values" (12 x 6 float32) in 5 x 5 deflated chunks, the
        partial edge chunks stored unfiltered ("don't filter partial edge chunks")
"""
import argparse
import struct
import sys
import zlib

import h5py
import numpy


def write_layer(path):
    with h5py.File(path, "w", track_order=True) as f:
        f.attrs["title"] = "layer"  # variable-length text
        f.attrs.create("fixed", numpy.bytes_("fixed text"), dtype="S16")
        f.attrs["count"] = numpy.int32(-7)
        f.attrs["ratio"] = numpy.float32(0.25)
        f.attrs["many"] = numpy.array([1.5, 2.0, -3.25])
        f.attrs["big"] = numpy.uint64(18446744073709551615)
        g = f.create_group("zeta", track_order=True)
        g2 = g.create_group("om:featureOfInterest", track_order=True)
        g2.attrs["gml:posList"] = "1 2 3 4"
        g.create_dataset("b", data=numpy.arange(6, dtype=numpy.int16).reshape(2, 3) - 3)
        g.create_dataset("a", data=numpy.arange(24, dtype=numpy.float32).reshape(2, 3, 4) / 4)
        f.create_dataset("alpha", data=numpy.array([250, 251, 252], dtype=numpy.uint8))
        f.create_dataset("i8", data=numpy.array([-128, 0, 127], dtype=numpy.int8))
        f.create_dataset("u32", data=numpy.array([4000000000], dtype=numpy.uint32))
        f.create_dataset("i64", data=numpy.array([-(2**62)], dtype=numpy.int64))
        f.create_dataset("f64", data=numpy.array([[1e300, -0.5]], dtype=numpy.float64))
        f.create_dataset("scalar", data=numpy.float64(42.5))
        f.create_dataset("names", data=numpy.array([b"ab", b"cde"], dtype="S4"))
        f.create_dataset("vlen", data=["x", "yy"], dtype=h5py.string_dtype())
        f["soft"] = h5py.SoftLink("/zeta/b")
        f["dangling"] = h5py.SoftLink("/nowhere")
        f["outside"] = h5py.ExternalLink("/etc/hostname", "/x")


def write_granule(path, args):
    scanlines, pixels = args.scanlines, args.pixels
    chunked = {"chunks": (1, scanlines, pixels), "compression": "gzip"} if args.chunked else {}
    with h5py.File(path, "w", track_order=True) as f:
        if args.sensor:
            f.attrs["sensor"] = args.sensor
        if not args.no_status:
            f.attrs["processing_status"] = "Nominal"
        f.attrs["summary"] = "TROPOMI/S5P NO2 test granule"
        product = f.create_group("PRODUCT", track_order=True)
        f.create_group("METADATA")
        granule = f.create_group("METADATA/GRANULE_DESCRIPTION")
        granule.attrs["GranuleStart"] = args.start
        if not args.no_end:
            granule.attrs["GranuleEnd"] = args.end
        for key, value in (("InstrumentName", "TROPOMI"), ("MissionName", "Sentinel-5 precursor"),
                           ("MissionShortName", "S5P"), ("ProcessLevel", "2"), ("ProcessingMode", "Offline"),
                           ("ProcessorVersion", "2.4.0"), ("ProductFormatVersion", "1.3.0"),
                           ("ProductShortName", args.short)):
            granule.attrs[key] = value
        exterior = f.create_group(
            "METADATA/EOP_METADATA/om:featureOfInterest/eop:multiExtentOf/gml:surfaceMembers/gml:exterior")
        if args.poslist is not None:
            exterior.attrs["gml:posList"] = args.poslist
        product.create_dataset("scanline", data=numpy.arange(scanlines, dtype=numpy.int32) + 100)
        product.create_dataset("ground_pixel", data=numpy.arange(pixels, dtype=numpy.int32))
        product.create_dataset("time", data=numpy.array([args.time], dtype=numpy.int32))
        product.create_dataset("delta_time",
                               data=(numpy.arange(scanlines, dtype=numpy.int32) * 840 + 500).reshape(1, scanlines))
        no2 = (numpy.arange(scanlines * pixels, dtype=numpy.float32).reshape(1, scanlines, pixels) + 1) * 0.5
        no2[0, min(1, scanlines - 1), min(2, pixels - 1)] = 9.96921e36
        v = product.create_dataset("nitrogendioxide_tropospheric_column", data=no2, **chunked)
        v.attrs["_FillValue"] = numpy.float32(9.96921e36)
        v.attrs["coordinates"] = "longitude latitude"
        v.attrs["units"] = "mol m-2"
        v.attrs["long_name"] = "Tropospheric vertical column of nitrogen dioxide"
        v.attrs["comment"] = "NO2 column"
        qa = product.create_dataset("qa_value",
                                    data=numpy.arange(scanlines * pixels, dtype=numpy.int8).reshape(1, scanlines, pixels) - 6,
                                    **chunked)
        qa.attrs["coordinates"] = "longitude latitude"
        d = product.create_dataset("plain_double",
                                   data=numpy.broadcast_to(numpy.arange(pixels) % 3 * 1.0, (1, scanlines, pixels)))
        d.attrs["coordinates"] = "longitude latitude"
        flat = product.create_dataset("flat", data=numpy.zeros((scanlines, pixels), dtype=numpy.float32))
        flat.attrs["coordinates"] = "longitude latitude"
        product.create_dataset("no_coordinates", data=numpy.zeros((1, scanlines, pixels), dtype=numpy.float32))
        geo = product.create_group("SUPPORT_DATA/GEOLOCATIONS")
        x0 = numpy.broadcast_to(13.0 + numpy.arange(pixels) * 0.25, (scanlines, pixels))
        y0 = numpy.broadcast_to((46.0 + numpy.arange(scanlines) * 0.125)[:, None], (scanlines, pixels))
        lon = numpy.stack([x0, x0 + 0.25, x0 + 0.25, x0], axis=-1)[None].astype(numpy.float32)
        lat = numpy.stack([y0, y0, y0 + 0.125, y0 + 0.125], axis=-1)[None].astype(numpy.float32)
        if args.bounds_rank != 4:
            lon = lon.reshape(lon.shape[1:])
        geo.create_dataset("longitude_bounds", data=lon)
        geo.create_dataset("latitude_bounds", data=lat)


NO2 = "PRODUCT/nitrogendioxide_tropospheric_column"


def damage(path, kind):
    with h5py.File(path, "r") as f:
        dataset = f[NO2]
        info = dataset.id.get_chunk_info(0)
        shape = dataset.shape
        chunk_bytes = int(numpy.prod(dataset.chunks)) * dataset.dtype.itemsize
        header = h5py.h5o.get_info(dataset.id).addr
    with open(path, "rb") as f:
        data = bytearray(f.read())

    def only(pattern):
        at = data.find(pattern)
        if at < 0 or data.find(pattern, at + 1) >= 0:
            raise SystemExit("no single place for %r" % pattern)
        return at

    # The chunk's record in the v1 B-tree: stored size, filter mask, offsets, then its address.
    key = struct.pack("<II", info.size, info.filter_mask) + struct.pack("<4Q", 0, 0, 0, 0)
    record = only(key + struct.pack("<Q", info.byte_offset))
    if kind == "size":
        data[record:record + 4] = struct.pack("<I", 2)
    elif kind == "mask":
        data[record + 4:record + 8] = b"\xff\xff\xff\xff"
    elif kind == "dimension":
        # The layout message's chunk dimensions (with the element size), 32 bits each.
        at = only(struct.pack("<4I", 1, shape[1], shape[2], 4))
        data[at + 5:at + 8] = b"\xff\xff\xff"
    elif kind == "rank":
        # A version 1 dataspace: version, rank, flags, five reserved bytes, then the sizes.
        at = data.find(struct.pack("<BBB", 1, 3, 1) + bytes(5) + struct.pack("<3Q", *shape), header)
        if at < 0 or at > header + 512:
            raise SystemExit("no dataspace in the dataset's header")
        data[at + 1] = 2
    elif kind == "short":
        stream = zlib.compress(bytes(chunk_bytes // 60))
        if len(stream) > info.size:
            raise SystemExit("the short stream does not fit")
        data[info.byte_offset:info.byte_offset + len(stream)] = stream
    else:
        raise SystemExit("unknown damage " + kind)
    with open(path, "wb") as f:
        f.write(data)


def write_values(parent, name, dcpl=None):
    data = numpy.arange(72, dtype="<f4").reshape(12, 6) * 1.5 - 7.25
    if dcpl is None:
        parent.create_dataset(name, data=data)
        return
    space = h5py.h5s.create_simple((12, 6))
    dataset = h5py.h5d.create(parent.id, name.encode(), h5py.h5t.IEEE_F32LE, space, dcpl)
    dataset.write(h5py.h5s.ALL, h5py.h5s.ALL, data)


def write_groups(path, layout):
    libver = ("latest", "latest") if layout != "stab" else None
    with h5py.File(path, "w", libver=libver, track_order=layout == "tracked") as f:
        for i in range(35000):
            f.create_group("g%05d" % i)
        write_values(f, "values")


def write_edge(path):
    import ctypes
    library = ctypes.CDLL("libhdf5_serial.so.103")
    with h5py.File(path, "w") as f:
        dcpl = h5py.h5p.create(h5py.h5p.DATASET_CREATE)
        dcpl.set_chunk((5, 5))
        dcpl.set_deflate(6)
        # H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS, which h5py does not offer.
        if library.H5Pset_chunk_opts(ctypes.c_int64(dcpl.id), ctypes.c_uint(2)) < 0:
            raise RuntimeError("H5Pset_chunk_opts failed")
        write_values(f, "values", dcpl)


def write_types(path):
    with h5py.File(path, "w") as f:
        target = f.create_group("target")
        kinds = {
            "compound": numpy.dtype([("n", "<i4"), ("x", "<f8")]),
            "array": numpy.dtype(("<i4", (3,))),
            "enum": h5py.enum_dtype({"a": 0, "b": 1}, basetype="i1"),
            "reference": h5py.ref_dtype,
            "opaque": numpy.dtype("V2"),
            "sequence": h5py.vlen_dtype(numpy.dtype("<i4")),
        }
        for name, dtype in kinds.items():
            dataset = f.create_dataset(name, shape=(2,), dtype=dtype)
            h5py.h5a.create(dataset.id, b"a", h5py.h5t.py_create(dtype, logical=True), h5py.h5s.create_simple((2,)))
        f["reference"][0] = target.ref
        bitfield = h5py.h5t.STD_B8LE.copy()
        space = h5py.h5s.create_simple((2,))
        h5py.h5d.create(f.id, b"bitfield", bitfield, space)
        h5py.h5a.create(f["bitfield"].id, b"a", bitfield, space)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["layer", "granule", "damaged", "groups", "edge", "types"])
    parser.add_argument("out")
    parser.add_argument("damage", nargs="?")
    parser.add_argument("--chunked", action="store_true")
    parser.add_argument("--no-end", action="store_true")
    parser.add_argument("--no-status", action="store_true")
    parser.add_argument("--poslist", default="13.0 46.0 14.0 46.0 14.0 46.375 13.0 46.375 13.0 46.0")
    parser.add_argument("--no-poslist", action="store_true")
    parser.add_argument("--sensor", default="TROPOMI")
    parser.add_argument("--short", default="L2__NO2___")
    parser.add_argument("--start", default="2021-06-01T10:00:00Z")
    parser.add_argument("--end", default="2021-06-01T10:50:00Z")
    parser.add_argument("--bounds-rank", type=int, default=4)
    parser.add_argument("--time", type=int, default=360374400)
    parser.add_argument("--scanlines", type=int, default=3)
    parser.add_argument("--pixels", type=int, default=4)
    args = parser.parse_args()
    if args.no_poslist:
        args.poslist = None
    if args.kind == "layer":
        write_layer(args.out)
    elif args.kind == "groups":
        write_groups(args.out, args.damage)
    elif args.kind == "edge":
        write_edge(args.out)
    elif args.kind == "types":
        write_types(args.out)
    elif args.kind == "damaged":
        args.chunked = True
        args.scanlines = args.pixels = 60
        write_granule(args.out, args)
        damage(args.out, args.damage)
    else:
        write_granule(args.out, args)


if __name__ == "__main__":
    sys.exit(main())
