"""Stand-in of the Tarsel information-system server for tests.

Usage: /usr/bin/python3 tarsel_server.py ROOT [--cert FILE --key FILE] [--port N]

Listens on 127.0.0.1 on a free port (or on port N, to come back where a stopped one was)
and prints the port on its first line. One port
speaks plain HTTP/1.1 and, when a certificate is given (or ROOT/server.pem and
ROOT/server.key exist), TLS: a connection whose first byte opens a TLS handshake is
wrapped. Connections are kept alive. ROOT/config.json, read again for every request,
may hold:

    {"serviceUser": "Tarsel",            the service account (default user "Tarsel")
     "servicePassword": "...",           its password; service routes need its Basic
     "users": {"u": "pw"},               accounts of user/login
     "tokens": ["t"],                    live tokens besides those issued at sign-in
     "revoked": ["t"],                   tokens no longer accepted
     "user": {...},                      the document of GET user (a default otherwise)
     "negotiate": {"mode": "scripted", "answers": [{"status": 401,
                   "headers": [["WWW-Authenticate", "Negotiate x"]], "body": ""}]},
                 or {"mode": "autologon"}, or {"mode": "gss"} over ROOT/http.keytab
                 (KRB5_KTNAME when set); each exchange gss completes appends
                 {"initiator": name, "delegated": bool} to ROOT/negotiate.log
     "answers": {"GET /api/healthcheck": {"status": 503, "body": "...", "file": "a.bin",
                 "headers": [["Name", "value"]], "contentType": "text/plain",
                 "delayMs": 100, "drop": true, "times": 2,
                 "awaitRequests": 3}}}       (answered once the log holds 3 requests, else 503)
     an answer may also be {"nested": N} (N "[" then N "]"), {"endless": true} (a chunked
     body without end) or {"announce": N} (a Content-Length of N, then the connection closed)

An answer is chosen by method and raw target; its value is one answer or a list, the
first whose "times" are not used up applies; "drop" closes the connection unanswered;
"file" is read from ROOT/files; a "body" that is no text is sent as JSON.

Every request is appended to ROOT/requests.log as one JSON line: method, raw path,
headers in the order received and the body (latin-1 text, so bytes round-trip), before
it is answered.

Raw targets (case-sensitive) below /api/: healthcheck (open); user/login (a configured
user's Basic gets the JSON string "tok-<random>", others 401); user (a live token as
"Bearer t" or "Negotiate t"); user/logout (revokes the token); user/sspi/login and
/api//user/sspi/login (the Negotiate exchange). Service routes need the service
account's Basic, user routes a live token, else 401; unknown targets 404 "Not Found".
Documents of later routes are read from ROOT/docs, files from ROOT/files.

Routes of the request catalogue (documents ROOT/docs/<name>.json, else a default):
service instance/configuration/{database,authentication,pipeline,system} and
datasources/databases; open application/version (ROOT/docs/version.txt, else
"1.0.0.0"), application/releases/<v> (ROOT/files/release-<v>.msix, else 404),
gis/<ds>/wms and gis/tarsel/wfs (ROOT/docs/wfs_<typenames, "::" as "_">.json, else
ROOT/docs/wfs.json); user tasks, tasks/history (the page of ROOT/docs/history.json
by top and skip), POST tasks/run/worker (the JSON string of a new UUID),
tasks/<id>/terminate, gis, gis/<ds>/shapes/<n>, planning/activities/query,
planning/activities/<k>/related, POST planning/mx/synchronize, POST Planning/activities,
DELETE Planning/activities/<k>, POST Planning/activities/delete, datasources,
datasources/<name>, lidar/datasources, datasources/data, lidar/<id>/products/<k>
(ROOT/files/lidar/<id>/<k>.tif, else ROOT/files/product.bin), assessment/risk/.../<line>
(ROOT/files/risk_<line>.gpkg, else ROOT/files/risk.gpkg), vegetation/<p>/value/<x>/<y> and POST vegetation/<p>/values (the values
of ROOT/rasters/<p>.tif at the points, as gdallocationinfo -valonly -geoloc reads them, when
that file exists), and the LAS store: PUT Lidar/<id>?srid=&source=&filename= keeps the
body as ROOT/lidar/<id>.las (its body is logged only by size, "bodySize"), GET
Lidar/<id>/file.las sends it, DELETE Lidar/<id> removes it.
"""

import base64
import http.server
import math
import re
import shutil
import urllib.parse
import uuid
import json
import os
import secrets
import socket
import socketserver
import ssl
import sys
import threading
import time

ROOT = sys.argv[1]
LOCK = threading.Lock()
STATE = {"issued": set(), "revoked": set(), "used": {}, "negotiate": 0, "contexts": {}}


def argument(name):
    if name in sys.argv:
        index = sys.argv.index(name)
        if index + 1 < len(sys.argv):
            return sys.argv[index + 1]
    return None


def config():
    try:
        with open(os.path.join(ROOT, "config.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def log_request(method, target, headers, body, body_size=None):
    entry = {"method": method, "path": target, "headers": headers, "body": body.decode("latin-1")}
    if body_size is not None:
        entry["bodySize"] = body_size
    with LOCK:
        with open(os.path.join(ROOT, "requests.log"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")


def live_tokens(conf):
    with LOCK:
        tokens = set(conf.get("tokens", [])) | STATE["issued"]
        revoked = set(conf.get("revoked", [])) | STATE["revoked"]
    return tokens - revoked


def issue_token(token):
    with LOCK:
        STATE["issued"].add(token)
        STATE["revoked"].discard(token)


def authorizations(headers):
    return [value for name, value in headers if name.lower() == "authorization"]


def basic_user(headers):
    """(user, password) of the one Basic header, or None."""
    values = authorizations(headers)
    if len(values) != 1 or not values[0].startswith("Basic "):
        return None
    try:
        text = base64.b64decode(values[0][6:], validate=True).decode("utf-8")
    except (ValueError, UnicodeDecodeError):
        return None
    if ":" not in text:
        return None
    user, password = text.split(":", 1)
    return user, password


def user_token(headers, conf):
    """The live token of the one Bearer or Negotiate header, or None."""
    values = authorizations(headers)
    if len(values) != 1:
        return None
    for scheme in ("Bearer ", "Negotiate "):
        if values[0].startswith(scheme):
            token = values[0][len(scheme):]
            return token if token in live_tokens(conf) else None
    return None


def is_service(headers, conf):
    password = conf.get("servicePassword")
    return password is not None and basic_user(headers) == (conf.get("serviceUser", "Tarsel"), password)


def pick_answer(conf, key):
    # The counts of "times" start again with each new configuration.
    text = json.dumps(conf.get("answers", {}), sort_keys=True)
    with LOCK:
        if STATE.get("answersText") != text:
            STATE["answersText"] = text
            STATE["used"] = {}
    answers = conf.get("answers", {}).get(key)
    if answers is None:
        return None
    if isinstance(answers, dict):
        answers = [answers]
    with LOCK:
        for index, answer in enumerate(answers):
            times = answer.get("times")
            used = STATE["used"].get((key, index), 0)
            if times is not None and used >= times:
                continue
            STATE["used"][(key, index)] = used + 1
            return answer
    return None


DEFAULT_USER = {"id": "00000000-0000-0000-0000-000000000001", "loginName": "u", "fullName": "Test User",
                "email": "", "userPrincipalName": "u", "role": 1, "type": 1, "identityProviderName": "Internal",
                "identityProviderType": 3, "reserved": False}


class Reply:
    def __init__(self, status, body=b"", content_type="application/json", headers=None):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = headers or []
        self.path = None


class FileReply(Reply):
    """A reply whose body is sent from a file."""

    def __init__(self, status, path, content_type="application/octet-stream"):
        super().__init__(status, b"", content_type)
        self.path = path


def json_reply(status, value):
    return Reply(status, json.dumps(value).encode("utf-8"))


def text_reply(status, text):
    return Reply(status, text.encode("utf-8"), "text/plain; charset=utf-8")


def unauthorized():
    return text_reply(401, "Unauthorized")


def negotiate(headers, conf):
    mode = conf.get("negotiate", {}).get("mode", "scripted")
    if mode == "autologon":
        token = "neg-" + secrets.token_hex(8)
        issue_token(token)
        return Reply(200, json.dumps(token).encode("utf-8"), headers=[["WWW-Authenticate", "Negotiate " + token]])
    if mode == "gss":
        return negotiate_gss(headers)
    answers = conf.get("negotiate", {}).get("answers", [])
    # The scripted exchange starts again with each new configuration.
    text = json.dumps(answers, sort_keys=True)
    with LOCK:
        if STATE.get("negotiateText") != text:
            STATE["negotiateText"] = text
            STATE["negotiate"] = 0
        index = STATE["negotiate"]
        STATE["negotiate"] += 1
    if index >= len(answers):
        return unauthorized()
    answer = answers[index]
    extra = answer.get("headers", [])
    for name, value in extra:
        if name.lower() == "www-authenticate" and answer.get("status", 200) == 200 and value.startswith("Negotiate "):
            issue_token(value[len("Negotiate "):].strip())
    body = answer.get("body", "")
    return Reply(answer.get("status", 200), body.encode("utf-8") if isinstance(body, str) else
                 json.dumps(body).encode("utf-8"), headers=extra)


def negotiate_gss(headers):
    values = authorizations(headers)
    if not values or not values[0].startswith("Negotiate "):
        return Reply(401, b"", headers=[["WWW-Authenticate", "Negotiate"]])
    import gssapi  # python3-gssapi, only for this mode
    os.environ.setdefault("KRB5_KTNAME", os.path.join(ROOT, "http.keytab"))
    try:
        incoming = base64.b64decode(values[0][len("Negotiate "):], validate=True)
        with LOCK:
            context = STATE["contexts"].get("current")
            if context is None or context.complete:
                credentials = gssapi.Credentials(usage="accept")
                context = gssapi.SecurityContext(creds=credentials, usage="accept")
                STATE["contexts"]["current"] = context
        outgoing = context.step(incoming)
    except Exception as error:  # a refused token is the client's failure, not the server's
        with LOCK:
            STATE["contexts"].pop("current", None)
        return text_reply(401, "Negotiate failed: %s" % error)
    token = base64.b64encode(outgoing or b"").decode("ascii")
    if context.complete:
        with LOCK, open(os.path.join(ROOT, "negotiate.log"), "a") as log:
            log.write(json.dumps({"initiator": str(context.initiator_name),
                                  "delegated": context.delegated_creds is not None}) + "\n")
        issue_token(token)
        return Reply(200, json.dumps(token).encode("utf-8"), headers=[["WWW-Authenticate", "Negotiate " + token]])
    return Reply(401, b"", headers=[["WWW-Authenticate", "Negotiate " + token]])


def route(method, target, headers, body, conf):
    if not target.startswith("/api/"):
        return text_reply(404, "Not Found")
    if method == "GET" and target == "/api/healthcheck":
        return json_reply(200, "Healthy")
    if method == "GET" and target == "/api/user/login":
        account = basic_user(headers)
        if account is None or conf.get("users", {}).get(account[0]) != account[1]:
            return text_reply(401, "Invalid username or password")
        token = "tok-" + secrets.token_hex(12)
        issue_token(token)
        return json_reply(200, token)
    if method == "GET" and target in ("/api/user/sspi/login", "/api//user/sspi/login"):
        return negotiate(headers, conf)
    if method == "GET" and target == "/api/user":
        if user_token(headers, conf) is None:
            return unauthorized()
        return json_reply(200, conf.get("user", DEFAULT_USER))
    if method == "GET" and target == "/api/user/logout":
        token = user_token(headers, conf)
        if token is None:
            return unauthorized()
        with LOCK:
            STATE["revoked"].add(token)
        return json_reply(200, True)
    handlers = ROUTES.get((method, target.split("?", 1)[0]), [])
    if not handlers:
        for (pattern_method, pattern), found in PATTERNS:
            if pattern_method == method and pattern.fullmatch(target.split("?", 1)[0]):
                handlers = found
                break
    for kind, handler in handlers:
        if kind == "service" and not is_service(headers, conf):
            return unauthorized()
        if kind == "user" and user_token(headers, conf) is None:
            return unauthorized()
        return handler(target, headers, body, conf)
    return text_reply(404, "Not Found")


# Further routes: (method, path without query) -> [(kind "open", "service" or "user", handler)].
ROUTES = {}
# Routes with variable segments: [((method, compiled pattern of the path), [(kind, handler)])].
PATTERNS = []


def own_address(text, headers):
    """@BASE@ in a document written before the port was known, as the stand-in's own address."""
    host = next((value for name, value in headers if name.lower() == "host"), "")
    if re.fullmatch(r"127\.0\.0\.[0-9]+:[0-9]+|localhost:[0-9]+", host):
        return text.replace(b"@BASE@", ("http://%s/api/" % host).encode())
    return text


def document(name, default):
    """A handler answering ROOT/docs/<name>.json (@BASE@ read as the stand-in's address), or
    the default document."""
    def handler(target, headers, body, conf):
        path = os.path.join(ROOT, "docs", name + ".json")
        if os.path.exists(path):
            with open(path, "rb") as f:
                return Reply(200, own_address(f.read(), headers))
        return json_reply(200, default)
    return handler


def query(target):
    return urllib.parse.parse_qs(urllib.parse.urlsplit(target).query, keep_blank_values=True)


def version(target, headers, body, conf):
    path = os.path.join(ROOT, "docs", "version.txt")
    text = "1.0.0.0"
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
    return text_reply(200, text)


def release(target, headers, body, conf):
    name = target.split("?", 1)[0].rsplit("/", 1)[1]
    path = os.path.join(ROOT, "files", "release-" + name + ".msix")
    if not re.fullmatch(r"[0-9.]+", name) or not os.path.exists(path):
        return text_reply(404, "Not Found")
    with open(path, "rb") as f:
        return Reply(200, f.read(), "application/octet-stream")


def history(target, headers, body, conf):
    values = query(target)
    top = int(values.get("top", ["50"])[0])
    skip = int(values.get("skip", ["0"])[0])
    path = os.path.join(ROOT, "docs", "history.json")
    tasks = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            tasks = json.load(f)
    return json_reply(200, tasks[skip:skip + top])


def run_worker(target, headers, body, conf):
    try:
        items = json.loads(body.decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return text_reply(400, "Body is no JSON")
    if not isinstance(items, list) or not all(isinstance(i, dict) and "command" in i for i in items):
        return text_reply(400, "Body is no list of commands")
    return json_reply(200, str(uuid.uuid4()))


def accepted(status=200, value=True):
    return lambda target, headers, body, conf: json_reply(status, value)


def lidar_path(target):
    name = target.split("?", 1)[0].split("/")[3]
    uuid.UUID(name)
    return os.path.join(ROOT, "lidar", name.lower() + ".las")


def lidar_put(target, headers, body, conf):
    try:
        path = lidar_path(target)
    except ValueError:
        return text_reply(400, "No LiDAR file id")
    values = query(target)
    if "srid" not in values or "filename" not in values:
        return text_reply(400, "srid and filename are needed")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(body, str):  # the stored body's file
        os.replace(body, path)
    else:
        with open(path, "wb") as f:
            f.write(body)
    return json_reply(200, True)


def lidar_get(target, headers, body, conf):
    try:
        path = lidar_path(target)
    except ValueError:
        return text_reply(400, "No LiDAR file id")
    if not os.path.exists(path):
        return text_reply(404, "No such LiDAR file")
    return FileReply(200, path)


def lidar_delete(target, headers, body, conf):
    try:
        path = lidar_path(target)
    except ValueError:
        return text_reply(400, "No LiDAR file id")
    if not os.path.exists(path):
        return text_reply(404, "No such LiDAR file")
    os.remove(path)
    return json_reply(200, True)


def bytes_file(name):
    """A handler answering ROOT/files/<name> as bytes, or 404."""
    def handler(target, headers, body, conf):
        path = os.path.join(ROOT, "files", name)
        if not os.path.exists(path):
            return text_reply(404, "Not Found")
        return FileReply(200, path)
    return handler


def add(method, path, kind, handler):
    ROUTES.setdefault((method, path), []).append((kind, handler))


def add_pattern(method, pattern, kind, handler):
    PATTERNS.append(((method, re.compile(pattern)), [(kind, handler)]))


for name in ("database", "authentication", "pipeline", "system"):
    add("GET", "/api/instance/configuration/" + name, "service",
        document(name, {"connectionString": "Server=db1;Database=op"} if name == "database" else {}))
add("GET", "/api/datasources/databases", "service", document("databases", []))
add("GET", "/api/application/version", "open", version)
add_pattern("GET", r"/api/application/releases/[^/]+", "open", release)
add_pattern("GET", r"/api/gis/[^/]+/wms", "open", document("featureinfo", {"type": "FeatureCollection",
                                                                          "features": []}))
def wfs(target, headers, body, conf):
    """ROOT/docs/wfs_<type name with "::" as "_">.json for the type asked for, else ROOT/docs/wfs.json,
    else no features."""
    names = {k.lower(): v for k, v in urllib.parse.parse_qsl(target.split("?", 1)[1] if "?" in target else "")}
    kind = names.get("typenames", names.get("typename", "")).replace("::", "_")
    if re.fullmatch(r"[A-Za-z0-9_.-]+", kind) and os.path.exists(os.path.join(ROOT, "docs", "wfs_%s.json" % kind)):
        return document("wfs_" + kind, {})(target, headers, body, conf)
    return document("wfs", {"type": "FeatureCollection", "features": []})(target, headers, body, conf)


add("GET", "/api/gis/tarsel/wfs", "open", wfs)
add("GET", "/api/tasks", "user", document("tasks", []))
add("GET", "/api/tasks/history", "user", history)
add("POST", "/api/tasks/run/worker", "user", run_worker)
add_pattern("GET", r"/api/tasks/[^/]+/terminate", "user", accepted())
add("GET", "/api/gis", "user", document("snapshots", []))
add_pattern("GET", r"/api/gis/[^/]+/shapes/[^/]+", "user", bytes_file("shapes.bin"))
add("GET", "/api/planning/activities/query", "user", document("activities", []))
add_pattern("GET", r"/api/planning/activities/[^/]+/related", "user", document("related", []))
add("POST", "/api/planning/mx/synchronize", "user", document("synchronize", []))
add("POST", "/api/Planning/activities", "user", accepted())
add("POST", "/api/Planning/activities/delete", "user", accepted())
add_pattern("DELETE", r"/api/Planning/activities/[^/]+", "user", accepted())
add("GET", "/api/datasources", "user", document("datasources", []))
add("GET", "/api/datasources/data", "user", bytes_file("datasource.bin"))
add_pattern("GET", r"/api/datasources/[^/]+", "user", document("datasource", {}))
add("GET", "/api/lidar/datasources", "user", document("lidardatasources", []))
def lidar_product(target, headers, body, conf):
    """ROOT/files/lidar/<id>/<kind>.tif when it exists, else ROOT/files/product.bin."""
    segments = target.split("?", 1)[0].split("/")
    name, kind = segments[3].lower(), segments[5]
    path = os.path.join(ROOT, "files", "lidar", name, kind + ".tif")
    if re.fullmatch(r"[0-9a-f-]+", name) and re.fullmatch(r"[0-9]+", kind) and os.path.exists(path):
        return FileReply(200, path, "image/tiff")
    return bytes_file("product.bin")(target, headers, body, conf)


def risk_package(target, headers, body, conf):
    """ROOT/files/risk_<power line id>.gpkg when it exists, else ROOT/files/risk.gpkg."""
    line = target.split("?", 1)[0].rsplit("/", 1)[1]
    if re.fullmatch(r"[0-9]+", line) and os.path.exists(os.path.join(ROOT, "files", "risk_%s.gpkg" % line)):
        return bytes_file("risk_%s.gpkg" % line)(target, headers, body, conf)
    return bytes_file("risk.gpkg")(target, headers, body, conf)


add_pattern("GET", r"/api/lidar/[^/]+/products/[^/]+", "user", lidar_product)
add("GET", "/api/assessment/risk/powerlines", "user", document("endangered", []))
add_pattern("GET", r"/api/assessment/risk/powerlines/[^/]+", "user", document("endangered", []))
add_pattern("GET", r"/api/assessment/risk/[^/]+(/[^/]+)?", "user", risk_package)
add_pattern("PUT", r"/api/Lidar/[^/]+", "user", lidar_put)
add_pattern("GET", r"/api/Lidar/[^/]+/file\.las", "user", lidar_get)
add_pattern("DELETE", r"/api/Lidar/[^/]+", "user", lidar_delete)


def raster_file(*parts):
    """A handler answering ROOT/files/<parts with {n} from the path's groups>.tif, else 404."""
    def handler(target, headers, body, conf):
        segments = target.split("?", 1)[0].split("/")
        names = [part.format(*segments) for part in parts]
        if not all(re.fullmatch(r"[A-Za-z0-9_.-]+", name) and name not in (".", "..") for name in names):
            return text_reply(400, "Bad name")
        path = os.path.join(ROOT, "files", *names) + ".tif"
        if not os.path.exists(path):
            return text_reply(404, "Not Found")
        return FileReply(200, path, "image/tiff")
    return handler


def raster_sample(product, points):
    """The first band's values of ROOT/rasters/<product>.tif at the points (in its georeference),
    as gdallocationinfo -valonly -geoloc reads them: the pixel the point falls in; None without
    the file, NaN outside the raster."""
    path = os.path.join(ROOT, "rasters", os.path.basename(product) + ".tif")
    if not os.path.isfile(path):
        return None
    from osgeo import gdal
    data = gdal.Open(path)
    band = data.GetRasterBand(1)
    inverse = gdal.InvGeoTransform(data.GetGeoTransform())
    values = []
    for x, y in points:
        column = int(math.floor(inverse[0] + inverse[1] * x + inverse[2] * y))
        row = int(math.floor(inverse[3] + inverse[4] * x + inverse[5] * y))
        if 0 <= column < data.RasterXSize and 0 <= row < data.RasterYSize:
            values.append(float(band.ReadAsArray(column, row, 1, 1)[0][0]))
        else:
            values.append(float("nan"))
    return values


def raster_value(target, headers, body, conf):
    """The JSON string of the value of ROOT/rasters/<product>.tif at the point, else of x + y
    (the point's two path segments)."""
    segments = target.split("?", 1)[0].split("/")
    try:
        x, y = float(segments[5]), float(segments[6])
    except ValueError:
        return text_reply(400, "No point")
    sampled = raster_sample(urllib.parse.unquote(segments[3]), [(x, y)])
    value = sampled[0] if sampled is not None else x + y
    return json_reply(200, repr(value))


def raster_values(target, headers, body, conf):
    """One number per point: the values of ROOT/rasters/<product>.tif, else x + 1000 y, a null
    coordinate as 0."""
    try:
        points = json.loads(body.decode("utf-8"))
        pairs = [(p["x"] or 0, p["y"] or 0) for p in points]
    except (ValueError, TypeError, KeyError, UnicodeDecodeError):
        return text_reply(400, "Body is no list of points")
    product = urllib.parse.unquote(target.split("?", 1)[0].split("/")[3])
    sampled = raster_sample(product, pairs)
    values = sampled if sampled is not None else [x + 1000 * y for x, y in pairs]
    return json_reply(200, values)


# The vegetation rasters: tiles ROOT/files/vegetation/<type>/<row>_<column>.tif,
# simulation tiles .../vegetation/simulation/<type>/<simulation>/<row>_<column>.tif, normals
# .../vegetation/normals/<row>_<column>.tif, the spatial filter
# .../assessment/spatialfilter/<row>_<column>.tif, box rasters .../rawdata/<ds>/<layer>.tif (cut
# to the asked box when the configuration says so).
add_pattern("GET", r"/api/vegetation/normals/tile/[^/]+/[^/]+", "user",
            raster_file("vegetation", "normals", "{5}_{6}"))
add_pattern("GET", r"/api/vegetation/simulation/[^/]+/[^/]+/tile/[^/]+/[^/]+", "user",
            raster_file("vegetation", "simulation", "{4}", "{5}", "{7}_{8}"))
add_pattern("GET", r"/api/vegetation/[^/]+/tile/[^/]+/[^/]+", "user", raster_file("vegetation", "{3}", "{5}_{6}"))
add_pattern("GET", r"/api/assessment/spatialfilter/tile/[^/]+/[^/]+", "user",
            raster_file("assessment", "spatialfilter", "{5}_{6}"))
def memory_file_bytes(gdal, path):
    """The bytes of a file of GDAL's /vsimem/."""
    handle = gdal.VSIFOpenL(path, "rb")
    gdal.VSIFSeekL(handle, 0, 2)
    size = gdal.VSIFTellL(handle)
    gdal.VSIFSeekL(handle, 0, 0)
    data = gdal.VSIFReadL(1, size, handle)
    gdal.VSIFCloseL(handle)
    return data


def raw_data(target, headers, body, conf):
    """ROOT/files/rawdata/<ds>/<layer>.tif cut to the query's bbox (gdal_translate -projwin) when
    the configuration says "cutBoxRasters", else whole; 404 without the file, 400 for a bbox that does not read."""
    segments = target.split("?", 1)[0].split("/")
    names = [segments[3], segments[5]]
    if not all(re.fullmatch(r"[A-Za-z0-9_.-]+", name) and name not in (".", "..") for name in names):
        return text_reply(400, "Bad name")
    path = os.path.join(ROOT, "files", "rawdata", *names) + ".tif"
    if not os.path.exists(path):
        return text_reply(404, "Not Found")
    box = query(target).get("bbox", [""])[0]
    if not box or not conf.get("cutBoxRasters"):
        return FileReply(200, path, "image/tiff")
    try:
        x0, y0, x1, y1 = (float(v) for v in box.split(","))
    except ValueError:
        return text_reply(400, "Bad bbox")
    from osgeo import gdal
    cut = "/vsimem/raw-%s.tif" % secrets.token_hex(8)
    try:
        gdal.Translate(cut, path, projWin=[min(x0, x1), max(y0, y1), max(x0, x1), min(y0, y1)])
        content = memory_file_bytes(gdal, cut)
    except RuntimeError as error:
        return text_reply(404, "No raster in the box: %s" % error)
    finally:
        gdal.Unlink(cut)
    return Reply(200, bytes(content), "image/tiff")


add_pattern("GET", r"/api/Gis/[^/]+/raw-data/[^/]+", "user", raw_data)
add_pattern("GET", r"/api/vegetation/[^/]+/value/[^/]+/[^/]+", "user", raster_value)
add_pattern("POST", r"/api/vegetation/[^/]+/values", "user", raster_values)


# The colour ramps of the drawn rasters: heights from the low end to the high end of each,
# between its two colours; vegetation below half a metre is left out (transparent).
MAP_RAMPS = {"dtm": (290.0, 340.0, (150, 110, 60), (250, 245, 235), None),
             "chm": (0.0, 30.0, (200, 235, 160), (0, 80, 0), 0.5)}


def drawn_raster(values):
    """A GetMap of a layer whose raster the demo has, ROOT/files/rawdata/default/<layer>.tif
    (a "rendered_" product and a data-currency map, "_datemap_", draw the raster of the heights
    they come from): the raster warped by GDAL into the request's CRS, box and size (nearest
    neighbour), coloured by MAP_RAMPS, its no-data transparent, as PNG bytes; None when there
    is no such raster or the request is no map."""
    layer = values.get("layers", "").split(",")[0]
    name = (layer[len("rendered_"):] if layer.startswith("rendered_") else layer).replace("_datemap_", "_")
    if not re.fullmatch(r"[A-Za-z0-9_]+", name):
        return None
    path = os.path.join(ROOT, "files", "rawdata", "default", name + ".tif")
    ramp = MAP_RAMPS.get("dtm" if name.endswith("_dtm") else "chm" if "_chm_" in name else "")
    if ramp is None or not os.path.exists(path):
        return None
    try:
        width, height = int(values.get("width", "")), int(values.get("height", ""))
        box = [float(v) for v in values.get("bbox", "").split(",")]
    except ValueError:
        return None
    if not (0 < width <= 4096 and 0 < height <= 4096) or len(box) != 4:
        return None
    crs = values.get("crs", values.get("srs", "EPSG:3794"))
    # WMS 1.3.0 gives a box in EPSG:4326 latitude first.
    if values.get("version", "1.3.0") == "1.3.0" and crs.upper() == "EPSG:4326":
        box = [box[1], box[0], box[3], box[2]]
    from osgeo import gdal
    import numpy
    gdal.UseExceptions()
    warped = gdal.Warp("", path, format="MEM", outputBounds=box, width=width, height=height, dstSRS=crs,
                       resampleAlg="near", dstNodata=-9999.0)
    band = warped.GetRasterBand(1)
    heights = band.ReadAsArray().astype("float64")
    low, high, first, last, least = ramp
    shown = heights != -9999.0
    if least is not None:
        shown &= heights >= least
    t = numpy.clip((heights - low) / (high - low), 0.0, 1.0)
    picture = gdal.GetDriverByName("MEM").Create("", width, height, 4, gdal.GDT_Byte)
    for k in range(3):
        channel = numpy.rint(first[k] + (last[k] - first[k]) * t)
        picture.GetRasterBand(k + 1).WriteArray(numpy.where(shown, channel, 0).astype("uint8"))
    picture.GetRasterBand(4).WriteArray(numpy.where(shown, 255, 0).astype("uint8"))
    memory = "/vsimem/map-%s.png" % secrets.token_hex(8)
    gdal.Translate(memory, picture, format="PNG")
    try:
        return memory_file_bytes(gdal, memory)
    finally:
        gdal.Unlink(memory)


# The main window's WMS and LiDAR points: a GetCapabilities request answers
# ROOT/docs/wms_capabilities.xml (@BASE@ in it read as the stand-in's own address) and a GetMap
# request the layer's raster drawn (drawn_raster), else ROOT/files/wms_map.png when they exist
# (other WMS requests, and these without the files, answer as before); lidar/points answers
# ROOT/files/points_<classification>.bin, else an empty body.
def main_window_wms(target, headers, body, conf):
    values = {k.lower(): v for k, v in urllib.parse.parse_qsl(target.split("?", 1)[1] if "?" in target else "")}
    kind = values.get("request", "").lower()
    if kind == "getcapabilities":
        path = os.path.join(ROOT, "docs", "wms_capabilities.xml")
        if os.path.exists(path):
            with open(path, "rb") as f:
                text = f.read()
            return Reply(200, own_address(text, headers), "text/xml")
    if kind == "getmap":
        drawn = drawn_raster(values)
        if drawn is not None:
            return Reply(200, drawn, "image/png")
        path = os.path.join(ROOT, "files", "wms_map.png")
        if os.path.exists(path):
            return FileReply(200, path, "image/png")
    return document("featureinfo", {"type": "FeatureCollection", "features": []})(target, headers, body, conf)


def lidar_points(target, headers, body, conf):
    classification = query(target).get("classification", [""])[0]
    if not re.fullmatch(r"[0-9]+", classification):
        return text_reply(400, "No classification")
    path = os.path.join(ROOT, "files", "points_%s.bin" % classification)
    if os.path.exists(path):
        return FileReply(200, path, "application/octet-stream")
    return Reply(200, b"", "application/octet-stream")


PATTERNS.insert(0, (("GET", re.compile(r"/api/gis/[^/]+/wms")), [("open", main_window_wms)]))


# ArcGIS REST feature services of ROOT/docs/arcgis_<service>.json: {"catalogue": {...},
# "itemInfo": {...}, "layers": {"<id>": {"info": {...}, "features": [...]}}} as ESRI JSON, open
# under /api/arcgis/rest/services/<service>/FeatureServer: the catalogue, info/iteminfo, a
# layer's resource and its query (GET or POST): where "1=1" or "<OID field>>=0" (other clauses
# match every feature), an envelope, objectIds, returnCountOnly, returnIdsOnly, resultOffset
# and resultRecordCount (at most maxRecordCount, with exceededTransferLimit when more remain).
def esri_box(feature):
    geometry = feature.get("geometry") or {}
    if "x" in geometry:
        return geometry["x"], geometry["y"], geometry["x"], geometry["y"]
    points = [p for part in geometry.get("rings", geometry.get("paths", [])) for p in part]
    if not points:
        return None
    return (min(p[0] for p in points), min(p[1] for p in points), max(p[0] for p in points),
            max(p[1] for p in points))


def arcgis_query(layer, params):
    info = layer.get("info", {})
    oid = next((f["name"] for f in info.get("fields", []) if f.get("type") == "esriFieldTypeOID"), "OBJECTID")
    features = layer.get("features", [])
    try:
        if params.get("geometry") and params.get("geometryType", "").lower() == "esrigeometryenvelope":
            xmin, ymin, xmax, ymax = [float(v) for v in params["geometry"].split(",")[:4]]
            features = [f for f in features if esri_box(f) is not None and not (
                esri_box(f)[0] > xmax or esri_box(f)[2] < xmin or esri_box(f)[1] > ymax or esri_box(f)[3] < ymin)]
        if params.get("objectIds"):
            by_id = {f["attributes"][oid]: f for f in features}
            features = [by_id[i] for i in (int(v) for v in params["objectIds"].split(",")) if i in by_id]
        offset = int(params.get("resultOffset", "0"))
        limit = int(info.get("maxRecordCount", 1000))
        count = min(int(params.get("resultRecordCount", str(limit))), limit)
    except (ValueError, KeyError):
        return json_reply(200, {"error": {"code": 400, "message": "Invalid or missing input parameters."}})
    if params.get("returnCountOnly") == "true":
        return json_reply(200, {"count": len(features)})
    if params.get("returnIdsOnly") == "true":
        return json_reply(200, {"objectIdFieldName": oid, "objectIds": [f["attributes"][oid] for f in features]})
    page = features[offset:offset + count]
    wkid = info.get("sourceSpatialReference", {}).get("wkid", 3794)
    result = {"objectIdFieldName": oid, "geometryType": info.get("geometryType", ""),
              "spatialReference": {"wkid": wkid, "latestWkid": wkid},
              "fields": [f for f in info.get("fields", []) if f.get("type") != "esriFieldTypeGeometry"],
              "features": page}
    if offset + count < len(features):
        result["exceededTransferLimit"] = True
    return json_reply(200, result)


def arcgis_service(target, headers, body, conf):
    path = target.split("?", 1)[0]
    match = re.fullmatch(r"/api/arcgis/rest/services/([A-Za-z0-9_]+)/FeatureServer/?(.*)", path)
    not_found = json_reply(200, {"error": {"code": 404, "message": "Not found"}})
    if match is None:
        return not_found
    try:
        with open(os.path.join(ROOT, "docs", "arcgis_%s.json" % match.group(1)), encoding="utf-8") as f:
            service = json.load(f)
    except (OSError, ValueError):
        return not_found
    rest = match.group(2).strip("/")
    params = {k: v[0] for k, v in query(target).items()}
    if body:
        params.update(dict(urllib.parse.parse_qsl(body.decode("latin-1"), keep_blank_values=True)))
    if rest == "":
        return json_reply(200, service.get("catalogue", {"layers": []}))
    if rest == "info/iteminfo":
        return json_reply(200, service.get("itemInfo", {}))
    pieces = rest.split("/")
    layer = service.get("layers", {}).get(pieces[0])
    if layer is None:
        return json_reply(200, {"error": {"code": 400, "message": "Invalid or missing input parameters."}})
    if len(pieces) == 1:
        return json_reply(200, layer.get("info", {}))
    if pieces[1:] == ["query"]:
        return arcgis_query(layer, params)
    return not_found


for arcgis_method in ("GET", "POST"):
    add_pattern(arcgis_method, r"/api/arcgis/rest/services/[A-Za-z0-9_]+/FeatureServer(/.*)?", "open",
                arcgis_service)
add("GET", "/api/lidar/points", "open", lidar_points)

# ---- planning activities: kept in ROOT/activities.json (a JSON array of activity records).
# GET planning/activities/query filters by powerlineId and year, or by ledra, year, snapshot
# (absent or empty: the live records, without a snapshot) and, when given, type and
# internalStatus; POST Planning/activities adds each record (a new key "k<n>") or replaces the
# one of its key; POST Planning/activities/delete (keys, or records) and DELETE
# Planning/activities/<k> remove by key; planning/activities/<k>/related gives the records of the same span and year.

EMPTY_SNAPSHOTS = ("", "00000000-0000-0000-0000-000000000000")


def load_activities():
    try:
        with open(os.path.join(ROOT, "activities.json"), encoding="utf-8") as f:
            value = json.load(f)
    except (OSError, ValueError):
        return []
    return [item for item in value if isinstance(item, dict)] if isinstance(value, list) else []


def store_activities(items):
    path = os.path.join(ROOT, "activities.json")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(items, f)
    os.replace(path + ".tmp", path)


def same_number(item, key, text):
    try:
        return text is not None and int(item.get(key)) == int(text)
    except (TypeError, ValueError):
        return False


def snapshot_text(value):
    return str(value or "").strip().strip("{}").lower()


def activities_query(target, headers, body, conf):
    values = query(target)

    def one(name):
        return values.get(name, [None])[0]

    with LOCK:
        items = load_activities()
    if one("powerlineId") is not None:
        chosen = [a for a in items if same_number(a, "powerlineId", one("powerlineId"))
                  and same_number(a, "year", one("year"))]
    else:
        snapshot = snapshot_text(one("snapshot"))
        chosen = [a for a in items if a.get("ledra") == (one("ledra") or "") and same_number(a, "year", one("year"))
                  and (snapshot_text(a.get("snapshotId")) in EMPTY_SNAPSHOTS if snapshot in EMPTY_SNAPSHOTS
                       else snapshot_text(a.get("snapshotId")) == snapshot)]
        for name in ("type", "internalStatus"):
            if one(name) is not None:
                chosen = [a for a in chosen if same_number(a, name, one(name))]
    return json_reply(200, chosen)


def posted_activities(body):
    try:
        value = json.loads(body.decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return None
    value = value if isinstance(value, list) else [value]
    return value if all(isinstance(item, dict) for item in value) else None


def activities_post(target, headers, body, conf):
    posted = posted_activities(body)
    if posted is None:
        return text_reply(400, "Body is no list of activities")
    with LOCK:
        items = load_activities()
        numbers = [int(a["key"][1:]) for a in items if re.fullmatch(r"k[0-9]+", str(a.get("key") or ""))]
        following = max(numbers, default=0) + 1
        for activity in posted:
            key = activity.get("key")
            index = next((i for i, a in enumerate(items) if key and a.get("key") == key), None)
            if index is None:
                activity = dict(activity, key="k%d" % following)
                following += 1
                items.append(activity)
            else:
                items[index] = activity
        store_activities(items)
    return json_reply(200, True)


def remove_activities(keys):
    with LOCK:
        items = load_activities()
        kept = [a for a in items if a.get("key") not in keys]
        store_activities(kept)
    return len(items) - len(kept)


def activities_delete(target, headers, body, conf):
    """The body lists the keys, or records with their keys."""
    try:
        posted = json.loads(body.decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        return text_reply(400, "Body is no list of keys")
    posted = posted if isinstance(posted, list) else [posted]
    keys = {item if isinstance(item, str) else item.get("key") for item in posted if isinstance(item, (str, dict))}
    remove_activities({key for key in keys if key})
    return json_reply(200, True)


def activity_delete(target, headers, body, conf):
    remove_activities({urllib.parse.unquote(target.split("?", 1)[0].rsplit("/", 1)[1])})
    return json_reply(200, True)


def activities_related(target, headers, body, conf):
    key = urllib.parse.unquote(target.split("?", 1)[0].split("/")[4])
    with LOCK:
        items = load_activities()
    found = next((a for a in items if a.get("key") == key), None)
    if found is None:
        return json_reply(200, [])
    return json_reply(200, [a for a in items if a.get("spanId") == found.get("spanId")
                            and a.get("year") == found.get("year")])


# In place of the fixed documents above.
ROUTES[("GET", "/api/planning/activities/query")] = [("user", activities_query)]
ROUTES[("POST", "/api/Planning/activities")] = [("user", activities_post)]
ROUTES[("POST", "/api/Planning/activities/delete")] = [("user", activities_delete)]
PATTERNS.insert(0, (("GET", re.compile(r"/api/planning/activities/[^/]+/related")), [("user", activities_related)]))
PATTERNS.insert(0, (("DELETE", re.compile(r"/api/Planning/activities/[^/]+")), [("user", activity_delete)]))


def read_body(handler):
    if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
        data = b""
        while True:
            size = int(handler.rfile.readline().split(b";")[0].strip() or b"0", 16)
            if size == 0:
                while handler.rfile.readline() not in (b"\r\n", b"\n", b""):
                    pass
                return data
            data += handler.rfile.read(size)
            handler.rfile.readline()
    length = int(handler.headers.get("Content-Length") or 0)
    return handler.rfile.read(length) if length > 0 else b""


def store_body(handler):
    """Copies a Content-Length body to a new file under ROOT and returns its path."""
    folder = os.path.join(ROOT, "incoming")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, secrets.token_hex(8))
    left = int(handler.headers.get("Content-Length") or 0)
    with open(path, "wb") as f:
        if handler.headers.get("Transfer-Encoding", "").lower() == "chunked":
            f.write(read_body(handler))
            return path
        while left > 0:
            chunk = handler.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            f.write(chunk)
            left -= len(chunk)
    return path


def await_requests(count, seconds=10.0):
    """Waits until the request log holds count requests; False after the time."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with LOCK, open(os.path.join(ROOT, "requests.log"), encoding="utf-8") as f:
                if sum(1 for _ in f) >= count:
                    return True
        except OSError:
            pass
        time.sleep(0.01)
    return False


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, socket.timeout):
            self.close_connection = True

    def serve(self):
        headers = [[name, value] for name, value in self.headers.raw_items()]
        stored = None
        if self.command == "PUT" and self.path.startswith("/api/Lidar/"):
            # A LAS body goes to a file as it arrives; the log names only its size.
            stored = store_body(self)
            body = stored
            log_request(self.command, self.path, headers, b"", os.path.getsize(stored))
        else:
            body = read_body(self)
            log_request(self.command, self.path, headers, body)
        try:
            self.answer(headers, body)
        finally:
            if stored is not None and os.path.exists(stored):
                os.remove(stored)

    def answer(self, headers, body):
        conf = config()
        answer = pick_answer(conf, self.command + " " + self.path)
        if answer is not None:
            if answer.get("delayMs"):
                time.sleep(answer["delayMs"] / 1000.0)
            if answer.get("awaitRequests") and not await_requests(answer["awaitRequests"]):
                answer = {"status": 503, "body": "awaitRequests not reached"}
            if answer.get("drop"):
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            if answer.get("endless"):
                self.send_endless(answer)
                return
            if answer.get("announce"):
                # A length announced and never sent.
                self.send_response(answer.get("status", 200))
                self.send_header("Content-Type", answer.get("contentType", "application/json"))
                self.send_header("Content-Length", str(answer["announce"]))
                self.end_headers()
                self.close_connection = True
                return
            if "nested" in answer:
                depth = int(answer["nested"])
                data = b"[" * depth + b"]" * depth
                content_type = answer.get("contentType", "application/json")
            elif "file" in answer:
                with open(os.path.join(ROOT, "files", answer["file"]), "rb") as f:
                    data = f.read()
                content_type = answer.get("contentType", "application/octet-stream")
            else:
                value = answer.get("body", "")
                data = value.encode("utf-8") if isinstance(value, str) else json.dumps(value).encode("utf-8")
                content_type = answer.get("contentType", "application/json")
            reply = Reply(answer.get("status", 200), data, content_type, answer.get("headers", []))
        else:
            reply = route(self.command, self.path, headers, body, conf)
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.content_type)
        size = os.path.getsize(reply.path) if reply.path else len(reply.body)
        self.send_header("Content-Length", str(size))
        for name, value in reply.headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD":
            return
        if reply.path:
            with open(reply.path, "rb") as f:
                shutil.copyfileobj(f, self.wfile, 1 << 20)
        else:
            self.wfile.write(reply.body)

    def send_endless(self, answer):
        # A chunked body of "[" without end, as fast as the client takes it.
        self.send_response(answer.get("status", 200))
        self.send_header("Content-Type", answer.get("contentType", "application/json"))
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        piece = b"[" * (1 << 20)
        chunk = b"%x\r\n" % len(piece) + piece + b"\r\n"
        self.close_connection = True
        try:
            while True:
                self.wfile.write(chunk)
        except OSError:
            pass

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = serve


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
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


def main():
    cert = argument("--cert") or os.path.join(ROOT, "server.pem")
    key = argument("--key") or os.path.join(ROOT, "server.key")
    server = Server(("127.0.0.1", int(argument("--port") or 0)), Handler)
    if os.path.exists(cert) and os.path.exists(key):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(cert, key)
        context.set_alpn_protocols(["http/1.1"])
        server.tls = context
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
