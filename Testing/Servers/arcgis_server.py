"""A small ArcGIS REST feature service for tests: ESRI JSON, paging and object-id batches.

Usage: /usr/bin/python3 arcgis_server.py ROOT

Listens on 127.0.0.1 on a free port and prints the port on its first line. Every request
is appended to ROOT/requests.log as one line: METHOD, the raw path, the form body ("-"
when none) and the Authorization header ("-" when none), separated by tabs.

Service /arcgis/rest/services/Corridor/FeatureServer:
  info/iteminfo?f=json     item information
  ?f=json, /?f=json        catalogue: layers 0-2 are feature layers, 3 a group layer, 4 a table
  N, N/?f=json             layer resource
  N/query (GET or POST)    where=<OID field>>=0 (any other clause: error 400), optional envelope
                           (geometryType=esriGeometryEnvelope&geometry=xmin,ymin,xmax,ymax: the
                           features whose box meets it), returnCountOnly, returnIdsOnly,
                           objectIds (comma-separated), resultOffset, resultRecordCount (at most
                           maxRecordCount; exceededTransferLimit when more remain), f=json.
Layers: 0 "Parcels" polygons in EPSG:3794, paging, maxRecordCount 100, 250 features (holes,
multipolygons of two outer rings, 64-bit integers, dates, nulls); 1 "Towers" points in
EPSG:4326 without paging and without maxRecordCount, 64-bit object ids; 2 "Lines" polylines
with z in EPSG:3794, no paging, maxRecordCount 40.
A query with "token=required" in the raw path (or any request to layer 0 when ROOT/require-token
exists) answers 401 unless "Authorization: Bearer secret-token" came with it. While ROOT/secured
exists, every service request without that header answers 200 with {"error": {"code": 499, ...}}.
"""

import http.server
import json
import os
import socketserver
import sys
import threading
import urllib.parse

ROOT = sys.argv[1]
LOG_LOCK = threading.Lock()
SERVICE = "/arcgis/rest/services/Corridor/FeatureServer"
DAY_MS = 86400000


def square(x0, y0, size, clockwise):
    ring = [[x0, y0], [x0, y0 + size], [x0 + size, y0 + size], [x0 + size, y0], [x0, y0]]
    return ring if clockwise else list(reversed(ring))


def make_parcels():
    features = []
    for i in range(250):
        oid = i + 1
        x0 = 500000.0 + (i % 20) * 100.0
        y0 = 100000.0 + (i // 20) * 100.0
        rings = [square(x0, y0, 80.0, True)]
        if i % 5 == 0:
            rings.append(square(x0 + 30.0, y0 + 30.0, 20.0, False))
        if i % 7 == 0:
            rings.append(square(x0 + 85.0, y0 + 85.0, 10.0, True))
        attributes = {
            "OBJECTID": oid,
            "NAME": None if i % 13 == 0 else "Parcel %d \u010d" % oid,
            "AREA_HA": round(0.64 + i * 0.01, 4),
            "BIG": 9007199254740993 if i == 3 else (1 << 40) + i * 1000003,
            "SURVEYED": None if i % 17 == 0 else 1600000000000 + i * DAY_MS - (i % 3) * 3600000,
            "OLD": -DAY_MS * 365 * 30 - i * 1000,
            "CLASS": i % 4,
            "Shape": None,
        }
        features.append({"attributes": attributes, "geometry": {"rings": rings}})
    return features


def make_towers():
    features = []
    for i in range(30):
        features.append({
            "attributes": {"FID": 5000000000 + i * 7, "TAG": "T%02d" % i, "HEIGHT": 20 + i},
            "geometry": {"x": 14.5 + i * 0.01, "y": 46.05 + i * 0.005},
        })
    return features


def make_lines():
    features = []
    for i in range(100):
        x0 = 500000.0 + i * 10.0
        features.append({
            "attributes": {"OBJECTID": i + 1, "VOLTAGE": 110 if i % 2 else 400},
            "geometry": {"hasZ": True, "paths": [[[x0, 100000.0, 300.0 + i], [x0 + 5.0, 100050.0, 301.0 + i]]]},
        })
    return features


def field(name, ftype, **extra):
    entry = {"name": name, "type": ftype, "alias": name}
    entry.update(extra)
    return entry


LAYERS = {
    0: {
        "info": {
            "id": 0, "name": "Parcels", "type": "Feature Layer", "geometryType": "esriGeometryPolygon",
            "description": "Parcels along the corridor", "defaultVisibility": True,
            "sourceSpatialReference": {"wkid": 3794, "latestWkid": 3794},
            "extent": {"xmin": 500000, "ymin": 100000, "xmax": 502000, "ymax": 101300,
                       "spatialReference": {"wkid": 3794}},
            "drawingInfo": {"renderer": {"type": "simple", "defaultSymbol": None}},
            "advancedQueryCapabilities": {"supportsPagination": True},
            "maxRecordCount": 100,
            "fields": [
                field("OBJECTID", "esriFieldTypeOID"),
                field("NAME", "esriFieldTypeString", length=50),
                field("AREA_HA", "esriFieldTypeDouble"),
                field("BIG", "esriFieldTypeBigInteger"),
                field("SURVEYED", "esriFieldTypeDate", length=8),
                field("OLD", "esriFieldTypeDate", length=8),
                field("CLASS", "esriFieldTypeSmallInteger",
                      domain={"type": "codedValue", "name": "Classes",
                              "codedValues": [{"name": "Forest", "code": 0}, {"name": "Meadow", "code": 1}]}),
                field("Shape", "esriFieldTypeGeometry"),
            ],
        },
        "features": make_parcels(),
        "wkid": 3794,
        "geometryType": "esriGeometryPolygon",
    },
    1: {
        "info": {
            "id": 1, "name": "Towers", "type": "Feature Layer", "geometryType": "esriGeometryPoint",
            "sourceSpatialReference": {"wkid": 4326},
            "extent": {"xmin": 14.5, "ymin": 46.05, "xmax": 14.79, "ymax": 46.195},
            "advancedQueryCapabilities": {"supportsPagination": False},
            "fields": [field("FID", "esriFieldTypeOID"), field("TAG", "esriFieldTypeString", length=8),
                       field("HEIGHT", "esriFieldTypeInteger")],
        },
        "features": make_towers(),
        "wkid": 4326,
        "geometryType": "esriGeometryPoint",
    },
    2: {
        "info": {
            "id": 2, "name": "Lines", "type": "Feature Layer", "geometryType": "esriGeometryPolyline",
            "sourceSpatialReference": {"wkid": 3794}, "hasZ": True,
            "extent": {"xmin": 500000, "ymin": 100000, "xmax": 501000, "ymax": 100050},
            "maxRecordCount": 40,
            "fields": [field("OBJECTID", "esriFieldTypeOID"), field("VOLTAGE", "esriFieldTypeInteger")],
        },
        "features": make_lines(),
        "wkid": 3794,
        "geometryType": "esriGeometryPolyline",
    },
}

CATALOGUE = {
    "currentVersion": 10.81,
    "layers": [
        {"id": 0, "name": "Parcels", "parentLayerId": 3, "defaultVisibility": True, "minScale": 0, "maxScale": 0,
         "type": "Feature Layer", "geometryType": "esriGeometryPolygon"},
        {"id": 1, "name": "Towers", "parentLayerId": -1, "defaultVisibility": False, "minScale": 50000.5,
         "type": "Feature Layer", "geometryType": "esriGeometryPoint"},
        {"id": 2, "name": "Lines", "type": "Feature Layer", "geometryType": "esriGeometryPolyline"},
        {"id": 3, "name": "Group", "type": "Group Layer", "geometryType": "esriGeometryPolygon"},
        {"id": 4, "name": "Owners", "type": "Feature Layer", "geometryType": "esriGeometryNull"},
    ],
}

ITEM_INFO = {
    "culture": "en-US", "name": "Corridor", "guid": None, "title": "Corridor features", "type": "Feature Service",
    "tags": ["vegetation", "lines"], "typeKeywords": ["ArcGIS Server", "Data"], "spatialReference": "SLO",
    "url": None,
}


def feature_box(feature):
    geometry = feature["geometry"]
    if "x" in geometry:
        return geometry["x"], geometry["y"], geometry["x"], geometry["y"]
    points = [p for part in geometry.get("rings", geometry.get("paths", [])) for p in part]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self, body):
        with LOG_LOCK, open(os.path.join(ROOT, "requests.log"), "a", encoding="utf-8") as log:
            log.write("%s\t%s\t%s\t%s\n" % (self.command, self.path, body if body else "-",
                                            self.headers.get("Authorization", "-")))

    def reply(self, status, payload, content_type="application/json"):
        data = payload if isinstance(payload, bytes) else json.dumps(payload).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        self.handle_request("")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8") if length else ""
        self.handle_request(body)

    def handle_request(self, body):
        self.log_request_line(body)
        parsed = urllib.parse.urlsplit(self.path)
        params = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
        if body:
            params.update(dict(urllib.parse.parse_qsl(body, keep_blank_values=True)))
        path = parsed.path
        if path.startswith("/raw/"):
            name = os.path.basename(path)
            with open(os.path.join(ROOT, name), "rb") as raw:
                return self.reply(200, raw.read())
        if not path.startswith(SERVICE):
            return self.reply(404, {"error": {"code": 404, "message": "Not found"}})
        rest = path[len(SERVICE):].strip("/")
        if (os.path.exists(os.path.join(ROOT, "secured")) and
                self.headers.get("Authorization") != "Bearer secret-token"):
            # As ArcGIS Server answers a secured service: status 200 and an error object.
            return self.reply(200, {"error": {"code": 499, "message": "Token Required", "details": []}})
        if rest == "info/iteminfo":
            return self.reply(200, ITEM_INFO)
        if rest == "":
            return self.reply(200, CATALOGUE)
        pieces = rest.split("/")
        try:
            layer = LAYERS[int(pieces[0])]
        except (ValueError, KeyError):
            return self.reply(404, {"error": {"code": 404, "message": "Layer not found"}})
        needs_token = "token=required" in self.path or (
            pieces[0] == "0" and os.path.exists(os.path.join(ROOT, "require-token")))
        if needs_token and self.headers.get("Authorization") != "Bearer secret-token":
            return self.reply(401, {"error": {"code": 401, "message": "Token required"}})
        if len(pieces) == 1:
            return self.reply(200, layer["info"])
        if pieces[1] == "query":
            return self.query(layer, params)
        return self.reply(404, {"error": {"code": 404, "message": "Not found"}})

    def query(self, layer, params):
        info = layer["info"]
        oid = next(f["name"] for f in info["fields"] if f["type"] == "esriFieldTypeOID")
        where = params.get("where", "1=1")
        if where not in ("1=1", oid + ">=0"):
            return self.reply(400, {"error": {"code": 400, "message": "Invalid where clause"}})
        features = list(layer["features"])
        if params.get("geometry"):
            xmin, ymin, xmax, ymax = [float(v) for v in params["geometry"].split(",")]
            features = [f for f in features
                        if not (feature_box(f)[0] > xmax or feature_box(f)[2] < xmin or
                                feature_box(f)[1] > ymax or feature_box(f)[3] < ymin)]
        if params.get("objectIds"):
            wanted = [int(v) for v in params["objectIds"].split(",")]
            by_id = {f["attributes"][oid]: f for f in features}
            features = [by_id[i] for i in wanted if i in by_id]
        if params.get("returnCountOnly") == "true":
            return self.reply(200, {"count": len(features)})
        if params.get("returnIdsOnly") == "true":
            return self.reply(200, {"objectIdFieldName": oid, "objectIds": [f["attributes"][oid] for f in features]})
        offset = int(params.get("resultOffset", "0"))
        limit = info.get("maxRecordCount", 1000)
        count = min(int(params.get("resultRecordCount", str(limit))), limit)
        page = features[offset:offset + count]
        result = {
            "objectIdFieldName": oid,
            "geometryType": layer["geometryType"],
            "spatialReference": {"wkid": layer["wkid"], "latestWkid": layer["wkid"]},
            "fields": [f for f in info["fields"] if f["type"] != "esriFieldTypeGeometry"],
            "features": page,
        }
        if offset + count < len(features):
            result["exceededTransferLimit"] = True
        return self.reply(200, result)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def exit_with_parent(parent):
    # A test that dies without stopping the server leaves no server behind.
    while True:
        if os.getppid() != parent:
            os._exit(0)
        threading.Event().wait(0.5)


def main():
    threading.Thread(target=exit_with_parent, args=(os.getppid(),), daemon=True).start()
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
