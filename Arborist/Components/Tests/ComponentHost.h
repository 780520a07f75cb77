/*
 * Builds map components on real windows and a real graphics device, while the ribbon and the
 * module data come from fakes. A test creates a ComponentHost, gets components from Make or
 * MakeAs, which pass them the host's shared objects, and switches between them with Select. Hooks,
 * ribbon bindings and the default zoom leave entries in plain vectors and counters that the test
 * compares. Posted calls and window messages wait until RunQueued or RunUntil pumps them, so these
 * belong on the thread that created the host.
 */
#pragma once

// What the component tests share: a module instance with the system's CRS, a ribbon that
// records its bindings, a map component that records its hooks, and a host with the main
// window's objects (parent window, status bar and its items, task manager, devices).

#include <Arb/Components/MapComponentBase.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Graphics/GraphicsWrappers.h>
#include <Outside/User/User.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/UI/Components/ColorFromHex.h>

#include "TarselFakes.h"

#include <Outside/System/ThreadContext.h>
#include <Platform/Interfaces/IInstance.h>
#include <Platform/Threading/Threading.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/PipelineConfiguration.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace ComponentTests {

namespace detail {
using namespace Tarsel;

// The program's module instance: the test fake with the display CRS EPSG 3794.
class ModuleInstance final : public Core::impl::ObjectImpl<Tarsel::IModuleInstance> {
public:
    // Answers come from this fake, so a test changes what a component sees by changing Inner. The
    // exception is GetCrs, which returns the Crs member below.
    Core::Ptr<TarselTests::ModuleInstanceFake> Inner = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    // Looked up once when the instance is made; each GetCrs call hands out this same object.
    Core::Ptr<ZR::Interfaces::ICrs> Crs = ZR::Spatial::Projection::RequireCrsFromEpsg(3794);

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
    std::int32_t GetDeploymentTier() override { return Inner->GetDeploymentTier(); }
    bool IsBasicAuthentication() override { return Inner->IsBasicAuthentication(); }
    bool IsNegotiateAuthentication() override { return Inner->IsNegotiateAuthentication(); }
    bool GetReservedFlag() override { return Inner->GetReservedFlag(); }
    Data::Structures::_UUID GetSecondInstanceId() override { return Inner->GetSecondInstanceId(); }
    std::optional<Data::Structures::_UUID> GetOptionalId() override { return Inner->GetOptionalId(); }
    Data::Structures::_UUID GetInstanceId() override { return Inner->GetInstanceId(); }
    std::string GetDatabaseConnectionString() override { return Inner->GetDatabaseConnectionString(); }
    Core::Ptr<Platform::Interfaces::IConsole> GetHostConsole() override { return Inner->GetHostConsole(); }
    // The reference points into the fake's own state, so a change made through it is seen by later
    // callers, and it must not be used after the instance is gone. GetParameters works the same
    // way.
    CommandLineContext& GetCommandLine() override { return Inner->GetCommandLine(); }
    Core::Ptr<Platform::Interfaces::IAppLogger> GetLogger() override { return Inner->GetLogger(); }
    Core::Ptr<Platform::Interfaces::IInstance> GetApplicationInstance() override {
        return Inner->GetApplicationInstance();
    }
    void SetProgressMessage(const std::string& a0) override { return Inner->SetProgressMessage(a0); }
    std::string Unzip(const std::string& a0) override { return Inner->Unzip(a0); }
    // The operator database; empty when there is none, as the program's accessor gives it.
    Core::Ptr<ITarselDatabase> GetDatabase() override { return Inner->Database; }
    Core::Ptr<ITarselServices> GetServices() override { return Inner->GetServices(); }
    PipelineConfiguration& GetParameters() override { return Inner->GetParameters(); }
    std::int32_t GetDataAccessMode() override { return Inner->GetDataAccessMode(); }
    Core::Ptr<Data::Interfaces::IJsonDocument> GetIdentityProvidersJson() override {
        return Inner->GetIdentityProvidersJson();
    }
    std::string GetUserId() override { return Inner->GetUserId(); }
    std::int32_t GetReservedValue() override { return Inner->GetReservedValue(); }
    std::string GetReservedText() override { return Inner->GetReservedText(); }
    std::int32_t GetReservedValue2() override { return Inner->GetReservedValue2(); }
    std::int32_t GetReservedValue3() override { return Inner->GetReservedValue3(); }
    std::int32_t GetProxyKind() override { return Inner->GetProxyKind(); }
    std::vector<LidarDataSource> GetLidarDataSources() override { return Inner->GetLidarDataSources(); }
};

} // namespace detail
using detail::ModuleInstance;

namespace detail {
using namespace UI;

// A ribbon that keeps what components bind, in order.
class RibbonFake final : public Core::impl::ObjectImpl<UI::IRibbonFramework> {
public:
    // The order lists get an entry for each binding call, while the maps keep the last handler per
    // command. Binding command 7 twice gives two entries of 7 here and one handler in the map, so
    // a double binding shows up in the lists.
    std::vector<int> BooleanOrder;
    std::vector<int> ActionOrder;
    std::vector<int> Invalidated; // negative: the properties, positive: the value
    std::map<int, std::function<bool()>> Booleans;
    std::map<int, std::function<void()>> Actions;

    // Plays the user's click by calling the bound handler directly. A command that was never bound
    // makes at() throw std::out_of_range, which fails the test instead of passing unnoticed.
    void Execute(int command) { Actions.at(command)(); }
    bool Checked(int command) { return Booleans.at(command)(); }
    // Clears the records but keeps the handlers, so a test can drop the entries made during setup
    // and still use Execute and Checked.
    void Forget() {
        BooleanOrder.clear();
        ActionOrder.clear();
        Invalidated.clear();
    }

    // The setters with an empty body drop their handler, so a binding made through them can be
    // neither recorded nor run by a test. Execute and boolean handlers are the two kinds that are
    // kept.
    void SetOnCommandCreated(std::function<void(int)> callback) override {}
    void SetOnCommandExecute(int command, std::function<void()> handler) override {
        ActionOrder.push_back(command);
        Actions[command] = handler;
    }
    void AddContextMenuItem(int command, const std::string& menu, const std::string& subMenu,
                            const std::string& text) override {}
    void SetOnDecimalExecute(int command, std::function<void(double)> handler) override {}
    void SetOnColorExecute(int command, std::function<void(int)> handler) override {}
    void SetOnComboBoxExecute(int command, std::function<void(const std::u16string&)> handler) override {}
    void SetOnComboBoxItems(int command, std::function<void(std::vector<std::u16string>&)> provider) override {}
    void SetOnComboBoxText(int command, std::function<std::u16string()> provider) override {}
    void SetOnSpinnerValues(int command, std::function<SpinnerInitValues()> provider) override {}
    void SetOnBooleanValue(int command, std::function<bool()> provider) override {
        BooleanOrder.push_back(command);
        Booleans[command] = provider;
    }
    void SetOnDecimalValue(int command, std::function<double()> provider) override {}
    void SetOnStringValue(int command, std::function<std::u16string()> provider) override {}
    void SetOnEnabled(int command, std::function<bool()> provider) override {}
    void SetOnComboBoxEnabled(int command, std::function<bool()> provider) override {}
    void SetOnLabel(int command, std::function<std::u16string()> provider) override {}
    void SetOnColor(int command, std::function<int()> provider) override {}
    void SetOnContextAvailable(int command, std::function<unsigned char()> provider) override {}
    void SetOnRibbonResized(std::function<void()> callback) override {}
    void SetOnGalleryItems(int command, std::function<void(std::vector<RibbonItem>&)> provider) override {}
    void SetOnGalleryCategories(int command, std::function<void(std::vector<RibbonCategory>&)> provider) override {}
    void SetOnGalleryExecute(int command, std::function<void(const std::u16string&)> handler) override {}
    void SetOnGallerySelection(int command, std::function<std::u16string()> provider) override {}
    void SetOnGalleryEnabled(int command, std::function<bool()> provider) override {}
    // Reports success without touching the host control, so a caller that checks the result
    // carries on as with a working ribbon.
    bool Initialize(const Control& host) override { return true; }
    HRESULT SetCommandEnabled(int command, bool enabled) override { return S_OK; }
    bool IsCommandEnabled(int command) override { return true; }
    // Does not ask the bound provider; Checked is the way to read what a component would report.
    bool GetBooleanValue(int command) override { return false; }
    // Both kinds of invalidation share one list, which keeps their order relative to each other.
    // InvalidateValue(12) followed by InvalidateProperties(12) leaves 12, -12. The other
    // invalidate methods leave no trace.
    void InvalidateValue(int command) override { Invalidated.push_back(command); }
    void InvalidateProperties(int command) override { Invalidated.push_back(-command); }
    void InvalidateState(int command) override {}
    HRESULT InvalidateSelectedItem(int command) override { return S_OK; }
    HRESULT InvalidateItemsSource(int command) override { return S_OK; }
    HRESULT InvalidateCategories(int command) override { return S_OK; }
    void MinimizeRibbon() override {}
    void RestoreRibbon() override {}
    void ShowRibbon() override {}
    void HideRibbon() override {}
    std::uint32_t GetRibbonHeight() override { return 0; }
    double GetDecimalValue(int command) override { return 0; }
    std::u16string GetStringValue(int command) override { return {}; }
    HRESULT SetDecimalValue(int command, double value) override { return S_OK; }
    HRESULT SetStringValue(int command, const std::u16string& value) override { return S_OK; }
    void ApplyLightTheme() override {}
    void ApplyDarkTheme() override {}
    void ApplyTheme(bool dark, const RibbonColor& background, const RibbonColor& highlight, const RibbonColor& text,
                    const RibbonColor& applicationButton) override {}
    HRESULT FlushPendingInvalidations() override { return S_OK; }
    bool LoadMarkup(const std::string& resourceName) override { return true; }
    bool LoadApplicationRibbon() override { return true; }
    void BuildContextMenu(ContextMenu& target) override {}
};

} // namespace detail
using detail::RibbonFake;

// A map component that records its hooks and exposes the base's protected operations.
class RecordingComponent final : public Arb::Components::impl::MapUIComponentBaseImpl {
public:
    using Base = Arb::Components::impl::MapUIComponentBaseImpl;
    // Passes the arguments on to the base unchanged, so Core::MakeObject can build this class just
    // as it builds any other component. The using declarations that follow make the base's
    // operations callable from a test.
    template <class... Args>
    explicit RecordingComponent(Args&&... args) : Base(std::forward<Args>(args)...) {}
    using Base::Dispatch;
    using Base::Post;
    using Base::RunRemoteCommands;
    using Base::RequestLayoutUpdate;
    using Base::ApplyProductYear;
    using Base::IdentifyAtPoint;
    using Base::OpenViewer3DAtPixel;
    using Base::OpenViewer3DForArea;
    using Base::OnCanvasKeyDown;

    // Holds hook names in the order they ran. ComponentHost::Select adds "DefaultZoom" to the same
    // list, which lets a test compare the zoom's place with that of the hooks.
    std::vector<std::string> Calls;
    // Runs inside OnInitializeShortcuts, so it has to be set before Initialize: get the component
    // with Make(false), set it, then call Initialize.
    std::function<void(CommandShortcuts*)> ExtraShortcuts;
    // Runs at the end of OnSetRibbonUpdateEvents and gets the same ribbon wrapper, so a test can
    // add its own bindings there.
    std::function<void(UI::RibbonFramework)> ExtraActions;
    // Read in OnInitializeLayout, so a change after Initialize has no effect. False adds the
    // canvas to the layout without showing either of them.
    bool ShowControlsInLayout = true;

    void OnSetRibbonExecuteEvents(UI::RibbonFramework) override { Calls.push_back("OnSetRibbonExecuteEvents"); }
    void OnSetRibbonUpdateEvents(UI::RibbonFramework ribbon) override {
        Calls.push_back("OnSetRibbonUpdateEvents");
        if (ExtraActions)
            ExtraActions(ribbon);
    }
    void OnInitializeShortcuts(CommandShortcuts* shortcuts) override {
        Calls.push_back("OnInitializeShortcuts");
        if (ExtraShortcuts)
            ExtraShortcuts(shortcuts);
    }
    void OnInitializeControls() override { Calls.push_back("OnInitializeControls"); }
    void OnInitializeLayout(UI::StackLayout layout) override {
        Calls.push_back("OnInitializeLayout");
        // The canvas is added in both cases; showing it here gives Initialize something visible to
        // hide afterwards.
        layout->AddControl(GetCanvasControl());
        if (ShowControlsInLayout) {
            layout->SetVisible(true);
            GetCanvasControl()->Show(SW_SHOW);
        }
    }
    void OnFirstTimeActivate() override { Calls.push_back("OnFirstTimeActivate"); }
    void OnActivate() override { Calls.push_back("OnActivate"); }
    void OnDeactivate() override { Calls.push_back("OnDeactivate"); }
    void OnCanvasContextMenu(UI::ContextMenu, Geometry::Point2<int>) override {
        Calls.push_back("OnCanvasContextMenu");
    }
    void OnSelectionChanged() override { Calls.push_back("OnSelectionChanged"); }
    void OnViewExtentChanged() override { Calls.push_back("OnViewExtentChanged"); }
    // The height that AdjustInputPoint gives every point.
    double AdjustedHeight = 0.0;
    Geometry::Point3<double> AdjustInputPoint(Geometry::Point3<double> point) override {
        // The point came by value, so the caller's copy keeps its height; x and y pass through.
        // With AdjustedHeight 250, the point (1, 2, 9) comes back as (1, 2, 250).
        point.z = AdjustedHeight;
        return point;
    }
    void SaveChanges() override { Calls.push_back("SaveChanges"); }

    // Counts exact matches of the whole name, so "OnActivate" does not count
    // "OnFirstTimeActivate".
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : Calls)
            n += c == call ? 1 : 0;
        return n;
    }
};

// Runs what the user-interface thread has queued (posted calls and window messages).
inline void RunQueued(int rounds = 5) {
    // A call or message handled in one round may queue another, which the next round picks up; one
    // round is therefore not enough for chained work. A longer chain than the default five rounds
    // needs a larger count or RunUntil.
    for (int i = 0; i < rounds; ++i) {
        MSG message;
        // A null window handle takes messages for any window of the calling thread, and the loop
        // goes on until none are left. A handler that posts a new message each time would keep it
        // from ending.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The short alertable wait gives queued calls their chance to run, and it keeps RunUntil
        // from spinning without a pause.
        ZRSystem_Wait(nullptr, 1, ZRSYSTEM_WAIT_ALERTABLE);
    }
}

// The bound is the clock's: a check that takes long itself (a psql query on a loaded machine)
// must not stretch it.
inline bool RunUntil(const std::function<bool()>& done, int milliseconds = 30000) {
    // The steady clock is not moved by changes to the system time, so the limit stays a true
    // duration.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        RunQueued(1);
    }
    // The condition may have become true in the last round, just as the time ran out, so it is
    // checked once more. With a limit of 0 this is the one check made, and nothing is pumped.
    return done();
}

// The main window's objects: a parent window, the status bar with the map items, the task
// manager and the devices; components made on it share them.
class ComponentHost {
public:
    static constexpr int Width = 1280;
    static constexpr int Height = 800;

    // The order matters: the window comes first because the content, status bar and task manager
    // are made on it, and the device comes before the status bar that takes it. Without a graphics
    // device the constructor throws. With show false the top window is not shown, and
    // IsWindowVisible reports false for the children of a hidden window.
    explicit ComponentHost(bool show = false) {
        m_window = Core::MakeObject<UI::impl::BasicControlImpl>();
        m_window->CreateEx(0, u"Arborist", WS_POPUP | WS_CLIPCHILDREN, 0, 0, Width, Height, nullptr);
        if (show)
            m_window->Show(SW_SHOW);
        Core::Ptr<Graphics::IGraphicsDevice> device;
        if (!Infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()))
            throw std::runtime_error("no graphics device");
        Device = Graphics::GraphicsDevice(device);
        Engine = ZR::Renderers::GraphicsEngine::GraphicsDevice(
            Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(
                new ZR::Renderers::GraphicsEngine::impl::GraphicsDevice()));
        Content = Core::MakeObject<UI::impl::BasicControlImpl>();
        // The content takes the window's area above the 30-pixel status bar: 1280 by 770, at the
        // top until a real ribbon pushes it down.
        Content->CreateEx(0, u"content", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, Width, Height - 30,
                          m_window->GetHandle());
        Bar = ZR::UI::Components::StatusBarD2D(m_window->NextControlId(), m_window.GetRaw(), Infrastructure, Device);
        SetWindowPos(Bar.GetControl()->GetHandle(), nullptr, 0, Height - 30, Width, 30, SWP_NOZORDER);
        const Geometry::Color4<float> black{0, 0, 0, 1}, white{1, 1, 1, 1};
        for (const char* item : {"projection", "coordinates", "longlat", "zoom", "height"})
            Bar.AddItem(item, "", 150, white, ZR::UI::Components::ColorFromHex("#105892"));
        Bar.AddItem("drawGrabMode", "", 150, black, ZR::UI::Components::ColorFromHex("#efefef"));
        Bar.AddItem("snapModemode", "", 150, black, ZR::UI::Components::ColorFromHex("#efefef"));
        Bar.AddItem("distanceAndAreaDisplayIcon", "", 200, black, ZR::UI::Components::ColorFromHex("#efefef"));
        // The names must match those given to AddItem exactly, "snapModemode" included. These
        // three start hidden, the five items added first do not.
        for (const char* item : {"drawGrabMode", "snapModemode", "distanceAndAreaDisplayIcon"})
            Bar.SetItemVisible(item, false);
        // An optional, because the manager can be made only once the window exists and has to go
        // before the window does.
        Tasks.emplace(UI::Control(m_window));
        Ribbon = Core::MakeObject<RibbonFake>();
        Instance = Core::MakeObject<ModuleInstance>();
    }
    ~ComponentHost() {
        // Components are released first, while the ribbon, tasks and status bar they were given
        // still exist. Clearing the lists does not call Deactivate. A test that keeps its own
        // pointer to a component keeps it alive beyond this point, without the objects it uses.
        Components.clear();
        Others.clear();
        m_shown.Reset();
        Real = UI::RibbonFramework();
        Tasks.reset();
        Bar = ZR::UI::Components::StatusBarD2D();
        Content.Reset();
        if (m_window)
            DestroyWindow(m_window->GetHandle());
    }

    // The ribbon of the program's markup (resource "APPLICATION_RIBBON") over the window in
    // place of the recording one; the content moves below it. False when it cannot load.
    bool UseRealRibbon() {
        // Call this before Make or MakeAs: they ask RibbonOf for the ribbon when the component is
        // built, so a component made earlier keeps the recording one.
        Real = UI::RibbonFramework(UI::Control(m_window));
        if (!Real || !Real->LoadMarkup("APPLICATION_RIBBON"))
            return false;
        // The callback holds a bare this, so the destructor lets go of Real before it resets
        // Content. The direct call after it places the content at once, without waiting for a
        // resize.
        Real->SetOnRibbonResized([this] { PlaceContent(); });
        PlaceContent();
        return true;
    }
    void PlaceContent() {
        // A ribbon 150 pixels high puts the content at y = 150 with a height of 800 - 30 - 150 =
        // 620. Without a real ribbon the top is 0 and the height 770.
        const int top = Real ? static_cast<int>(Real->GetRibbonHeight()) : 0;
        SetWindowPos(Content->GetHandle(), nullptr, 0, top, Width, Height - 30 - top, SWP_NOZORDER);
        // Kept for Select, which sizes the panel to the same remaining height.
        ContentTop = top;
    }
    UI::RibbonFramework RibbonOf() const {
        if (Real)
            return Real;
        UI::RibbonFramework ribbon;
        // Puts the recording ribbon into the pointer that the wrapper is built on, so components
        // get the same wrapper type in both cases and cannot tell which ribbon is behind it.
        static_cast<Core::Ptr<UI::IRibbonFramework>&>(ribbon) = Core::Ptr<UI::IRibbonFramework>(Ribbon);
        return ribbon;
    }

    // The arguments of a component on the host's objects.
    Arb::Components::ComponentArguments Arguments(const UI::RibbonFramework& ribbon) {
        // The values are matched by position, so their order must follow ComponentArguments. Tasks
        // is dereferenced without a check, which holds from the end of the constructor until the
        // destructor resets it.
        return {Arb::VegetationModuleInstance(Core::Ptr<Tarsel::IModuleInstance>(Instance)),
                UI::Control(Content),
                ribbon,
                *Tasks,
                Bar,
                Engine,
                Infrastructure,
                Device};
    }

    Core::Ptr<RecordingComponent> Make(bool initialize = true) {
        UI::RibbonFramework ribbon = RibbonOf();
        auto component = Core::MakeObject<RecordingComponent>(Arguments(ribbon));
        // Pass false when hooks or flags must be set before Initialize reads them; the test then
        // calls Initialize itself.
        if (initialize)
            component->Initialize();
        // The host's reference keeps the component alive until the host is destroyed, even if the
        // test drops its own pointer.
        Components.push_back(component);
        return component;
    }

    // Any component of the eight-argument constructor, on the host's objects.
    template <class T>
    Core::Ptr<T> MakeAs(bool initialize = true) {
        UI::RibbonFramework ribbon = RibbonOf();
        auto component = Core::MakeObject<T>(Arguments(ribbon));
        if (initialize)
            component->Initialize();
        // Stored as a pointer to the base, so T must derive from MapUIComponentBaseImpl as well as
        // accept ComponentArguments.
        Others.push_back(Core::Ptr<Arb::Components::impl::MapUIComponentBaseImpl>(component));
        return component;
    }

    // The main window's switch: deactivate, activate, show the panel, and on a first
    // activation the posted zoom to the default extent.
    template <class T>
    void Select(const Core::Ptr<T>& component) {
        // Selecting the shown component again does nothing, so a test that wants a repeated
        // activation has to call Activate on the component itself.
        if (m_shown.GetRaw() == component.GetRaw())
            return;
        // The old component leaves before the new one is activated; on the first Select there is
        // none.
        if (m_shown)
            m_shown->Deactivate();
        component->Activate();
        UI::StackLayout panel = component->GetWindow();
        // Fills the area between ribbon and status bar, 1280 by 770 with the recording ribbon.
        panel->ArrangeDirect(0, 0, Width, Height - 30 - ContentTop, nullptr);
        m_shown = Core::Ptr<Arb::Components::impl::MapUIComponentBaseImpl>(component.GetRaw());
        // Asked after Activate, so the component has already queued its own first activation. The
        // zoom is posted behind it and therefore runs after OnFirstTimeActivate.
        if (component->IsFirstActivationPending()) {
            auto dispatcher = Platform::Threading::CreateThreadDispatcher();
            // A host gone before the queue ran (the test ended) leaves the zoom undone.
            static_cast<void>(dispatcher->PostVoid([this, alive = std::weak_ptr<bool>(m_alive), component] {
                if (alive.expired())
                    return;
                ++DefaultZooms;
                // Has to be decided at compile time, since other component types need not have a
                // Calls member.
                if constexpr (std::is_same_v<T, RecordingComponent>)
                    component->Calls.push_back("DefaultZoom");
                // The extent is 5000 units wide and 2000 high.
                component->ZoomToExtent({{395000.0, 107000.0}, {400000.0, 109000.0}});
            }));
        }
    }

    HWND Window() const { return m_window->GetHandle(); }

    // Members are destroyed in reverse order of declaration, so Engine and Device go before the
    // infrastructure that created the device. Keep these three in this order.
    Graphics::GraphicsInfrastructure Infrastructure;
    Graphics::GraphicsDevice Device;
    ZR::Renderers::GraphicsEngine::GraphicsDevice Engine;
    Core::Ptr<UI::impl::BasicControlImpl> Content;
    ZR::UI::Components::StatusBarD2D Bar;
    std::optional<Tasks::TaskManager> Tasks;
    // Made even when the real ribbon is used; it then records nothing from components made after
    // UseRealRibbon succeeded.
    Core::Ptr<RibbonFake> Ribbon;
    Core::Ptr<ModuleInstance> Instance;
    std::vector<Core::Ptr<RecordingComponent>> Components;
    std::vector<Core::Ptr<Arb::Components::impl::MapUIComponentBaseImpl>> Others;
    UI::RibbonFramework Real;
    int ContentTop = 0;
    // Goes up when a posted zoom actually runs, not when Select posts it, so pump the queue before
    // reading it.
    int DefaultZooms = 0;

private:
    Core::Ptr<UI::impl::BasicControlImpl> m_window;
    // Null until the first Select. It is a counted pointer, so the shown component stays valid for
    // the Deactivate call at the next switch.
    Core::Ptr<Arb::Components::impl::MapUIComponentBaseImpl> m_shown;
    // The value is never read; what counts is whether the object still exists. Posted zooms hold
    // weak pointers to it, which expire when the host's members are destroyed.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace ComponentTests
