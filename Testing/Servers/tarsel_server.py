"""Stand-in of the Tarsel information-system server for tests.

Usage: /usr/bin/python3 tarsel_server.py ROOT [--cert FILE --key FILE]

Listens on 127.0.0.1 on a free port and prints the port on its first line. One port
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
     "answers": {"GET /api/healthcheck": {"status": 503, "body": "...", "file": "a.bin",
                 "headers": [["Name", "value"]], "contentType": "text/plain",
                 "delayMs": 100, "drop": true, "times": 2}}}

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
"""

import base64
import http.server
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


def log_request(method, target, headers, body):
    entry = {"method": method, "path": target, "headers": headers, "body": body.decode("latin-1")}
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
    with LOCK:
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
    for kind, handler in ROUTES.get((method, target.split("?", 1)[0]), []):
        if kind == "service" and not is_service(headers, conf):
            return unauthorized()
        if kind == "user" and user_token(headers, conf) is None:
            return unauthorized()
        return handler(target, headers, body, conf)
    return text_reply(404, "Not Found")


# Further routes: (method, path without query) -> [(kind "open", "service" or "user", handler)].
ROUTES = {}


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
        body = read_body(self)
        log_request(self.command, self.path, headers, body)
        conf = config()
        answer = pick_answer(conf, self.command + " " + self.path)
        if answer is not None:
            if answer.get("delayMs"):
                time.sleep(answer["delayMs"] / 1000.0)
            if answer.get("drop"):
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return
            if "file" in answer:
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
        self.send_header("Content-Length", str(len(reply.body)))
        for name, value in reply.headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(reply.body)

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
    server = Server(("127.0.0.1", 0), Handler)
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
