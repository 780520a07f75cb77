#pragma once

// The stand-in of the Tarsel server (Testing/Servers/tarsel_server.py), run by
// /usr/bin/python3 on 127.0.0.1 on a free port, plain HTTP and TLS under the test CA on the
// same port. A suite starts it once (SetUpTestSuite), writes its configuration and reads
// back the requests it logged.

#include <ZrTesting/PythonServer.h>
#include <ZrTesting/RequestLog.h>
#include <ZrTesting/TestCa.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace ZrTesting {

class TarselServer {
public:
    explicit TarselServer(std::string script) : m_script(std::move(script)) {}
    ~TarselServer() {
        Stop();
        RemoveRoot();
    }
    TarselServer(const TarselServer&) = delete;
    TarselServer& operator=(const TarselServer&) = delete;

    // False when python3, openssl or the script is missing or the server did not start.
    bool Start() {
        if (access("/usr/bin/python3", X_OK) != 0 || access("/usr/bin/openssl", X_OK) != 0 ||
            !std::filesystem::exists(m_script))
            return false;
        const TestCa& ca = TestCa::Instance();
        m_caFile = ca.CaFile();
        // A new start is a new server with files of its own: the earlier one's go.
        Stop();
        RemoveRoot();
        m_root = test_ca_detail::MakeTemporaryFolder("zr-tarsel-");
        std::filesystem::create_directories(m_root / "docs");
        std::filesystem::create_directories(m_root / "files");
        return Listen(0) > 0;
    }
    void Stop() { StopPythonServer(m_pid); }
    // Ends the server at once, as a crash or a killed process does: its connections drop
    // unanswered.
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }
    // Starts it again after Stop or Kill, on the same port and with the same files; false when
    // it did not start there.
    bool Restart() {
        Stop();
        const int port = m_port;
        return port > 0 && Listen(port) == port;
    }

    int Port() const noexcept { return m_port; }
    // The certificate of the CA that signed the server's certificate (for SSL_CERT_FILE).
    const std::filesystem::path& CaFile() const noexcept { return m_caFile; }
    const std::filesystem::path& Root() const noexcept { return m_root; }
    std::filesystem::path Docs() const { return m_root / "docs"; }
    std::filesystem::path Files() const { return m_root / "files"; }

    // "https://localhost:<port>/api/" and "http://127.0.0.1:<port>/api/".
    std::string HttpsAddress() const { return "https://localhost:" + std::to_string(m_port) + "/api/"; }
    std::string HttpAddress() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/api/"; }

    // Replaces the configuration; the server reads it for every request.
    void Configure(const std::string& json) const {
        const std::filesystem::path temporary = m_root / "config.json.tmp";
        std::ofstream(temporary, std::ios::binary) << json;
        std::filesystem::rename(temporary, m_root / "config.json");
    }

    void ClearRequests() const { std::filesystem::remove(m_root / "requests.log"); }
    std::vector<LoggedRequest> Requests() const { return ReadRequestLog(m_root / "requests.log"); }

private:
    void RemoveRoot() {
        if (!m_root.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
            m_root.clear();
        }
    }

    int Listen(int port) {
        const TestCa& ca = TestCa::Instance();
        m_port = StartPythonServer({m_script, m_root.string(), "--cert", ca.ServerCertificate().string(), "--key",
                                    ca.ServerKey().string(), "--port", std::to_string(port)},
                                   m_pid);
        return m_port;
    }

    std::string m_script;
    std::filesystem::path m_root;
    std::filesystem::path m_caFile;
    pid_t m_pid = 0;
    int m_port = 0;
};

} // namespace ZrTesting
