/*
 * Has the GDAL tools cut a small raster into map tiles, then runs nginx over the resulting folder
 * for as long as a MapTileServer object lives. The constructor makes the tiles once and then tries
 * up to five times to start nginx, each time on a newly picked port; the destructor stops the
 * process before it deletes the folder. Tests build addresses with Url, reach the served files
 * through Root, and read the access log back to see what a client really asked for. Process, port
 * and file handling come from nginx_detail.
 */
#pragma once

// A local nginx serving XYZ tiles (and TMS tiles under /tms) that gdal2tiles made from a small GeoTIFF, with its own
// access log (method, URI, status, user agent) and folders that answer with set content types.

#include <ZrTesting/NginxTestServer.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace MapServicesTests {

namespace detail = PlatformTests::nginx_detail;

inline bool ToolsAvailable() {
    return access("/usr/sbin/nginx", X_OK) == 0 && access("/usr/bin/gdal2tiles.py", X_OK) == 0 &&
           access("/usr/bin/gdal_create", X_OK) == 0;
}

// Runs a program (argument vector, no shell); throws with its output when it fails.
inline std::string RunTool(const std::vector<std::string>& args, const std::filesystem::path& folder) {
    const std::filesystem::path log = folder / "tool.log";
    // Spawn appends to its output file, so the log of the tool before is removed first; otherwise
    // an error would quote the output of earlier runs too.
    std::filesystem::remove(log);
    const int status = detail::WaitExit(detail::Spawn(args, log));
    const std::string output = detail::ReadWholeFile(log);
    // A tool killed by a signal has no exit code, so WIFEXITED is tested before WEXITSTATUS is
    // read; either kind of failure throws.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed: " + output);
    return output;
}

class MapTileServer {
public:
    MapTileServer() {
        m_prefix = detail::MakeTemporaryFolder("zr-tiles-");
        m_root = m_prefix / "root";
        std::filesystem::create_directories(m_prefix / "temp");
        MakeTiles();
        // The port may be taken between picking it and nginx binding it, so a failed start is
        // tried again with another one. Tiles and folder are kept across the attempts.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (TryStart())
                return;
        }
        throw std::runtime_error("nginx did not start: " + detail::ReadWholeFile(m_prefix / "error.log"));
    }
    ~MapTileServer() {
        Stop();
        // The overload with an error code reports filesystem errors there instead of throwing, as
        // a destructor must not throw.
        std::error_code ignored;
        std::filesystem::remove_all(m_prefix, ignored);
    }
    MapTileServer(const MapTileServer&) = delete;
    MapTileServer& operator=(const MapTileServer&) = delete;

    // The path is appended as it is and so must begin with a slash, as in "/3/5/2.png".
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    const std::filesystem::path& Root() const noexcept { return m_root; }

    // Lines "METHOD URI STATUS \"user agent\"".
    std::vector<std::string> AccessLines() const {
        std::vector<std::string> lines;
        std::istringstream in(detail::ReadWholeFile(m_prefix / "access.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Counts by substring over the whole log line, so the part may also match the method, status
    // or user agent, and "/3/5/2.png" also counts a request for "/pre/3/5/2.png".
    std::size_t CountRequests(const std::string& uriPart) const {
        std::size_t count = 0;
        for (const std::string& line : AccessLines())
            if (line.find(uriPart) != std::string::npos)
                ++count;
        return count;
    }
    // nginx logs after answering: waits (bounded) for a line holding the text.
    bool WaitForRequest(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (CountRequests(text) == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void MakeTiles() {
        std::filesystem::create_directories(m_root);
        const std::string source = (m_prefix / "source.tif").string();
        // The extent is chosen to lie in one tile at zoom 3, where a column is 360 / 8 = 45
        // degrees wide: longitude 45 is column (45 + 180) / 45 = 5, and latitudes 66.5 to 41 fall
        // just inside row 2 of the Web Mercator grid.
        RunTool({"/usr/bin/gdal_create",
                 "-q",
                 "-of",
                 "GTiff",
                 "-outsize",
                 "64",
                 "64",
                 "-bands",
                 "3",
                 "-burn",
                 "200",
                 "-burn",
                 "100",
                 "-burn",
                 "50",
                 "-a_srs",
                 "EPSG:4326",
                 "-a_ullr",
                 "45",
                 "66.5",
                 "90",
                 "41",
                 source},
                m_prefix);
        // With --xyz rows count from the north, which gives 3/5/2.png and, at zoom 4, columns 10
        // and 11 with rows 4 and 5. The next run leaves the option out, so the same zoom 3 tile
        // gets row 7 - 2 = 5 and becomes tms/3/5/5.png.
        RunTool({"/usr/bin/python3", "/usr/bin/gdal2tiles.py", "--xyz", "-z", "3-4", "-w", "none", "-q",
                 "--processes=1", source, m_root.string()},
                m_prefix);
        // The same tiles as a TMS server lays them out (rows counted from the south), under /tms.
        RunTool({"/usr/bin/python3", "/usr/bin/gdal2tiles.py", "-z", "3", "-w", "none", "-q", "--processes=1", source,
                 (m_root / "tms").string()},
                m_prefix);
        // Vector-tile stand-ins and a tile above the size limit.
        std::filesystem::create_directories(m_root / "pbf" / "3" / "5");
        detail::WriteWholeFile(m_root / "pbf" / "3" / "5" / "2.pbf", std::string("\x1a\x02\x08\x01", 4));
        std::filesystem::create_directories(m_root / "big" / "3" / "5");
        {
            // Seeking to 16 MiB and writing one byte gives a file of 16777217 bytes without
            // writing the gap before it.
            std::ofstream big(m_root / "big" / "3" / "5" / "2.png", std::ios::binary);
            big.seekp(static_cast<std::streamoff>(16u << 20));
            big.put('x');
        }
        // The extension makes nginx send this text as image/png, so only the body shows that it is
        // no image.
        detail::WriteWholeFile(m_root / "notimage.png", "not an image");
    }

    std::string Configuration() const {
        using detail::Quoted;
        std::string user;
        // The folder from mkdtemp is open to its owner alone, so a root process names its own user
        // and group here to keep nginx able to read it.
        if (geteuid() == 0) {
            const passwd* pw = getpwuid(geteuid());
            const group* gr = getgrgid(getegid());
            if (pw != nullptr && gr != nullptr)
                user = std::string("user ") + pw->pw_name + " " + gr->gr_name + ";\n";
        }
        const std::string temp = (m_prefix / "temp").string();
        // The alias maps /ct/html/3/5/2.png to 3/5/2.png under the root. The empty types block
        // hides the extension table of the http level, so default_type applies to each file there.
        const auto typed = [&](const std::string& name, const std::string& type) {
            return "        location /ct/" + name + "/ {\n            alias " + Quoted(m_root.string() + "/") +
                   ";\n            types { }\n            default_type \"" + type + "\";\n        }\n";
        };
        std::string text;
        text += "daemon off;\nmaster_process off;\nworker_processes 1;\n" + user;
        text += "pid " + Quoted(m_prefix / "nginx.pid") + ";\n";
        text += "lock_file " + Quoted(m_prefix / "nginx.lock") + ";\n";
        text += "error_log " + Quoted(m_prefix / "error.log") + " info;\n";
        text += "events {\n    worker_connections 4096;\n}\n";
        text += "http {\n";
        text += "    types {\n        image/png png;\n        application/x-protobuf pbf;\n    }\n";
        text += "    default_type application/octet-stream;\n";
        // $request_uri is the address as the client sent it, query included, so tests can check
        // the exact request.
        text += "    log_format tiles '$request_method $request_uri $status \"$http_user_agent\"';\n";
        text += "    access_log " + Quoted(m_prefix / "access.log") + " tiles;\n";
        text += "    client_body_temp_path " + Quoted(temp + "/client_body") + ";\n";
        text += "    proxy_temp_path " + Quoted(temp + "/proxy") + ";\n";
        text += "    fastcgi_temp_path " + Quoted(temp + "/fastcgi") + ";\n";
        text += "    uwsgi_temp_path " + Quoted(temp + "/uwsgi") + ";\n";
        text += "    scgi_temp_path " + Quoted(temp + "/scgi") + ";\n";
        text += "    keepalive_requests 100000;\n";
        text += "    root " + Quoted(m_root) + ";\n";
        text += "    server {\n        listen 127.0.0.1:" + std::to_string(m_port) + ";\n";
        text += typed("protobuf", "application/x-protobuf") + typed("mapbox", "application/vnd.mapbox-vector-tile") +
                typed("octet", "application/octet-stream") + typed("upper", "Image/PNG") + typed("html", "text/html");
        text += "    }\n}\n";
        return text;
    }

    bool TryStart() {
        m_port = detail::PickFreePort();
        const std::filesystem::path conf = m_prefix / "nginx.conf";
        detail::WriteWholeFile(conf, Configuration());
        m_pid = detail::SpawnNginx(m_prefix, conf);
        switch (detail::WaitListening(m_pid, {m_port})) {
        case detail::NginxStart::Listening: return true;
        case detail::NginxStart::Exited: return false;
        // nginx is still running here; it must be stopped before the next attempt overwrites
        // m_pid.
        case detail::NginxStart::TimedOut: Stop(); return false;
        }
        return false;
    }

    void Stop() noexcept { detail::StopNginx(m_pid); }

    std::filesystem::path m_prefix;
    std::filesystem::path m_root;
    std::uint16_t m_port = 0;
    pid_t m_pid = 0;
};

} // namespace MapServicesTests
