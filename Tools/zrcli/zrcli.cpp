// zrcli: creates the command-line host through its exports and runs command lines on it.
// With arguments they are one command line; without, lines are read from the console.
// Results go to standard output; logs, progress and prompts to standard error.
#include <Core/ErrorCode.h>
#include <Core/MemoryBound.h>
#include <Platform/Console.h>
#include <ZR/CliRT/Exports.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

// Quotes an argument that holds a blank, as the host's tokenizer reads it back.
std::string Quote(const std::string& argument) {
    if (!argument.empty() && argument.find(' ') == std::string::npos)
        return argument;
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string SchedulerDatabasePath() {
    if (const char* path = std::getenv("ZRCLI_SCHEDULER_DATABASE"); path != nullptr && *path != '\0')
        return path;
    return "TaskScheduler.db";
}

// A closed standard stream is held by /dev/null opened for reading: no file the host opens
// takes its number, and what is written there fails, as on the closed stream.
void HoldClosedStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int held = ::open("/dev/null", O_RDONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    HoldClosedStreams();
    // As command-line tools: colours only on a terminal and not under NO_COLOR, "\n" line ends.
    Platform::Windows::Console::SetToolConventions(true);
    const Platform::Console errors;
    // The libraries would take a bad memory share for half of the memory without a word.
    if (const std::string problem = Core::MemoryBoundVariableProblem(); !problem.empty()) {
        errors.PrintLine(problem);
        return 2;
    }
    const Platform::Console console(Platform::Windows::Console::CreateConsoleOn(1));
    Core::Ptr<Core::IObject> host;
    Core::ErrorCode error;
    const std::string database = SchedulerDatabasePath();
    const char* logFolder = std::getenv("ZRCLI_LOG_FOLDER");
    const bool created =
        logFolder != nullptr && *logFolder != '\0'
            ? ZRCliRT_CreateCommandLineHostWithCustomLogFolder(console.Get(), database.c_str(), logFolder,
                                                               host.GetAddressOf(), error.GetAddressOf())
            : ZRCliRT_CreateCommandLineHost(console.Get(), database.c_str(), host.GetAddressOf(), error.GetAddressOf());
    if (!created) {
        errors.PrintLine("The command-line host cannot start: %s", std::string(error.GetMessage()));
        return 1;
    }
    if (argc > 1) {
        std::string line;
        for (int i = 1; i < argc; ++i)
            line += (i > 1 ? " " : "") + Quote(argv[i]);
        return ZRCliRT_ExecuteCommandLineHost(host.GetRaw(), line.c_str(), nullptr);
    }
    int code = 0;
    while (true) {
        Platform::Windows::Console::WritePrompt(console.Get(), "> ");
        std::string line;
        try {
            line = console.ReadLine();
        } catch (const std::runtime_error&) {
            break; // end of input
        }
        code = ZRCliRT_ExecuteCommandLineHost(host.GetRaw(), line.c_str(), nullptr);
    }
    return code;
}
