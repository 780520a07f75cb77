#pragma once

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Running the outside peers of the tests (sqlite3, Python, GDAL's and PROJ's tools).
namespace ZrTesting {

struct CommandResult {
    // The exit status; -1 when a signal ended the program.
    int status = -1;
    // The signal that ended it, 0 when it exited.
    int signal = 0;
    std::string output;
    // Its standard error, unless that joined the output (also copied to the test's own).
    std::string errors;
};

// How a program ended, for a message: "exit status 2" or "signal 9 (Killed)".
inline std::string EndText(int status, int signal) {
    if (signal == 0)
        return "exit status " + std::to_string(status);
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + " (" + (name != nullptr ? name : "?") + ")";
}

// The same from a status of waitpid or pclose.
inline std::string EndText(int waitStatus) {
    if (WIFSIGNALED(waitStatus))
        return EndText(-1, WTERMSIG(waitStatus));
    return EndText(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : waitStatus, 0);
}

// "<program> failed (exit status 1): <the end of its standard error>".
inline std::string FailureText(const std::string& program, const CommandResult& result) {
    std::string text = program + " failed (";
    text += EndText(result.status, result.signal) + ")";
    const std::string& said = result.errors.empty() ? result.output : result.errors;
    constexpr std::size_t Kept = 2000;
    if (!said.empty())
        text += ": " + (said.size() > Kept ? "..." + said.substr(said.size() - Kept) : said);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

namespace detail {

// An unlinked temporary file, open for reading and writing.
inline int AnonymousFile(const std::string& program) {
    char path[] = "/tmp/zr-test-command-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file for " + program + ": " + std::strerror(errno));
    ::unlink(path);
    return fd;
}

inline std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

} // namespace detail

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
        inputFd = detail::AnonymousFile(arguments.front());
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
    // Standard error goes to a file, so that no second pipe can fill up while the output is read.
    const int errorFd = options.errorsToOutput ? -1 : detail::AnonymousFile(arguments.front());
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        if (inputFd >= 0)
            ::close(inputFd);
        if (errorFd >= 0)
            ::close(errorFd);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, options.errorsToOutput ? pipeFds[1] : errorFd, 2);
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
        if (errorFd >= 0)
            ::close(errorFd);
        throw std::runtime_error("Cannot run " + arguments.front() + ": " + std::strerror(spawned));
    }
    result.output = detail::ReadToEnd(pipeFds[0]);
    ::close(pipeFds[0]);
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid) {
        if (errorFd >= 0)
            ::close(errorFd);
        throw std::runtime_error("cannot wait for " + arguments.front() + ": " + std::strerror(errno));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (errorFd >= 0) {
        ::lseek(errorFd, 0, SEEK_SET);
        result.errors = detail::ReadToEnd(errorFd);
        ::close(errorFd);
        // The test's log keeps what the program said, as when it wrote there itself.
        if (!result.errors.empty())
            std::fwrite(result.errors.data(), 1, result.errors.size(), stderr);
    }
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
    const int status = ::pclose(pipe);
    if (status != 0)
        throw std::runtime_error("command failed (" +
                                 (status < 0 ? std::string(std::strerror(errno)) : EndText(status)) + "): " + command);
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
