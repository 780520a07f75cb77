// The program arborist: the first start of a tier signs in and runs the main window; a later
// start of the same tier hands its command line (a link) to the first and ends.

#include "Source/LaunchInstanceImpl.h"

#include <Arb/Components/MapComponentBase.h>
#include <Arb/Configuration.h>
#include <Arb/FailureText.h>
#include <Arb/HeapRelease.h>
#include <Arb/MainInstance.h>
#include <Arb/MainWindow/DeepLinks.h>
#include <Arb/VegetationModuleInstanceImpl.h>
#include <Core/LogRecord.h>
#include <Outside/Com/ComBase.h>
#include <Outside/User/Language.h>
#include <Platform/ApplicationInstance.h>
#include <Platform/Ipc.h>
#include <Platform/Logger.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <UI/Theme.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

// Hybrid-graphics drivers read these and run the program on the discrete processor.
extern "C" {
__attribute__((visibility("default"), used)) std::int32_t NvOptimusEnablement = 1;
__attribute__((visibility("default"), used)) std::int32_t AmdPowerXpressRequestHighPerformance = 1;
}

namespace {

namespace Ipc = Platform::Windows::Process::Ipc;
using Platform::Logger::LevelError;
using Platform::Logger::LevelInfo;
using Platform::Logger::LogRecord;

constexpr const char* SourceFile = "Arborist/Main";
// What a second start without a link sends: the running window comes to the front.
constexpr const char* ShowMessage = "Show";
// How long the end waits for the listener after "Stop".
constexpr auto ListenerJoinTimeout = std::chrono::seconds(2);

// Receives the messages of later starts until "Stop" and hands each to the main window.
void Listen(const Core::Ptr<Platform::Interfaces::IIpc>& server, Arb::MainInstance& main) {
    const Ipc::IpcChannel channel(Ipc::CreateIpcListener(server.GetRaw()));
    for (;;) {
        std::string message;
        try {
            message = channel.Receive();
        } catch (const std::exception& error) {
            LogRecord(LevelError, "Arb::Listen", SourceFile, __LINE__, "IPC receive failed: %s", error.what());
            continue;
        }
        message = message.substr(0, message.find('\0'));
        LogRecord(LevelInfo, "Arb::Listen", SourceFile, __LINE__, "IPC Message: %s",
                  Arb::EscapeControlCharacters(message).c_str());
        if (message == "Stop")
            break;
        if (message == ShowMessage) {
            main.BringToFront();
            continue;
        }
        main.ParseIpcMessage(message);
    }
}

void SendStop(const Core::Ptr<Platform::Interfaces::IIpc>& channel) {
    try {
        Ipc::IpcChannel(channel).Send("Stop");
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::SendStop", SourceFile, __LINE__, "%s", error.what());
    }
}

// The guarded part: the application instance, the sign-in, the main window and its loop.
int RunFirstInstance(const Arb::BramborConfiguration& configuration,
                     const Core::Ptr<Platform::Interfaces::IIpc>& server,
                     const Core::Ptr<Arb::impl::LaunchInstanceImpl>& launch, const std::string& commandLine) {
    const auto application = Core::MakeObject<Platform::Windows::Application::impl::ApplicationInstanceImpl>(nullptr);
    application->GetWorker()->SetTimeout(Platform::Windows::Threading::ThreadHelpers::Infinite);
    // The database connects while the main window is made; the window waits for it before it shows.
    Arb::impl::StartupHooks hooks = Arb::impl::DefaultStartupHooks();
    hooks.ConnectDatabaseInBackground = true;
    const auto moduleInstance =
        Core::MakeObject<Arb::impl::VegetationModuleInstanceImpl>(launch, application, configuration, std::move(hooks));
    launch->SetProgressMessage("Priprava uporabniškega vmesnika");
    const Arb::VegetationModuleInstance instance(moduleInstance, configuration->GetServerSettings());
    // The start's data loads run while the window is made and shown, and are applied once it is up.
    Arb::MainWindowContext context = Arb::DefaultMainWindowContext(instance);
    context.loadDataAfterShow = true;
    std::optional<Arb::MainInstance> main;
    main.emplace(launch, instance, std::move(context));

    std::promise<void> ended;
    std::future<void> listenerEnded = ended.get_future();
    std::thread listener([&server, &main, ended = std::move(ended)]() mutable {
        Listen(server, *main);
        ended.set_value();
    });
    int exitCode = 1;
    // A failed data load ends the loop; its text goes to the launch window as a failed start's.
    std::optional<std::string> loadFailure;
    bool completed = false;
    try {
        main->Show(3); // maximised
        main->LoadDataAfterShow([&](const std::optional<std::string>& failure) {
            if (failure) {
                loadFailure = failure;
                application->Exit(1);
                return;
            }
            completed = true;
            launch->Complete();
            main->ParseIpcMessage(commandLine);
        });
        Core::Ptr<Core::IErrorCode> error;
        exitCode = application->Run(3, commandLine.c_str(), error.GetAddressOf());
    } catch (...) {
        SendStop(server);
        listener.join();
        throw;
    }
    // The listener ends before the window goes, so no late message reaches it.
    SendStop(server);
    if (listenerEnded.wait_for(ListenerJoinTimeout) == std::future_status::ready) {
        listener.join();
    } else {
        LogRecord(LevelError, "Arb::RunFirstInstance", SourceFile, __LINE__, "The message listener did not stop");
        listener.detach();
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    main.reset();
    if (loadFailure)
        throw std::runtime_error(*loadFailure);
    // Closed before the loads were applied: the launch window goes too.
    if (!completed)
        launch->Complete();
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    // Before the first thread: each thread's arena is made at its first allocation.
    Arb::LimitMallocArenas();
    // The program's own records go to the log of its module instance.
    Platform::Logger::InstallLogFrontEnd();
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }

    // Before any window: a failure goes to standard error with exit code 2.
    Arb::BramborConfiguration configuration;
    Core::Ptr<Platform::Interfaces::IIpc> server;
    Core::Ptr<Arb::impl::LaunchInstanceImpl> launch;
    std::optional<Ipc::InstanceLock> lock;
    try {
        // A link that does not read is refused here, not handed on to be skipped in silence.
        if (const Arb::ParsedLink link = Arb::ParseLink(commandLine); !link.unread.empty())
            throw std::runtime_error("The link does not read at: " + Arb::EscapeControlCharacters(link.unread));
        configuration = Core::MakeObject<Arb::impl::BramborConfigurationImpl>();
        const Arb::DeploymentTier tier = configuration->GetDeploymentTier();
        // A start box it cannot use ends the start here, before any window.
        static_cast<void>(configuration->GetStartExtent());
        const std::string channelName = Arb::GetChannelName(tier);
        lock.emplace(Arb::GetInstanceLockName(tier));
        if (!lock->IsFirst()) {
            // A start without arguments has no link to hand over: it asks the running
            // instance to come to the front.
            Ipc::IpcChannel(Ipc::CreateIpc(channelName)).Send(commandLine.empty() ? ShowMessage : commandLine);
            return 0;
        }
        server = Ipc::CreateIpcServer(channelName);
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(com))
            throw std::runtime_error("COM initialisation failed: " + std::to_string(com));
        UI::SetThreadDpiAwareness();
        // The program speaks Slovenian, and so do the system's dialogs that it opens.
        SetThreadUILanguage(MAKELANGID(LANG_SLOVENIAN, SUBLANG_DEFAULT));
        UI::ThemeColors palette = UI::GetThemeColors();
        if (!UI::IsDarkMode()) {
            palette.controlBackground = {1.0f, 1.0f, 1.0f, 1.0f};
            UI::SetThemeColors(palette);
        }
        launch = Core::MakeObject<Arb::impl::LaunchInstanceImpl>();
        launch->SetProgressMessage("Poteka zagon aplikacije");
        Arb::Components::impl::MapUIComponentBaseImpl::ColorOrderFlag = true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "arborist: %s\n", error.what());
        return 2;
    }

    try {
        return RunFirstInstance(configuration, server, launch, commandLine);
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::RunFirstInstance", SourceFile, __LINE__, "%s", error.what());
        launch->SetErrorMessage(Arb::FailureForUser(error.what()));
        launch->WaitForClose();
        return 1;
    } catch (...) {
        launch->SetErrorMessage("Uncaught exception");
        launch->WaitForClose();
        return 1;
    }
}
