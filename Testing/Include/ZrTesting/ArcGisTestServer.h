#pragma once

// The ArcGIS REST feature service of Testing/Servers/arcgis_server.py, run by /usr/bin/python3
// on 127.0.0.1 with a temporary root for its request log.

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/NginxTestServer.h>
#include <ZrTesting/PythonServer.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ZrTesting {

class ArcGisTestServer {
public:
    ArcGisTestServer() {
        m_root = PlatformTests::nginx_detail::MakeTemporaryFolder("zr-arcgis-");
        Start();
    }
    ~ArcGisTestServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    ArcGisTestServer(const ArcGisTestServer&) = delete;
    ArcGisTestServer& operator=(const ArcGisTestServer&) = delete;

    static std::filesystem::path Script() {
        return ZrTesting::CaseFolder("Services") / ".." / ".." / "Servers" / "arcgis_server.py";
    }
    static bool Available() { return access("/usr/bin/python3", X_OK) == 0 && std::filesystem::exists(Script()); }

    bool IsRunning() const noexcept { return m_port > 0; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Service() const { return Base() + "/arcgis/rest/services/Corridor/FeatureServer"; }
    const std::filesystem::path& Root() const noexcept { return m_root; }

    struct Request {
        std::string Method;
        std::string Path;
        std::string Body;
        std::string Authorization;
    };
    std::vector<Request> Requests() const {
        std::vector<Request> requests;
        std::istringstream in(PlatformTests::nginx_detail::ReadWholeFile(m_root / "requests.log"));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');)
                fields.push_back(cell);
            fields.resize(4);
            requests.push_back({fields[0], fields[1], fields[2], fields[3]});
        }
        return requests;
    }
    void ClearRequests() const {
        std::error_code ignored;
        std::filesystem::remove(m_root / "requests.log", ignored);
    }

private:
    void Start() { m_port = ZrTesting::StartPythonServer({Script().string(), m_root.string()}, m_pid); }

    std::filesystem::path m_root;
    pid_t m_pid = 0;
    int m_port = 0;
};

} // namespace ZrTesting
