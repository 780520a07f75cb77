#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Running the outside peers of the tests (sqlite3, Python, GDAL's and PROJ's tools).
namespace ZrTesting {

struct CommandResult {
    int status = -1;
    std::string output;
};

struct CommandOptions {
    // Fed on standard input (from a file, so that no pipe can fill up).
    std::optional<std::string> input;
    // Standard error joins the output.
    bool errorsToOutput = false;
};

// Runs a program with its arguments (no shell) and collects its standard output.
inline CommandResult RunCommand(const std::vector<std::string>& arguments, const CommandOptions& options = {}) {
    int inputFd = -1;
    if (options.input) {
        char path[] = "/tmp/zr-test-input-XXXXXX";
        inputFd = ::mkstemp(path);
        if (inputFd < 0)
            throw std::runtime_error("mkstemp failed");
        ::unlink(path);
        const std::string& text = *options.input;
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t written = ::write(inputFd, text.data() + done, text.size() - done);
            if (written <= 0) {
                ::close(inputFd);
                throw std::runtime_error("cannot write the input of " + arguments.front());
            }
            done += static_cast<std::size_t>(written);
        }
        ::lseek(inputFd, 0, SEEK_SET);
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (options.errorsToOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // Without input the command reads /dev/null, never the test's own standard input.
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (inputFd >= 0)
        ::close(inputFd);
    CommandResult result;
    if (spawned != 0) {
        ::close(pipeFds[0]);
        throw std::runtime_error("Cannot run " + arguments.front());
    }
    char buffer[65536];
    ssize_t count;
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(count));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The same, with standard error joining the output when withErrors is set.
inline CommandResult RunCommand(const std::vector<std::string>& arguments, bool withErrors) {
    return RunCommand(arguments, CommandOptions{std::nullopt, withErrors});
}

// The standard output of a command line of the test's own making (the caller quotes its
// arguments), run by the shell; one that cannot start or fails throws.
inline std::string RunShell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("command failed: " + command);
    return output;
}

// Debian's Python (a test peer of scripts/packages.txt) running a script given as text,
// with its arguments as sys.argv[1:].
inline CommandResult RunPython(const std::string& script, const std::vector<std::string>& arguments = {},
                               const CommandOptions& options = {}) {
    std::vector<std::string> command = {"/usr/bin/python3", "-c", script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command, options);
}

// The sqlite3 command line on a database running the SQL, fed on standard input;
// -bail ends it at the first failing statement with a non-zero status, whose message
// joins the output.
inline CommandResult RunSqliteCli(const std::string& database, const std::string& sql) {
    return RunCommand({"sqlite3", "-batch", "-bail", "-separator", "|", database}, {sql, true});
}

} // namespace ZrTesting
