/*
 * Runs one command line against the application and turns the outcome into a process exit code,
 * with help output beside it. Execute passes the code from Run through CheckWritten, so lost
 * output can still turn a success into a failure. Failures other than a handler's own non-zero
 * code start the failure log before their message is written, because the record has to find the
 * log open.
 */
#include "SystemInstanceImpl.h"
#include "UserConfig.h"

#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Platform/CommandLine.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ZR::Cli {

namespace {

// The text goes in as an argument of "%s", so percent signs in an error message are not read as
// format directives.
void LogAt(std::int32_t level, const std::string& text) {
    Platform::Logger::LogRecord(level, "ZR::Cli::Execute", __FILE__, __LINE__, "%s", text.c_str());
}

// The file log of a failed run, echoed to a console of its own.
void StartFailureLog() {
    const Platform::Console console;
    StartDefaultFileLog(console.Get());
}

// Output that could not be written (a full disk, a closed standard output) fails a line that
// would have succeeded.
std::int32_t CheckWritten(const Platform::Console& console, std::int32_t code) {
    const int error = Platform::Windows::Console::TakeWriteError(console.Get());
    // An earlier failure keeps its code: with a full disk, 0 becomes 1 but 5 stays 5 and nothing
    // more is logged.
    if (error == 0 || code != 0)
        return code;
    StartFailureLog();
    LogAt(Platform::Logger::LevelError,
          std::string("Task failed with exception: Cannot write to standard output: ") + std::strerror(error));
    return 1;
}

std::int32_t Run(const Platform::Windows::Console::CliApp& application, const Platform::Console& console,
                 const std::string& line) {
    // No command at all counts as a request for help and succeeds.
    if (line.empty()) {
        Common::PrintHelp(application, console);
        return 0;
    }
    const std::string trimmed = Core::Trim(line);
    // The whole line has to be the switch. A line such as "copy --help" goes on to the
    // application, which handles the help of its modules.
    if (trimmed == "--help" || trimmed == "-h" || trimmed == "-?") {
        Common::PrintHelp(application, console);
        return 0;
    }
    try {
        Core::Ptr<Platform::Interfaces::IInputResult> result;
        // Thrown inside the try, so a missing result ends in the catch below with exit code 1.
        if (!application.Get()->_abi_Execute(trimmed.c_str(), result.GetAddressOf()) || result.IsEmpty())
            throw std::runtime_error("Interface is not accessible: " +
                                     Core::TypeName<Platform::Interfaces::IInputResult>());
        // Success here means that the command ran to its end, not that it returned 0. A handler
        // returning 3 takes this branch, is logged as an error and makes the process exit with 3.
        if (result->_abi_Succeeded()) {
            // A handler's own non-zero result is the process result.
            const std::int32_t code = result->_abi_GetExitCode();
            if (code == 0)
                LogAt(Platform::Logger::LevelInfo, "Instance execution succeeded with return code 0");
            else
                LogAt(Platform::Logger::LevelError,
                      "Instance execution failed with return code " + std::to_string(code));
            return code;
        }
        StartFailureLog();
        LogAt(Platform::Logger::LevelError,
              std::string("Task failed with exception: ") + result->_abi_GetErrorMessage());
        // A refused line (a usage mistake) exits 2; an exception that left the command is a
        // failed run and exits 1.
        return result->_abi_GetExitCode() == -1 ? 1 : Platform::CommandLine::UsageExitCode;
    } catch (...) {
        // Nothing may escape from here, as the caller expects an exit code for every line it runs.
        StartFailureLog();
        console.SetColor(0xAF2210);
        LogAt(Platform::Logger::LevelError, "Unknown exception");
        return 1;
    }
}

} // namespace

std::int32_t Execute(const Platform::Windows::Console::CliApp& application, const Platform::Console& console,
                     const std::string& line) {
    return CheckWritten(console, Run(application, console, line));
}

namespace Common {

void PrintHelp(const Platform::Windows::Console::CliApp& application, const Platform::Console& console) {
    PrintHelp(application.Get(), console);
}

void PrintHelp(const Platform::Windows::Console::impl::CliAppImpl* app, const Platform::Console& console) {
    const std::string name = Platform::CommandLine::GetApplicationName();
    console.PrintLine("Help for [%s]", name);
    console.PrintLine("\nUsage: %s.exe [MODULE][OPTIONS][ARGUMENTS]", name);
    console.PrintLine("\nList of implemented modules:\n");
    // Copied out and sorted so that the list does not depend on the table's own order. The
    // comparison is by character code, which puts "Zip" before "copy".
    std::vector<std::string> names;
    for (const auto& [key, command] : app->GetCommands())
        names.push_back(key);
    std::sort(names.begin(), names.end());
    for (const std::string& command : names)
        console.PrintLine("\t%s", command);
    console.PrintLine("\nType '%s.exe [MODULE] --help' to see the module usage\n", name);
}

void BindHelp(Platform::Windows::Console::CliApp& application, const Platform::Console& console) {
    // The command lives in the application's table: a counted reference would keep it alive.
    const Platform::Windows::Console::impl::CliAppImpl* app = application.Get();
    // The console is captured by value, so the handler does not depend on the caller's reference.
    // The application is a bare pointer and has to outlive the command.
    application.AddCommand("help", [app, console](Platform::CommandLine::Command& help) {
        help.description = "Displays this help";
        help.handler = [app, console] {
            PrintHelp(app, console);
            return 0;
        };
    });
}

} // namespace Common

} // namespace ZR::Cli
