"""A small WMS 1.3.0, key-value WMTS 1.0.0 and WCS 1.0.0 for tests and benchmarks.

Usage: /usr/bin/python3 wms_server.py ROOT

Listens on 127.0.0.1 on a free port and prints the port on its first line.
At start it writes two GDAL fixtures into ROOT: "world4326.tif" (an RGB gradient over
longitude -180..180, latitude -85..85) and "world3857.tif" (the same, warped to EPSG:3857).

GET /caps/NAME            ROOT/NAME as text/xml, "@BASE@" replaced by http://127.0.0.1:PORT
GET /wms?REQUEST=GetCapabilities   ROOT/capabilities.xml likewise
GET /wms?REQUEST=GetMap&...        the gdal_translate -projwin -outsize cut of the fixture
                                   of the CRS (CRS:84, EPSG:4326 latitude first, EPSG:3857)
                                   in the FORMAT asked for (image/png, image/jpeg)
GET /wmts?REQUEST=GetTile&...      a 256 x 256 tile of GoogleMapsCompatible (cut of world3857.tif)
GET /wcs?REQUEST=DescribeCoverage  a description of the 4326 fixture under the coverage's name
GET /wcs?REQUEST=GetCoverage&...   a GeoTIFF of exactly the box (gdalwarp -te -ts -of GTiff)
POST /wcs?...REQUEST=GetCoverage   the same, the parameters taken from the XML body
Layers with special names: "xmlerror" answers a ServiceException document (status 200,
text/xml; as a coverage, application/vnd.ogc.se_xml, and the coverage "epsgonly" answers
one for CRS:84, as MapServer's WCS 1.0 does); "status500" answers 500; "wrongtype" answers
PNG bytes as image/jpeg; "notimage" answers an HTML error page as image/png; the coverage
"deepxml" answers a report nested a million deep.
Every request's method and raw path are appended to ROOT/requests.log, one line each;
the body and headers of the last POST are kept in ROOT/last-body.xml and last-headers.txt.
"""

import http.server
import os
import socketserver
import sys
import threading
import urllib.parse

from osgeo import gdal
import numpy

gdal.UseExceptions()

ROOT = sys.argv[1]
LOG_LOCK = threading.Lock()
PORT = 0


def make_fixtures():
    path4326 = os.path.join(ROOT, "world4326.tif")
    path3857 = os.path.join(ROOT, "world3857.tif")
    if not os.path.exists(path4326):
        width, height = 720, 340
        ds = gdal.GetDriverByName("GTiff").Create(path4326, width, height, 3, gdal.GDT_Byte)
        ds.SetGeoTransform((-180.0, 0.5, 0.0, 85.0, 0.0, -0.5))
        ds.SetProjection('GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],'
                         'PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4326"]]')
        cols = numpy.arange(width, dtype=numpy.int32)
        rows = numpy.arange(height, dtype=numpy.int32)
        xx, yy = numpy.meshgrid(cols, rows)
        ds.GetRasterBand(1).WriteArray((xx * 255 // (width - 1)).astype(numpy.uint8))
        ds.GetRasterBand(2).WriteArray((yy * 255 // (height - 1)).astype(numpy.uint8))
        ds.GetRasterBand(3).WriteArray(((xx * 7 + yy * 13) % 256).astype(numpy.uint8))
        ds = None
    if not os.path.exists(path3857):
        gdal.Warp(path3857, path4326, dstSRS="EPSG:3857",
                  outputBounds=(-20037508.342789244, -19971868.880408563, 20037508.342789244, 19971868.880408563))
    return {"CRS:84": path4326, "EPSG:4326": path4326, "EPSG:3857": path3857}


SOURCES = {}

# The description GDAL's WCS driver asks for before it reads a coverage of the 4326 fixture.
DESCRIBE_COVERAGE = """<?xml version="1.0" encoding="UTF-8"?>
<CoverageDescription version="1.0.0" xmlns="http://www.opengis.net/wcs" xmlns:gml="http://www.opengis.net/gml">
  <CoverageOffering>
    <name>@NAME@</name>
    <label>@NAME@</label>
    <lonLatEnvelope srsName="urn:ogc:def:crs:OGC:1.3:CRS84"><gml:pos>-180 -85</gml:pos><gml:pos>180 85</gml:pos></lonLatEnvelope>
    <domainSet><spatialDomain>
      <gml:Envelope srsName="EPSG:4326"><gml:pos>-180 -85</gml:pos><gml:pos>180 85</gml:pos></gml:Envelope>
      <gml:RectifiedGrid dimension="2">
        <gml:limits><gml:GridEnvelope><gml:low>0 0</gml:low><gml:high>719 339</gml:high></gml:GridEnvelope></gml:limits>
        <gml:axisName>x</gml:axisName><gml:axisName>y</gml:axisName>
        <gml:origin><gml:pos>-180 85</gml:pos></gml:origin>
        <gml:offsetVector>0.5 0</gml:offsetVector><gml:offsetVector>0 -0.5</gml:offsetVector>
      </gml:RectifiedGrid>
    </spatialDomain></domainSet>
    <rangeSet><RangeSet><name>bands</name><label>bands</label></RangeSet></rangeSet>
    <supportedCRSs><requestResponseCRSs>EPSG:4326</requestResponseCRSs></supportedCRSs>
    <supportedFormats><formats>image/tiff</formats></supportedFormats>
  </CoverageOffering>
</CoverageDescription>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def document(self, name):
        path = os.path.join(ROOT, os.path.basename(name))
        if not os.path.isfile(path):
            return self.answer(404, "text/plain", b"not found")
        with open(path, "rb") as f:
            text = f.read().replace(b"@BASE@", ("http://127.0.0.1:%d" % PORT).encode())
        self.answer(200, "text/xml", text)

    def log_request_line(self, body=b""):
        with LOG_LOCK:
            with open(os.path.join(ROOT, "requests.log"), "a", encoding="latin-1") as log:
                log.write(self.command + " " + self.path + "\n")
            if body:
                with open(os.path.join(ROOT, "last-body.xml"), "wb") as f:
                    f.write(body)
                with open(os.path.join(ROOT, "last-headers.txt"), "w", encoding="latin-1") as f:
                    f.write(str(self.headers))

    def cut(self, source, box, width, height, driver):
        name = "/vsimem/cut_%d.%s" % (threading.get_ident(), driver.lower())
        if driver == "GTiff":
            # The georeference of a coverage is exactly the box asked for (gdal_translate would
            # snap -projwin to the source's pixels).
            gdal.Warp(name, source, format=driver, outputBounds=(box[0], box[1], box[2], box[3]),
                      width=width, height=height, resampleAlg="near")
        else:
            gdal.Translate(name, source, format=driver, projWin=[box[0], box[3], box[2], box[1]],
                           width=width, height=height)
        handle = gdal.VSIFOpenL(name, "rb")
        gdal.VSIFSeekL(handle, 0, 2)
        size = gdal.VSIFTellL(handle)
        gdal.VSIFSeekL(handle, 0, 0)
        body = gdal.VSIFReadL(1, size, handle)
        gdal.VSIFCloseL(handle)
        gdal.Unlink(name)
        return body

    def get_tile(self, query):
        if query.get("TILEMATRIXSET") != "GoogleMapsCompatible":
            return self.answer(400, "text/plain", b"unknown tile matrix set")
        z = int(query["TILEMATRIX"])
        row = int(query["TILEROW"])
        col = int(query["TILECOL"])
        half = 20037508.342789244
        size = 2 * half / (2 ** z)
        box = [-half + col * size, half - (row + 1) * size, -half + (col + 1) * size, half - row * size]
        jpeg = query.get("FORMAT") == "image/jpeg"
        body = self.cut(SOURCES["EPSG:3857"], box, 256, 256, "JPEG" if jpeg else "PNG")
        self.answer(200, "image/jpeg" if jpeg else "image/png", body)

    def get_coverage(self, query):
        if query.get("COVERAGE") == "status500":
            return self.answer(500, "text/plain", b"broken")
        if query.get("COVERAGE") == "epsgonly" and query.get("CRS") == "CRS:84":
            body = (b'<?xml version="1.0"?><ServiceExceptionReport version="1.2.0">'
                    b'<ServiceException>msWCSGetCoverage(): WCS server error. Unsupported SRS namespace '
                    b'(only EPSG: currently supported).</ServiceException></ServiceExceptionReport>')
            return self.answer(200, "application/vnd.ogc.se_xml", body)
        if query.get("COVERAGE") == "deepxml":
            # A report whose elements nest a million deep after a declaration that ends at
            # its first '>'.
            body = (b'<ServiceExceptionReport><!x[>' + b'<a>' * 1000000 + b'</a>' * 1000000 +
                    b']></ServiceExceptionReport>')
            return self.answer(200, "application/vnd.ogc.se_xml", body)
        if query.get("COVERAGE") == "xmlerror":
            body = (b'<?xml version="1.0"?><ServiceExceptionReport version="1.2.0">'
                    b'<ServiceException code="InvalidParameterValue">no such coverage</ServiceException>'
                    b'</ServiceExceptionReport>')
            return self.answer(200, "application/vnd.ogc.se_xml", body)
        source = SOURCES.get(query.get("CRS", "EPSG:4326"))
        if source is None or query.get("FORMAT") != "image/tiff":
            return self.answer(400, "text/plain", b"unsupported CRS or format")
        box = [float(v) for v in query["BBOX"].split(",")]
        body = self.cut(source, box, int(query["WIDTH"]), int(query["HEIGHT"]), "GTiff")
        self.answer(200, "image/tiff", body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.log_request_line(body)
        from xml.etree import ElementTree
        ns = {"wcs": "http://www.opengis.net/wcs", "gml": "http://www.opengis.net/gml"}
        try:
            root = ElementTree.fromstring(body)
            positions = [p.text.split() for p in root.iterfind(".//gml:Envelope/gml:pos", ns)]
            high = root.find(".//gml:GridEnvelope/gml:high", ns).text.split()
            query = {
                "COVERAGE": root.find("wcs:sourceCoverage", ns).text,
                "CRS": root.find(".//gml:Envelope", ns).get("srsName"),
                "BBOX": ",".join(positions[0] + positions[1]),
                "WIDTH": high[0], "HEIGHT": high[1],
                "FORMAT": root.find("wcs:output/wcs:format", ns).text,
            }
        except Exception as error:
            return self.answer(400, "text/plain", str(error).encode())
        self.get_coverage(query)

    def do_GET(self):
        self.log_request_line()
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path.startswith("/caps/"):
            return self.document(parsed.path[len("/caps/"):])
        query = {k.upper(): v for k, v in urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)}
        request = query.get("REQUEST", "").lower()
        if request == "gettile":
            return self.get_tile(query)
        if request == "getcoverage":
            return self.get_coverage(query)
        if request == "describecoverage":
            return self.answer(200, "text/xml", DESCRIBE_COVERAGE.replace("@NAME@", query.get("COVERAGE", "")).encode())
        if request == "getcapabilities" and parsed.path.startswith("/wcs"):
            return self.document("wcs-capabilities.xml")
        if request == "getcapabilities":
            return self.document("capabilities.xml")
        if request != "getmap":
            return self.answer(400, "text/plain", b"unknown request")
        layers = query.get("LAYERS", "")
        if layers == "xmlerror":
            body = (b'<?xml version="1.0"?><ServiceExceptionReport version="1.3.0">'
                    b'<ServiceException code="LayerNotDefined">no such layer</ServiceException>'
                    b'</ServiceExceptionReport>')
            return self.answer(200, "text/xml", body)
        if layers == "status500":
            return self.answer(500, "text/plain", b"broken")
        if layers == "notimage":
            return self.answer(200, "image/png", b"<html><body>Service temporarily unavailable</body></html>")
        crs = query.get("CRS", "CRS:84")
        source = SOURCES.get(crs)
        if source is None:
            return self.answer(400, "text/plain", b"unsupported CRS")
        box = [float(v) for v in query.get("BBOX", "").split(",")]
        if crs == "EPSG:4326":
            box = [box[1], box[0], box[3], box[2]]
        width = int(query.get("WIDTH", "256"))
        height = int(query.get("HEIGHT", "256"))
        fmt = query.get("FORMAT", "image/png")
        driver = "JPEG" if fmt == "image/jpeg" else "PNG"
        body = self.cut(source, box, width, height, driver)
        content_type = "image/jpeg" if (driver == "JPEG" or layers == "wrongtype") else "image/png"
        self.answer(200, content_type, body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 256


def main():
    global PORT
    SOURCES.update(make_fixtures())
    server = Server(("127.0.0.1", 0), Handler)
    PORT = server.server_address[1]
    print(PORT, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
