#!/usr/bin/python3
"""Sentinel-2 Level-2A product fixtures made with GDAL and numpy.

  sentinel2_product.py product <parent folder> [side of the 10 m bands]
      writes a small product folder (MTD_MSIL2A.xml, manifest.safe, JPEG 2000 band files
      with their GML in an "xml " box, quality masks) and prints its path
  sentinel2_product.py bench-product <parent folder> <side>
      a product of the three 10 m bands B02, B04 and B08 only, with smooth values
  sentinel2_product.py array <file.jp2> <output.bin>
      writes GDAL's ReadAsArray of the file as raw bytes and prints the geotransform
"""
import json
import os
import struct
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

IDENTIFIER = "S2B_MSIL2A_20230615T100559_N0509_R022_T33TVM_20230615T131455"
GRANULE = "L2A_T33TVM_A032000_20230615T100559"
ORIGIN_X = 500000.0
ORIGIN_Y = 5100000.0
EPSG = 32633

# Band files by resolution folder.
BANDS = {
    10: ["AOT", "B02", "B03", "B04", "B08", "WVP"],
    20: ["B01", "B02", "B03", "B04", "B05", "B06", "B07", "B8A", "B11", "B12", "SCL"],
    60: ["B01", "B02", "B09"],
}

GML = """<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<gml:FeatureCollection xmlns:gml="http://www.opengis.net/gml" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
  <gml:featureMember>
    <gml:FeatureCollection>
      <gml:featureMember>
        <gml:RectifiedGridCoverage dimension="2" gml:id="RGC0001">
          <gml:rectifiedGridDomain>
            <gml:RectifiedGrid dimension="2">
              <gml:limits>
                <gml:GridEnvelope>
                  <gml:low>0 0</gml:low>
                  <gml:high>{high} {high}</gml:high>
                </gml:GridEnvelope>
              </gml:limits>
              <gml:axisName>x</gml:axisName>
              <gml:axisName>y</gml:axisName>
              <gml:origin>
                <gml:Point gml:id="P0001" srsName="urn:ogc:def:crs:EPSG::{epsg}">
                  <gml:pos>{x:.0f} {y:.0f}</gml:pos>
                </gml:Point>
              </gml:origin>
              <gml:offsetVector srsName="urn:ogc:def:crs:EPSG::{epsg}">{pixel:g} 0</gml:offsetVector>
              <gml:offsetVector srsName="urn:ogc:def:crs:EPSG::{epsg}">0 -{pixel:g}</gml:offsetVector>
            </gml:RectifiedGrid>
          </gml:rectifiedGridDomain>
        </gml:RectifiedGridCoverage>
      </gml:featureMember>
    </gml:FeatureCollection>
  </gml:featureMember>
</gml:FeatureCollection>
"""


def insert_xml_box(path, text):
    """Puts an "xml " box holding the text right after the JP2 header box."""
    data = open(path, "rb").read()
    position = 0
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        position += length
        if kind == b"jp2h":
            break
    payload = text.encode("utf-8")
    box = struct.pack(">I4s", 8 + len(payload), b"xml ") + payload
    with open(path, "wb") as out:
        out.write(data[:position] + box + data[position:])


def write_band(path, values, pixel, gdal_type):
    height, width = values.shape
    memory = gdal.GetDriverByName("MEM").Create("", width, height, 1, gdal_type)
    memory.SetGeoTransform([ORIGIN_X, pixel, 0, ORIGIN_Y, 0, -pixel])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(EPSG)
    memory.SetProjection(srs.ExportToWkt())
    memory.GetRasterBand(1).WriteArray(values)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    gdal.Translate(path, memory, format="JP2OpenJPEG", creationOptions=["REVERSIBLE=YES", "GMLJP2=NO"])
    insert_xml_box(path, GML.format(high=width - 1, epsg=EPSG, x=ORIGIN_X, y=ORIGIN_Y, pixel=pixel))


def reflectances(rng, side):
    values = rng.integers(1, 12000, size=(side, side), dtype=np.uint16)
    values[rng.random((side, side)) < 0.02] = 0
    return values


def metadata(image_files):
    entries = "\n".join("            <IMAGE_FILE>%s</IMAGE_FILE>" % name for name in image_files)
    offsets = "\n".join('        <BOA_ADD_OFFSET band_id="%d">-1000</BOA_ADD_OFFSET>' % i for i in range(13))
    return """<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<n1:Level-2A_User_Product xmlns:n1="https://psd-14.sentinel2.eo.esa.int/PSD/User_Product_Level-2A.xsd">
  <n1:General_Info>
    <Product_Info>
      <PRODUCT_START_TIME>2023-06-15T10:05:59.024Z</PRODUCT_START_TIME>
      <PRODUCT_STOP_TIME>2023-06-15T10:05:59.024Z</PRODUCT_STOP_TIME>
      <PRODUCT_URI>{identifier}.SAFE</PRODUCT_URI>
      <PROCESSING_LEVEL>Level-2A</PROCESSING_LEVEL>
      <PRODUCT_TYPE>S2MSI2A</PRODUCT_TYPE>
      <PROCESSING_BASELINE>05.09</PROCESSING_BASELINE>
      <GENERATION_TIME>2023-06-15T13:14:55.000000Z</GENERATION_TIME>
      <Datatake datatakeIdentifier="GS2B_20230615T100559_032000_N05.09">
        <SPACECRAFT_NAME>Sentinel-2B</SPACECRAFT_NAME>
      </Datatake>
      <Product_Organisation>
        <Granule_List>
          <Granule datastripIdentifier="S2B_OPER_MSI_L2A_DS" granuleIdentifier="S2B_OPER_MSI_L2A_TL" imageFormat="JPEG2000">
{entries}
          </Granule>
        </Granule_List>
      </Product_Organisation>
    </Product_Info>
    <Product_Image_Characteristics>
      <QUANTIFICATION_VALUES_LIST>
        <BOA_QUANTIFICATION_VALUE unit="none">10000</BOA_QUANTIFICATION_VALUE>
        <AOT_QUANTIFICATION_VALUE unit="none">1000.0</AOT_QUANTIFICATION_VALUE>
        <WVP_QUANTIFICATION_VALUE unit="cm">1000.0</WVP_QUANTIFICATION_VALUE>
      </QUANTIFICATION_VALUES_LIST>
      <BOA_ADD_OFFSET_VALUES_LIST>
{offsets}
      </BOA_ADD_OFFSET_VALUES_LIST>
    </Product_Image_Characteristics>
  </n1:General_Info>
  <n1:Geometric_Info>
    <Product_Footprint>
      <Product_Footprint>
        <Global_Footprint>
          <EXT_POS_LIST>  46.1 14.5  46.2   14.6 46.15 14.7 46.1 14.5 </EXT_POS_LIST>
        </Global_Footprint>
      </Product_Footprint>
    </Product_Footprint>
  </n1:Geometric_Info>
</n1:Level-2A_User_Product>
""".format(identifier=IDENTIFIER, entries=entries, offsets=offsets)


MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<xfdu:XFDU xmlns:xfdu="urn:ccsds:schema:xfdu:1">
  <dataObjectSection>
    <dataObject ID="S2_Level-2A_Tile1_Data"><byteStream mimeType="application/octet-stream" size="100"><fileLocation href="./a.jp2"/></byteStream></dataObject>
    <dataObject ID="S2_Level-2A_Tile2_Data"><byteStream mimeType="application/octet-stream" size="23"><fileLocation href="./b.jp2"/></byteStream></dataObject>
  </dataObjectSection>
</xfdu:XFDU>
"""


def make_product(parent, side10):
    rng = np.random.default_rng(20230615)
    folder = os.path.join(parent, IDENTIFIER + ".SAFE")
    granule = os.path.join(folder, "GRANULE", GRANULE)
    image_files = []
    for resolution, names in BANDS.items():
        side = side10 * 10 // resolution
        for name in names:
            stem = "T33TVM_20230615T100559_%s_%dm" % (name, resolution)
            relative = "GRANULE/%s/IMG_DATA/R%dm/%s" % (GRANULE, resolution, stem)
            image_files.append(relative)
            if name == "SCL":
                values = rng.integers(0, 12, size=(side, side), dtype=np.uint8)
                write_band(os.path.join(folder, relative + ".jp2"), values, resolution, gdal.GDT_Byte)
            else:
                write_band(os.path.join(folder, relative + ".jp2"), reflectances(rng, side), resolution,
                           gdal.GDT_UInt16)
    quality = os.path.join(granule, "QI_DATA")
    side20 = side10 // 2
    for mask in ("MSK_CLDPRB_20m", "MSK_SNWPRB_20m"):
        values = rng.integers(0, 101, size=(side20, side20), dtype=np.uint8)
        write_band(os.path.join(quality, mask + ".jp2"), values, 20, gdal.GDT_Byte)
    # Not collected: the extension is in capitals.
    write_band(os.path.join(quality, "MSK_SNWPRB_60m.JP2"), np.zeros((side10 // 6, side10 // 6), np.uint8), 60,
               gdal.GDT_Byte)
    with open(os.path.join(folder, "MTD_MSIL2A.xml"), "w") as out:
        out.write(metadata(image_files))
    with open(os.path.join(folder, "manifest.safe"), "w") as out:
        out.write(MANIFEST)
    print(folder)


def smooth_reflectances(rng, side):
    """Values that vary like a landscape, so that the band compresses as real ones do."""
    x = np.arange(side, dtype=np.float32)
    field = 3000 + 1500 * np.sin(x / 300)[np.newaxis, :] * np.cos(x / 200)[:, np.newaxis]
    noise = rng.integers(0, 200, size=(side, side), dtype=np.uint16)
    return (field + noise).astype(np.uint16)


def make_bench_product(parent, side):
    rng = np.random.default_rng(10980)
    folder = os.path.join(parent, IDENTIFIER + ".SAFE")
    image_files = []
    for name in ("B02", "B04", "B08"):
        relative = "GRANULE/%s/IMG_DATA/R10m/T33TVM_20230615T100559_%s_10m" % (GRANULE, name)
        image_files.append(relative)
        write_band(os.path.join(folder, relative + ".jp2"), smooth_reflectances(rng, side), 10, gdal.GDT_UInt16)
    with open(os.path.join(folder, "MTD_MSIL2A.xml"), "w") as out:
        out.write(metadata(image_files))
    with open(os.path.join(folder, "manifest.safe"), "w") as out:
        out.write(MANIFEST)
    print(folder)


def main():
    mode = sys.argv[1]
    if mode == "product":
        make_product(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 60)
    elif mode == "bench-product":
        make_bench_product(sys.argv[2], int(sys.argv[3]))
    elif mode == "array":
        dataset = gdal.Open(sys.argv[2])
        open(sys.argv[3], "wb").write(dataset.GetRasterBand(1).ReadAsArray().tobytes())
        print(json.dumps(list(dataset.GetGeoTransform())))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
