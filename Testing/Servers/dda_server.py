"""Stand-in of the direct database access service for tests and benchmarks.

Usage: /usr/bin/python3 dda_server.py ROOT [PREFIX]

Listens on 127.0.0.1 on a free port and prints the port on its first line.
ROOT holds "manifest.json", read again for every request:

    {"apiKey": "secret",                       optional: every request must carry it
     "databases": [{"name": "...", "file": "x.sqlite", "type": "SQLite",   or "postgres": "<libpq
                                                                    conninfo>" (psycopg2) for "file"
                    "isReadOnly": false, "dataSourceId": "...",
                    "schemaOf": {"table": "schema"}}],  optional: schemas other than "main"
     "answers": {"GET /services/dda/databases": {"status": 401, "body": "...",
                 "bodyFile": "x.csv", "headers": [["Location", "/x"]]}}}

"gzip" or "brotli": true compress query answers when the request accepts it.
"answers" are canned replies by method and raw path; they win over the service.
A "Geopackage" file gets the ST_MinX/MaxX/MinY/MaxY and ST_IsEmpty functions that its
R-tree triggers call, as a GeoPackage-aware server has them.
PREFIX is the path of the service address ("/services/dda" by default; "" for none).
Every request is appended to ROOT/requests.log as one JSON line: method, raw path,
headers in the order received and the body (latin-1 text, so bytes round-trip).
The bytes of each batch answer are also written to ROOT/last-batch.sqlite.

Paths: PREFIX/databases, /databases/list, /databases/{db}/tables,
/databases/{db}/tables/{table}/columns, POST /databases/{db}/query|exec,
POST /databases/{db}/multi/query|exec, GET /databases/{db}/stream.
"""

import csv
import decimal
import gzip
import http.server
import io
import json
import os
import socketserver
import sqlite3
import sys
import threading
import urllib.parse

try:
    from psycopg2 import DatabaseError
except ImportError:
    class DatabaseError(Exception):
        pass

ROOT = sys.argv[1]
PREFIX = sys.argv[2] if len(sys.argv) > 2 else "/services/dda"
LOG_LOCK = threading.Lock()
GEOMETRY_TYPES = {"GEOMETRY", "POINT", "LINESTRING", "POLYGON", "MULTIPOINT",
                  "MULTILINESTRING", "MULTIPOLYGON", "GEOMETRYCOLLECTION"}


def manifest():
    with open(os.path.join(ROOT, "manifest.json"), encoding="utf-8") as f:
        return json.load(f)


def database(config, name):
    for entry in config.get("databases", []):
        if entry["name"] == name:
            return entry
    return None


def connect(entry):
    if "postgres" in entry:
        import psycopg2
        conn = psycopg2.connect(entry["postgres"])
        conn.autocommit = True
        return conn
    conn = sqlite3.connect(os.path.join(ROOT, entry["file"]))
    if entry.get("type") == "Geopackage":
        add_geopackage_functions(conn)
    return conn


def geopackage_envelope(blob):
    """(min x, max x, min y, max y) of a GeoPackage geometry blob; None when empty."""
    if blob is None or len(blob) < 8 or blob[:2] != b"GP":
        return None
    flags = blob[3]
    if flags & 0x10:
        return None
    sizes = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}
    envelope = sizes.get((flags >> 1) & 7)
    if envelope is None:
        return None
    order = "<" if flags & 1 else ">"
    if envelope:
        import struct
        return struct.unpack(order + "4d", bytes(blob[8:40]))
    from osgeo import ogr
    geometry = ogr.CreateGeometryFromWkb(bytes(blob[8:]))
    if geometry is None or geometry.IsEmpty():
        return None
    return geometry.GetEnvelope()


def add_geopackage_functions(conn):
    """The SQL functions the R-tree triggers of a GeoPackage call."""
    def part(index):
        return lambda blob: (lambda e: None if e is None else e[index])(geopackage_envelope(blob))
    conn.create_function("ST_MinX", 1, part(0), deterministic=True)
    conn.create_function("ST_MaxX", 1, part(1), deterministic=True)
    conn.create_function("ST_MinY", 1, part(2), deterministic=True)
    conn.create_function("ST_MaxY", 1, part(3), deterministic=True)
    conn.create_function("ST_IsEmpty", 1, lambda blob: 1 if geopackage_envelope(blob) is None else 0,
                         deterministic=True)


def run(conn, query):
    """A cursor over the statement's rows, for SQLite and PostgreSQL alike."""
    cursor = conn.cursor()
    if isinstance(conn, sqlite3.Connection):
        # SQLite passes over empty statements after the last ("...;;", as the dialect's
        # updates end); Python's module would refuse them as a second statement.
        query = query.rstrip()
        while query.endswith(";;"):
            query = query[:-1].rstrip()
    cursor.execute(query)
    return cursor


def in_transaction(conn):
    if isinstance(conn, sqlite3.Connection):
        return conn.in_transaction
    return conn.info.transaction_status != 0  # psycopg2: not idle


def plain(value):
    """A PostgreSQL value as SQLite stores it."""
    if value is None or isinstance(value, (int, float, str, bytes)):
        return value
    if isinstance(value, memoryview):
        return bytes(value)
    if isinstance(value, decimal.Decimal):
        return float(value)
    if isinstance(value, (dict, list)):
        return json.dumps(value)
    return str(value)


PG_TABLES = """
SELECT c.table_schema, c.table_name, c.column_name, c.udt_name,
       EXISTS (SELECT 1 FROM information_schema.table_constraints t
               JOIN information_schema.key_column_usage k
                 ON k.constraint_name = t.constraint_name AND k.table_schema = t.table_schema
              WHERE t.constraint_type = 'PRIMARY KEY' AND t.table_schema = c.table_schema
                AND t.table_name = c.table_name AND k.column_name = c.column_name)
FROM information_schema.columns c JOIN information_schema.tables t
  ON t.table_schema = c.table_schema AND t.table_name = c.table_name
WHERE c.table_schema NOT IN ('pg_catalog', 'information_schema', 'topology', 'tiger')
  AND t.table_name NOT IN ('spatial_ref_sys', 'geometry_columns', 'geography_columns')
ORDER BY c.table_schema, c.table_name, c.ordinal_position"""


def pg_tables_of(conn):
    tables = {}
    for schema, table, column, udt, key in run(conn, PG_TABLES):
        entry = tables.setdefault((schema, table), {
            "name": table, "schemaName": schema, "type": 0, "columns": []})
        entry["columns"].append({"name": column, "type": udt, "isPrimaryKey": bool(key),
                                 "isGeometry": udt == "geometry", "isJson": udt in ("json", "jsonb")})
    result = []
    for entry in tables.values():
        keys = [c["name"] for c in entry["columns"] if c["isPrimaryKey"]]
        geometry = [c["name"] for c in entry["columns"] if c["isGeometry"]]
        entry.update({"containsGeometry": bool(geometry), "hasPrimaryKey": bool(keys),
                      "primaryKeyColumnName": keys[0] if keys else None,
                      "geometryColumnName": geometry[0] if geometry else None})
        result.append(entry)
    return result


def columns_of(conn, table):
    result = []
    for cid, name, kind, notnull, default, pk in conn.execute(
            "SELECT * FROM pragma_table_info(?)", (table,)):
        result.append({"name": name, "type": kind, "isPrimaryKey": pk > 0,
                       "isGeometry": kind.upper() in GEOMETRY_TYPES,
                       "isJson": kind.upper() == "JSON"})
    return result


def tables_of(conn, with_columns, schema_of=None):
    """schema_of: table name to schema name ("main" for the others)."""
    result = []
    for name, kind in conn.execute(
            "SELECT name, type FROM sqlite_schema WHERE type IN ('table', 'view') "
            "AND name NOT LIKE 'sqlite_%' ORDER BY name"):
        columns = columns_of(conn, name)
        keys = [c["name"] for c in columns if c["isPrimaryKey"]]
        geometry = [c["name"] for c in columns if c["isGeometry"]]
        table = {"name": name, "schemaName": (schema_of or {}).get(name, "main"), "type": 0 if kind == "table" else 1,
                 "containsGeometry": bool(geometry), "hasPrimaryKey": bool(keys),
                 "primaryKeyColumnName": keys[0] if keys else None,
                 "geometryColumnName": geometry[0] if geometry else None}
        if with_columns:
            table["columns"] = columns
        result.append(table)
    return result


def cell_text(value):
    """A cell as the sqlite3 command line writes it: REAL in "%!.15g"."""
    if value is None:
        return ""
    if isinstance(value, float):
        text = "%.15g" % value
        if "e" in text:
            mantissa, exponent = text.split("e")
            if "." not in mantissa:
                mantissa += ".0"
            return mantissa + "e" + exponent
        if "." not in text and text.lstrip("-").isdigit():
            text += ".0"
        return text
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return value


def to_csv(cursor):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    if cursor.description is not None:
        writer.writerow([d[0] for d in cursor.description])
        for row in cursor:
            writer.writerow([cell_text(v) for v in row])
    else:
        writer.writerow(["RowsAffected"])
        writer.writerow([cursor.rowcount])
    return out.getvalue().encode("utf-8")


ENDS_TRANSACTION = {"COMMIT", "END", "ROLLBACK", "COMMIT TRANSACTION", "END TRANSACTION", "ROLLBACK TRANSACTION"}
ABORTED = "current transaction is aborted, commands ignored until end of transaction block"


def run_batch(entry, statements, execute):
    """Runs each statement; the answer is an SQLite image with one table per
    result name and __RESULTSTATUS (Index, Succeeded, Error, Name).

    An executed batch runs its statements as written, so BEGIN and COMMIT in it frame
    one transaction; as a database server does, a statement that fails inside it
    rolls the whole transaction back, the statements up to its end are refused and
    its COMMIT fails. Outside a transaction each statement is committed on its own."""
    source = connect(entry)
    # (A PostgreSQL connection is in autocommit mode already.)
    if execute and isinstance(source, sqlite3.Connection):
        source.isolation_level = None
    answer = sqlite3.connect(":memory:")
    answer.execute('CREATE TABLE "__RESULTSTATUS" ("Index" INTEGER, "Succeeded" INTEGER, '
                   '"Error" TEXT, "Name" TEXT)')
    aborted = False

    def status(index, error, name):
        answer.execute('INSERT INTO "__RESULTSTATUS" VALUES (?, ?, ?, ?)',
                       (index, 1 if error is None else 0, error, name))

    for index, item in enumerate(statements):
        query, name = item["Query"], item["ResultName"]
        if aborted:
            keyword = " ".join(query.strip().rstrip(";").upper().split())
            if keyword not in ENDS_TRANSACTION:
                status(index, ABORTED, name)
                continue
            aborted = False
            status(index, None if keyword.startswith("ROLLBACK") else "the transaction was rolled back", name)
            continue
        try:
            cursor = run(source, query)
            if cursor.description is not None:
                names = [d[0] for d in cursor.description]
                quoted = ", ".join('"%s"' % n.replace('"', '""') for n in names)
                table = '"%s"' % name.replace('"', '""')
                answer.execute("CREATE TABLE %s (%s)" % (table, quoted))
                answer.executemany("INSERT INTO %s VALUES (%s)" % (table, ", ".join("?" * len(names))),
                                   [[plain(v) for v in row] for row in cursor.fetchall()])
            status(index, None, name)
        except (sqlite3.Error, DatabaseError) as e:
            if execute and in_transaction(source):
                aborted = True
            source.rollback()
            status(index, str(e), name)
    # A transaction the batch left open is not kept.
    if in_transaction(source):
        source.rollback()
    source.close()
    answer.commit()
    image = answer.serialize()
    with open(os.path.join(ROOT, "last-batch.sqlite"), "wb") as f:
        f.write(image)
    return bytes(image)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave at once, not a delayed acknowledgement apart.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def reply_json(self, value):
        self.reply(200, json.dumps(value), [("Content-Type", "application/json")])

    def record(self, body):
        line = json.dumps({"method": self.command, "path": self.path,
                           "headers": [[n, v] for n, v in self.headers.items()],
                           "body": body.decode("latin-1")})
        with LOG_LOCK:
            with open(os.path.join(ROOT, "requests.log"), "a", encoding="utf-8") as f:
                f.write(line + "\n")

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        self.record(body)
        config = manifest()
        canned = config.get("answers", {}).get(self.command + " " + self.path)
        if canned is not None:
            data = canned.get("body", "").encode("utf-8")
            if "bodyFile" in canned:
                with open(os.path.join(ROOT, canned["bodyFile"]), "rb") as f:
                    data = f.read()
            self.reply(canned.get("status", 200), data, [tuple(h) for h in canned.get("headers", [])])
            return
        key = config.get("apiKey")
        if key is not None and self.headers.get("x-api-key") != key:
            self.reply(401, "Invalid API key")
            return
        raw = urllib.parse.urlsplit(self.path).path
        if not raw.startswith(PREFIX + "/databases"):
            self.reply(404, "Not found")
            return
        # Each segment is decoded on its own, so an encoded "/" stays inside its name.
        parts = [urllib.parse.unquote(p) for p in raw[len(PREFIX):].split("/")[1:]]
        try:
            self.serve(config, parts, body)
        except (sqlite3.Error, DatabaseError, ValueError, KeyError) as e:
            self.reply(400, str(e))

    def serve(self, config, parts, body):
        if parts == ["databases"] and self.command == "GET":
            self.reply_json([d["name"] for d in config.get("databases", [])])
            return
        if parts == ["databases", "list"] and self.command == "GET":
            answer = []
            for entry in config.get("databases", []):
                conn = connect(entry)
                try:
                    tables = (pg_tables_of(conn) if "postgres" in entry
                              else tables_of(conn, True, entry.get("schemaOf")))
                finally:
                    conn.close()
                answer.append({"name": entry["name"], "type": entry.get("type", "SQLite"),
                               "isReadOnly": entry.get("isReadOnly", False),
                               "dataSourceId": entry.get("dataSourceId"), "tables": tables})
            self.reply_json(answer)
            return
        entry = database(config, parts[1]) if len(parts) > 2 else None
        if entry is None:
            self.reply(404, "Database not found")
            return
        rest = parts[2:]
        if rest == ["tables"] and self.command == "GET":
            with connect(entry) as conn:
                self.reply_json(tables_of(conn, False))
        elif len(rest) == 3 and rest[0] == "tables" and rest[2] == "columns" and self.command == "GET":
            with connect(entry) as conn:
                self.reply_json(columns_of(conn, rest[1]))
        elif rest in (["query"], ["exec"]) and self.command == "POST":
            query = json.loads(body.decode("utf-8"))
            conn = connect(entry)
            try:
                data = to_csv(run(conn, query))
                conn.commit()
            finally:
                conn.close()
            headers = [("Content-Type", "text/csv")]
            accepted = [c.strip() for c in self.headers.get("Accept-Encoding", "").split(",")]
            if "br" in accepted and config.get("brotli"):
                import brotli
                data = brotli.compress(data)
                headers.append(("Content-Encoding", "br"))
            elif "gzip" in accepted and config.get("gzip"):
                data = gzip.compress(data)
                headers.append(("Content-Encoding", "gzip"))
            self.reply(200, data, headers)
        elif len(rest) == 2 and rest[0] == "multi" and rest[1] in ("query", "exec") and self.command == "POST":
            statements = json.loads(body.decode("utf-8"))
            self.reply(200, run_batch(entry, statements, rest[1] == "exec"),
                       [("Content-Type", "application/octet-stream")])
        elif rest == ["stream"] and self.command == "GET":
            with open(os.path.join(ROOT, entry["file"]), "rb") as f:
                self.reply(200, f.read(), [("Content-Type", "application/octet-stream")])
        else:
            self.reply(404, "Not found")

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
