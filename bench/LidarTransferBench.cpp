// The LiDAR work mode's transfers of a 1 GiB LAS file through the information-system client
// (PUT Lidar/<id>?srid=&source=&filename=, GET Lidar/<id>/file.las) to a local nginx (PUT by
// its WebDAV module, GET of the static file), against curl -T and curl -o to the same server.
// "x_curl" is the client's time over curl's when curl's case ran first; "peak_MiB" is how much
// the process's peak resident size grew during the client's upload or download.

#include "BenchSmoke.h"

#include <ZrTesting/BenchSupport.h>
#include <ZrTesting/NginxTestServer.h>
#include <ZrTesting/RunCommand.h>

#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/ServicesUrl.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace nginx = PlatformTests::nginx_detail;

// Moves one generated file up and down between this process and a private nginx on the loopback
// address. Server owns the nginx process and its temporary folder; Fixture adds the file, a copy
// to download and a signed-in client. All four cases run through Timed, which stores curl's mean
// time and later divides the client's mean by it. The cases therefore depend on their order of
// registration and share one Fixture until the process exits.
constexpr std::uint64_t FileSize = 1ull << 30;
constexpr const char* UploadId = "0a0b0c0d-0000-4000-8000-000000000001";
// Differs from UploadId because this id names a folder that holds file.las, while the PUT writes a
// plain file under the id itself; one path can't be both.
constexpr const char* DownloadId = "0a0b0c0d-0000-4000-8000-000000000002";

// nginx of its own: WebDAV PUT and static GET under /api/, and a sign-in answering a token.
class Server {
public:
    Server() {
        m_prefix = nginx::MakeTemporaryFolder("zr-bench-lidar-");
        fs::create_directories(m_prefix / "root" / "api" / "Lidar" / DownloadId);
        fs::create_directories(m_prefix / "temp");
        // A port that was free when picked can be taken before nginx binds it, so up to five ports
        // are tried. The configuration contains the port and has to be written again after each
        // pick. An m_pid of 0 means no server is running, and both the loop and the check after it
        // rely on that.
        for (int attempt = 0; attempt < 5 && m_pid == 0; ++attempt) {
            m_port = nginx::PickFreePort();
            nginx::WriteWholeFile(m_prefix / "nginx.conf", Configuration());
            m_pid = nginx::SpawnNginx(m_prefix, m_prefix / "nginx.conf");
            if (nginx::WaitListening(m_pid, {m_port}) != nginx::NginxStart::Listening) {
                Stop();
                m_pid = 0;
            }
        }
        if (m_pid == 0)
            throw std::runtime_error("nginx did not start: " + nginx::ReadWholeFile(m_prefix / "error.log"));
    }
    // nginx is stopped before its folder is deleted. The error_code overload keeps a failed
    // deletion from throwing out of the destructor.
    ~Server() {
        Stop();
        std::error_code ignored;
        fs::remove_all(m_prefix, ignored);
    }
    // Ends in a slash, so paths are appended without a leading one.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/api/"; }
    fs::path Root() const { return m_prefix / "root"; }
    const fs::path& Folder() const { return m_prefix; }

private:
    std::string Configuration() const {
        using nginx::Quoted;
        std::string user;
        // nginx heeds the user directive only when started as root. Naming the bench's own account
        // then keeps it from falling back to its built-in default user.
        if (geteuid() == 0) {
            const passwd* pw = getpwuid(geteuid());
            const group* gr = getgrgid(getegid());
            if (pw != nullptr && gr != nullptr)
                user = std::string("user ") + pw->pw_name + " " + gr->gr_name + ";\n";
        }
        const std::string temp = (m_prefix / "temp").string();
        // With no daemon and no master process, the spawned pid is the serving process itself, so
        // one SIGTERM to it ends everything.
        std::string text = "daemon off;\nmaster_process off;\nworker_processes 1;\n" + user;
        text += "pid " + Quoted(m_prefix / "nginx.pid") + ";\n";
        text += "error_log " + Quoted(m_prefix / "error.log") + ";\n";
        text += "events {\n    worker_connections 64;\n}\nhttp {\n";
        text += "    access_log off;\n    default_type application/octet-stream;\n    sendfile on;\n";
        // The request body is collected under the same prefix as the root, so nginx can finish a
        // PUT by renaming the file instead of copying 1 GiB.
        text += "    client_body_temp_path " + Quoted(temp + "/client_body") + ";\n";
        for (const char* kind : {"proxy", "fastcgi", "uwsgi", "scgi"})
            text += std::string("    ") + kind + "_temp_path " + Quoted(temp + "/" + kind) + ";\n";
        text += "    root " + Quoted(Root()) + ";\n";
        // A body size of 0 switches the limit off; with nginx's default of 1 MiB the upload would
        // be refused.
        text += "    dav_methods PUT;\n    create_full_put_path on;\n    client_max_body_size 0;\n";
        text += "    server {\n        listen 127.0.0.1:" + std::to_string(m_port) + ";\n";
        // The exact match wins over static files. The single quotes belong to nginx's syntax, so
        // the body keeps its double quotes and is a valid JSON string.
        text += "        location = /api/user/login {\n            default_type application/json;\n"
                "            return 200 '\"tok-bench\"';\n        }\n    }\n}\n";
        return text;
    }
    void Stop() {
        // The guard matters: kill with pid 0 would signal this process's own group. Waiting for
        // the exit also reaps the child.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            nginx::WaitExit(m_pid);
        }
    }

    fs::path m_prefix;
    std::uint16_t m_port = 0;
    pid_t m_pid = 0;
};

struct Fixture {
    // Has to stay the first member, since the initialiser of file asks it for the folder.
    Server server;
    fs::path file = server.Folder() / "acquisition.las";
    Core::Ptr<Tarsel::ITarselServices> client;
    Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);

    // The shell receives the path as $0, so it needs no escaping inside the command. Four
    // signature bytes plus 1,073,741,820 random ones make exactly FileSize.
    Fixture() {
        // Random bytes after a LAS signature: nothing on the way compresses or skips them.
        ZrTesting::RunOutput(
            {"/bin/sh", "-c",
             "printf LASF > \"$0\" && head -c " + std::to_string(FileSize - 4) + " /dev/urandom >> \"$0\"",
             file.string()});
        fs::copy_file(file, server.Root() / "api" / "Lidar" / DownloadId / "file.las");
        client = Tarsel::CreateTarselServices(Tarsel::SplitServicesUrl(server.Base()), 0);
        Core::Ptr<Data::Interfaces::IString> text;
        Data_CreateString(text.GetAddressOf());
        text->SetUtf8("p", 1);
        Core::Ptr<Data::Interfaces::ISecureString> password;
        Data_CreateSecureString(text.GetRaw(), password.GetAddressOf(), nullptr);
        // Waits for the sign-in to finish, so no transfer starts before it.
        client->AuthenticateUser("u", password).WaitAlertable();
    }
    std::string Url(const std::string& path) const { return server.Base() + path; }
};

// Destroyed at normal exit, which stops nginx and deletes the files. The source, the copy, the
// upload and one download need at least 4 GiB of disk.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Mean seconds per run, keyed "upload" or "download"; empty until a curl case has finished.
std::map<std::string, double>& CurlSeconds() {
    static std::map<std::string, double> seconds;
    return seconds;
}

// Keeps its own clock because the ratio is needed inside the case. With 0.8 s for curl and 1.0 s
// for the client, x_curl is 1.25. If a filter leaves the curl case out, there is no entry and the
// counter is omitted.
template <class F>
void Timed(benchmark::State& state, const std::string& name, bool curl, F run) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mean = total / static_cast<double>(state.iterations());
    if (curl)
        CurlSeconds()[name] = mean;
    else if (const auto found = CurlSeconds().find(name); found != CurlSeconds().end())
        state.counters["x_curl"] = mean / found->second;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FileSize));
}

void BM_CurlUpload(benchmark::State& state) {
    Fixture& f = Shared();
    // nginx maps only the path to a file, so the query has no effect on where the body is stored.
    const std::string url = f.Url(std::string("Lidar/") + UploadId + "?srid=3794&source=s&filename=acquisition");
    Timed(state, "upload", true, [&] {
        // -q has to come first for curl to skip the user's configuration file; -f turns an HTTP
        // error into a failing exit code.
        ZrTesting::RunOutput({"/usr/bin/curl", "-q", "-sS", "-f", "-o", "/dev/null", "-T", f.file.string(), url});
    });
}

void BM_ClientUpload(benchmark::State& state) {
    Fixture& f = Shared();
    // Created after Shared(), so making the 1 GiB file does not count as the client's memory.
    const ZrTesting::MemoryUse memory;
    Timed(state, "upload", false, [&] {
        // nginx's WebDAV answers 201 or 204 where the information-system server answers 200;
        // the client reports those, after the whole body went.
        try {
            f.client->UploadLasFile(Data::Uuid::FromString(UploadId), "s", f.file, f.crs);
        } catch (const std::runtime_error& error) {
            // Any status other than these two is thrown on, so a refused upload doesn't pass as a
            // measured one.
            const std::string text = error.what();
            if (text.find("Status(201)") == std::string::npos && text.find("Status(204)") == std::string::npos)
                throw;
        }
    });
    state.counters["peak_MiB"] = memory.PeakMiB();
    if (fs::file_size(f.server.Root() / "api" / "Lidar" / UploadId) != FileSize)
        state.SkipWithError("the server holds another size");
}

void BM_CurlDownload(benchmark::State& state) {
    Fixture& f = Shared();
    // Lies beside the served root, not in it, and is removed after the loop to free the space for
    // the next case.
    const fs::path out = f.server.Folder() / "curl.las";
    const std::string url = f.Url(std::string("Lidar/") + DownloadId + "/file.las");
    Timed(state, "download", true, [&] {
        ZrTesting::RunOutput({"/usr/bin/curl", "-q", "-sS", "-f", "-o", out.string(), url});
    });
    fs::remove(out);
}

void BM_ClientDownload(benchmark::State& state) {
    Fixture& f = Shared();
    const fs::path out = f.server.Folder() / "client.las";
    const ZrTesting::MemoryUse memory;
    Timed(state, "download", false, [&] { f.client->DownloadLasFile(Data::Uuid::FromString(DownloadId), out); });
    state.counters["peak_MiB"] = memory.PeakMiB();
    if (fs::file_size(out) != FileSize)
        state.SkipWithError("the written file has another size");
    fs::remove(out);
}

// curl first in each pair, so that the client's ratio has its reference.
BENCHMARK(BM_CurlUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(3));
// Real time is used because much of the work happens in nginx and, for curl, in a child process,
// which this thread's CPU time would miss. The iteration count is fixed so that the library
// doesn't choose its own for 1 GiB transfers.
BENCHMARK(BM_ClientUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_CurlDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(3));
BENCHMARK(BM_ClientDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(ZrBench::Runs(3));

} // namespace
