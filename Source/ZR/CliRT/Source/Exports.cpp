/*
 * The C entry points of the command line host: two create it, with the default or a chosen log
 * folder, and one runs a command line on it. Each body runs inside Core::CallBoundary with the
 * caller's error pointer, so exceptions are dealt with there and not by the caller. The host
 * travels as a plain IObject and is cast back to SystemInstanceImpl before use.
 */
#include "SystemInstanceImpl.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Platform/Console.h>
#include <Platform/Logger.h>
#include <ZR/CliRT/Exports.h>

namespace {

Core::IObject* CreateHost(Platform::Interfaces::IConsole* console, const char* schedulerDatabasePath,
                          const char* logFolder, bool customLogFolder, Core::IObject** host) {
    Platform::Logger::InstallLogFrontEnd();
    Core::CheckNotNull(console);
    Core::CheckNotNull(schedulerDatabasePath);
    // The folder is required only when the flag is set; the default variant passes null.
    if (customLogFolder)
        Core::CheckNotNull(logFolder);
    Core::CheckOutPointer<Core::IObject>(host);
    Core::Ptr<Platform::Interfaces::IConsole> caller(console);
    const Platform::Windows::Console::CliApp application(Platform::Windows::Console::CreateCliApp(caller));
    application.Get()->RefuseUnknownWords();
    // The host's own consoles (the log's echo, refusals) follow command-line tools: colours
    // only on a terminal and not under NO_COLOR, "\n" line ends.
    Platform::Windows::Console::SetToolConventions(true);
    Core::Ptr<Core::IObject> result(
        customLogFolder ? ZR::Cli::CreateSystemInstance(caller, application, schedulerDatabasePath, logFolder)
                        : ZR::Cli::CreateSystemInstance(caller, application, schedulerDatabasePath));
    // Gives up the local reference without releasing it, so it passes to the caller along with the
    // pointer.
    return result.Detach();
}

} // namespace

ZR_EXPORT bool ZRCliRT_CreateCommandLineHost(Platform::Interfaces::IConsole* console, const char* schedulerDatabasePath,
                                             Core::IObject** host, Core::IErrorCode** error) {
    // The right side of the assignment is evaluated first, so CreateHost has checked the host
    // pointer before anything is written through it.
    return Core::CallBoundary(error, [&] {
        *host = CreateHost(console, schedulerDatabasePath, nullptr, false, host);
        return true;
    });
}

ZR_EXPORT bool ZRCliRT_CreateCommandLineHostWithCustomLogFolder(Platform::Interfaces::IConsole* console,
                                                                const char* schedulerDatabasePath,
                                                                const char* logFolder, Core::IObject** host,
                                                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        *host = CreateHost(console, schedulerDatabasePath, logFolder, true, host);
        return true;
    });
}

ZR_EXPORT std::int32_t ZRCliRT_ExecuteCommandLineHost(Core::IObject* host, const char* commandLine,
                                                      Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::int32_t {
        Core::CheckNotNull(host);
        // An empty string passes this check and makes Execute print the help.
        Core::CheckNotNull(commandLine);
        // The cast rejects objects of another type; a static cast would accept them and fail
        // later.
        auto* instance = dynamic_cast<ZR::Cli::SystemInstanceImpl*>(host);
        if (instance == nullptr)
            throw std::runtime_error("Cannot cast to desired interface: Interface: " + Core::TypeName<Core::IObject>() +
                                     " Implementation: " + Core::TypeName<ZR::Cli::SystemInstanceImpl>());
        return ZR::Cli::Execute(instance->GetApplication(), instance->GetConsole(), commandLine);
    });
}
