/*
 * Starts nginx as a child process on free loopback ports and keeps all it writes in one temporary
 * folder, which goes away with the server object. The helpers in nginx_detail start programs, pick
 * ports, wait for listening and stop the process; they hold no state, and the caller owns the pid
 * they return or reset. NginxTestServer joins them: it writes a configuration, spawns nginx, waits
 * until its three ports answer, and retries when a port was taken in the meantime. Since nginx
 * logs after it answers, tests should use the waiting log methods rather than read a log once.
 */
#pragma once

// A local nginx for tests and benchmarks: plain HTTP/1.1, TLS with HTTP/2 under a test CA,
// and TLS with a certificate nobody vouches for, all on 127.0.0.1 and serving one document
// root with WebDAV, and redirect chains (/hops/N, /to-https, /to-http, /to-ftp). No test
// framework here: benchmarks include it too.

#include <ZrTesting/TestCa.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

// Handed to posix_spawn so that a child gets the environment of the test process.
extern char** environ;

namespace PlatformTests {

namespace nginx_detail {

// A file that is missing or cannot be opened gives an empty string, so logs can be polled before
// nginx has created them.
inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // The stream buffers its data, so a full disk may show only on flush; the destructor would
    // drop that error silently.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards. The
// caller has to delete the folder.
inline std::filesystem::path MakeTemporaryFolder(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    return pattern;
}

// Spawns a program with an argument vector (no shell), its stdout and stderr to a file.
inline pid_t Spawn(const std::vector<std::string>& args, const std::filesystem::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a tool that tries to read gets end of file instead of
    // waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added: descriptor 1 must be open before 2 is made a
    // copy of it, and both then share one file position.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The child keeps none of the test's sockets and descriptors.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // argv needs writable char pointers, so the arguments are copied. The pointers are taken once
    // the copies are complete, as growing the vector later could leave them dangling.
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] should be a full path. It returns its error
    // code rather than setting errno, hence rc in the exception.
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start " + args[0]);
    return pid;
}

// Blocks until the child ends and returns the raw wait status, to be read with WIFEXITED and
// WEXITSTATUS. A wait interrupted by a signal is started again.
inline int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Makes a path one nginx configuration token even when it holds spaces; a quote or backslash gets
// a backslash before it, so a"b becomes "a\"b".
inline std::string Quoted(const std::filesystem::path& path) {
    std::string text = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

// The certificates of the test CA, shared by every server of the process.
using TestCertificates = ::ZrTesting::TestCa;

// A port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t PickFreePort() {
    // Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The
    // socket is closed again so that nginx can bind it, which leaves a moment for another process
    // to take the port; callers retry for that reason.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close may change errno, so the value is saved first.
        const int error = errno;
        close(fd);
        throw std::system_error(error, std::generic_category(), "bind 127.0.0.1:0");
    }
    close(fd);
    return ntohs(address.sin_port);
}

inline bool CanConnect(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

// Starts nginx with the prefix folder and the configuration file; its console goes to
// console.log, its errors to error.log in the prefix.
inline pid_t SpawnNginx(const std::filesystem::path& prefix, const std::filesystem::path& conf) {
    // The -e option sends messages from before the configuration is read to error.log too, so a
    // broken configuration leaves its reason there.
    return Spawn(
        {"/usr/sbin/nginx", "-p", prefix.string() + "/", "-c", conf.string(), "-e", (prefix / "error.log").string()},
        prefix / "console.log");
}

enum class NginxStart { Listening, Exited, TimedOut };

// Waits (bounded) until every port accepts connections; an nginx that has exited is reaped
// and its pid set to 0.
inline NginxStart WaitListening(pid_t& pid, const std::vector<std::uint16_t>& ports,
                                std::chrono::seconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Reaping frees the process id for reuse. Setting pid to 0 keeps a later StopNginx from
        // signalling some other process that was given the same number.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            return NginxStart::Exited;
        }
        // One port that refuses is enough for another round, and the remaining ports are then not
        // tried. An empty list counts as listening at once.
        bool listening = true;
        for (std::uint16_t port : ports)
            listening = listening && CanConnect(port);
        if (listening)
            return NginxStart::Listening;
        if (std::chrono::steady_clock::now() >= deadline)
            return NginxStart::TimedOut;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Graceful first; a stuck client must not hang the test run. Sets the pid to 0.
inline void StopNginx(pid_t& pid) noexcept {
    // A pid of 0 means there is nothing to stop, so calling this twice is harmless; kill with 0
    // would signal the caller's whole process group.
    if (pid <= 0)
        return;
    // SIGQUIT lets nginx finish open requests, SIGTERM ends it quickly and SIGKILL cannot be
    // ignored. Each gets up to 5 seconds, so the loop takes about 15 at worst.
    const int signals[] = {SIGQUIT, SIGTERM, SIGKILL};
    for (int sig : signals) {
        kill(pid, sig);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        pid_t result = 0;
        while ((result = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A nonzero result means the child was reaped or waitpid failed, for example because there
        // is no such child; further signals have no target then.
        if (result != 0)
            break;
    }
    pid = 0;
}

} // namespace nginx_detail

// Owns one nginx process and its folder, and cannot be copied because the destructor stops the one
// and deletes the other. The constructor returns only once all three ports accept connections.
class NginxTestServer {
public:
    NginxTestServer() {
        const nginx_detail::TestCertificates& certificates = nginx_detail::TestCertificates::Instance();
        m_caFile = certificates.CaFile();
        std::string lastError;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (TryStart(certificates, lastError))
                return;
            // Only a lost port is worth another attempt; any other error, such as a bad
            // configuration, would come back each time. TryStart has already copied the log text
            // into lastError, so Cleanup may delete the folder.
            const bool portTaken = lastError.find("Address already in use") != std::string::npos;
            Cleanup();
            if (!portTaken)
                break;
        }
        throw std::runtime_error("nginx did not start: " + lastError);
    }

    ~NginxTestServer() { Cleanup(); }

    NginxTestServer(const NginxTestServer&) = delete;
    NginxTestServer& operator=(const NginxTestServer&) = delete;

    static bool Available() { return access("/usr/sbin/nginx", X_OK) == 0 && access("/usr/bin/openssl", X_OK) == 0; }

    std::uint16_t HttpPort() const noexcept { return m_httpPort; }
    std::uint16_t HttpsPort() const noexcept { return m_httpsPort; }
    std::uint16_t UntrustedHttpsPort() const noexcept { return m_untrustedPort; }

    // The path is appended unchanged and must begin with a slash.
    std::string HttpUrl(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_httpPort) + std::string(path);
    }
    std::string HttpsUrl(std::string_view path) const {
        return "https://localhost:" + std::to_string(m_httpsPort) + std::string(path);
    }
    std::string UntrustedHttpsUrl(std::string_view path) const {
        return "https://localhost:" + std::to_string(m_untrustedPort) + std::string(path);
    }

    const std::filesystem::path& Root() const noexcept { return m_root; }
    const std::filesystem::path& CaFile() const noexcept { return m_caFile; }

    // One line per request: "$request_method $uri $server_protocol $status $body_bytes_sent".
    std::string AccessLog() const { return nginx_detail::ReadWholeFile(m_prefix / "access.log"); }

    // nginx writes a request's log line after it sent the response, so a client may see the
    // answer first: waits (bounded) until a line equal to `line` is in the access log.
    bool WaitForAccessLogLine(std::string_view line,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return WaitForLine(m_prefix / "access.log", line, timeout);
    }

    // How each request body was framed, one line per request:
    // "$request_method $uri $server_protocol te=<Transfer-Encoding> cl=<Content-Length>" ("-" when absent).
    std::string FramingLog() const { return nginx_detail::ReadWholeFile(m_prefix / "framing.log"); }
    bool WaitForFramingLogLine(std::string_view line,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return WaitForLine(m_prefix / "framing.log", line, timeout);
    }

    // What nginx wrote to its error log so far.
    std::string ErrorLog() const { return nginx_detail::ReadWholeFile(m_prefix / "error.log"); }

private:
    static bool WaitForLine(const std::filesystem::path& log, std::string_view line,
                            std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The log is read before the deadline is checked, so a timeout of zero still looks once.
        // The whole line must match: a GET of /hops/0 over HTTP/1.1 is "GET /hops/0 HTTP/1.1 200
        // 8", the body being "arrived" and a line feed.
        for (;;) {
            std::istringstream lines(nginx_detail::ReadWholeFile(log));
            for (std::string current; std::getline(lines, current);)
                if (current == line)
                    return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    bool TryStart(const nginx_detail::TestCertificates& certificates, std::string& error) {
        // Every attempt gets a new folder, so the error text read after a failure belongs to this
        // attempt alone.
        m_prefix = nginx_detail::MakeTemporaryFolder("zr-nginx-");
        m_root = m_prefix / "root";
        std::filesystem::create_directories(m_root);
        std::filesystem::create_directories(m_prefix / "temp");
        m_httpPort = nginx_detail::PickFreePort();
        // PickFreePort releases its port before returning, so the kernel may hand out the same
        // number again; the loops go on until all three differ.
        do
            m_httpsPort = nginx_detail::PickFreePort();
        while (m_httpsPort == m_httpPort);
        do
            m_untrustedPort = nginx_detail::PickFreePort();
        while (m_untrustedPort == m_httpPort || m_untrustedPort == m_httpsPort);

        const std::filesystem::path conf = m_prefix / "nginx.conf";
        nginx_detail::WriteWholeFile(conf, Configuration(certificates));
        m_pid = nginx_detail::SpawnNginx(m_prefix, conf);
        switch (nginx_detail::WaitListening(m_pid, {m_httpPort, m_httpsPort, m_untrustedPort})) {
        case nginx_detail::NginxStart::Listening: return true;
        case nginx_detail::NginxStart::Exited:
            error = nginx_detail::ReadWholeFile(m_prefix / "console.log") + ErrorLog();
            return false;
        // nginx is left running here; the constructor calls Cleanup after each failed attempt, and
        // that stops it.
        case nginx_detail::NginxStart::TimedOut: error = "not listening after 10 s: " + ErrorLog(); return false;
        }
        return false;
    }

    std::string Configuration(const nginx_detail::TestCertificates& certificates) const {
        using nginx_detail::Quoted;
        std::string user;
        if (geteuid() == 0) {
            // Never drop to a user who cannot read the private folder.
            const passwd* pw = getpwuid(geteuid());
            const group* gr = getgrgid(getegid());
            if (pw != nullptr && gr != nullptr)
                user = std::string("user ") + pw->pw_name + " " + gr->gr_name + ";\n";
        }
        const std::string temp = (m_prefix / "temp").string();
        const std::string tls = "        ssl_protocols TLSv1.2 TLSv1.3;\n";
        // Files under gzip in the root are served compressed when the client accepts it; the
        // minimum length of 1 lets very short bodies be compressed too.
        const std::string gzip = "        location /gzip/ {\n"
                                 "            gzip on;\n"
                                 "            gzip_types text/plain;\n"
                                 "            gzip_min_length 1;\n"
                                 "        }\n";
        // Redirect chains: /hops/N answers 302 to /hops/N-1, /hops/0 says "arrived".
        std::string hops = "        location = /hops/0 {\n            return 200 \"arrived\\n\";\n        }\n";
        // Asking for /hops/3 leads through 2 and 1 to 0, which is three redirects. The longest
        // chain is 8, as a higher number has no location and is looked up as a file.
        for (int hop = 1; hop <= 8; ++hop)
            hops += "        location = /hops/" + std::to_string(hop) + " {\n            return 302 /hops/" +
                    std::to_string(hop - 1) + ";\n        }\n";
        hops += "        location = /to-ftp {\n            return 302 ftp://127.0.0.1/hops/0;\n        }\n";
        // The two cross-scheme redirects carry the ports of this attempt. Each goes only into the
        // server of the opposite scheme, so following one changes the scheme once and ends at
        // /hops/0.
        const std::string toHttps =
            "        location = /to-https {\n            return 302 https://localhost:" + std::to_string(m_httpsPort) +
            "/hops/0;\n        }\n";
        const std::string toHttp =
            "        location = /to-http {\n            return 302 http://127.0.0.1:" + std::to_string(m_httpPort) +
            "/hops/0;\n        }\n";
        std::string text;
        // Without daemon and master process, the spawned pid is the one nginx process, so waitpid
        // sees its exit and a signal to it stops everything.
        text += "daemon off;\nmaster_process off;\nworker_processes 1;\n" + user;
        text += "pid " + Quoted(m_prefix / "nginx.pid") + ";\n";
        text += "lock_file " + Quoted(m_prefix / "nginx.lock") + ";\n";
        text += "error_log " + Quoted(m_prefix / "error.log") + " info;\n";
        text += "events {\n    worker_connections 1024;\n}\n";
        text += "http {\n";
        text += "    types {\n        text/plain txt;\n        text/html html;\n    }\n";
        text += "    default_type application/octet-stream;\n";
        // $uri is the decoded path without the query, so a request for /a.txt?x=1 is logged as
        // /a.txt. Tests compare whole lines, so a change of this format breaks them.
        text += "    log_format zr '$request_method $uri $server_protocol $status $body_bytes_sent';\n";
        text += "    access_log " + Quoted(m_prefix / "access.log") + " zr;\n";
        text += "    log_format framing '$request_method $uri $server_protocol "
                "te=$http_transfer_encoding cl=$http_content_length';\n";
        text += "    access_log " + Quoted(m_prefix / "framing.log") + " framing;\n";
        // nginx creates these folders when it starts; pointing all of them into the prefix keeps
        // it out of its built-in locations, which an ordinary user may not be allowed to write.
        text += "    client_body_temp_path " + Quoted(temp + "/client_body") + ";\n";
        text += "    proxy_temp_path " + Quoted(temp + "/proxy") + ";\n";
        text += "    fastcgi_temp_path " + Quoted(temp + "/fastcgi") + ";\n";
        text += "    uwsgi_temp_path " + Quoted(temp + "/uwsgi") + ";\n";
        text += "    scgi_temp_path " + Quoted(temp + "/scgi") + ";\n";
        text += "    sendfile on;\n";
        text += "    keepalive_requests 100000;\n";
        text += "    keepalive_timeout 300s;\n";
        text += "    root " + Quoted(m_root) + ";\n";
        text += "    dav_methods PUT DELETE MKCOL COPY MOVE;\n";
        // A PUT to /a/b/c.txt makes the missing folders a and b instead of failing.
        text += "    create_full_put_path on;\n";
        text += "    dav_access user:rw group:rw all:r;\n";
        // Zero turns the check of the body size off, so large uploads are not refused with 413.
        text += "    client_max_body_size 0;\n";
        text += "    server {\n        listen 127.0.0.1:" + std::to_string(m_httpPort) + ";\n" + gzip + hops + toHttps +
                "    }\n";
        text += "    server {\n        listen 127.0.0.1:" + std::to_string(m_httpsPort) + " ssl http2;\n" + tls;
        text += "        ssl_certificate " + Quoted(certificates.ServerCertificate()) + ";\n";
        text += "        ssl_certificate_key " + Quoted(certificates.ServerKey()) + ";\n" + gzip + hops + toHttp +
                "    }\n";
        // This server has neither http2 nor the redirects; it differs from the one above chiefly
        // in its certificate, which clients are meant to reject.
        text += "    server {\n        listen 127.0.0.1:" + std::to_string(m_untrustedPort) + " ssl;\n" + tls;
        text += "        ssl_certificate " + Quoted(certificates.UntrustedCertificate()) + ";\n";
        text += "        ssl_certificate_key " + Quoted(certificates.UntrustedKey()) + ";\n" + gzip + "    }\n";
        text += "}\n";
        return text;
    }

    // Runs after a failed attempt as well as from the destructor. nginx is stopped first because
    // it still writes logs into the folder, and the emptied m_prefix makes a second call do
    // nothing.
    void Cleanup() noexcept {
        nginx_detail::StopNginx(m_pid);
        if (!m_prefix.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_prefix, ignored);
            m_prefix.clear();
        }
    }

    pid_t m_pid = 0;
    std::filesystem::path m_prefix;
    std::filesystem::path m_root;
    std::filesystem::path m_caFile;
    std::uint16_t m_httpPort = 0;
    std::uint16_t m_httpsPort = 0;
    std::uint16_t m_untrustedPort = 0;
};

} // namespace PlatformTests
