#pragma once

// The stand-in of the storage service (Testing/Servers/storage_server.py), run by
// /usr/bin/python3 on 127.0.0.1 on a free port. Tests put files under Files(), write
// its configuration and read back the requests it logged.

#include <ZrTesting/PythonServer.h>
#include <ZrTesting/RequestLog.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ZrTesting {

class StorageServer {
public:
    // root: the server's folder (files under root/files); prefix: the service path.
    StorageServer(std::string script, std::filesystem::path root, std::string prefix = "/services/storage")
        : m_script(std::move(script)), m_root(std::move(root)), m_prefix(std::move(prefix)) {}
    ~StorageServer() { Stop(); }
    StorageServer(const StorageServer&) = delete;
    StorageServer& operator=(const StorageServer&) = delete;

    // False when python3 or the script is missing or the server did not start.
    bool Start() {
        if (access("/usr/bin/python3", X_OK) != 0 || !std::filesystem::exists(m_script))
            return false;
        m_port = ZrTesting::StartPythonServer({m_script, m_root.string(), m_prefix}, m_pid);
        return m_port > 0;
    }
    void Stop() { ZrTesting::StopPythonServer(m_pid); }

    // "http://127.0.0.1:<port><prefix>"
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_port) + m_prefix; }
    int Port() const noexcept { return m_port; }
    std::filesystem::path Files() const { return m_root / "files"; }

    // Replaces the configuration; the server reads it for every request.
    void Configure(const std::string& json) const {
        const std::filesystem::path temporary = m_root / "config.json.tmp";
        std::ofstream(temporary, std::ios::binary) << json;
        std::filesystem::rename(temporary, m_root / "config.json");
    }

    void ClearRequests() const { std::filesystem::remove(m_root / "requests.log"); }
    std::vector<LoggedRequest> Requests() const { return ReadRequestLog(m_root / "requests.log"); }

private:
    std::string m_script;
    std::filesystem::path m_root;
    std::string m_prefix;
    pid_t m_pid = 0;
    int m_port = 0;
};

} // namespace ZrTesting
