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

While ROOT/slow-queries exists (its text: seconds), feature queries (not counts) are answered
only after that long; a client that closes the connection meanwhile gets no answer, and the
raw path and the seconds it waited are appended to ROOT/closed.log.

Options: --cert FILE --key FILE also serve TLS with that certificate on the same port (a
connection whose first byte opens a TLS handshake).
The log line has a fifth field: the local address the request came in on (127.0.0.1, or
127.0.0.2 after a redirect, as the server also listens there on the same port when it can).

Service /arcgis/rest/services/T/FeatureServer (Arborist's client):
  3 "Trees" polygons (OBJECTID, NAME, SHAPE, HEIGHT), paging, maxRecordCount 1000, 2,500
    features in EPSG:3794; a second layer named "Trees" (23) comes later in the catalogue;
  4 "Poles" points without paging, maxRecordCount 2, object ids 5, 9, 13 and 21;
  5 "Hedges" polylines with paging and no maxRecordCount, 7 features;
  6 "Curvy" has an unknown geometry type name in the catalogue;
  7 "Web" points in wkid 102100, paging, 120 features; 8 "Grid" points, paging, 5,000;
  9 "Rings" one polygon of two rings with z, a date and a large double;
  10 "Loose" a feature without geometry before one with; 11 "Secured" answers its queries
  with status 200 and an error object; 12 "Nulls" counts 3 but lists "objectIds": null;
  20 a group layer, 21 a table, 22 a feature layer without geometry type.
  where: <OID>>=0, then any number of " AND CAST(<field> AS CHAR(25)) LIKE '<prefix>%'"
  (quotes doubled), matched as a prefix of the value's text.
/arcgis/rest/services/Moved/FeatureServer/...: 302 to the same path of service T on
127.0.0.2 and the same port.
"""

import http.server
import json
import os
import re
import select
import socket
import ssl
import socketserver
import sys
import threading
import time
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


SERVICE_T = "/arcgis/rest/services/T/FeatureServer"
MOVED = "/arcgis/rest/services/Moved/FeatureServer"


def t_field(name, ftype, **extra):
    entry = {"name": name, "type": ftype, "alias": name.title()}
    entry.update(extra)
    return entry


TREE_NAMES = ["Oak", "Birch", "O'Neil & Co", "St. Peter", "1.5 m", "Lime"]


def make_trees():
    features = []
    for i in range(2500):
        x0 = 500000.0 + (i % 50) * 40.0
        y0 = 100000.0 + (i // 50) * 40.0
        features.append({
            "attributes": {"OBJECTID": i + 1, "NAME": "%s %d" % (TREE_NAMES[i % len(TREE_NAMES)], i + 1),
                           "HEIGHT": 5.0 + (i % 30) * 0.5},
            "geometry": {"rings": [square(x0, y0, 30.0, True)]},
        })
    return features


def make_points(count, x0, y0, step):
    return [{"attributes": {"OBJECTID": i + 1, "TAG": "P%d" % (i + 1)},
             "geometry": {"x": x0 + (i % 100) * step, "y": y0 + (i // 100) * step}} for i in range(count)]


T_POINT_FIELDS = [t_field("OBJECTID", "esriFieldTypeOID"), t_field("TAG", "esriFieldTypeString", length=8)]


def t_layer(layer_id, name, geometry_type, wkid, features, fields, paging=True, max_records=1000, **extra):
    info = {
        "id": layer_id, "name": name, "type": "Feature Layer", "geometryType": geometry_type,
        "sourceSpatialReference": wkid, "advancedQueryCapabilities": {"supportsPagination": paging},
        "fields": fields,
    }
    if max_records is not None:
        info["maxRecordCount"] = max_records
    layer = {"info": info, "features": features, "wkid": wkid.get("latestWkid", wkid.get("wkid")),
             "geometryType": geometry_type}
    layer.update(extra)
    return layer


T_LAYERS = {
    3: t_layer(3, "Trees", "esriGeometryPolygon", {"wkid": 3794, "latestWkid": 3794}, make_trees(),
               [t_field("OBJECTID", "esriFieldTypeOID"), t_field("NAME", "esriFieldTypeString", length=50),
                t_field("SHAPE", "esriFieldTypeGeometry"), t_field("HEIGHT", "esriFieldTypeDouble")]),
    4: t_layer(4, "Poles", "esriGeometryPoint", {"wkid": 4326},
               [{"attributes": {"OBJECTID": oid, "TAG": "Pole %d" % oid},
                 "geometry": {"x": 14.5 + oid * 0.001, "y": 46.05}} for oid in (5, 9, 13, 21)],
               T_POINT_FIELDS, paging=False, max_records=2),
    5: t_layer(5, "Hedges", "esriGeometryPolyline", {"wkid": 3794},
               [{"attributes": {"OBJECTID": i + 1},
                 "geometry": {"paths": [[[500000.0 + i, 100000.0], [500010.0 + i, 100010.0]]]}} for i in range(7)],
               [t_field("OBJECTID", "esriFieldTypeOID")], max_records=None),
    7: t_layer(7, "Web", "esriGeometryPoint", {"wkid": 102100}, make_points(120, 1600000.0, 5800000.0, 10.0),
               T_POINT_FIELDS),
    8: t_layer(8, "Grid", "esriGeometryPoint", {"wkid": 3794, "latestWkid": 3794},
               make_points(5000, 500000.0, 100000.0, 5.0), T_POINT_FIELDS),
    9: t_layer(9, "Rings", "esriGeometryPolygon", {"wkid": 3794},
               [{"attributes": {"OBJECTID": 1, "WHEN": DAY_MS, "BIG": 1099511627776.0, "LABEL": "two rings"},
                 "geometry": {"hasZ": True, "rings": [[[0, 0, 1], [10, 0, 2], [10, 10, 3], [0, 0, 1]],
                                                      [[2, 2, 5], [3, 2, 5], [3, 3, 5], [2, 2, 5]]]}}],
               [t_field("OBJECTID", "esriFieldTypeOID"), t_field("WHEN", "esriFieldTypeDate", length=8),
                t_field("BIG", "esriFieldTypeDouble"), t_field("LABEL", "esriFieldTypeString", length=20)]),
    10: t_layer(10, "Loose", "esriGeometryPoint", {"wkid": 3794},
                [{"attributes": {"OBJECTID": 1, "TAG": "none"}, "geometry": None},
                 {"attributes": {"OBJECTID": 2, "TAG": "here"}, "geometry": {"x": 1.0, "y": 2.0}}], T_POINT_FIELDS),
    11: t_layer(11, "Secured", "esriGeometryPoint", {"wkid": 3794}, make_points(3, 0.0, 0.0, 1.0), T_POINT_FIELDS,
                query_error=True),
    12: t_layer(12, "Nulls", "esriGeometryPoint", {"wkid": 3794}, make_points(3, 0.0, 0.0, 1.0), T_POINT_FIELDS,
                paging=False, max_records=2, null_ids=True),
}

T_CATALOGUE = {
    "currentVersion": 11.1,
    "layers": [
        {"id": 20, "name": "Stands", "type": "Group Layer", "geometryType": "esriGeometryPolygon"},
        {"id": 3, "name": "Trees", "type": "Feature Layer", "geometryType": "esriGeometryPolygon"},
        {"id": 4, "name": "Poles", "type": "Feature Layer", "geometryType": "esriGeometryPoint"},
        {"id": 5, "name": "Hedges", "type": "Feature Layer", "geometryType": "esriGeometryPolyline"},
        {"id": 6, "name": "Curvy", "type": "Feature Layer", "geometryType": "esriGeometryCurvy"},
        {"id": 7, "name": "Web", "type": "Feature Layer", "geometryType": "esriGeometryPoint"},
        {"id": 8, "name": "Grid", "type": "Feature Layer", "geometryType": "esriGeometryPoint"},
        {"id": 9, "name": "Rings", "type": "Feature Layer", "geometryType": "esriGeometryPolygon"},
        {"id": 10, "name": "Loose", "type": "Feature Layer", "geometryType": "esriGeometryPoint"},
        {"id": 11, "name": "Secured", "type": "Feature Layer", "geometryType": "esriGeometryPoint"},
        {"id": 12, "name": "Nulls", "type": "Feature Layer", "geometryType": "esriGeometryPoint"},
        {"id": 21, "name": "Owners", "type": "Table"},
        {"id": 22, "name": "Plain", "type": "Feature Layer"},
        {"id": 23, "name": "Trees", "type": "Feature Layer", "geometryType": "esriGeometryPoint"},
    ],
}

T_ITEM_INFO = {"culture": "sl-SI", "name": "T", "title": "Trees", "type": "Feature Service", "tags": ["trees"]}

WHERE_HEAD = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)>=0")
WHERE_LIKE = re.compile(r" AND CAST\(([A-Za-z_][A-Za-z0-9_]*) AS CHAR\(25\)\) LIKE '((?:[^']|'')*)%'")


def parse_where(where, oid):
    """The prefix filters of a where clause as (field, prefix) pairs; None when it is not one."""
    if where == "1=1":
        return []
    head = WHERE_HEAD.match(where)
    if head is None or head.group(1) != oid:
        return None
    filters = []
    at = head.end()
    while at < len(where):
        like = WHERE_LIKE.match(where, at)
        if like is None:
            return None
        filters.append((like.group(1), like.group(2).replace("''", "'")))
        at = like.end()
    return filters


def value_text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self, body):
        with LOG_LOCK, open(os.path.join(ROOT, "requests.log"), "a", encoding="utf-8") as log:
            log.write("%s\t%s\t%s\t%s\t%s\n" % (self.command, self.path, body if body else "-",
                                                self.headers.get("Authorization", "-"),
                                                self.connection.getsockname()[0]))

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
        if path.startswith(MOVED):
            target = "http://127.0.0.2:%d%s%s" % (self.server.server_address[1], SERVICE_T,
                                                  self.path[len(MOVED):])
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if path.startswith(SERVICE_T):
            return self.handle_t(path[len(SERVICE_T):].strip("/"), params)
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

    def handle_t(self, rest, params):
        if rest == "info/iteminfo":
            return self.reply(200, T_ITEM_INFO)
        if rest == "":
            return self.reply(200, T_CATALOGUE)
        pieces = rest.split("/")
        try:
            layer = T_LAYERS[int(pieces[0])]
        except (ValueError, KeyError):
            return self.reply(200, {"error": {"code": 400, "message": "Invalid or missing input parameters."}})
        if len(pieces) == 1:
            return self.reply(200, layer["info"])
        if pieces[1] != "query":
            return self.reply(404, {"error": {"code": 404, "message": "Not found"}})
        if layer.get("query_error"):
            return self.reply(200, {"error": {"code": 498, "message": "Invalid token.", "details": []}})
        if layer.get("null_ids") and params.get("returnIdsOnly") == "true":
            return self.reply(200, {"objectIdFieldName": "OBJECTID", "objectIds": None})
        return self.query(layer, params)

    def held_until_closed(self, params):
        # With the file "slow-queries" (its text: seconds) a feature query is answered only
        # after that long; a client that closes the connection meanwhile is noted in
        # "closed.log" with the seconds it waited, and gets no answer.
        flag = os.path.join(ROOT, "slow-queries")
        if params.get("returnCountOnly") == "true" or not os.path.exists(flag):
            return False
        with open(flag, encoding="utf-8") as text:
            seconds = float(text.read().strip() or "30")
        start = time.monotonic()
        while time.monotonic() - start < seconds:
            ready, _, _ = select.select([self.connection], [], [], 0.02)
            if not ready:
                continue
            try:
                closed = self.connection.recv(1, socket.MSG_PEEK) == b""
            except OSError:
                closed = True
            if closed:
                with LOG_LOCK, open(os.path.join(ROOT, "closed.log"), "a", encoding="utf-8") as log:
                    log.write("%s\t%.3f\n" % (self.path, time.monotonic() - start))
                self.close_connection = True
                return True
            time.sleep(0.02)
        return False

    def query(self, layer, params):
        if self.held_until_closed(params):
            return None
        info = layer["info"]
        oid = next(f["name"] for f in info["fields"] if f["type"] == "esriFieldTypeOID")
        filters = parse_where(params.get("where", "1=1"), oid)
        if filters is None:
            return self.reply(400, {"error": {"code": 400, "message": "Invalid where clause"}})
        features = [f for f in layer["features"]
                    if all(value_text(f["attributes"].get(name)).startswith(prefix) for name, prefix in filters)]
        if params.get("geometry") and params.get("geometryType", "").lower() == "esrigeometryenvelope":
            xmin, ymin, xmax, ymax = [float(v) for v in params["geometry"].split(",")]
            features = [f for f in features if f["geometry"] is not None and
                        not (feature_box(f)[0] > xmax or feature_box(f)[2] < xmin or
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
    tls = None

    def finish_request(self, request, client_address):
        # One port for both: a TLS handshake starts with the record type 0x16.
        request.settimeout(30)
        try:
            first = request.recv(1, socket.MSG_PEEK)
        except OSError:
            return
        if first == b"\x16":
            if self.tls is None:
                return
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        self.RequestHandlerClass(request, client_address, self)


def argument(name):
    return sys.argv[sys.argv.index(name) + 1] if name in sys.argv[:-1] else None


def exit_with_parent(parent):
    # A test that dies without stopping the server leaves no server behind.
    while True:
        if os.getppid() != parent:
            os._exit(0)
        threading.Event().wait(0.5)


def main():
    threading.Thread(target=exit_with_parent, args=(os.getppid(),), daemon=True).start()
    server = Server(("127.0.0.1", 0), Handler)
    cert, key = argument("--cert"), argument("--key")
    if cert and key:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(cert, key)
        server.tls = context
    try:
        # The other end of the redirect: the same handler on 127.0.0.2, same port.
        second = Server(("127.0.0.2", server.server_address[1]), Handler)
        second.tls = server.tls
        threading.Thread(target=second.serve_forever, daemon=True).start()
    except OSError:
        pass
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
