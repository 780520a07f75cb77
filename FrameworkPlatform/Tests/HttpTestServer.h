/*
 * Runs a throwaway local HTTP or HTTPS server as a child process, so that client tests need no
 * outside network. The embedded Python script binds a port picked by the system and prints it on
 * standard output, which Start has tied to a pipe; Start reads that line, and Port then gives the
 * number to put into request URLs. Stop, also reached through the destructor, ends the child and
 * reaps it. The test fixture keeps one such server in a static pointer for a whole suite, so state
 * that the script holds in memory, such as stored files and the last Range header, carries over
 * from one test to the next.
 */
#pragma once

#include <ZrTesting/ServerOutput.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that Python gets the same environment as the test process.
extern char** environ;

namespace PlatformTests {

// A small HTTP server on 127.0.0.1 run by /usr/bin/python3; it prints its port first.
// /echo answers with the method, the headers and the body it got; /digest with the
// method, length and SHA-256 of the body it got (plain or chunked) and its framing
// headers; /status/N with N;
// /gzip with a compressed body; /short promises more than it sends; /nolength has no
// Content-Length; /slow stalls; /redirect/N?to=URL redirects with status N.
// /stream/large has a 1 MiB body of i * 7 % 251. /ranges/* serve byte ranges.
inline constexpr const char* HttpServerScript = R"PY(
import gzip, http.server, socketserver, ssl, sys, time, urllib.parse
import hashlib

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    last_range = ""
    def log_message(self, *args):
        pass
    def reply(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and code not in (204, 304):
            self.wfile.write(body)
    def handle_any(self):
        url = urllib.parse.urlparse(self.path)
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        parts = url.path.split("/")
        if url.path == "/echo":
            text = "METHOD " + self.command + "\n"
            for name, value in self.headers.items():
                text += name + ": " + value + "\n"
            text += "\n"
            self.reply(200, text.encode() + body, [("Content-Type", "text/plain")])
        elif url.path == "/digest":
            if len(body) < length:
                self.close_connection = True
                return
            if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                pieces = []
                while True:
                    line = self.rfile.readline()
                    if not line:
                        self.close_connection = True
                        return
                    size = int(line.split(b";")[0].strip(), 16)
                    if size == 0:
                        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                            pass
                        break
                    pieces.append(self.rfile.read(size))
                    self.rfile.readline()
                body = b"".join(pieces)
            text = "%s %d %s\nTransfer-Encoding: %s\nContent-Length: %s\n" % (
                self.command, len(body), hashlib.sha256(body).hexdigest(),
                self.headers.get("Transfer-Encoding", "-"), self.headers.get("Content-Length", "-"))
            self.reply(200, text.encode(), [("Content-Type", "text/plain")])
        elif parts[1] == "status":
            code = int(parts[2])
            self.reply(code, ("status %d body" % code).encode())
        elif url.path == "/gzip":
            self.reply(200, gzip.compress(b"hello gzip " * 100), [("Content-Encoding", "gzip")])
        elif url.path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif url.path == "/announced":
            # 2 GB announced, ten bytes sent, then a pause and the end.
            self.send_response(200)
            self.send_header("Content-Length", str(2 << 30))
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(2)
            self.close_connection = True
        elif url.path == "/nolength":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"x" * 5000)
            self.close_connection = True
        elif url.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"0")
            self.wfile.flush()
            time.sleep(60)
        elif parts[1] == "redirect":
            target = urllib.parse.parse_qs(url.query)["to"][0]
            self.reply(int(parts[2]), b"moved", [("Location", target)])
        # -- response stream routes --
        elif url.path == "/stream/large":
            self.reply(200, bytes(i * 7 % 251 for i in range(1 << 20)), [("Accept-Ranges", "bytes")])
        # -- end of response stream routes --
        # -- ranges stream routes --
        # /ranges/file: 1000 bytes of i * 7 % 251 that honour a single "Range: bytes=a-b";
        # /ranges/whole: the same bytes, Range ignored (always 200); /ranges/last: the
        # Range header of the last request to the two; /ranges/wrong: 206 with bytes 0-499 always.
        elif url.path in ("/ranges/file", "/ranges/whole"):
            data = bytes(i * 7 % 251 for i in range(1000))
            wanted = self.headers.get("Range")
            Handler.last_range = wanted or ""
            if url.path == "/ranges/file" and wanted:
                first, _, last = wanted[len("bytes="):].partition("-")
                first, last = int(first), min(int(last), len(data) - 1)
                if not wanted.startswith("bytes=") or first > last:
                    self.reply(416, b"", [("Content-Range", "bytes */%d" % len(data))])
                else:
                    self.reply(206, data[first:last + 1], [("Accept-Ranges", "bytes"),
                               ("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))])
            elif url.path == "/ranges/file":
                self.reply(200, data, [("Accept-Ranges", "bytes")])
            else:
                self.reply(200, data)
        elif url.path == "/ranges/wrong":
            # Always the first 500 bytes, whatever range was asked for.
            data = bytes(i * 7 % 251 for i in range(1000))
            self.reply(206, data[:500], [("Accept-Ranges", "bytes"), ("Content-Range", "bytes 0-499/1000")])
        elif url.path == "/ranges/last":
            self.reply(200, Handler.last_range.encode())
        # -- end of ranges stream routes --
        # -- file operations routes --
        # /files/NAME: files kept in memory; PUT stores the body (201 new, 204 replaced),
        # GET and HEAD answer with a fixed Last-Modified, DELETE removes (404 when absent).
        elif parts[1] == "files" and len(parts) == 3:
            name = parts[2]
            files = self.server.__dict__.setdefault("files", {})
            if self.command == "PUT":
                created = name not in files
                files[name] = (body, self.headers.get("Content-Type", ""))
                self.reply(201 if created else 204, b"")
            elif name not in files:
                self.reply(404, b"not found")
            elif self.command == "DELETE":
                files.pop(name, None)
                self.reply(200, b"")
            else:
                data, kind = files[name]
                self.reply(200, data, [("Accept-Ranges", "bytes"), ("X-Stored-Type", kind),
                                       ("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT")])
        # -- end of file operations routes --
        else:
            self.reply(404, b"not found")
    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = handle_any

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

server = Server(("127.0.0.1", 0), Handler)
if len(sys.argv) > 2:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

// Owns at most one child process. A nonzero m_pid means there is a child that still has to be
// ended and reaped, and m_port is above zero once a child has reported its port. Start overwrites
// m_pid without looking at it, so call Stop before starting the same object again.
class HttpTestServer {
public:
    // Starts the server; with a certificate and key it speaks TLS. Port 0 on failure.
    bool Start(const std::string& certificate = {}, const std::string& key = {}) {
        // Checked before the pipe exists, so this early return has nothing to release and leaves
        // both members as they were.
        if (access("/usr/bin/python3", X_OK) != 0)
            return false;
        // Index 0 is the end the parent reads, index 1 the end the child writes its port to.
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child performs these actions in the order they were added, before Python starts. Its
        // standard output becomes the write end of the pipe, so the script's plain print reaches
        // the read loop below.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        // Only descriptor 2 is named here, because 1 already carries the port.
        ZrTesting::DetachFromTestOutput(&actions, {2});
        // With -c, Python sets sys.argv[0] to "-c" and the arguments after the script follow from
        // index 1. A plain start therefore gives a length of 1; a certificate and key give 3,
        // which passes the script's "> 2" test and switches on TLS.
        std::vector<std::string> args{"/usr/bin/python3", "-c", HttpServerScript};
        if (!certificate.empty()) {
            args.push_back(certificate);
            args.push_back(key);
        }
        // Holds pointers into the strings of args, so it is filled only after the last push_back
        // there: a later one could move the strings and leave these pointers dangling.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        // posix_spawn finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copy of the write end. Otherwise, a child that died before
        // printing would never produce end of file, and the read below would block forever.
        close(pipeFds[1]);
        if (rc != 0) {
            close(pipeFds[0]);
            // After a failed spawn the value of m_pid is unspecified, and Stop must not signal
            // whatever process it happens to name.
            m_pid = 0;
            return false;
        }
        std::string line;
        char c = 0;
        // Blocks until the newline arrives or the child closes its output. The script prints only
        // after its socket is bound and listening, so a client may connect as soon as Start
        // returns true, even if serve_forever has not been reached yet.
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
            line += c;
        // Closing the read end is fine because the port line is all the script ever prints; its
        // log_message override is silent.
        close(pipeFds[0]);
        // The line "43121" gives 43121. If the child exits without printing, the line is empty,
        // atoi gives 0 and Start reports failure; m_pid stays set, so Stop still reaps that child.
        m_port = std::atoi(line.c_str());
        return m_port > 0;
    }

    // May be called repeatedly or without a successful Start.
    void Stop() {
        // The guard matters beyond saving a call: kill with pid 0 would signal the whole process
        // group, the test program included.
        if (m_pid > 0) {
            // The script installs no SIGTERM handler, so the default action ends the process at
            // once, even while /slow is in its 60-second sleep. The wait below is therefore short,
            // and it keeps the child from lingering as a zombie.
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
    }

    ~HttpTestServer() { Stop(); }

    // Stop does not reset this, so the number refers to a running server only between a successful
    // Start and Stop.
    int Port() const noexcept { return m_port; }

private:
    pid_t m_pid = 0;
    int m_port = 0;
};

// Base of the suites that share one server, started before a suite's first test and
// stopped after its last. Without python3 the tests skip.
class HttpServerSuite : public ::testing::Test {
protected:
    // Each suite gets a new process, so files stored through /files by an earlier suite are gone.
    // Within a suite they remain, so tests should use distinct names or delete what they put
    // there.
    static void SetUpTestSuite() {
        s_server = new HttpTestServer();
        if (!s_server->Start()) {
            // The destructor also ends a child that was spawned but reported no usable port. The
            // null pointer is what SetUp later reads as "no server".
            delete s_server;
            s_server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        // Deleting null does nothing, so this also suits a suite whose server failed to start.
        delete s_server;
        s_server = nullptr;
    }
    // Derived suites call this first and return when IsSkipped().
    void SetUp() override {
        // The macro returns from this SetUp only, and GoogleTest then leaves out the test body, so
        // bodies may use s_server without a null check.
        if (s_server == nullptr)
            GTEST_SKIP() << "/usr/bin/python3 is not available";
    }

    // One pointer shared by every derived suite, which works because GoogleTest runs suites one
    // after another within a process and TearDownTestSuite clears it in between.
    inline static HttpTestServer* s_server = nullptr;
};

} // namespace PlatformTests
