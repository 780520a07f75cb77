"""Static content for the resolver tests.

Usage: /usr/bin/python3 content_server.py ROOT

Listens on 127.0.0.1 on a free port and prints the port on its first line. GET of
/status/N answers status N with the body "status N body"; any other path serves the
file below ROOT (404 when missing), as text/csv with a Content-Disposition file name
for ".csv" files. Every request is appended to ROOT/requests.log as one JSON line:
method, raw path, headers in the order received and an empty body.
"""

import http.server
import json
import os
import sys
import urllib.parse

ROOT = os.path.abspath(sys.argv[1])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with open(os.path.join(ROOT, "requests.log"), "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": "GET", "path": self.path,
                                  "headers": [[k, v] for k, v in self.headers.items()], "body": ""}) + "\n")
        path = urllib.parse.urlsplit(self.path).path
        if path.startswith("/status/"):
            status = int(path[len("/status/"):])
            self.reply(status, ("status %d body" % status).encode())
            return
        file = os.path.normpath(os.path.join(ROOT, path.lstrip("/")))
        if not file.startswith(ROOT + os.sep) or not os.path.isfile(file):
            self.reply(404, b"missing")
            return
        with open(file, "rb") as f:
            body = f.read()
        headers = []
        if file.endswith(".csv"):
            headers = [("Content-Type", "text/csv"),
                       ("Content-Disposition", 'attachment; filename="%s"' % os.path.basename(file))]
        self.reply(200, body, headers)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
