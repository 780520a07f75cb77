// The command-line host's start as its user meets it: `zrcli help` against `ogrinfo
// --version`, each a whole process (start, libraries loaded, output written, exit), the two
// in turn in the same run so that a drift of the machine's speed falls on both (aim: the
// ratio at most 1.0).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

#ifndef ZR_ZRCLI_PROGRAM
#define ZR_ZRCLI_PROGRAM ""
#endif

namespace {

// Seconds of one run of a program, its output thrown away; throws when it fails.
double RunSeconds(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error(arguments.front() + " cannot start");
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error(arguments.front() + " was lost");
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(arguments.front() + " failed");
    return taken.count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// One iteration: zrcli help, then ogrinfo --version. The counters are the medians of each
// command's milliseconds and of the ratio pair by pair.
void BM_HelpAgainstOgrinfo(benchmark::State& state) {
    const std::vector<std::string> ours{ZR_ZRCLI_PROGRAM, "help"};
    if (ours.front().empty()) {
        state.SkipWithError("zrcli is not built here");
        return;
    }
    const std::vector<std::string> peer{"ogrinfo", "--version"};
    std::vector<double> oursTimes, peerTimes, ratios;
    try {
        // The first runs read the libraries from disk.
        RunSeconds(ours);
        RunSeconds(peer);
        for (auto _ : state) {
            const double a = RunSeconds(ours);
            const double b = RunSeconds(peer);
            oursTimes.push_back(a);
            peerTimes.push_back(b);
            ratios.push_back(a / b);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["zrcli_help_ms"] = Median(oursTimes) * 1000;
    state.counters["ogrinfo_version_ms"] = Median(peerTimes) * 1000;
    state.counters["ratio"] = Median(ratios);
}

} // namespace

BENCHMARK(BM_HelpAgainstOgrinfo)->Unit(benchmark::kMillisecond)->UseRealTime();
