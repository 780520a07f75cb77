#pragma once

// The ArcGIS REST feature service of Testing/Servers/arcgis_server.py, run by /usr/bin/python3
// on 127.0.0.1 with a temporary root for its request log, and the test suite base that shares
// one such server among its tests.

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/IString.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/NginxTestServer.h>
#include <ZrTesting/PythonServer.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ZrTesting {

class ArcGisTestServer {
public:
    // Extra arguments: "--cert", "--key" and their files add TLS on the same port.
    explicit ArcGisTestServer(std::vector<std::string> extraArguments = {}) : m_extra(std::move(extraArguments)) {
        m_root = PlatformTests::nginx_detail::MakeTemporaryFolder("zr-arcgis-");
        Start();
    }
    ~ArcGisTestServer() {
        ZrTesting::StopPythonServer(m_pid);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    ArcGisTestServer(const ArcGisTestServer&) = delete;
    ArcGisTestServer& operator=(const ArcGisTestServer&) = delete;

    static std::filesystem::path Script() {
        return ZrTesting::CaseFolder("Services") / ".." / ".." / "Servers" / "arcgis_server.py";
    }
    static bool Available() { return access("/usr/bin/python3", X_OK) == 0 && std::filesystem::exists(Script()); }

    // The path of the feature service below the server's base.
    static inline const std::string ServicePath = "/arcgis/rest/services/Corridor/FeatureServer";

    bool IsRunning() const noexcept { return m_port > 0; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Service() const { return Base() + ServicePath; }
    std::string HttpsBase() const { return "https://127.0.0.1:" + std::to_string(m_port); }
    int Port() const noexcept { return m_port; }
    const std::filesystem::path& Root() const noexcept { return m_root; }

    struct Request {
        std::string Method;
        std::string Path;
        std::string Body;
        std::string Authorization;
        std::string Address; // the local address it came in on
    };
    std::vector<Request> Requests() const {
        std::vector<Request> requests;
        std::istringstream in(PlatformTests::nginx_detail::ReadWholeFile(m_root / "requests.log"));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');)
                fields.push_back(cell);
            fields.resize(5);
            requests.push_back({fields[0], fields[1], fields[2], fields[3], fields[4]});
        }
        return requests;
    }
    // "<method> <path below the service>" of each logged request.
    std::vector<std::string> RequestPaths() const {
        std::vector<std::string> paths;
        for (const Request& request : Requests())
            paths.push_back(request.Method + " " + request.Path.substr(ServicePath.size()));
        return paths;
    }
    void ClearRequests() const {
        std::error_code ignored;
        std::filesystem::remove(m_root / "requests.log", ignored);
    }

private:
    void Start() {
        std::vector<std::string> arguments{Script().string(), m_root.string()};
        arguments.insert(arguments.end(), m_extra.begin(), m_extra.end());
        m_port = ZrTesting::StartPythonServer(arguments, m_pid);
    }

    std::vector<std::string> m_extra;
    std::filesystem::path m_root;
    pid_t m_pid = 0;
    int m_port = 0;
};

// Tests of one suite share a server; a test is skipped where python3 or the script is missing.
// Each test starts with the server asking no token.
class ArcGisServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (ArcGisTestServer::Available())
            s_server = new ArcGisTestServer();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        if (s_server == nullptr || !s_server->IsRunning())
            GTEST_SKIP() << "python3 or the ArcGIS test server missing";
        std::error_code ignored;
        std::filesystem::remove(s_server->Root() / "require-token", ignored);
    }

    static std::vector<std::string> Paths() { return s_server->RequestPaths(); }

    static inline ArcGisTestServer* s_server = nullptr;
};

// A secure string holding the token text.
inline Core::Ptr<Data::Interfaces::ISecureString> ArcGisToken(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> clear;
    Data_CreateString(clear.GetAddressOf());
    clear->SetUtf8(text.data(), text.size());
    Core::Ptr<Data::Interfaces::ISecureString> token;
    if (!Data_CreateSecureString(clear.GetRaw(), token.GetAddressOf(), nullptr))
        throw std::runtime_error("no secure string");
    return token;
}

inline Core::Ptr<ZR::Interfaces::IEpsg> DefaultEpsg() {
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf(), nullptr);
    return epsg;
}

} // namespace ZrTesting
