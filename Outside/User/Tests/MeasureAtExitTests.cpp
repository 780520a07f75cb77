// A thread that measured text and ends after the window libraries' static objects: its
// measurer's teardown leaves the destroyed device-context table alone.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct ProgramRun {
    int Status = -1;
    std::string Errors;
};

ProgramRun RunProgram(const std::filesystem::path& errors) {
    ProgramRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(ZR_MEASURE_AT_EXIT_PROGRAM), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(errors);
    std::ostringstream text;
    text << in.rdbuf();
    run.Errors = text.str();
    return run;
}

} // namespace

TEST(MeasureAtExit, ThreadEndingAfterTheLibrariesExitsCleanly) {
    const std::filesystem::path errors =
        std::filesystem::temp_directory_path() / ("zr-measure-at-exit-" + std::to_string(::getpid()) + ".txt");
    for (int run = 0; run < 3; ++run) {
        const ProgramRun result = RunProgram(errors);
        EXPECT_EQ(result.Status, 0) << "run " << run << ":\n" << result.Errors;
        EXPECT_EQ(result.Errors.find("AddressSanitizer"), std::string::npos) << result.Errors;
    }
    std::filesystem::remove(errors);
}
