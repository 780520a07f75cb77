"""Peer side of the image library's tests: GDAL writes and reads the files.

write FOLDER   writes sample images and, for each, NAME.raw (the pixels ReadAsArray
               gives, samples interleaved) and NAME.json (size, type, transform, EPSG, nodata)
read FILE      prints the same JSON for a file, with the raw pixels written to FILE.raw
"""
import json
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")

WIDTH, HEIGHT = 300, 200
GT = (500000.0, 10.0, 0.0, 6000000.0, 0.0, -10.0)

TYPES = {
    "Byte": (gdal.GDT_Byte, np.uint8),
    "Int8": (gdal.GDT_Byte, np.int8),
    "UInt16": (gdal.GDT_UInt16, np.uint16),
    "Int16": (gdal.GDT_Int16, np.int16),
    "UInt32": (gdal.GDT_UInt32, np.uint32),
    "Int32": (gdal.GDT_Int32, np.int32),
    "Float32": (gdal.GDT_Float32, np.float32),
    "Float64": (gdal.GDT_Float64, np.float64),
    "UInt64": (gdal.GDT_UInt64, np.uint64),
    "Int64": (gdal.GDT_Int64, np.int64),
}


def pattern(bands, dtype, seed):
    rng = np.random.default_rng(seed)
    if np.issubdtype(dtype, np.floating):
        data = rng.normal(100.0, 50.0, size=(bands, HEIGHT, WIDTH))
    else:
        info = np.iinfo(dtype)
        data = rng.integers(info.min, info.max, size=(bands, HEIGHT, WIDTH), endpoint=True, dtype=dtype)
    return data.astype(dtype)


def interleaved(ds):
    array = ds.ReadAsArray()
    if array.ndim == 2:
        array = array[np.newaxis, :, :]
    return np.ascontiguousarray(np.transpose(array, (1, 2, 0)))


def describe(path):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    srs = ds.GetSpatialRef()
    epsg = 0
    if srs is not None:
        srs.AutoIdentifyEPSG()
        code = srs.GetAuthorityCode(None)
        epsg = int(code) if code else 0
    gt = ds.GetGeoTransform(can_return_null=True)
    nodata = band.GetNoDataValue()
    array = interleaved(ds)
    with open(path + ".raw", "wb") as out:
        out.write(array.tobytes())
    return {
        "width": ds.RasterXSize,
        "height": ds.RasterYSize,
        "bands": ds.RasterCount,
        "type": gdal.GetDataTypeName(band.DataType),
        "geotransform": list(gt) if gt is not None else None,
        "epsg": epsg,
        "nodata": nodata,
    }


def create_tiff(path, name, bands, tiled, nodata, extra_options=()):
    gdal_type, dtype = TYPES[name]
    options = ["TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=64"] if tiled else []
    options += ["COMPRESS=DEFLATE"] + list(extra_options)
    if name == "Int8":
        options.append("PIXELTYPE=SIGNEDBYTE")
    ds = gdal.GetDriverByName("GTiff").Create(path, WIDTH, HEIGHT, bands, gdal_type, options)
    ds.SetGeoTransform(GT)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(32633)
    ds.SetSpatialRef(srs)
    data = pattern(bands, dtype, len(path))
    for i in range(bands):
        band = ds.GetRasterBand(i + 1)
        if nodata is not None:
            band.SetNoDataValue(nodata)
        band.WriteArray(data[i])
    ds = None


def write(folder):
    names = []
    for name in TYPES:
        for tiled in (True, False):
            path = f"{folder}/{name}_{'tiled' if tiled else 'striped'}.tif"
            create_tiff(path, name, 1, tiled, None if name in ("UInt64", "Int64") else 7)
            names.append(path)
    rgb = f"{folder}/rgb.tif"
    create_tiff(rgb, "Byte", 3, True, None, ["PHOTOMETRIC=RGB"])
    rgba = f"{folder}/rgba.tif"
    create_tiff(rgba, "UInt16", 4, False, None, ["PHOTOMETRIC=RGB", "ALPHA=YES"])
    names += [rgb, rgba]

    mem = gdal.GetDriverByName("MEM").Create("", WIDTH, HEIGHT, 3, gdal.GDT_Byte)
    mem.SetGeoTransform(GT)
    data = pattern(3, np.uint8, 3)
    for i in range(3):
        mem.GetRasterBand(i + 1).WriteArray(data[i])
    for driver, extension, options in (
        ("PNG", "png", ["WORLDFILE=YES"]),
        ("JPEG", "jpg", ["WORLDFILE=YES", "QUALITY=90"]),
        ("JP2OpenJPEG", "jp2", ["REVERSIBLE=YES", "QUALITY=100"]),
        ("BMP", "bmp", ["WORLDFILE=YES"]),
    ):
        path = f"{folder}/sample_{extension}.{extension}"
        gdal.GetDriverByName(driver).CreateCopy(path, mem, options=options)
        names.append(path)
    for path in names:
        with open(path + ".json", "w") as out:
            json.dump(describe(path), out)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "read":
        print(json.dumps(describe(sys.argv[2])))
