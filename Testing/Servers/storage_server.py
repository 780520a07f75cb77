"""Stand-in of the storage service for tests and benchmarks.

Usage: /usr/bin/python3 storage_server.py ROOT [PREFIX]

Listens on 127.0.0.1 on a free port and prints the port on its first line.
The stored files live under ROOT/files. ROOT/config.json, read again for every
request, may hold:

    {"apiKey": "secret",          every request must carry it as "x-api-key" (401 otherwise)
     "answers": {"GET /services/storage/ls?path=a": {"status": 500, "body": "...",
                 "headers": [["Name", "value"]]}},   canned replies by method and raw path
     "status": 503,               every request answered with this status and a text
     "putDeleteStatus": 204,      successful PUT and DELETE answer 204 without a body
     "ignoreRange": true,         GET of a file answers 200 with the whole file
     "nanoseconds": true,         times carry nine fraction digits
     "oddNames": true,            listings add entries named "../x" and "/abs"
     "notArrays": true,           listings, hashes and metadata answer {} instead
     "downloadPath": "../x",      every file of a download answer carries this Path
     "dropFromDownload": ["a"]}   download answers leave these paths out (200 all the same)

PREFIX is the path of the service address ("/services/storage" by default).
Every request is appended to ROOT/requests.log as one JSON line: method, raw path,
headers in the order received and the body (latin-1 text, so bytes round-trip).

Paths under PREFIX: GET ls, GET ls/long (path, recursive, includeDirectories),
GET path/info (path), GET and POST hash, GET and POST metadata (ignoreSha),
HEAD, GET (Range), PUT and DELETE files/{path}, POST upload (fileComparison; the body a
multi-file container: per file its JSON description, then Size bytes; each file is
stored at its Path with its TimeModified), POST download (ignoreSha "True"/"False"; the
body a JSON list of paths; the answer a container of those files), POST
directories/create and directories/remove (recursive; a JSON list of paths; the answer
one {"path", "status" (3 = failed), "error"} per path). Storage paths are decoded
segment by segment after splitting; "." and ".." segments are refused with 400.
Uploads are logged with an empty body when they exceed 64 KiB.
"""

import calendar
import datetime
import hashlib
import http.server
import json
import os
import shutil
import socketserver
import sys
import threading
import urllib.parse

ROOT = sys.argv[1]
PREFIX = sys.argv[2] if len(sys.argv) > 2 else "/services/storage"
FILES = os.path.join(ROOT, "files")
LOG_LOCK = threading.Lock()


class Refused(Exception):
    pass


def config():
    try:
        with open(os.path.join(ROOT, "config.json"), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return {}


def storage_parts(text):
    """A storage path, already decoded, as its segments; dot segments are refused."""
    parts = [p for p in text.replace("\\", "/").split("/") if p != ""]
    for part in parts:
        if part in (".", ".."):
            raise Refused("Path segments '.' and '..' are refused")
    return parts


def local_path(parts):
    return os.path.join(FILES, *parts) if parts else FILES


def time_text(ns, nanoseconds):
    """The text of a time given in integer nanoseconds since 1970 (no float rounding)."""
    stamp = datetime.datetime.fromtimestamp(ns // 1000000000, tz=datetime.timezone.utc)
    if nanoseconds:
        fraction = "%09d" % (ns % 1000000000)
    else:
        fraction = "%03d" % (ns // 1000000 % 1000)
    return stamp.strftime("%Y-%m-%dT%H:%M:%S.") + fraction + "Z"


def parse_time(text):
    """Milliseconds since 1970 of "YYYY-MM-DDTHH:MM:SS[.fraction]Z"."""
    main, _, fraction = text.rstrip("Z").partition(".")
    stamp = datetime.datetime.strptime(main, "%Y-%m-%dT%H:%M:%S")
    millis = int((fraction + "000")[:3]) if fraction else 0
    return calendar.timegm(stamp.timetuple()) * 1000 + millis


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(65536), b""):
            digest.update(block)
    return digest.hexdigest()


def walk(parts, recursive, include_directories):
    """(relative path, is directory) of the entries under the folder, sorted."""
    base = local_path(parts)
    found = []
    if os.path.isfile(base):
        return [("/".join(parts), False)]
    if not os.path.isdir(base):
        return found
    for folder, directories, files in os.walk(base):
        directories.sort()
        relative = os.path.relpath(folder, FILES)
        prefix = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        if include_directories:
            found.extend((prefix + d, True) for d in directories)
        found.extend((prefix + f, False) for f in sorted(files))
        if not recursive:
            break
    return found


def record_of(relative, is_directory, nanoseconds):
    full = os.path.join(FILES, *relative.split("/"))
    info = os.stat(full)
    return {"path": relative, "type": 1 if is_directory else 0,
            "lastWrite": time_text(info.st_mtime_ns, nanoseconds),
            "size": 0 if is_directory else info.st_size}


def metadata_of(relative, ignore_sha, nanoseconds):
    full = os.path.join(FILES, *relative.split("/"))
    info = os.stat(full)
    record = {"Name": relative.split("/")[-1], "Path": relative,
              "TimeModified": time_text(info.st_mtime_ns, nanoseconds), "Size": info.st_size}
    if not ignore_sha:
        record["Sha2"] = sha256_of(full)
    return record


class BodyReader:
    """The request body, chunked or by length, read piece by piece."""

    def __init__(self, handler):
        self.rfile = handler.rfile
        self.chunked = handler.headers.get("Transfer-Encoding", "").lower() == "chunked"
        self.left = 0 if self.chunked else int(handler.headers.get("Content-Length", "0") or "0")
        self.done = False
        self.pending = bytearray()
        self.head = bytearray()  # the first 64 KiB and one byte more, for the request log

    def _fill(self):
        if self.chunked:
            if self.done:
                return b""
            if self.left == 0:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    self.done = True
                    return b""
                self.left = size
            data = self.rfile.read(min(self.left, 1 << 20))
            self.left -= len(data)
            if self.left == 0:
                self.rfile.readline()
            return data
        if self.left == 0:
            return b""
        data = self.rfile.read(min(self.left, 1 << 20))
        if not data:
            raise ValueError("request body ends early")
        self.left -= len(data)
        return data

    def fill(self):
        data = self._fill()
        if len(self.head) <= 65536:
            self.head += data[:65537 - len(self.head)]
        return data

    def read(self, count):
        """Up to count bytes; fewer only at the end."""
        while len(self.pending) < count:
            data = self.fill()
            if not data:
                break
            self.pending += data
        taken = bytes(self.pending[:count])
        del self.pending[:count]
        return taken

    def read_description(self):
        """One JSON object of the container, or None at the end of the body."""
        depth = 0
        in_string = escape = False
        start = None
        i = 0
        while True:
            if i == len(self.pending):
                if i > (1 << 20):
                    raise ValueError("file description too long")
                data = self.fill()
                if not data:
                    if start is not None:
                        raise ValueError("container ends inside a description")
                    self.pending.clear()
                    return None
                self.pending += data
            b = self.pending[i]
            i += 1
            if start is None:
                if b in b" \t\r\n\xef\xbb\xbf":
                    continue
                if b != ord("{"):
                    raise ValueError("file description must start with '{'")
                start = i - 1
            if in_string:
                if escape:
                    escape = False
                elif b == ord("\\"):
                    escape = True
                elif b == ord('"'):
                    in_string = False
            elif b == ord('"'):
                in_string = True
            elif b == ord("{"):
                depth += 1
            elif b == ord("}"):
                depth -= 1
                if depth == 0:
                    text = bytes(self.pending[start:i])
                    del self.pending[:i]
                    return json.loads(text.decode("utf-8"))


def description_of(relative, ignore_sha, settings):
    record = metadata_of(relative, ignore_sha, False)
    full = os.path.join(FILES, *relative.split("/"))
    # Milliseconds in the nine fraction digits the platform writes.
    millis = os.stat(full).st_mtime_ns // 1000000
    stamp = datetime.datetime.fromtimestamp(millis // 1000, tz=datetime.timezone.utc)
    record["TimeModified"] = stamp.strftime("%Y-%m-%dT%H:%M:%S.") + "%09d" % ((millis % 1000) * 1000000) + "Z"
    if "downloadPath" in settings:
        record["Path"] = settings["downloadPath"]
    return json.dumps(record, separators=(",", ":")).encode("utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and code != 204:
            self.wfile.write(body)

    def reply_json(self, value):
        self.reply(200, json.dumps(value), [("Content-Type", "application/json")])

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body):
        line = json.dumps({"method": self.command, "path": self.path,
                           "headers": [[n, v] for n, v in self.headers.items()],
                           "body": body.decode("latin-1")})
        with LOG_LOCK:
            with open(os.path.join(ROOT, "requests.log"), "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def handle_any(self):
        split = urllib.parse.urlsplit(self.path)
        if self.command == "POST" and split.path == PREFIX + "/upload":
            return self.handle_upload(split)
        body = self.read_body()
        self.record(body)
        settings = config()
        canned = settings.get("answers", {}).get(self.command + " " + self.path)
        if canned is not None:
            self.reply(canned.get("status", 200), canned.get("body", ""),
                       [tuple(h) for h in canned.get("headers", [])])
            return
        key = settings.get("apiKey")
        if key is not None and self.headers.get("x-api-key") != key:
            self.reply(401, "Unauthorized: the API key is missing or wrong")
            return
        if "status" in settings:
            self.reply(settings["status"], "Fault status %d" % settings["status"])
            return
        split = urllib.parse.urlsplit(self.path)
        if not split.path.startswith(PREFIX + "/"):
            self.reply(404, "Not found")
            return
        # Each segment is decoded on its own, so an encoded "/" stays inside its name.
        route = [urllib.parse.unquote(p) for p in split.path[len(PREFIX) + 1:].split("/")]
        query = dict(urllib.parse.parse_qsl(split.query, keep_blank_values=True))
        try:
            self.serve(settings, route, query, body)
        except Refused as e:
            self.reply(400, str(e))
        except (ValueError, KeyError) as e:
            self.reply(400, "Bad request: %s" % e)

    def refusal(self, settings):
        """The canned, key or fault reply that comes before the service, if any."""
        canned = settings.get("answers", {}).get(self.command + " " + self.path)
        if canned is not None:
            return canned.get("status", 200), canned.get("body", "")
        key = settings.get("apiKey")
        if key is not None and self.headers.get("x-api-key") != key:
            return 401, "Unauthorized: the API key is missing or wrong"
        if "status" in settings:
            return settings["status"], "Fault status %d" % settings["status"]
        return None

    def handle_upload(self, split):
        settings = config()
        reader = BodyReader(self)
        refused = self.refusal(settings)
        stored = []
        failure = None
        while refused is None and failure is None:
            try:
                record = reader.read_description()
                if record is None:
                    break
                parts = storage_parts(record["Path"])
                if not parts:
                    raise Refused("A file needs a path")
                size = int(record["Size"])
                full = local_path(parts)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                temporary = full + ".upload"
                digest = hashlib.sha256()
                with open(temporary, "wb") as f:
                    left = size
                    while left > 0:
                        data = reader.read(min(left, 1 << 20))
                        if not data:
                            raise ValueError("file content ends early")
                        digest.update(data)
                        f.write(data)
                        left -= len(data)
                if record.get("Sha2") and record["Sha2"].lower() != digest.hexdigest():
                    os.remove(temporary)
                    raise ValueError("Sha2 of %s does not match" % record["Path"])
                os.replace(temporary, full)
                millis = parse_time(record["TimeModified"])
                os.utime(full, ns=(millis * 1000000, millis * 1000000))
                stored.append("/".join(parts))
            except Refused as e:
                failure = (400, str(e))
            except (ValueError, KeyError, TypeError) as e:
                failure = (400, "Bad request: %s" % e)
        # Whatever is left of the body is read, so that the connection stays in step.
        while reader.read(1 << 20):
            pass
        self.record(b"" if len(reader.head) > 65536 else bytes(reader.head))
        if refused is not None:
            return self.reply(*refused)
        if failure is not None:
            return self.reply(*failure)
        self.reply_json({"stored": stored})

    def serve_download(self, settings, query, body):
        paths = ["/".join(storage_parts(p)) for p in json.loads(body.decode("utf-8"))]
        ignore = query.get("ignoreSha", "False") == "True"
        for p in paths:
            if not p or not os.path.isfile(local_path(p.split("/"))):
                return self.reply(404, "File not found: %s" % p)
        dropped = set(settings.get("dropFromDownload", []))
        paths = [p for p in paths if p not in dropped]
        descriptions = [description_of(p, ignore, settings) for p in paths]
        sizes = [os.stat(local_path(p.split("/"))).st_size for p in paths]
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(sum(len(d) for d in descriptions) + sum(sizes)))
        self.end_headers()
        for p, d in zip(paths, descriptions):
            self.wfile.write(d)
            with open(local_path(p.split("/")), "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    self.wfile.write(block)

    def serve_directories(self, action, query, body):
        results = []
        for text in json.loads(body.decode("utf-8")):
            entry = {"path": text, "status": 0}
            try:
                parts = storage_parts(text)
                if not parts:
                    raise Refused("The storage root cannot be changed")
                full = local_path(parts)
                if action == "create":
                    os.makedirs(full, exist_ok=True)
                elif not os.path.isdir(full):
                    raise Refused("Directory not found")
                elif query.get("recursive", "false") == "true":
                    shutil.rmtree(full)
                elif os.listdir(full):
                    raise Refused("Directory is not empty")
                else:
                    os.rmdir(full)
            except (Refused, OSError) as e:
                entry = {"path": text, "status": 3, "error": str(e)}
            results.append(entry)
        self.reply_json(results)

    def serve(self, settings, route, query, body):
        nanoseconds = settings.get("nanoseconds", False)
        flag = lambda name: query.get(name, "false") == "true"
        if route == ["ls"] and self.command == "GET":
            if settings.get("notArrays"):
                return self.reply_json({})
            entries = [p for p, _ in walk(storage_parts(query["path"]), flag("recursive"),
                                          flag("includeDirectories"))]
            if settings.get("oddNames"):
                entries += ["../x", "/abs"]
            return self.reply_json(entries)
        if route == ["ls", "long"] and self.command == "GET":
            if settings.get("notArrays"):
                return self.reply_json({})
            entries = [record_of(p, d, nanoseconds) for p, d in
                       walk(storage_parts(query["path"]), flag("recursive"), flag("includeDirectories"))]
            if settings.get("oddNames"):
                entries += [{"path": "../x", "type": 0, "lastWrite": time_text(0, nanoseconds), "size": 1},
                            {"path": "/abs", "type": 0, "lastWrite": time_text(0, nanoseconds), "size": 1}]
            return self.reply_json(entries)
        if route == ["path", "info"] and self.command == "GET":
            parts = storage_parts(query["path"])
            full = local_path(parts)
            if not parts or not os.path.exists(full):
                return self.reply_json({"exists": False})
            return self.reply_json({"exists": True,
                                    "entry": record_of("/".join(parts), os.path.isdir(full), nanoseconds)})
        if route == ["hash"] and self.command in ("GET", "POST"):
            if settings.get("notArrays"):
                return self.reply_json([])
            if self.command == "GET":
                paths = [p for p, _ in walk([], True, False)]
            else:
                paths = ["/".join(storage_parts(p)) for p in json.loads(body.decode("utf-8"))]
            return self.reply_json({p: sha256_of(local_path(p.split("/"))) for p in paths
                                    if os.path.isfile(local_path(p.split("/")))})
        if route == ["metadata"] and self.command in ("GET", "POST"):
            if settings.get("notArrays"):
                return self.reply_json({})
            if self.command == "GET":
                paths = [p for p, _ in walk([], True, False)]
            else:
                paths = ["/".join(storage_parts(p)) for p in json.loads(body.decode("utf-8"))]
            return self.reply_json([metadata_of(p, flag("ignoreSha"), nanoseconds) for p in paths
                                    if os.path.isfile(local_path(p.split("/")))])
        if route == ["download"] and self.command == "POST":
            return self.serve_download(settings, query, body)
        if len(route) == 2 and route[0] == "directories" and route[1] in ("create", "remove") \
                and self.command == "POST":
            return self.serve_directories(route[1], query, body)
        if route[0] == "files" and len(route) > 1:
            return self.serve_file(settings, storage_parts("/".join(route[1:])), body)
        self.reply(404, "Not found")

    def serve_file(self, settings, parts, body):
        full = local_path(parts)
        done = settings.get("putDeleteStatus", 200)
        if self.command == "PUT":
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(body)
            return self.reply(done, "" if done == 204 else "Stored")
        if not os.path.isfile(full):
            return self.reply(404, "File not found")
        if self.command == "DELETE":
            os.remove(full)
            return self.reply(done, "" if done == 204 else "Deleted")
        info = os.stat(full)
        headers = [("Accept-Ranges", "bytes"), ("Content-Type", "application/octet-stream"),
                   ("Last-Modified", self.date_time_string(int(info.st_mtime)))]
        if self.command == "HEAD":
            self.send_response(200)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(info.st_size))
            self.end_headers()
            return
        with open(full, "rb") as f:
            data = f.read()
        ranges = self.headers.get("Range")
        if ranges and ranges.startswith("bytes=") and not settings.get("ignoreRange"):
            first, _, last = ranges[6:].partition("-")
            start = int(first)
            end = min(int(last) if last else len(data) - 1, len(data) - 1)
            if start >= len(data):
                return self.reply(416, "Range not satisfiable", [("Content-Range", "bytes */%d" % len(data))])
            headers.append(("Content-Range", "bytes %d-%d/%d" % (start, end, len(data))))
            return self.reply(206, data[start:end + 1], headers)
        self.reply(200, data, headers)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


os.makedirs(FILES, exist_ok=True)
server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
