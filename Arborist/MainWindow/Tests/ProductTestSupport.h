/*
 * Gives the main window's tests a session, a launch window and a work mode that need no sign-in
 * and no user. Session answers some queries from its own fields and passes most others to a
 * wrapped fake, so a test changes an answer by assigning a field before the window asks.
 * LaunchFake and RecordingComponent keep what they were told in order of arrival. RunQueued and
 * RunUntil drive the thread's message queue between an action and its check, and Parameters builds
 * the configuration that a test puts into Inner.
 */
#pragma once

// The signed-in session and the recording work modes of the main window's product, base-map,
// remote-command and 3-D viewer tests.

#include <Arb/MainInstance.h>
#include <Core/ObjectImpl.h>
#include <Core/Utf.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/User.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include "TarselFakes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ProductTests {

// The program's session after sign-in: the test fake with the display CRS, the server client,
// a database and the application instance or none, the deployment tier and, when set, an open
// archive.
class Session final : public Core::impl::ObjectImpl<Tarsel::IModuleInstance> {
public:
    // Holds the answers for paths, logger, command line and processing parameters, so a test
    // changes those through this object.
    Core::Ptr<TarselTests::ModuleInstanceFake> Inner = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    // EPSG 3794 is the Slovenian national grid in metres, the plane in which test boxes such as
    // 395000, 107000 lie.
    Core::Ptr<ZR::Interfaces::ICrs> Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
    // Empty until a test assigns it, as are Database and Application. The getters hand out what is
    // there at the time of the call, so the assignment has to come first.
    Core::Ptr<Tarsel::ITarselServices> Services;
    Core::Ptr<Tarsel::ITarselDatabase> Database;
    Core::Ptr<Platform::Interfaces::IInstance> Application;
    std::int32_t Tier = 3;
    // No value means that no archive is open. With one, the WMS is asked under a path that carries
    // this id.
    std::optional<Data::Structures::_UUID> Archive;

    Core::Ptr<ZR::Interfaces::ICrs> GetCrs() override { return Crs; }
    std::string GetSystemPath() override { return Inner->GetSystemPath(); }
    std::string GetApplicationPath() override { return Inner->GetApplicationPath(); }
    std::string GetSqlPath() override { return Inner->GetSqlPath(); }
    std::string GetModulePath() override { return Inner->GetModulePath(); }
    std::string GetLogPath() override { return Inner->GetLogPath(); }
    std::string GetLogFile() override { return Inner->GetLogFile(); }
    std::string GetDataPath() override { return Inner->GetDataPath(); }
    std::string GetRasterPath() override { return Inner->GetRasterPath(); }
    std::string GetShapePath() override { return Inner->GetShapePath(); }
    std::string GetFileStoragePath() override { return Inner->GetFileStoragePath(); }
    std::string GetLidarMetadataPath() override { return Inner->GetLidarMetadataPath(); }
    std::string GetTempPath() override { return Inner->GetTempPath(); }
    std::string GetApplicationName() override { return Inner->GetApplicationName(); }
    std::string GetSecurityPackage() override { return Inner->GetSecurityPackage(); }
    std::string NewUniqueName() override { return Inner->NewUniqueName(); }
    std::int32_t GetDeploymentTier() override { return Tier; }
    bool IsBasicAuthentication() override { return Inner->IsBasicAuthentication(); }
    bool IsNegotiateAuthentication() override { return Inner->IsNegotiateAuthentication(); }
    bool GetReservedFlag() override { return Inner->GetReservedFlag(); }
    Data::Structures::_UUID GetSecondInstanceId() override { return Inner->GetSecondInstanceId(); }
    std::optional<Data::Structures::_UUID> GetOptionalId() override { return Archive; }
    Data::Structures::_UUID GetInstanceId() override { return Inner->GetInstanceId(); }
    std::string GetDatabaseConnectionString() override { return Inner->GetDatabaseConnectionString(); }
    Core::Ptr<Platform::Interfaces::IConsole> GetHostConsole() override { return Inner->GetHostConsole(); }
    Tarsel::CommandLineContext& GetCommandLine() override { return Inner->GetCommandLine(); }
    Core::Ptr<Platform::Interfaces::IAppLogger> GetLogger() override { return Inner->GetLogger(); }
    Core::Ptr<Platform::Interfaces::IInstance> GetApplicationInstance() override { return Application; }
    void SetProgressMessage(const std::string& a0) override { return Inner->SetProgressMessage(a0); }
    std::string Unzip(const std::string& a0) override { return Inner->Unzip(a0); }
    Core::Ptr<Tarsel::ITarselDatabase> GetDatabase() override { return Database; }
    Core::Ptr<Tarsel::ITarselServices> GetServices() override { return Services; }
    // Hands on the very reference the fake returns, so a caller that writes through it changes
    // that object and not a copy.
    Tarsel::PipelineConfiguration& GetParameters() override { return Inner->GetParameters(); }
    // Fixed at zero instead of asking Inner, as are the reserved values and the proxy kind below,
    // so the fake's settings have no effect on them.
    std::int32_t GetDataAccessMode() override { return 0; }
    Core::Ptr<Data::Interfaces::IJsonDocument> GetIdentityProvidersJson() override {
        return Inner->GetIdentityProvidersJson();
    }
    std::string GetUserId() override { return Inner->GetUserId(); }
    std::int32_t GetReservedValue() override { return 0; }
    std::string GetReservedText() override { return {}; }
    std::int32_t GetReservedValue2() override { return 0; }
    std::int32_t GetReservedValue3() override { return 0; }
    std::int32_t GetProxyKind() override { return 0; }
    std::vector<Tarsel::LidarDataSource> GetLidarDataSources() override { return {}; }
};

// The launch window: what the main window reported.
class LaunchFake final : public Core::impl::ObjectImpl<Arb::ILaunchInstance> {
public:
    // Keeps repeats, so a test can count how often a line was reported. It grows until the test
    // clears it.
    std::vector<std::string> Progress;
    void SetProgressMessage(const std::string& text) override { Progress.push_back(text); }
    void SetServer(const std::string&) override {}
    void SetDatabase(const std::string&) override {}
    void SetErrorMessage(const std::string&) override {}
    void SetRememberMePath(const std::string&) override {}
    // Returns a default-made user at once and leaves the configuration untouched, so no dialog can
    // block a test.
    Tarsel::User PromptForLogin(const Core::Ptr<Tarsel::ITarselServices>&,
                                Tarsel::AuthenticationConfiguration&) override {
        return {};
    }
    void Complete() override {}
    void SetLogFilePath(const std::string&) override {}
    void SetDetailsAvailable(bool) override {}
    void WaitForClose() override {}
    HWND GetWindowHandle() override { return nullptr; }
};

// A work mode that writes its activations into a shared log.
class RecordingComponent final : public Arb::Components::impl::MapUIComponentBaseImpl {
public:
    using Log = std::shared_ptr<std::vector<std::string>>;
    // The name serves only as the tag in the log lines. Components may share one log, whose order
    // is then the order of calls across all of them. The log must not be null, since the
    // activation hooks write to it unchecked.
    RecordingComponent(const std::string& name, Log log, const Arb::Components::ComponentArguments& a)
        : MapUIComponentBaseImpl(a), m_name(name), m_log(std::move(log)) {}
    void OnSetRibbonExecuteEvents(UI::RibbonFramework) override {}
    void OnSetRibbonUpdateEvents(UI::RibbonFramework) override {}
    void OnInitializeShortcuts(CommandShortcuts*) override {}
    void OnInitializeControls() override {}
    // Unlike the empty hooks around it this one has work to do: without it the layout would not
    // receive the canvas's window.
    void OnInitializeLayout(UI::StackLayout layout) override { layout->AddWindow(GetCanvasControl()->GetHandle()); }
    void OnFirstTimeActivate() override {}
    // A component named "viewer" writes "activate viewer" here and "deactivate viewer" below, so
    // an empty log proves that no switch took place.
    void OnActivate() override { m_log->push_back("activate " + m_name); }
    void OnDeactivate() override { m_log->push_back("deactivate " + m_name); }
    void OnCanvasContextMenu(UI::ContextMenu, Geometry::Point2<int>) override {}
    void OnSelectionChanged() override {}
    void OnViewExtentChanged() override {}
    void SaveChanges() override {}

private:
    // Private, so code outside can neither place a component on the stack nor delete it through
    // this type.
    ~RecordingComponent() override = default;
    std::string m_name;
    Log m_log;
};

// Runs what the UI thread has queued: posted work and window messages.
inline void RunQueued(int rounds = 5) {
    // Each round empties the queue and then makes a short alertable wait, in which asynchronous
    // callbacks can run. What they post is picked up by the next round, so a chain longer than the
    // given rounds stays unfinished; RunUntil suits that case.
    for (int i = 0; i < rounds; ++i) {
        MSG message;
        // The null window takes messages for all windows of this thread and those posted to the
        // thread itself. PM_REMOVE takes them off the queue, without which the loop would keep
        // meeting the same message.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        ZRSystem_Wait(nullptr, 1, ZRSYSTEM_WAIT_ALERTABLE);
    }
}

// Pumps the queue until the condition holds and tells whether it did. The limit is counted as 2
// per round and not read from a clock, so 30000 allows 15000 rounds, however long their messages
// take. A condition that already holds costs no wait.
inline bool RunUntil(const std::function<bool()>& done, int milliseconds = 30000) {
    for (int waited = 0; waited < milliseconds; waited += 2) {
        if (done())
            return true;
        RunQueued(1);
    }
    // The last round may have met the condition, so it is tested once more; with a limit of 0 this
    // is the only test.
    return done();
}

// The processing parameters with the three values the catalogue reads.
inline Tarsel::PipelineConfiguration Parameters(double maxHeight, double outerRadius, int years) {
    // Starting from the defaults keeps all other keys present. Values are stored as text:
    // std::to_string turns the height 20 into "20.000000" and the 5 years into "5".
    Tarsel::PipelineConfiguration parameters = Tarsel::CreateDefaultPipelineConfiguration();
    parameters[Tarsel::ToPipelineKey("Lidar.Visualization.MaxChmHeight")].value = std::to_string(maxHeight);
    parameters[Tarsel::ToPipelineKey("Assessment.SpatialFilter.OuterRadius")].value = std::to_string(outerRadius);
    parameters[Tarsel::ToPipelineKey("Vegetation.TimeMap.Years")].value = std::to_string(years);
    return parameters;
}

} // namespace ProductTests
