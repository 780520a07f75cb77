/*
 * Runs a Python map server over a temporary folder that holds copies of the capabilities fixtures,
 * and reads back the request log from that folder. The constructor fills the folder and then
 * starts the process; the destructor undoes both. The query methods read the files anew on each
 * call, so they show the requests logged so far.
 */
#pragma once

// The small WMS (with key-value WMTS GetTile and WCS GetCoverage) of Testing/Servers/wms_server.py, run by
// /usr/bin/python3 on 127.0.0.1: capabilities files as written, GetMap answered with gdal_translate cuts of a fixture.

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/NginxTestServer.h>
#include <ZrTesting/PythonServer.h>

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
        // The process goes first, so that it no longer uses the folder while it is being removed.
        ZrTesting::StopPythonServer(m_pid);
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    WmsTestServer(const WmsTestServer&) = delete;
    WmsTestServer& operator=(const WmsTestServer&) = delete;

    // Static, so that a suite can ask before it makes a server.
    static bool Available() {
        return access("/usr/bin/python3", X_OK) == 0 && std::filesystem::exists(Script()) &&
               access("/usr/bin/gdalinfo", X_OK) == 0;
    }
    static std::filesystem::path Script() {
        return ZrTesting::CaseFolder("MapServices") / ".." / ".." / "Servers" / "wms_server.py";
    }

    // Tells whether the start gave a port; a process that ends later does not change it.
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
        // "GET /wms?x=1" has its space at 3 and gives "/wms?x=1". Without a space, npos + 1 wraps
        // to 0 and the whole line is kept.
        for (const std::string& line : RequestLines())
            paths.push_back(line.substr(line.find(' ') + 1));
        return paths;
    }
    // Counts a request once however often the part occurs in it. The part is compared with the raw
    // path, so escapes must be written as the client sent them.
    std::size_t CountRequests(const std::string& part) const {
        std::size_t count = 0;
        for (const std::string& line : Requests())
            if (line.find(part) != std::string::npos)
                ++count;
        return count;
    }

private:
    // Sets both fields: the port is returned, the process id comes back through m_pid for the
    // destructor.
    void Start() { m_port = ZrTesting::StartPythonServer({Script().string(), m_root.string()}, m_pid); }

    std::filesystem::path m_root;
    pid_t m_pid = 0;
    int m_port = 0;
};

} // namespace MapServicesTests
