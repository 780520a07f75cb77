#pragma once

// The small WMS (with key-value WMTS GetTile and WCS GetCoverage) of Testing/Servers/wms_server.py, run by
// /usr/bin/python3 on 127.0.0.1: capabilities files as written, GetMap answered with gdal_translate cuts of a fixture.

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/NginxTestServer.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace MapServicesTests {

class WmsTestServer {
public:
    WmsTestServer() {
        m_root = PlatformTests::nginx_detail::MakeTemporaryFolder("zr-wms-");
        const std::filesystem::path data = ZrTesting::CaseFolder("MapServices");
        std::filesystem::copy_file(data / "wms-capabilities.xml", m_root / "capabilities.xml");
        if (std::filesystem::exists(data / "wcs-capabilities.xml"))
            std::filesystem::copy_file(data / "wcs-capabilities.xml", m_root / "wcs-capabilities.xml");
        Start();
    }
    ~WmsTestServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    WmsTestServer(const WmsTestServer&) = delete;
    WmsTestServer& operator=(const WmsTestServer&) = delete;

    static bool Available() {
        return access("/usr/bin/python3", X_OK) == 0 && std::filesystem::exists(Script()) &&
               access("/usr/bin/gdalinfo", X_OK) == 0;
    }
    static std::filesystem::path Script() {
        return ZrTesting::CaseFolder("MapServices") / ".." / ".." / "Servers" / "wms_server.py";
    }

    bool IsRunning() const noexcept { return m_port > 0; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    const std::filesystem::path& Root() const noexcept { return m_root; }

    // A capabilities document of the folder as the server hands it out.
    std::string Capabilities(const char* name = "capabilities.xml") const {
        std::string text = PlatformTests::nginx_detail::ReadWholeFile(m_root / name);
        for (std::size_t at = text.find("@BASE@"); at != std::string::npos; at = text.find("@BASE@", at))
            text.replace(at, 6, Base());
        return text;
    }

    // Lines "METHOD raw-path".
    std::vector<std::string> RequestLines() const {
        std::vector<std::string> lines;
        std::istringstream in(PlatformTests::nginx_detail::ReadWholeFile(m_root / "requests.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The raw paths of the requests, in order.
    std::vector<std::string> Requests() const {
        std::vector<std::string> paths;
        for (const std::string& line : RequestLines())
            paths.push_back(line.substr(line.find(' ') + 1));
        return paths;
    }
    std::size_t CountRequests(const std::string& part) const {
        std::size_t count = 0;
        for (const std::string& line : Requests())
            if (line.find(part) != std::string::npos)
                ++count;
        return count;
    }

private:
    void Start() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> args{"/usr/bin/python3", Script().string(), m_root.string()};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            m_pid = 0;
            return;
        }
        std::string line;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        m_port = std::atoi(line.c_str());
    }

    std::filesystem::path m_root;
    pid_t m_pid = 0;
    int m_port = 0;
};

} // namespace MapServicesTests
