/*
 * Supplies the fakes that let a real main window run inside a benchmark with no user and no launch
 * dialogue. Session answers the window's questions from fixed values and a few public fields,
 * Launch swallows progress and login calls, and QuietComponent takes the place of a work mode's
 * drawing. A benchmark fills in the session's root folder and services first, then builds the
 * window, then calls RunQueued whenever posted work has to take effect, because nothing else here
 * runs a message loop.
 */
#pragma once

// What the main window's benchmarks share: the signed-in session as far as the main window reads
// it, a launch window that shows nothing, work modes without their own drawing, and a pump of
// the UI thread's queue.
#include <Arb/MainInstance.h>
#include <Core/ObjectImpl.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/User.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace MainWindowBench {

// The signed-in session as far as the main window's products read it.
class Session final : public Core::impl::ObjectImpl<Tarsel::IModuleInstance> {
public:
    std::string Root;
    Tarsel::PipelineConfiguration Parameters = Tarsel::CreateDefaultPipelineConfiguration();
    Core::Ptr<ZR::Interfaces::ICrs> Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);
    // Null until the benchmark assigns it, so it has to be set before anything asks GetServices
    // for a client.
    Core::Ptr<Tarsel::ITarselServices> Services;
    // Goes up by one with each GetParameters call, so a benchmark can tell how often the
    // configuration was asked for.
    int ParameterReads = 0;

    Core::Ptr<ZR::Interfaces::ICrs> GetCrs() override { return Crs; }
    // The folder getters add their own slashes, so Root is given without one at its end: "/tmp/b"
    // yields "/tmp/b/" here and "/tmp/b/Temp/" for the temporary path. An empty Root would yield
    // "/", the top of the file system. No getter creates its folder.
    std::string GetSystemPath() override { return Root + "/"; }
    std::string GetApplicationPath() override { return Root + "/"; }
    std::string GetSqlPath() override { return Root + "/"; }
    std::string GetModulePath() override { return Root + "/"; }
    std::string GetLogPath() override { return Root + "/Log/"; }
    std::string GetLogFile() override { return Root + "/Log/bench.log"; }
    std::string GetDataPath() override { return Root + "/Data/"; }
    std::string GetRasterPath() override { return Root + "/Data/Raster/"; }
    std::string GetShapePath() override { return Root + "/Data/Shape/"; }
    std::string GetFileStoragePath() override { return Root + "/Data/FileStorage/"; }
    std::string GetLidarMetadataPath() override { return Root + "/Data/Lidar-metadata/"; }
    std::string GetTempPath() override { return Root + "/Temp/"; }
    std::string GetApplicationName() override { return "arborist"; }
    std::string GetSecurityPackage() override { return "Negotiate"; }
    // The counter is raised before it is used, so the first name ends in 1, and names do not
    // repeat within one session.
    std::string NewUniqueName() override { return "\\VEGETATION\\" + std::to_string(++m_names); }
    std::int32_t GetDeploymentTier() override { return 3; }
    bool IsBasicAuthentication() override { return true; }
    bool IsNegotiateAuthentication() override { return false; }
    bool GetReservedFlag() override { return false; }
    Data::Structures::_UUID GetSecondInstanceId() override { return {}; }
    std::optional<Data::Structures::_UUID> GetOptionalId() override { return std::nullopt; }
    Data::Structures::_UUID GetInstanceId() override { return {}; }
    std::string GetDatabaseConnectionString() override { return {}; }
    Core::Ptr<Platform::Interfaces::IConsole> GetHostConsole() override { return {}; }
    Tarsel::CommandLineContext& GetCommandLine() override { return m_commandLine; }
    Core::Ptr<Platform::Interfaces::IAppLogger> GetLogger() override { return {}; }
    Core::Ptr<Platform::Interfaces::IInstance> GetApplicationInstance() override { return {}; }
    void SetProgressMessage(const std::string&) override {}
    // Throws instead of returning an empty path, so a benchmark that reaches an archive stops
    // there and does not go on with a wrong folder.
    std::string Unzip(const std::string&) override { throw std::runtime_error("no archives here"); }
    Core::Ptr<Tarsel::ITarselDatabase> GetDatabase() override { return {}; }
    Core::Ptr<Tarsel::ITarselServices> GetServices() override { return Services; }
    // Hands out a reference to the member itself: what a caller changes is seen by every later
    // reader of this session.
    Tarsel::PipelineConfiguration& GetParameters() override {
        ++ParameterReads;
        return Parameters;
    }
    std::int32_t GetDataAccessMode() override { return 0; }
    Core::Ptr<Data::Interfaces::IJsonDocument> GetIdentityProvidersJson() override { return {}; }
    std::string GetUserId() override { return "bench"; }
    std::int32_t GetReservedValue() override { return 0; }
    std::string GetReservedText() override { return {}; }
    std::int32_t GetReservedValue2() override { return 0; }
    std::int32_t GetReservedValue3() override { return 0; }
    std::int32_t GetProxyKind() override { return 0; }
    std::vector<Tarsel::LidarDataSource> GetLidarDataSources() override { return {}; }

private:
    Tarsel::CommandLineContext m_commandLine;
    int m_names = 0;
};

class Launch final : public Core::impl::ObjectImpl<Arb::ILaunchInstance> {
public:
    void SetProgressMessage(const std::string&) override {}
    void SetServer(const std::string&) override {}
    void SetDatabase(const std::string&) override {}
    void SetErrorMessage(const std::string&) override {}
    void SetRememberMePath(const std::string&) override {}
    // Returns a default user at once, where a dialogue would block the benchmark.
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

// The work modes without their own drawing: the toggle's cost is the main window's.
class QuietComponent final : public Arb::Components::impl::MapUIComponentBaseImpl {
public:
    explicit QuietComponent(const Arb::Components::ComponentArguments& a) : MapUIComponentBaseImpl(a) {}
    void OnSetRibbonExecuteEvents(UI::RibbonFramework) override {}
    void OnSetRibbonUpdateEvents(UI::RibbonFramework) override {}
    void OnInitializeShortcuts(::CommandShortcuts*) override {}
    void OnInitializeControls() override {}
    // The one hook that does something: the canvas window has to be in the layout, since the map's
    // camera and view extent are what the pan benchmark drives.
    void OnInitializeLayout(UI::StackLayout layout) override { layout->AddWindow(GetCanvasControl()->GetHandle()); }
    void OnFirstTimeActivate() override {}
    void OnActivate() override {}
    void OnDeactivate() override {}
    void OnCanvasContextMenu(UI::ContextMenu, Geometry::Point2<int>) override {}
    void OnSelectionChanged() override {}
    void OnViewExtentChanged() override {}
    void SaveChanges() override {}

private:
    // Being private, it rules out instances on the stack and a direct delete; the object is made
    // with MakeObject and held by counted pointers.
    ~QuietComponent() override = default;
};

// Each pass empties the message queue and then makes an alertable wait with a zero timeout, which
// lets calls queued to this thread run without blocking. Such a call may post new messages, and
// these are dispatched in the next pass. The limit of three passes bounds the outer loop; what the
// last wait posts stays queued until the next call.
inline void RunQueued() {
    for (int i = 0; i < 3; ++i) {
        MSG message;
        // The null window handle takes messages of all windows of this thread, along with those
        // posted to the thread itself. Windows of other threads are not served.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        ZRSystem_Wait(nullptr, 0, ZRSYSTEM_WAIT_ALERTABLE);
    }
}

} // namespace MainWindowBench
