#pragma once

// The stand-in of the direct database access service (Testing/Servers/dda_server.py),
// run by /usr/bin/python3 on 127.0.0.1 on a free port. Tests write its manifest,
// put SQLite files beside it and read back the requests it logged.

#include <ZrTesting/PythonServer.h>
#include <ZrTesting/RequestLog.h>
#include <rapidjson/document.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace ZrTesting {

class DdaServer {
public:
    using Request = LoggedRequest;

    // root: the folder with manifest.json; prefix: the service path ("" for none).
    DdaServer(std::string script, std::filesystem::path root, std::string prefix = "/services/dda")
        : m_script(std::move(script)), m_root(std::move(root)), m_prefix(std::move(prefix)) {}
    ~DdaServer() { Stop(); }
    DdaServer(const DdaServer&) = delete;
    DdaServer& operator=(const DdaServer&) = delete;

    // False when python3 or the script is missing or the server did not start.
    bool Start() {
        if (access("/usr/bin/python3", X_OK) != 0 || !std::filesystem::exists(m_script))
            return false;
        if (!std::filesystem::exists(m_root / "manifest.json"))
            WriteManifest(R"({"databases": []})");
        m_port = ZrTesting::StartPythonServer({m_script, m_root.string(), m_prefix}, m_pid);
        return m_port > 0;
    }

    void Stop() { ZrTesting::StopPythonServer(m_pid); }

    int Port() const noexcept { return m_port; }
    // "http://127.0.0.1:<port><prefix>"
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_port) + m_prefix; }
    const std::filesystem::path& Root() const noexcept { return m_root; }

    // Replaces the manifest; the server reads it for every request.
    void WriteManifest(const std::string& json) const {
        const std::filesystem::path temporary = m_root / "manifest.json.tmp";
        std::ofstream(temporary, std::ios::binary) << json;
        std::filesystem::rename(temporary, m_root / "manifest.json");
    }

    void ClearRequests() const { std::filesystem::remove(m_root / "requests.log"); }

    std::vector<Request> Requests() const { return ReadRequestLog(m_root / "requests.log"); }

private:
    std::string m_script;
    std::filesystem::path m_root;
    std::string m_prefix;
    pid_t m_pid = 0;
    int m_port = 0;
};

} // namespace ZrTesting
