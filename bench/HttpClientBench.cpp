// The HTTP client against the curl command line fetching the same from a local nginx:
// 10,000 small GETs one after another, 64 and 1,000 in flight, a batch of 1,000 small GETs all in flight
// and 100 at a time, and one 1 GiB download,
// over http and over https (HTTP/2). The client benchmarks report their time as a
// multiple of curl's ("x_curl") when the curl benchmark of the same case ran first.
#include "BenchSmoke.h"
#include "CurlPeer.h"

#include <ZrTesting/NginxTestServer.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpFileOperations.h>
#include <Platform/Interfaces/IAsyncTaskStatusCallback.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Times HTTP GETs of one small and one large file from a local nginx, through the curl program and
// through the client library. The server, its files and curl's configurations live in one
// BenchSetup that the benchmarks share. A curl benchmark stores its mean seconds under a case key,
// and the client benchmark with the same key divides its own mean by that value, so registration
// order matters. Errors inside the measured work are thrown as exceptions, which the benchmarks
// turn into a skip with the message.
extern char** environ;

namespace {

using Platform::Interfaces::IAsyncTask;
using Platform::Interfaces::IHttpClient;
using Platform::Interfaces::IHttpRequest;
using Platform::Interfaces::IHttpRequest2;
using Platform::Interfaces::IHttpResponse;
using Platform::Interfaces::IHttpResponseStream;
using Platform::Interfaces::RequestMethod;

// The smoke run takes a fifth of the small GETs and 32 MiB for the large file.
const int SmallGets = ZrBench::Sized(10000, 2000);
// Far below SmallGets, so most GETs start in a slot that another has freed: of 10,000, 64 start at
// once and 9,936 follow as slots end.
constexpr int InFlight = 64;
// As many in flight as a client that starts a whole batch of requests at once would have.
constexpr int AllInFlight = 1000;
// A batch a client starts at once: all of it in flight, or 100 at a time.
constexpr int BatchGets = 1000;
constexpr int BatchInFlight = 100;
// Counts the closing newline. The file writer and the checks of both sides use this size, so a
// truncated body or an error page of another length is noticed.
constexpr std::size_t SmallSize = 100;
// Has to be a multiple of the 4 MiB block in WriteLargeFile, which writes whole blocks only: 1 GiB
// is 256 blocks, 32 MiB is 8. The downloads are checked against this exact size.
const std::uint64_t LargeSize = ZrBench::Sized<std::uint64_t>(1ULL << 30, 32ULL << 20);
// The most one read can bring, so 1 GiB takes at least 256 reads.
constexpr std::size_t ReadChunk = 4u << 20;
// The slash belongs to the URL. Where the path names a file, SmallPath + 1 skips it, because
// joining a path that starts with a slash would replace the server's root folder.
constexpr const char* SmallPath = "/small.txt";
constexpr const char* LargePath = "/large.bin";
constexpr const char* CurlProgram = "/usr/bin/curl";

// The registration macro uses these names both as the enumerator and as the suffix of the
// benchmark's name.
enum class Scheme { Http, Https };

const char* SchemeName(Scheme scheme) { return scheme == Scheme::Http ? "http" : "https"; }

// One nginx for the program, its files, and a folder for curl's config and output.
class BenchSetup {
public:
    // m_server is already built when this body runs, so its root folder and URLs can be used. The
    // folder carries the process id, which keeps two runs at the same time apart, and it must
    // exist before the configurations are written into it.
    BenchSetup() {
        m_folder = std::filesystem::temp_directory_path() / ("zr-bench-http-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_folder);
        WriteSmallFile(m_server.Root() / (SmallPath + 1));
        WriteLargeFile(m_server.Root() / (LargePath + 1));
        // Writes one configuration for each scheme and count. SmallGetsCurl only names such a
        // file, so a benchmark with a new count needs that count in this list.
        for (Scheme scheme : {Scheme::Http, Scheme::Https})
            for (int count : {SmallGets, BatchGets})
                WriteCurlConfig(scheme, count);
        // Our client reads the trust store from the environment on every request.
        setenv("SSL_CERT_FILE", m_server.CaFile().c_str(), 1);
    }
    ~BenchSetup() {
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }


    // The address without a path, for connecting the client; its requests then carry only the
    // path. Curl gets the full address from Url.
    std::string BaseUrl(Scheme scheme) const {
        return scheme == Scheme::Http ? m_server.HttpUrl("") : m_server.HttpsUrl("");
    }
    std::string Url(Scheme scheme, const char* path) const {
        return scheme == Scheme::Http ? m_server.HttpUrl(path) : m_server.HttpsUrl(path);
    }
    // Scheme and count are both in the name, as in small-http-1000.curlrc, so the configurations
    // do not overwrite each other.
    std::filesystem::path CurlConfig(Scheme scheme, int count) const {
        return m_folder / (std::string("small-") + SchemeName(scheme) + "-" + std::to_string(count) + ".curlrc");
    }
    const std::filesystem::path& Folder() const { return m_folder; }
    const std::filesystem::path& CaFile() const { return m_server.CaFile(); }

private:
    static void WriteSmallFile(const std::filesystem::path& path) {
        std::ofstream out(path, std::ios::binary);
        // 99 letters and the newline make the 100 bytes of SmallSize.
        out << std::string(SmallSize - 1, 's') << '\n';
        if (!out)
            throw std::runtime_error("Cannot write " + path.string());
    }

    // Pseudo-random bytes written out block by block (not a sparse file), so the
    // body cannot be compressed on the way and nginx reads real pages.
    static void WriteLargeFile(const std::filesystem::path& path) {
        std::ofstream out(path, std::ios::binary);
        std::vector<std::uint64_t> block((4u << 20) / sizeof(std::uint64_t));
        // The seed must not be zero: the shifts and XORs below turn a zero state into zero again,
        // and the file would be all zeros. The state runs on from block to block, so the blocks
        // differ.
        std::uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (std::uint64_t written = 0; written < LargeSize; written += block.size() * sizeof(std::uint64_t)) {
            for (std::uint64_t& word : block) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * sizeof(std::uint64_t)));
        }
        if (!out)
            throw std::runtime_error("Cannot write " + path.string());
    }

    // One url/output pair per GET, so that one curl process runs them all.
    void WriteCurlConfig(Scheme scheme, int count) const {
        std::ofstream out(CurlConfig(scheme, count));
        const std::string url = Url(scheme, SmallPath);
        for (int i = 0; i < count; ++i)
            out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
        if (!out)
            throw std::runtime_error("Cannot write the curl configuration");
    }

    // Declared before m_folder and so built first; the constructor relies on the server being
    // there.
    PlatformTests::NginxTestServer m_server;
    std::filesystem::path m_folder;
};

// Mean seconds per iteration of the curl benchmarks, by case, for the client's ratio.
std::map<std::string, double>& CurlSeconds() {
    // Lives as long as the program, because the curl benchmark that writes an entry has returned
    // by the time the client benchmark reads it.
    static std::map<std::string, double> seconds;
    return seconds;
}

// Gives for example "SmallGetsSequential/http". Both sides of a pair must pass the same name: with
// a different one the lookup finds nothing and the ratio is left out without an error.
std::string CaseKey(const char* name, Scheme scheme) { return std::string(name) + "/" + SchemeName(scheme); }

// Adds up the intervals between Start and Stop over all iterations. The ratio to curl uses this
// sum and not the library's own time, so work between Stop and the next Start, such as checking
// curl's output, does not count in it. An interval that an exception cuts short adds nothing.
class Stopwatch {
public:
    void Start() { m_start = std::chrono::steady_clock::now(); }
    void Stop() { m_total += std::chrono::steady_clock::now() - m_start; }
    double Seconds() const { return std::chrono::duration<double>(m_total).count(); }

private:
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::duration m_total{};
};

void RecordCurl(benchmark::State& state, const char* name, Scheme scheme, const Stopwatch& watch) {
    // A curl benchmark that fails returns before it gets here, so it leaves no new reference
    // behind.
    if (state.iterations() > 0)
        CurlSeconds()[CaseKey(name, scheme)] = watch.Seconds() / static_cast<double>(state.iterations());
}

void ReportRatio(benchmark::State& state, const char* name, Scheme scheme, const Stopwatch& watch) {
    const auto found = CurlSeconds().find(CaseKey(name, scheme));
    // With no curl time for the case the counter is left out. Otherwise it compares means: 6 s
    // over 3 iterations against a curl mean of 1.6 s gives 2 / 1.6 = 1.25, and values below 1 mean
    // that the client was faster.
    if (found != CurlSeconds().end() && found->second > 0 && state.iterations() > 0)
        state.counters["x_curl"] = watch.Seconds() / static_cast<double>(state.iterations()) / found->second;
}

// On null the benchmark is already marked as skipped with the reason, and the caller has to return
// before its timed loop.
BenchSetup* SetupOrSkip(benchmark::State& state) {
    std::string reason;
    BenchSetup* setup = ZrBench::SharedNginxSetup<BenchSetup>(reason);
    if (setup == nullptr)
        state.SkipWithError(reason.c_str());
    return setup;
}

// --- curl ---

// Runs curl with the arguments, its standard output and error into files; the output
// text, or an exception with curl's exit status and error text.
std::string RunCurl(const BenchSetup& setup, const std::vector<std::string>& arguments) {
    // The names are fixed and the files are truncated at each start, so only one curl may run at a
    // time. Files also take any amount of output while this process just waits: 10,000 lines of
    // "200 100" are 80,000 bytes, which could fill a pipe that nobody reads and block curl.
    const std::string outPath = (setup.Folder() / "curl.out").string();
    const std::string errPath = (setup.Folder() / "curl.err").string();
    // Holds pointers into the caller's strings, which therefore must stay unchanged until the
    // spawn. The casts are there only because posix_spawn takes pointers to non-const characters.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(CurlProgram));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // The null pointer marks the end of the argument list for posix_spawn.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // The program is given by its full path, as posix_spawn does not search PATH. It returns the
    // error number instead of setting errno, so the message below is built from the returned
    // value.
    const int spawned = posix_spawn(&pid, CurlProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(std::string("Cannot start curl: ") + std::strerror(spawned));
    int status = 0;
    // A signal can interrupt the wait while curl still runs; only other errors end the loop with
    // an exception.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
    }
    // The message shows the raw wait status, in which the exit code sits in the second byte:
    // curl's exit code 7 appears as 7 * 256 = 1792.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("curl failed (status " + std::to_string(status) +
                                 "): " + ZrBench::ReadWholeFile(errPath));
    return ZrBench::ReadWholeFile(outPath);
}

// The common options: no ~/.curlrc, quiet, one "status size" line per transfer.
std::vector<std::string> CurlOptions(const BenchSetup& setup, Scheme scheme) {
    // curl skips its default configuration only if -q is the first argument, so it must stay in
    // front. -s also silences error messages and -S brings them back for the exception text. The
    // doubled backslash leaves \n for curl to turn into a line break, so a good small GET prints
    // "200 100".
    std::vector<std::string> options{"-q", "-s", "-S", "-w", "%{http_code} %{size_download}\\n"};
    if (scheme == Scheme::Https) {
        options.push_back("--cacert");
        options.push_back(setup.CaFile().string());
    }
    return options;
}

void SmallGetsCurl(benchmark::State& state, const char* name, Scheme scheme, int inFlight, int count = SmallGets) {
    BenchSetup* setup = SetupOrSkip(state);
    if (setup == nullptr)
        return;
    std::vector<std::string> arguments = CurlOptions(*setup, scheme);
    // With one in flight curl gets no parallel option and works through the configuration in
    // order.
    if (inFlight > 1) {
        arguments.push_back("--parallel");
        arguments.push_back("--parallel-max");
        arguments.push_back(std::to_string(inFlight));
    }
    arguments.push_back("-K");
    arguments.push_back(setup->CurlConfig(scheme, count).string());
    Stopwatch watch;
    for (auto _ : state) {
        try {
            // The watch covers curl's whole process, from its start and its connections to the
            // reading of its output file.
            watch.Start();
            const std::string output = RunCurl(*setup, arguments);
            watch.Stop();
            // Needed besides the exit code, because curl without --fail also exits with 0 when the
            // server answers with an error status such as 404.
            ZrBench::CheckCurlOutput(output, count, SmallSize);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    RecordCurl(state, name, scheme, watch);
}

void BM_SmallGetsSequential_Curl(benchmark::State& state, Scheme scheme) {
    SmallGetsCurl(state, "SmallGetsSequential", scheme, 1);
}

void BM_SmallGetsParallel64_Curl(benchmark::State& state, Scheme scheme) {
    SmallGetsCurl(state, "SmallGetsParallel64", scheme, InFlight);
}

void BM_SmallGetsAllInFlight_Curl(benchmark::State& state, Scheme scheme) {
    SmallGetsCurl(state, "SmallGetsAllInFlight", scheme, AllInFlight);
}

void BM_Batch1000AllInFlight_Curl(benchmark::State& state, Scheme scheme) {
    // The first BatchGets is the number in flight, the second the number of GETs, which also
    // selects the shorter configuration file.
    SmallGetsCurl(state, "Batch1000AllInFlight", scheme, BatchGets, BatchGets);
}

void BM_Batch1000Parallel100_Curl(benchmark::State& state, Scheme scheme) {
    SmallGetsCurl(state, "Batch1000Parallel100", scheme, BatchInFlight, BatchGets);
}

void BM_Download1GiB_Curl(benchmark::State& state, Scheme scheme) {
    BenchSetup* setup = SetupOrSkip(state);
    if (setup == nullptr)
        return;
    std::vector<std::string> arguments = CurlOptions(*setup, scheme);
    // The body is thrown away, so writing to a disk does not add to curl's time.
    arguments.push_back("-o");
    arguments.push_back("/dev/null");
    arguments.push_back(setup->Url(scheme, LargePath));
    Stopwatch watch;
    for (auto _ : state) {
        try {
            watch.Start();
            const std::string output = RunCurl(*setup, arguments);
            watch.Stop();
            ZrBench::CheckCurlOutput(output, 1, LargeSize);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LargeSize));
    // This reference serves two client benchmarks, the stream download and GetAsync.
    RecordCurl(state, "Download1GiB", scheme, watch);
}

// --- our client ---

Core::Ptr<IHttpClient> ConnectedClient(const BenchSetup& setup, Scheme scheme) {
    Core::Ptr<IHttpClient> client;
    // The steps run in this order and stop at the first failure, so a client that was not created
    // is never opened or connected. The callers catch the exception and skip the benchmark.
    if (!Platform::Network::Http::CreateHttpClient(client.GetAddressOf()) || !client->Open("ZR bench", 0) ||
        !client->ConnectUrl(setup.BaseUrl(scheme).c_str()))
        throw std::runtime_error("Cannot set up the HTTP client");
    return client;
}

Core::Ptr<IHttpRequest> NewGet(IHttpClient* client, const char* path) {
    Core::Ptr<IHttpRequest> request;
    if (!client->CreateRequest(path, nullptr, RequestMethod::Get, request.GetAddressOf()))
        throw std::runtime_error("Cannot create a request");
    return request;
}

// Throws on a missing response, a status other than 200 or a wrong length, so that fast failures
// cannot pass as a good time.
void CheckSmallResponse(IHttpResponse* response) {
    if (response == nullptr)
        throw std::runtime_error("A GET gave no response");
    if (response->GetStatusCode() != 200 || response->GetBodySize() != SmallSize)
        throw std::runtime_error("A GET gave status " + std::to_string(response->GetStatusCode()) + " with " +
                                 std::to_string(response->GetBodySize()) + " bytes");
}

void BM_SmallGetsSequential_Client(benchmark::State& state, Scheme scheme) {
    BenchSetup* setup = SetupOrSkip(state);
    if (setup == nullptr)
        return;
    Stopwatch watch;
    try {
        // One client serves all iterations and is set up before the watch starts, while curl's
        // time includes the start of its process.
        auto client = ConnectedClient(*setup, scheme);
        for (auto _ : state) {
            watch.Start();
            for (int i = 0; i < SmallGets; ++i) {
                // A new request is made for each GET, and the next one starts only after this
                // response has been checked. Creation and check are both inside the measured time.
                auto request = NewGet(client.GetRaw(), SmallPath);
                CheckSmallResponse(request->GetResponse(true));
            }
            watch.Stop();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetItemsProcessed(state.iterations() * SmallGets);
    ReportRatio(state, "SmallGetsSequential", scheme, watch);
}

// Slots whose tasks ended, told by the tasks' status callbacks on the I/O thread.
class FinishedSlots {
public:
    // The lock is released before the notification, so the woken thread does not run straight into
    // a held mutex. Waking one thread is enough, since only the benchmark's own thread calls Pop.
    void Push(int slot) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_slots.push_back(slot);
        }
        m_condition.notify_one();
    }
    int Pop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before sleeping and after each wake-up, so a slot pushed before
        // this call is not missed and a wake-up without a slot is harmless.
        m_condition.wait(lock, [this] { return !m_slots.empty(); });
        // Takes the slot pushed last; the order does not matter, as the caller handles each slot
        // on its own.
        const int slot = m_slots.back();
        m_slots.pop_back();
        return slot;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::vector<int> m_slots;
};

// Hands the slot number over when its task ends, in whatever way. Failure and cancellation must
// push too, or the benchmark's loop would wait forever for that slot; it reads the task's status
// itself afterwards. Progress must not push, because the slot is still in use then.
class SlotCallback final : public Core::impl::ObjectImpl<Platform::Interfaces::IAsyncTaskStatusCallback> {
public:
    SlotCallback(FinishedSlots& finished, int slot) : m_finished(finished), m_slot(slot) {}
    void OnFailed(IAsyncTask*) override { m_finished.Push(m_slot); }
    void OnProgress(IAsyncTask*, std::int32_t) override {}
    void OnCompleted(IAsyncTask*) override { m_finished.Push(m_slot); }
    void OnCancelled(IAsyncTask*) override { m_finished.Push(m_slot); }

private:
    // Only a reference, so the queue has to outlive every callback that can still be called.
    FinishedSlots& m_finished;
    int m_slot;
};

// With cold, every iteration starts from a new client, its connections opened in the time, as
// curl's process does.
void SmallGetsParallelClient(benchmark::State& state, const char* name, Scheme scheme, int inFlight,
                             int count = SmallGets, bool cold = false) {
    BenchSetup* setup = SetupOrSkip(state);
    if (setup == nullptr)
        return;
    // What one GET in flight needs. Request and Task are replaced for each GET, while the callback
    // is made once and keeps its slot number.
    struct Slot {
        Core::Ptr<IHttpRequest> Request;
        Core::Ptr<IAsyncTask> Task;
        Core::Ptr<SlotCallback> Callback;
    };
    // Declared before the slots and so destroyed after them, because their callbacks refer to it.
    FinishedSlots finished;
    std::vector<Slot> slots(static_cast<std::size_t>(inFlight));
    for (int i = 0; i < inFlight; ++i)
        slots[i].Callback = Core::MakeObject<SlotCallback>(finished, i);
    Stopwatch watch;
    try {
        auto client = ConnectedClient(*setup, scheme);
        // The callback can be set only once the task exists, and the GET may have ended by then.
        // The loop below counts on one push for each started GET in that case too.
        auto start = [&](Slot& slot) {
            slot.Request = NewGet(client.GetRaw(), SmallPath);
            if (!slot.Request->GetResponseAsync(slot.Task.GetAddressOf()))
                throw std::runtime_error("Cannot send a request");
            slot.Task->SetStatusCallback(slot.Callback.GetRaw());
        };
        // Checks a GET that was reported as ended and empties its slot. The callback also reports
        // failed and cancelled tasks, so the status has to be tested before the result is read. If
        // a check throws, the slot keeps its task for the cleanup in the handler below.
        auto finish = [](Slot& slot) {
            slot.Task->Wait(-1);
            if (slot.Task->GetStatus() != Platform::Interfaces::Completed)
                throw std::runtime_error(std::string("A GET failed: ") + slot.Task->GetErrorMessage());
            const auto response = Platform::Threading::AsyncTaskWithResultBase<IHttpResponse>::ReadResult(
                Platform::Threading::AsyncTask(slot.Task).GetResult());
            CheckSmallResponse(response.GetRaw());
            slot.Task->SetStatusCallback(nullptr);
            slot.Task.Reset();
            slot.Request.Reset();
        };
        for (auto _ : state) {
            // The old client is released before the watch starts, so that closing it is not
            // measured; the new one is then created inside the measured time. All GETs of the
            // previous iteration are finished at this point.
            if (cold)
                client.Reset();
            watch.Start();
            if (cold)
                client = ConnectedClient(*setup, scheme);
            int started = 0;
            // The second limit matters when there are fewer GETs than slots: the remaining slots
            // then stay empty.
            for (; started < inFlight && started < count; ++started)
                start(slots[started]);
            // Each pass takes one ended GET and starts another in its slot while some are left.
            // With 100 slots and 1,000 GETs, the first 900 passes start a new one and the last 100
            // only collect. With 1,000 slots all are started above and none here.
            for (int done = 0; done < count; ++done) {
                Slot& slot = slots[finished.Pop()];
                // Has to come before the slot is used again, because start overwrites its request
                // and task.
                finish(slot);
                if (started < count) {
                    start(slot);
                    ++started;
                }
            }
            watch.Stop();
        }
    } catch (const std::exception& e) {
        // Nothing may be left in flight that points at this frame's slots.
        for (Slot& slot : slots) {
            // Slots that finish has emptied, or that were never used, hold no task and are passed
            // over. For the others the callback is removed first, so that the cancellation is not
            // reported to the queue, and the wait then lets the task end before the slots are
            // destroyed.
            if (slot.Task) {
                slot.Task->SetStatusCallback(nullptr);
                slot.Task->Cancel();
                slot.Task->Wait(-1);
            }
        }
        state.SkipWithError(e.what());
        return;
    }
    state.SetItemsProcessed(state.iterations() * count);
    ReportRatio(state, name, scheme, watch);
}

void BM_SmallGetsParallel64_Client(benchmark::State& state, Scheme scheme) {
    SmallGetsParallelClient(state, "SmallGetsParallel64", scheme, InFlight);
}

void BM_SmallGetsAllInFlight_Client(benchmark::State& state, Scheme scheme) {
    SmallGetsParallelClient(state, "SmallGetsAllInFlight", scheme, AllInFlight);
}

void BM_Batch1000AllInFlight_Client(benchmark::State& state, Scheme scheme) {
    // Cold, because curl also starts each batch with a new process and no open connections.
    SmallGetsParallelClient(state, "Batch1000AllInFlight", scheme, BatchGets, BatchGets, true);
}

void BM_Batch1000Parallel100_Client(benchmark::State& state, Scheme scheme) {
    SmallGetsParallelClient(state, "Batch1000Parallel100", scheme, BatchInFlight, BatchGets, true);
}

// Bytes or error of the last read, written by the stream's callback.
struct ReadOutcome final : Core::impl::ObjectImpl<Core::IObject> {
    std::uint32_t Bytes = 0;
    std::string Error;
    // Tells a read that ended with 0 bytes from one whose callback never ran; Bytes is 0 in both
    // cases.
    bool Called = false;
    static void Callback(Core::IObject* context, Core::IErrorCode* error, std::uint32_t bytes) {
        // The cast holds only because DownloadOnce passes a ReadOutcome as the context of its
        // reads.
        auto* self = static_cast<ReadOutcome*>(context);
        self->Called = true;
        self->Bytes = bytes;
        // The message is copied into the string, so it can be read after the callback has
        // returned. An empty string stands for success.
        self->Error = error != nullptr ? error->GetMessage() : "";
    }
};

// One GET of the large file through a response stream into one reused buffer; counts its reads.
std::uint64_t DownloadOnce(IHttpClient* client, std::vector<unsigned char>& buffer, ReadOutcome& outcome,
                           std::uint64_t& reads) {
    auto request = NewGet(client, LargePath).Cast<IHttpRequest2>();
    Core::Ptr<IAsyncTask> task;
    if (!request->GetResponseStreamAsync(task.GetAddressOf(), nullptr))
        throw std::runtime_error("Cannot send the download request");
    // Waits for the response itself; the body is read from its stream further down.
    task->Wait(-1);
    if (task->GetStatus() != Platform::Interfaces::Completed)
        throw std::runtime_error(std::string("The download failed: ") + task->GetErrorMessage());
    Data::Variant result;
    task->GetResult(&result);
    // Kept in this frame while the loop below reads from the stream that came from it.
    const auto response = Core::PtrCast<IHttpResponseStream>(result.ToObject());
    if (!response || response->GetStatusCode() != 200)
        throw std::runtime_error("The download gave no 200 response");
    Platform::Interfaces::IAsyncStream* stream = response->GetStream(nullptr);
    if (stream == nullptr)
        throw std::runtime_error("The download gave no body stream");
    std::uint64_t total = 0;
    for (;;) {
        // The outcome is reused, so the mark of the previous read has to go, or a read whose
        // callback did not run would pass the test below.
        outcome.Called = false;
        // One read at a time: queue it, wait for it, then require that its callback has run. The
        // next read may start only after that, since all reads share the buffer and the outcome.
        if (!stream->QueueReadAsync(buffer.data(), buffer.size(), &outcome, 0, &ReadOutcome::Callback, nullptr) ||
            !stream->WaitForCompletion(Platform::Windows::Threading::ThreadHelpers::Infinite, false, false) ||
            !outcome.Called)
            throw std::runtime_error("A read of the download did not end");
        // Tested before the byte count, so that a failed read with 0 bytes is not taken for the
        // end of the body.
        if (!outcome.Error.empty())
            throw std::runtime_error("A read of the download failed: " + outcome.Error);
        // A successful read of 0 bytes is the end of the body. It is not counted in reads, which
        // would lower the average per read.
        if (outcome.Bytes == 0)
            break;
        total += outcome.Bytes;
        ++reads;
    }
    return total;
}

void BM_Download1GiB_Client(benchmark::State& state, Scheme scheme) {
    BenchSetup* setup = SetupOrSkip(state);
    if (setup == nullptr)
        return;
    Stopwatch watch;
    // Runs on over all iterations, because KiB_per_read divides the bytes of all iterations by it:
    // 3 GiB in 1,536 reads give 2,048 KiB per read.
    std::uint64_t reads = 0;
    try {
        auto client = ConnectedClient(*setup, scheme);
        // Buffer and outcome are made once, outside the measured time, and reused by every read.
        std::vector<unsigned char> buffer(ReadChunk);
        auto outcome = Core::MakeObject<ReadOutcome>();
        for (auto _ : state) {
            watch.Start();
            const std::uint64_t bytes = DownloadOnce(client.GetRaw(), buffer, *outcome, reads);
            watch.Stop();
            // A connection that ends early could look like a normal end of the body, so the sum
            // has to match the file's size exactly.
            if (bytes != LargeSize)
                throw std::runtime_error("The download gave " + std::to_string(bytes) + " bytes");
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LargeSize));
    // How much one read of the chunk size brings back on average.
    if (reads > 0)
        state.counters["KiB_per_read"] =
            static_cast<double>(state.iterations() * LargeSize) / 1024.0 / static_cast<double>(reads);
    ReportRatio(state, "Download1GiB", scheme, watch);
}

// The whole 1 GiB body as one array (GetAsync over a buffered request), against curl's download.
void BM_GetAsync1GiB_Client(benchmark::State& state, Scheme scheme) {
    BenchSetup* setup = SetupOrSkip(state);
    if (setup == nullptr)
        return;
    Stopwatch watch;
    try {
        const Platform::Network::Http::HttpClient client(ConnectedClient(*setup, scheme));
        for (auto _ : state) {
            watch.Start();
            auto task = Platform::Network::Http::GetAsync(client, LargePath);
            // The value is taken only after this wait, and the watch stops once its size is known,
            // so the time covers the whole body.
            task.WaitAlertable(true);
            const std::uint64_t bytes = task.GetValue()->GetSize();
            watch.Stop();
            if (bytes != LargeSize)
                throw std::runtime_error("GetAsync gave " + std::to_string(bytes) + " bytes");
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LargeSize));
    // Uses the curl time of the stream download, so that curl benchmark has to run before this one
    // too.
    ReportRatio(state, "Download1GiB", scheme, watch);
}

// curl first in every pair, so that the client's ratio has its reference.
#define ZR_HTTP_BENCH(function, scheme)                                                                                \
    BENCHMARK_CAPTURE(function, scheme, Scheme::scheme)                                                                \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime()                                                                                                \
        ->Iterations(ZrBench::Runs(3))

// The library runs benchmarks in the order of registration, so each curl line must stay above its
// client line; a filter that leaves the curl benchmark out also removes x_curl. Real time is
// measured because the work happens in another process or on other threads, which this thread's
// CPU time would miss.
ZR_HTTP_BENCH(BM_SmallGetsSequential_Curl, Http);
ZR_HTTP_BENCH(BM_SmallGetsSequential_Client, Http);
ZR_HTTP_BENCH(BM_SmallGetsParallel64_Curl, Http);
ZR_HTTP_BENCH(BM_SmallGetsParallel64_Client, Http);
ZR_HTTP_BENCH(BM_SmallGetsAllInFlight_Curl, Http);
ZR_HTTP_BENCH(BM_SmallGetsAllInFlight_Client, Http);
ZR_HTTP_BENCH(BM_Batch1000AllInFlight_Curl, Http);
ZR_HTTP_BENCH(BM_Batch1000AllInFlight_Client, Http);
ZR_HTTP_BENCH(BM_Batch1000Parallel100_Curl, Http);
ZR_HTTP_BENCH(BM_Batch1000Parallel100_Client, Http);
ZR_HTTP_BENCH(BM_Download1GiB_Curl, Http);
ZR_HTTP_BENCH(BM_Download1GiB_Client, Http);
// Has no curl line of its own and takes its reference from BM_Download1GiB_Curl above.
ZR_HTTP_BENCH(BM_GetAsync1GiB_Client, Http);
// The scheme is part of the case key, so these runs are compared with curl over https and not with
// the times above.
ZR_HTTP_BENCH(BM_SmallGetsSequential_Curl, Https);
ZR_HTTP_BENCH(BM_SmallGetsSequential_Client, Https);
ZR_HTTP_BENCH(BM_SmallGetsParallel64_Curl, Https);
ZR_HTTP_BENCH(BM_SmallGetsParallel64_Client, Https);
ZR_HTTP_BENCH(BM_SmallGetsAllInFlight_Curl, Https);
ZR_HTTP_BENCH(BM_SmallGetsAllInFlight_Client, Https);
ZR_HTTP_BENCH(BM_Batch1000AllInFlight_Curl, Https);
ZR_HTTP_BENCH(BM_Batch1000AllInFlight_Client, Https);
ZR_HTTP_BENCH(BM_Batch1000Parallel100_Curl, Https);
ZR_HTTP_BENCH(BM_Batch1000Parallel100_Client, Https);
ZR_HTTP_BENCH(BM_Download1GiB_Curl, Https);
ZR_HTTP_BENCH(BM_Download1GiB_Client, Https);

} // namespace
