/*
 * Builds the main window with its parts and takes it down again. The constructor works in steps
 * that lean on one another: data loads start first, then come COM, GDI+, the graphics devices, the
 * window, the ribbon and buttons, and the map components, which get handles to what was made
 * before them. Release undoes this in roughly the opposite order and serves both the destructor
 * and a constructor that fails halfway. Show lays the window out and draws the status bars. The
 * remaining functions give the role and title texts, set the pane icons and hand out components by
 * work mode.
 */
#include <Arb/Components/Viewer3D/Viewer3DImpl.h>
#include <Arb/MainInstance.h>
#include <Arb/VegetationModuleInstanceImpl.h>
#include <Core/LogRecord.h>
#include <Core/Utf.h>
#include <MapServices/Downloads.h>
#include <Outside/Com/ComBase.h>
#include <Outside/GdiPlus/GdiPlusFlat.h>
#include <Outside/User/Controls.h>
#include <Outside/User/User.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <UI/Theme.h>
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>
#include <ZR/UI/Components/Direct3DSurfaceImpl.h>

#include <stdexcept>
#include <utility>

namespace Arb {

namespace Helpers = Platform::Windows::Threading::ThreadHelpers;
using Platform::Logger::LevelError;
using Platform::Logger::LogRecord;

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/MainInstance";

// The pane buttons' texts, in creation order (four leading spaces leave room for the icon).
constexpr const char* PaneTexts[MainInstance::PaneCount] = {
    "    Omejitve",        "    Upravljanje snemanj", "    Posegi v vegetacijo", "    Načrtovani posegi",
    "    Izvedeni posegi", "    Simulacija rasti",    "    Pregledovalnik",      "    Teren",
    "    Vegetacija",
};
constexpr const char* LabelTexts[MainInstance::LabelCount] = {"Brambor", "LiDAR", "Urejanje vegetacije",
                                                              "Načrtovanje posegov", "Sistem"};

const char* TierName(std::int32_t tier) {
    switch (tier) {
    case 1: return "LOCL";
    case 2: return "DEV";
    case 3: return "TEST";
    case 4: return "PROD";
    // Empty rather than null, because MainWindowTitle adds the result to a std::string, which must
    // not be given a null pointer.
    default: return "";
    }
}

} // namespace

MainWindowContext DefaultMainWindowContext(const VegetationModuleInstance& moduleInstance) {
    MainWindowContext context;
    context.version = impl::GetProgramVersion();
    // The archive, user and addresses are kept by the program's own instance only; the interface does not
    // carry them (a test's instance names its archive by its optional id).
    if (auto* instance = Arb::AsVegetationModuleInstanceImpl(moduleInstance.GetPtr().GetRaw())) {
        context.user = instance->GetUser();
        context.operatorShortName = instance->GetOperatorShortName();
        const std::array<double, 4> box = instance->GetStartExtent();
        // The four numbers are two opposite corners, x and y of the first and then of the second.
        // For an instance of another class the extent, user and operator name keep their defaults.
        context.startExtent = {{box[0], box[1]}, {box[2], box[3]}};
    }
    return context;
}

std::string GetRoleName(int role) {
    switch (role) {
    case 0: return "Brez pravic";
    case 1: return "Pregled podatkov";
    case 2: return "Urejanje podatkov";
    case 100: return "Skrbnik";
    default: return "Napaka";
    }
}

std::string MainWindowTitle(std::int32_t deploymentTier, const impl::Version& version, const std::string& database,
                            const std::string& server) {
    // Tier 3 with database "db" and server "srv" gives the product title, then " - (TEST [", the
    // version and "]) Baza: (db) Strežnik: (srv)". An unknown tier leaves the place before the
    // square bracket blank.
    return std::string(impl::ProductTitle) + " - (" + TierName(deploymentTier) + " [" + version.ToString() +
           "]) Baza: (" + database + ") Strežnik: (" + server + ")";
}

MainInstance::MainInstance(const Core::Ptr<ILaunchInstance>& launchInstance,
                           const VegetationModuleInstance& moduleInstance)
    : MainInstance(launchInstance, moduleInstance, DefaultMainWindowContext(moduleInstance)) {}

MainInstance::MainInstance(const Core::Ptr<ILaunchInstance>& launch, const VegetationModuleInstance& instance,
                           MainWindowContext context)
    : m_context(std::move(context)) {
    // C++ runs no destructor for an object whose constructor body throws, so the catch block at
    // the end has to call Release itself.
    try {
        moduleInstance = instance;
        // The start's loads wait on the server: they run on workers while the window is made
        // and are applied in their order by PostInitData.
        if (m_context.loadData)
            StartDataLoads();
        backgroundWorker =
            Core::MakeObject<Platform::Threading::impl::ThreadWorker>("Background Worker", true, Helpers::Infinite);
        // Success includes S_FALSE, for a thread that already had COM set up, and each success has
        // to be matched by one CoUninitialize. A failure, such as a thread already in the other
        // apartment model, must not be matched, so Release goes by m_comInitialized.
        m_comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        GdiplusStartupInput input{1, nullptr, FALSE, FALSE};
        ULONG_PTR token = 0;
        if (GdiplusStartup(&token, &input, nullptr) == Ok)
            gdiplusToken = token;

        // Throws "Graphics Infrastructure initialization failed!" when none can be made.
        graphicsInfrastructure.emplace();
        Core::Ptr<Graphics::IGraphicsDevice> device;
        if (!(*graphicsInfrastructure)
                 ->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()))
            throw std::runtime_error("Graphics Infrastructure initialization failed!");
        graphicsDevice = Graphics::GraphicsDevice(device);
        rendererDevice = ZR::Renderers::GraphicsEngine::GraphicsDevice(
            Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(
                new ZR::Renderers::GraphicsEngine::impl::GraphicsDevice()));
        launchInstance = launch;

        appIcon = UI::Icon(105);
        for (auto& icon : paneIcons)
            icon = UI::Icon();
        windowClass =
            Core::MakeObject<UI::impl::WindowClassImpl>(u"TarselMainWindowClass", Core::Ptr<Core::IObject>(appIcon));

        // The title names the database, whose connection may still be under way: it is given
        // once the controls are made, before the window shows.
        window = Core::MakeObject<UI::impl::WindowImpl>();
        window->Create(Core::Ptr<Core::IObject>(windowClass), u"", 1300, 700);
        // The window's own painting (background and marker) leaves its children alone.
        window->AddStyle(WS_CLIPCHILDREN);

        taskStatusBar = ZR::UI::Components::StatusBarD2D(window->NextControlId(), window.GetRaw(),
                                                         *graphicsInfrastructure, graphicsDevice);
        statusBar = ZR::UI::Components::StatusBarD2D(window->NextControlId(), window.GetRaw(), *graphicsInfrastructure,
                                                     graphicsDevice);

        bodyLayout.emplace(UI::Horizontal);
        componentHost.emplace(UI::Horizontal);
        workAreaLayout.emplace(UI::Vertical);
        rootLayout.emplace(UI::Control(window), UI::Vertical);
        ribbonPlaceholder.Reset();

        ribbon = UI::RibbonFramework(UI::Control(window));
        if (!ribbon->LoadMarkup("APPLICATION_RIBBON"))
            LogRecord(LevelError, "Arb::MainInstance::MainInstance", SourceFile, __LINE__,
                      "The ribbon markup APPLICATION_RIBBON could not be loaded");
        taskManager.emplace(UI::Control(window));

        // A button's place in paneButtons is its Pane value, so PaneTexts must keep the order of
        // that enumeration.
        for (int pane = 0; pane < PaneCount; ++pane)
            paneButtons[pane].emplace(UI::Button, window->GetHandle(), Core::Utf::ToUtf16(PaneTexts[pane]),
                                      window->NextControlId(), BS_LEFT);
        for (int label = 0; label < LabelCount; ++label)
            sectionLabels[label].emplace(UI::Static, window->GetHandle(), Core::Utf::ToUtf16(LabelTexts[label]),
                                         window->NextControlId(), SS_CENTER);

        activeButton = nullptr;
        activeComponent = Components::UIComponent();
        // Runs once the window, ribbon, task manager, main status bar and devices exist, as all of
        // them are passed on to the components.
        CreateComponents();

        layerLoader = Core::MakeObject<ZR::Renderers::Shape::impl::LayerLoader>();
        shapeAccessManager = Core::MakeObject<ZR::Spatial::Shape::Services::impl::ShapeAccessManagerImpl>();
        currentBaseMap = "ArcGIS Topografska karta";
        startBaseMap = "ArcGIS Topografska karta";
        updateLidar = false;
        updateVegetation = true;
        updateAssessment = true;
        overwriteAll = false;
        skipPrediction = false;
        synchronizeViews = true;
        taskTimerId = 0;
        predictionYear.reset();

        if (launchInstance)
            launchInstance->SetProgressMessage("Priprava uporabniškega vmesnika");
        SetGlobalRenderSettings();

        SetMainWindowEvents();
        InitRibbon();
        InitComponentLayers();
        InitStatusBar();
        ListenForRefusedMaps();
        // Stands in the title when there is no database. One that gives a null name is shown as
        // "Unknown", since a std::string cannot be made from null.
        std::string database = "Brez dostopa!";
        if (const Core::Ptr<Tarsel::ITarselDatabase> opened = moduleInstance->GetDatabase()) {
            const char* server = opened->GetServerName();
            database = server != nullptr ? server : "Unknown";
        }
        m_title = MainWindowTitle(moduleInstance->GetDeploymentTier(), m_context.version, database,
                                  moduleInstance.GetServiceUrl().server);
        SetWindowTextW(window->GetHandle(), Core::Utf::ToUtf16(m_title).c_str());
        DisableDatabasePanes();
        InitLayout();
        SetUpdateEvents();
        if (m_context.loadData) {
            // The land cadastre's service set-up waits for its server, and nothing reads it
            // before the user zooms in with its parcels on (its group starts hidden, its
            // command off): it runs once the window is up.
            m_loading.SetCadastrePending(true);
            // With loadDataAfterShow set, the loads begun at the top are not applied here.
            // Otherwise they are applied now, and AddSourcesAfterStart is posted so that the
            // constructor does not wait for it.
            if (!m_context.loadDataAfterShow) {
                PostInitData();
                PostToUiThread([this] { AddSourcesAfterStart(); });
            }
        }

        // The main status bar draws when told (`Render`), not on every paint of its window.
        // Down to the window class: IControl has no message handlers; they live on the class.
        dynamic_cast<UI::impl::ControlBaseImpl&>(*statusBar.GetControl()).RemoveMessageHandlers(WM_PAINT);
    } catch (...) {
        Release();
        throw;
    }
}

MainInstance::~MainInstance() { Release(); }

void MainInstance::CreateComponents() {
    const Components::ComponentArguments arguments{
        moduleInstance, UI::Control(window),     ribbon,        *taskManager, statusBar,
        rendererDevice, *graphicsInfrastructure, graphicsDevice};
    for (int mode = 0; mode < Components::WorkModeCount; ++mode) {
        const auto workMode = static_cast<Components::WorkMode>(mode);
        // A factory in the context replaces the built-in one for all the modes, so it has to give
        // a component for each of them: Initialize is called on the result at once.
        m_components[mode] = m_context.createComponent ? m_context.createComponent(workMode, arguments)
                                                       : Components::CreateComponent(workMode, arguments);
        // Initialize runs before the next component is made: while mode 2 is being initialised,
        // the slots from 3 up are still empty.
        m_components[mode]->Initialize();
    }
}

void MainInstance::Release() {
    if (m_released)
        return;
    // Set before any of the work, so the flag also stops a call that comes in while this one is
    // still running.
    m_released = true;
    // The handler is kept outside this object and must not be called once the members below are
    // gone, so it is cleared first.
    MapServices::SetRefusedAnswerHandler(nullptr);
    // Work posted for the window (links, server answers) finds it gone.
    m_self.reset();
    m_uiDispatcher.Reset();
    // Waits for loads still running; their results are dropped.
    m_loading.Stop();
    if (layerLoader)
        layerLoader->Stop();
    if (window) {
        // Timers and painting stop here, because the layers and maps that they could draw are
        // dropped next. The window can still be null if the constructor failed before making it.
        window->RemoveAllTimers();
        window->RemoveMessageHandlers(WM_PAINT);
    }
    // In reverse order of the making.
    viewer3D.Reset();
    remoteTaskIds.clear();
    pinnedProducts.Clear();
    archives.Clear();
    wmsCapabilities.reset();
    rasterProductVisibility.Clear();
    vectorGroupVisibility.Clear();
    shapeLayers.clear();
    rasterMapLayers.clear();
    rasterMaps.clear();
    baseMaps.clear();
    shapeAccessManager.Reset();
    layerLoader.Reset();
    // The components go while the window, ribbon, task manager and devices handed to them in
    // CreateComponents still exist.
    for (int mode = Components::WorkModeCount - 1; mode >= 0; --mode)
        m_components[mode].Reset();
    activeComponent = Components::UIComponent();
    activeButton = nullptr;
    for (int label = LabelCount - 1; label >= 0; --label)
        sectionLabels[label].reset();
    for (int pane = PaneCount - 1; pane >= 0; --pane)
        paneButtons[pane].reset();
    taskManager.reset();
    ribbon = UI::RibbonFramework();
    ribbonPlaceholder.Reset();
    rootLayout.reset();
    workAreaLayout.reset();
    componentHost.reset();
    bodyLayout.reset();
    statusBar = ZR::UI::Components::StatusBarD2D();
    taskStatusBar = ZR::UI::Components::StatusBarD2D();
    // Destroying the window destroys its child windows with it. It comes after the wrappers for
    // the controls are gone and before the window class, which Windows cannot unregister while a
    // window of it exists.
    if (window && window->GetHandle() != nullptr)
        DestroyWindow(window->GetHandle());
    window.Reset();
    windowClass.Reset();
    for (auto& icon : paneIcons)
        icon = UI::Icon();
    appIcon = UI::Icon();
    launchInstance.Reset();
    rendererDevice = ZR::Renderers::GraphicsEngine::GraphicsDevice();
    graphicsDevice = Graphics::GraphicsDevice();
    graphicsInfrastructure.reset();
    // GDI+ requires its objects to be gone before shutdown, so this follows the controls, icons
    // and graphics. The token is 0 when the start failed, and the call is then skipped.
    if (gdiplusToken != 0)
        GdiplusShutdown(gdiplusToken);
    gdiplusToken = 0;
    // COM counts its set-up per thread, so Release has to run on the thread that built this
    // object.
    if (m_comInitialized)
        CoUninitialize();
    m_comInitialized = false;
    backgroundWorker.Reset();
    moduleInstance = VegetationModuleInstance();
}

void MainInstance::Show(std::int32_t showCommand) {
    window->Show(showCommand);
    if (showCommand != SW_HIDE)
        window->SetForeground();
    UpdateLayout();
    // The constructor took the paint handler off this bar, so its first picture has to be drawn
    // here, after the layout has given it its place.
    statusBar.Render();
    taskStatusBar.Render();
}

void MainInstance::LoadPaneIcons() {
    // The position in this list is the slot that placed refers to: PlannedPane has slot 5 and so
    // shows resource 114.
    constexpr std::uint16_t ids[10] = {106, 109, 107, 111, 108, 114, 104, 110, 116, 115};
    appIcon = UI::Icon(105);
    for (int slot = 0; slot < 10; ++slot)
        paneIcons[slot] = UI::Icon(ids[slot]);
    SendMessageW(paneButtons[ViewerPane]->GetHandle(), BM_SETSTATE, 4, 0);
    // Slot by button; slot 4 goes on none.
    const std::pair<Pane, int> placed[] = {{ViewerPane, 0},        {RestrictionsPane, 1}, {AcquisitionsPane, 2},
                                           {InterventionsPane, 3}, {PlannedPane, 5},      {ExecutedPane, 6},
                                           {SimulationPane, 7},    {TerrainPane, 8},      {VegetationPane, 9}};
    // A button does not take ownership of an icon set with BM_SETIMAGE, so paneIcons has to keep
    // the handles alive while the buttons show them. Release therefore clears the buttons first.
    for (const auto& [pane, slot] : placed)
        SendMessageW(paneButtons[pane]->GetHandle(), BM_SETIMAGE, IMAGE_ICON,
                     reinterpret_cast<LPARAM>(paneIcons[slot]->GetHandle()));
}

void MainInstance::SetGlobalRenderSettings() {
    // The map surfaces ask for eight samples a pixel; the drawings' tolerance starts at 100 map
    // units until a map recomputes it from its view.
    ZR::UI::Components::impl::Direct3DSurfaceImpl::GraphicsQuality = 2;
    // Both settings are static members, so they hold for the whole process and not for this window
    // alone.
    ZR::Spatial::Drawing::impl::ShapeDrawingImpl::pickTolerance = 100.0;
}

Components::MapComponent MainInstance::GetComponent(Components::WorkMode mode) const {
    // at() throws std::out_of_range for a mode past the end. A negative mode becomes a very large
    // index through the cast and is refused the same way.
    return m_components.at(static_cast<std::size_t>(mode));
}

std::vector<Components::MapComponent> MainInstance::ComponentsInOrder() const {
    return {m_components.begin(), m_components.end()};
}

void MainInstance::UpdateLayout() {
    // Before the constructor makes rootLayout and after Release resets it there is nothing to
    // arrange, so a call at those times does nothing.
    if (!rootLayout || !window)
        return;
    RECT client{};
    GetClientRect(window->GetHandle(), &client);
    (*rootLayout)->ArrangeDirect(0, 0, client.right - client.left, client.bottom - client.top, nullptr);
}

} // namespace Arb
