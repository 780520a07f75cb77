// A batch of GETs all in flight as whole processes: this program's "get" command sends every
// URL of a list at once through the HTTP client, checks each answer and exits; the benchmarks
// time that command against curl --parallel --parallel-max 1000 over the same URLs of the same
// local nginx, the two in turn, and report the median of the pairs' ratios ("x_curl").
// Cases vary the count and the size of the answers.
//
//   HttpGets.Bench [benchmark options]       the pairs, nginx started here as the tests start it
//   HttpGets.Bench get URL-LIST SIZE         the timed command: URL-LIST holds one URL a line
//
// main is this file's own (benchmark_main's is then not linked in).
#include "CurlPeer.h"

#include <ZrTesting/NginxTestServer.h>

#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <Platform/Threading/AsyncTask.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Platform::Interfaces::IAsyncTask;
using Platform::Interfaces::IHttpClient;
using Platform::Interfaces::IHttpRequest;
using Platform::Interfaces::IHttpResponse;

constexpr const char* CurlProgram = "/usr/bin/curl";

bool SmokeRun() {
    const char* value = std::getenv("ZR_BENCH_SMOKE");
    return value != nullptr && *value != '\0' && *value != '0';
}

// --- the timed command ---

// Sends every URL of the list at once (one client, as HttpClientBench sets it up), then checks
// that each answer is 200 with `size` bytes and lets it go; 0 when all were.
int RunGets(const char* listPath, const char* sizeText) {
    std::ifstream list(listPath);
    std::vector<std::string> urls;
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            urls.push_back(line);
    const std::uint64_t size = std::strtoull(sizeText, nullptr, 10);
    if (urls.empty()) {
        std::fprintf(stderr, "no URLs in %s\n", listPath);
        return 2;
    }
    // Every URL names the same origin: scheme://host:port, then the path.
    const std::size_t authority = urls.front().find("//");
    const std::size_t pathStart = urls.front().find('/', authority == std::string::npos ? 0 : authority + 2);
    if (authority == std::string::npos || pathStart == std::string::npos) {
        std::fprintf(stderr, "not a URL: %s\n", urls.front().c_str());
        return 2;
    }
    const std::string base = urls.front().substr(0, pathStart);

    Core::Ptr<IHttpClient> client;
    if (!Platform::Network::Http::CreateHttpClient(client.GetAddressOf()) || !client->Open("ZR bench", 0) ||
        !client->ConnectUrl(base.c_str())) {
        std::fprintf(stderr, "cannot set up the HTTP client\n");
        return 1;
    }
    struct Get {
        Core::Ptr<IHttpRequest> Request;
        Core::Ptr<IAsyncTask> Task;
    };
    std::vector<Get> gets(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        if (urls[i].compare(0, base.size(), base) != 0) {
            std::fprintf(stderr, "another origin: %s\n", urls[i].c_str());
            return 2;
        }
        const std::string path = urls[i].substr(base.size());
        if (!client->CreateRequest(path.c_str(), nullptr, Platform::Interfaces::RequestMethod::Get,
                                   gets[i].Request.GetAddressOf()) ||
            !gets[i].Request->GetResponseAsync(gets[i].Task.GetAddressOf())) {
            std::fprintf(stderr, "cannot send GET %s\n", urls[i].c_str());
            return 1;
        }
    }
    int failed = 0;
    for (std::size_t i = 0; i < gets.size(); ++i) {
        IAsyncTask* task = gets[i].Task.GetRaw();
        task->Wait(-1);
        if (task->GetStatus() != Platform::Interfaces::Completed) {
            if (failed++ == 0)
                std::fprintf(stderr, "GET %s failed: %s\n", urls[i].c_str(), task->GetErrorMessage());
            continue;
        }
        const auto response = Platform::Threading::AsyncTaskWithResultBase<IHttpResponse>::ReadResult(
            Platform::Threading::AsyncTask(gets[i].Task).GetResult());
        if (!response || response->GetStatusCode() != 200 || response->GetBodySize() != size) {
            if (failed++ == 0)
                std::fprintf(stderr, "GET %s gave status %d with %llu bytes\n", urls[i].c_str(),
                             response ? response->GetStatusCode() : 0,
                             static_cast<unsigned long long>(response ? response->GetBodySize() : 0));
        }
        // Checked and let go, as a caller that uses each answer does.
        gets[i] = Get();
    }
    if (failed != 0) {
        std::fprintf(stderr, "%d of %zu GETs failed\n", failed, gets.size());
        return 1;
    }
    return 0;
}

// --- the pairs ---

struct Figures {
    double Wall = 0; // seconds
    double Cpu = 0;  // user + system seconds
};

// Runs the program as a whole process, standard output to `out`, errors to `err`; its wall
// and processor time, or an exception with its status and error text.
Figures RunTimed(const std::vector<std::string>& arguments, const std::filesystem::path& out,
                 const std::filesystem::path& err) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("Cannot start " + arguments[0] + ": " + std::strerror(spawned));
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
    }
    Figures figures;
    figures.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments[0] + " failed (status " + std::to_string(status) +
                                 "): " + ZrBench::ReadWholeFile(err));
    return figures;
}

// One nginx for the program and a folder for the lists, curl's configurations and output.
class BenchSetup {
public:
    BenchSetup() {
        m_folder = PlatformTests::nginx_detail::MakeTemporaryFolder("zr-bench-gets-");
        std::filesystem::create_directories(m_server.Root() / "gets");
        // The "get" command reads the trust store from the environment, as the client does.
        setenv("SSL_CERT_FILE", m_server.CaFile().c_str(), 1);
    }
    ~BenchSetup() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    BenchSetup(const BenchSetup&) = delete;
    BenchSetup& operator=(const BenchSetup&) = delete;

    // Writes `count` files of `size` bytes, each with other content, and the URL list and
    // curl configuration that fetch them all; returns the case's name.
    std::string PrepareCase(int count, std::uint64_t size, bool https) {
        const std::string name = std::to_string(count) + "x" + std::to_string(size) + (https ? "-https" : "");
        const std::filesystem::path folder = m_server.Root() / "gets" / name;
        std::filesystem::create_directories(folder);
        std::ofstream list(List(name));
        std::ofstream config(CurlConfig(name));
        std::uint64_t state = 0x9e3779b97f4a7c15ULL ^ (static_cast<std::uint64_t>(count) << 20) ^ size;
        for (int i = 0; i < count; ++i) {
            std::string body(size, ' ');
            for (char& c : body) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                c = static_cast<char>('a' + state % 26);
            }
            const std::string file = std::to_string(i) + ".txt";
            std::ofstream(folder / file, std::ios::binary) << body;
            const std::string path = "/gets/" + name + "/" + file;
            const std::string url = https ? m_server.HttpsUrl(path) : m_server.HttpUrl(path);
            list << url << '\n';
            config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
        }
        if (!list.flush() || !config.flush())
            throw std::runtime_error("Cannot write the lists of case " + name);
        return name;
    }

    std::filesystem::path List(const std::string& name) const { return m_folder / (name + ".list"); }
    std::filesystem::path CurlConfig(const std::string& name) const { return m_folder / (name + ".curlrc"); }
    const std::filesystem::path& Folder() const { return m_folder; }
    const std::filesystem::path& CaFile() const { return m_server.CaFile(); }

private:
    PlatformTests::NginxTestServer m_server;
    std::filesystem::path m_folder;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string& SelfPath() {
    static std::string path;
    return path;
}

// Pairs of whole processes, ours and curl's in turn (which goes first alternates), on one case.
void BM_AllInFlight(benchmark::State& state) {
    const int count = SmokeRun() ? 20 : static_cast<int>(state.range(0));
    const auto size = static_cast<std::uint64_t>(state.range(1));
    const bool https = state.range(2) != 0;
    const int pairs = SmokeRun() ? 1 : 9;
    std::string reason;
    BenchSetup* setup = ZrBench::SharedNginxSetup<BenchSetup>(reason);
    if (setup == nullptr) {
        state.SkipWithError(reason.c_str());
        return;
    }
    std::vector<double> ours, curl, ratios, cpuRatios;
    try {
        const std::string name = setup->PrepareCase(count, size, https);
        const std::vector<std::string> oursCommand{SelfPath(), "get", setup->List(name).string(), std::to_string(size)};
        std::vector<std::string> curlCommand{CurlProgram,
                                             "-q",
                                             "-s",
                                             "-S",
                                             "-w",
                                             "%{http_code} %{size_download}\\n",
                                             "--parallel",
                                             "--parallel-max",
                                             "1000",
                                             "-K",
                                             setup->CurlConfig(name).string()};
        if (https)
            curlCommand.insert(curlCommand.end(), {"--cacert", setup->CaFile().string()});
        const std::filesystem::path out = setup->Folder() / "out";
        const std::filesystem::path err = setup->Folder() / "err";
        // One unmeasured pair first: nginx's files in the page cache, its connections warm.
        RunTimed(oursCommand, out, err);
        RunTimed(curlCommand, out, err);
        for (auto _ : state) {
            for (int pair = 0; pair < pairs; ++pair) {
                Figures a;
                Figures b;
                if (pair % 2 == 0) {
                    a = RunTimed(oursCommand, out, err);
                    b = RunTimed(curlCommand, out, err);
                    ZrBench::CheckCurlOutput(ZrBench::ReadWholeFile(out), count, size);
                } else {
                    b = RunTimed(curlCommand, out, err);
                    ZrBench::CheckCurlOutput(ZrBench::ReadWholeFile(out), count, size);
                    a = RunTimed(oursCommand, out, err);
                }
                ours.push_back(a.Wall);
                curl.push_back(b.Wall);
                ratios.push_back(a.Wall / b.Wall);
                cpuRatios.push_back(b.Cpu > 0 ? a.Cpu / b.Cpu : 0);
            }
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["ours_ms"] = Median(ours) * 1e3;
    state.counters["curl_ms"] = Median(curl) * 1e3;
    state.counters["x_curl"] = Median(ratios);
    state.counters["cpu_x_curl"] = Median(cpuRatios);
}

// Count of GETs, bytes per answer, and 1 for https (HTTP/2): the case and others around it.
BENCHMARK(BM_AllInFlight)
    ->Args({1000, 100, 0})
    ->Args({1000, 8192, 0})
    ->Args({400, 100, 0})
    ->Args({700, 2000, 0})
    ->Args({1000, 65536, 0})
    ->Args({1000, 100, 1})
    ->Args({400, 8192, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "get") {
        if (argc != 4) {
            std::fprintf(stderr, "usage: %s get URL-LIST SIZE\n", argv[0]);
            return 2;
        }
        return RunGets(argv[2], argv[3]);
    }
    std::error_code error;
    SelfPath() = std::filesystem::canonical("/proc/self/exe", error).string();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
