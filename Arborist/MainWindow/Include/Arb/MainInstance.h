#pragma once

// The main window of Arborist: the graphics devices, the ribbon, the navigation pane of the nine
// work modes, the two status bars, the task manager, the components, the layer loader and the
// shape-access manager. Made once on the UI thread after sign-in; it lives until the main loop
// has ended.

#include <Arb/Controls/PlanningControls.h>
#include <Arb/LaunchInstance.h>
#include <Arb/LaunchSupport.h>
#include <Arb/MainWindow/ArchiveList.h>
#include <Arb/MainWindow/Components.h>
#include <Arb/MainWindow/Products.h>
#include <Arb/MainWindow/RemoteTaskStatus.h>
#include <Arb/MainWindow/StartupLoading.h>
#include <Arb/MainWindow/StatusItemList.h>
#include <Arb/MainWindow/Toggles.h>
#include <Arb/ShapeClasses.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Color4.h>
#include <Geometry/Point.h>
#include <Graphics/GraphicsWrappers.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IInstance.h>
#include <Platform/Threading/ThreadWorker.h>
#include <Platform/Threading/Threading.h>
#include <Tarsel/Configuration.h>
#include <Tarsel/ITarselDatabase.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/SnapshotMetadata.h>
#include <Tarsel/Tasks.h>
#include <UI/Bitmap.h>
#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/RibbonFramework.h>
#include <UI/TaskManager.h>
#include <UI/Window.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessManagerImpl.h>
#include <ZR/Structures/Style.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <MapServices/ITileFetcher.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace MapServices::Wms {
struct WmsCapabilities;
}
namespace Arb::Components::impl {
class Viewer3DImpl;
}

namespace Arb {

// What the main window reads of the signed-in session beside the module instance; the
// program's defaults come from its module instance (`DefaultMainWindowContext`).
struct MainWindowContext {
    // The signed-in user of the status bar's user line and the navigation pane's role.
    Tarsel::User user;
    // The version of the title.
    impl::Version version;
    // The network operator's short name of the planning tabs and the network group.
    std::string operatorShortName;
    // The box the map modes open on, in EPSG:3794 (the configuration's "Map.StartExtent").
    Geometry::BoundingBox<Geometry::Point2<double>> startExtent{{395000.0, 107000.0}, {400000.0, 109000.0}};
    // How long closing waits for the server's log-out before the main loop ends.
    std::chrono::milliseconds logoutTimeout{5000};
    // Makes the work modes' components; `Components::CreateComponent` unless set.
    std::function<Components::MapComponent(Components::WorkMode, const Components::ComponentArguments&)>
        createComponent;
    // Shows a message box owned by the window (text, caption, MB_ flags); MessageBoxW unless set.
    std::function<int(HWND, const std::string&, const std::string&, unsigned)> messageBox;
    // The 3-D viewer window's size (tests draw smaller frames).
    int viewer3DWidth = 1800;
    int viewer3DHeight = 1200;

    // What the program's commands reach outside the window; the program's defaults unless set.
    // The view link of an extent and the visible raster products' names (empty: no link).
    std::function<std::string(const Geometry::BoundingBox<Geometry::Point2<double>>& extent,
                              const std::vector<std::string>& rasters)>
        buildViewLink;
    // Hands an address or a file to the desktop (ShellExecuteW "open").
    std::function<void(const std::string&)> openInShell;
    // The folder picker of the screen capture; empty when cancelled.
    std::function<std::optional<std::vector<std::string>>()> pickFolders;
    // The clock of the capture's file name.
    std::function<std::chrono::system_clock::time_point()> clock;
    // Submits server commands (the remote-command handling); nothing is sent unless set.
    std::function<void(const std::vector<Tarsel::CommandItem>&)> runRemoteCommands;
    // The raster products after a link changed which of them are visible, in catalogue order.
    std::function<void()> refreshRasterProducts;
    // A new status map and a new rendering on the server.
    std::function<void()> reloadStatusMap;
    std::function<void()> dropRasterProductsCache;
    // Shows the identification's features in place of the program's dialogs (tests).
    std::function<void(const ZR::Spatial::Shape::ShapeLayer& features, Geometry::Point2<double> point, bool prediction)>
        identifyDialog;

    // Start-up data loading, archives and processing orders.
    // The constructor ends with `AddSources` and `PostInitData` (tests call them themselves).
    bool loadData = true;
    // With `loadData`: the constructor only starts the loads, and `LoadDataAfterShow` applies them.
    bool loadDataAfterShow = false;
    // Opens an archive (all zeros: the live data) on a module instance other than the program's.
    std::function<void(const Data::Structures::_UUID&)> setArchive;
    // The data-currency layer and the LiDAR acquisition areas; the information-system modules'
    // loaders unless set. The start's loading calls them on workers of its own.
    std::function<Core::Ptr<ZR::Interfaces::IShapeLayer>()> loadDataCurrency;
    std::function<Core::Ptr<ZR::Interfaces::IShapeLayer>()> loadLidarAcquisitions;
    // The "Nov arhiv" dialog over the routes it offers; the planning dialog unless set.
    std::function<std::optional<Controls::PlanningInformation>(const ZR::Spatial::Shape::ShapeLayer& routes)>
        newArchiveDialog;
};

// The hosts of the public tile services behind the base maps (settings of the program):
// Esri's ArcGIS Online and the OpenStreetMap tile server, scheme and host without a slash
// at the end.
struct BaseMapHosts {
    std::string arcGis = "https://server.arcgisonline.com";
    std::string openStreetMap = "https://tile.openstreetmap.org";
};
void SetBaseMapHosts(BaseMapHosts hosts);
BaseMapHosts GetBaseMapHosts();

// The user, version and operator name of the program's own module instance
// (`Arb::impl::VegetationModuleInstanceImpl`); for any other instance no user and an empty name.
MainWindowContext DefaultMainWindowContext(const VegetationModuleInstance& moduleInstance);

// The role's name on the status bar: "Brez pravic" 0, "Pregled podatkov" 1, "Urejanje podatkov"
// 2, "Skrbnik" 100, "Napaka" for any other.
std::string GetRoleName(int role);

// "Brambor for power systems - (<tier> [<version>]) Baza: (<database>) Strežnik: (<server>)".
std::string MainWindowTitle(std::int32_t deploymentTier, const impl::Version& version, const std::string& database,
                            const std::string& server);

class MainInstance {
public:
    // The nine pane buttons in creation order, and the five section labels after them.
    enum Pane : int {
        RestrictionsPane = 0,
        AcquisitionsPane,
        InterventionsPane,
        PlannedPane,
        ExecutedPane,
        SimulationPane,
        ViewerPane,
        TerrainPane,
        VegetationPane,
        PaneCount
    };
    enum Label : int { ProductLabel = 0, LidarLabel, VegetationEditingLabel, PlanningLabel, SystemLabel, LabelCount };

    // The marker's width beside the active pane button, at 96 DPI.
    static constexpr int MarkerWidth = 10;
    // The timers of the server state (their handlers come with the server-state operations).
    static constexpr std::uint32_t ConnectionTimerInterval = 60000;
    static constexpr std::uint32_t TaskTimerInterval = 10000;
    // How often the heap's freed memory is looked at (and given back, Arb::ReleaseFreedHeap).
    static constexpr std::uint32_t HeapReleaseInterval = 5000;

    MainInstance(const Core::Ptr<ILaunchInstance>& launchInstance, const VegetationModuleInstance& moduleInstance);
    MainInstance(const Core::Ptr<ILaunchInstance>& launchInstance, const VegetationModuleInstance& moduleInstance,
                 MainWindowContext context);
    ~MainInstance();
    MainInstance(const MainInstance&) = delete;
    MainInstance& operator=(const MainInstance&) = delete;

    // Shows the window; any command but 0 (hide) also brings it to the front.
    void Show(std::int32_t showCommand);

    void InitRibbon();
    void SetMainWindowEvents();
    void OnDpiChanged(std::uint32_t dpi);
    void LoadPaneIcons();
    void SetGlobalRenderSettings();
    void InitComponentLayers();
    void InitStatusBar();
    void DisableDatabasePanes();
    void InitLayout();
    void SetUpdateEvents();
    // The launch window's progress line and the task bar's "refreshLocalData" as "⟳ <text>".
    void ReportProgress(const std::string& text);
    // The LiDAR component changed local data: the task bar shows the refresh while the vector
    // groups are cleared (the layer data are loaded again by the start-up loading's operation).
    void RefreshLocalDataFromComponent();
    std::string GetRoleName() const;

    // The pane operations of the navigation buttons.
    void ActivateRestrictionPane();
    void ActivateLidarPane();
    void ActivateClearancePane();
    void ActivateDtmEditorPane();
    void ActivateChmEditorPane();
    void ActivateSimulationPane();
    void ActivateViewerPane();
    void ActivatePlanningPane();
    void ActivatePostPlanningPane();
    // Makes the component the active one: its panel in the component host, the marker redrawn,
    // the view carried over while the views are synchronised.
    void SelectComponent(const Components::UIComponent& component);

    // Messages and deep links: callable from any thread; the handling runs on the UI thread.
    void ParseIpcMessage(const std::string& message);
    // Brings the main window to the front (a second start without a link asks for it).
    void BringToFront();
    void ParseIpcMessageInternal(const std::string& message);
    // The server connection and the remote tasks.
    void CheckTarselConnection();
    // As CheckTarselConnection after a request failed: its own failure is logged.
    void CheckTarselConnectionSoon();
    void RequestRemoteTaskState();
    void UpdateRemoteTaskStatus(const std::vector<Tarsel::RunningTask>& tasks);
    void UpdateFromTaskHistory(const std::vector<Tarsel::Task>& entries);
    // The archives whose names the task bar shows for a task's archive identifier.
    void SetArchiveRecords(std::vector<Tarsel::SnapshotMetadata> records) { archives.Replace(std::move(records)); }
    // The tool commands of the ribbon.
    void OpenManagementApp();
    void OpenServicePages();
    void OpenDocumentation();
    void OpenLogFile();
    void ExitProgram();
    void CaptureMap();
    void ShowCoverageHistogram();
    void SynchronizeExecutedInterventions();
    // Identification at a map point (returns when its dialog has closed) and the view link.
    void IdentifyAtPoint(Geometry::Point2<double> point, bool prediction);
    void CopyViewLink();
    static Geometry::Color4<float> GetMarkerColor(const ZR::Structures::_STYLE& style);
    // The names of the visible raster products, in catalogue order.
    std::vector<std::string> GetVisibleRasterProductNames() const;
    // The raster products' visibility by name.
    void SetRasterProductVisibility(std::unordered_map<std::string, bool> visibility) {
        rasterProductVisibility.Replace(std::move(visibility));
    }
    const std::unordered_map<std::string, bool>& GetRasterProductVisibility() const noexcept {
        return rasterProductVisibility.GetStates();
    }
    // A task id the window started (tests).
    void AddRemoteTaskId(const std::string& id) { remoteTaskIds.insert(id); }

    // Arranges the root layout in the window's client area.
    void UpdateLayout();

    // Start-up data loading: base maps, archives, raster maps and the vector layer groups.
    void PostInitData();
    // The start's loading once the window is up (`loadDataAfterShow`): when the loads started by
    // the constructor have ended, PostInitData runs on the UI thread and then `done` there, with
    // the text of its failure or nothing.
    void LoadDataAfterShow(std::function<void(const std::optional<std::string>& error)> done);
    void LoadSnapshots();
    void LoadLayerData();
    void AddDataCurrency();
    void AddLidarAcquisitionAreas();
    void LoadTransmissionNetwork();
    void AddTimemapProductShapes();
    void AddStatusmapProductShapes();
    void OnStatusmapDownloaded(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> DownloadTimemap();
    Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray> DownloadStatusmap();
    void AddSources();
    void AddSourceProductShapes();
    // The start's land-cadastre step, once the main loop runs: AddSources, then its layer
    // into the group "LandCadastre".
    void AddSourcesAfterStart();
    bool IsCadastrePending() const noexcept { return m_loading.IsCadastrePending(); }
    void LoadVisibleSourceShapes();
    void PostToUiThread(std::function<void()> task);
    // The layers of a vector group (empty when it has none).
    std::vector<Core::Ptr<ShapeLayerClass>> GetShapeLayerGroup(const std::string& group) const;
    const Core::Ptr<ZR::Spatial::Shape::Services::impl::ShapeAccessManagerImpl>& GetShapeAccessManager() const {
        return shapeAccessManager;
    }
    // The archives of the server, as `LoadSnapshots` read them.
    const std::vector<Tarsel::SnapshotMetadata>& GetArchives() const noexcept { return archives.Records(); }
    // Archive and growth-prediction mode, the ribbon's year and archive galleries.
    void SelectArchive(const std::string& value);
    void SelectPrediction(const std::string& value);
    std::optional<std::int32_t> GetPredictionYear() const noexcept { return predictionYear; }
    std::vector<UI::RibbonItem> GetLidarYearItems() const;
    std::vector<UI::RibbonItem> GetArchiveItems() const;
    std::vector<UI::RibbonItem> GetPredictionItems() const;
    std::u16string GetSelectedLidarYear() const;
    std::u16string GetSelectedArchive() const;
    std::u16string GetSelectedPrediction() const;
    // Refresh of local data (command 88), processing orders (173) and a new archive (182).
    void RefreshLocalData();
    void OrderProcessing();
    void CreateArchive();

    // Product visualisations: the catalogues, the visibility per product and layer group,
    // and the visible layers handed to the nine components.
    using TileFetcher = MapServices::Interfaces::ITileFetcher;
    // The shape model's class: the planning components take their network layers as the class
    // (ShapeClasses.h).
    using ShapeLayer = ShapeLayerClass;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    struct VisibleRaster {
        std::string name;
        Core::Ptr<TileFetcher> layer;
        ProductVisualization visualization;
    };
    std::vector<RasterProductCommand> GetRasterProductCommands() const;
    std::vector<VectorProductCommand> GetVectorProductCommands() const;
    void SetRasterProductVisible(const std::string& name, bool visible, bool refresh);
    void SetVectorProductVisible(const std::string& name, bool visible, bool refresh);
    bool IsRasterProductVisible(const std::string& name) const;
    bool IsVectorProductVisible(const std::string& name) const;
    std::vector<VisibleRaster> GetVisibleRasterLayers() const;
    std::vector<Core::Ptr<ShapeLayer>> GetVisibleVectorLayers() const;
    void UpdateComponentRasters();
    void UpdateComponentVectorLayers();
    void ResetRasterProducts();
    void ResetVectorProducts();
    void HideAllRasterProducts();
    // The ribbon's handlers of the product toggles.
    void ExecuteRasterProductCommand(int command);
    bool IsRasterProductCommandOn(int command) const;
    void ExecuteVectorProductCommand(int command);
    bool IsProductPinned(int command) const;
    // The layer groups of the vector products (filled by the data loading).
    void SetShapeLayerGroup(const std::string& group, std::vector<Core::Ptr<ShapeLayer>> layers);

    // Base maps and the server's WMS raster maps.
    void LoadBaseMaps();
    void AddTileBaseMap(const std::string& name, const std::string& urlTemplate, int tileType, bool ignored);
    void SelectBaseMap(const std::string& name);
    void InitWmsCapabilities();
    void LoadRasterMaps();
    void AddWmsMap(const std::string& name, const std::string& layerName, int ignored);
    // A raster map's answer that is no image shows in the status bar (the fetcher logs it).
    void ListenForRefusedMaps();
    void SetWmsTime(const std::vector<std::string>& productNames, const std::string& value);
    void RefreshComponentLayers();
    const std::string& GetCurrentBaseMap() const noexcept { return currentBaseMap; }
    std::vector<std::string> GetBaseMapNames() const;
    // The layers of a raster product (empty when it has none).
    std::vector<Core::Ptr<TileFetcher>> GetRasterMaps(const std::string& name) const;
    std::size_t GetRasterMapLayerCount() const noexcept { return rasterMapLayers.size(); }
    bool HasWmsCapabilities() const noexcept { return static_cast<bool>(wmsCapabilities); }
    // "<data root>/Tiles", the root of the tile caches.
    std::filesystem::path GetTileCacheRoot() const;

    // Remote processing.
    std::string RunRemoteCommands(const std::vector<Tarsel::CommandItem>& commands);
    void DropRasterProductsCache();
    const std::unordered_set<std::string>& GetRemoteTaskIds() const noexcept { return remoteTaskIds; }
    std::uint32_t GetTaskTimerInterval() const noexcept { return m_taskTimerInterval; }

    // The 3-D viewer.
    void OpenViewer3DAtPixel(Geometry::Point2<int> pixel);
    void OpenViewer3DForArea(const Box2& box);
    void InitializeViewer3D(const Box2& box);
    void UpdateViewerPrediction();
    void DownloadWirePoints(int classification, const std::array<float, 4>& color);
    const Core::Ptr<Components::impl::Viewer3DImpl>& GetViewer3D() const noexcept { return viewer3D; }
    void SetPredictionYear(std::optional<std::int32_t> year) { predictionYear = year; }

    // For the program entry and tests.
    HWND GetWindowHandle() const { return window->GetHandle(); }
    const UI::RibbonFramework& GetRibbon() const noexcept { return ribbon; }
    const ZR::UI::Components::StatusBarD2D& GetStatusBar() const noexcept { return statusBar; }
    const ZR::UI::Components::StatusBarD2D& GetTaskStatusBar() const noexcept { return taskStatusBar; }
    const Tasks::TaskManager& GetTaskManager() const { return *taskManager; }
    // The items as `InitStatusBar` made them and what was written into them since.
    const std::vector<StatusItem>& GetStatusItems() const noexcept { return m_statusItems.Items(); }
    const StatusItem* FindStatusItem(const std::string& name) const { return m_statusItems.Find(name); }
    const std::string& GetTitle() const noexcept { return m_title; }
    HWND GetPaneButton(Pane pane) const { return paneButtons[pane]->GetHandle(); }
    HWND GetSectionLabel(Label label) const { return sectionLabels[label]->GetHandle(); }
    HWND GetActiveButton() const { return activeButton; }
    const Components::UIComponent& GetActiveComponent() const noexcept { return activeComponent; }
    // The component of the work mode, in component order (viewer first, simulation last).
    Components::MapComponent GetComponent(Components::WorkMode mode) const;
    // The size rule of the ribbon's spacer above the body.
    UI::SizeRule GetRibbonSpacerRule() const;
    const std::array<UI::Icon, 10>& GetPaneIcons() const noexcept { return paneIcons; }
    int GetTaskTimerId() const noexcept { return taskTimerId; }
    // The processing-order options and the view synchronisation (ribbon toggles).
    bool GetUpdateLidar() const noexcept { return updateLidar; }
    bool GetUpdateVegetation() const noexcept { return updateVegetation; }
    bool GetUpdateAssessment() const noexcept { return updateAssessment; }
    bool GetOverwriteAll() const noexcept { return overwriteAll; }
    bool GetSkipPrediction() const noexcept { return skipPrediction; }
    // The five processing-order options at once, as the toggles would leave them (tests).
    void SetProcessingOptions(bool lidar, bool vegetation, bool assessment, bool overwrite, bool skip) {
        updateLidar = lidar;
        updateVegetation = vegetation;
        updateAssessment = assessment;
        overwriteAll = overwrite;
        skipPrediction = skip;
    }
    bool GetSynchronizeViews() const noexcept { return synchronizeViews; }

private:
    void CreateComponents();
    // Asks the ribbon again which contextual tab groups are available.
    void RefreshContextTabs();
    void Release();
    void Close();
    bool Paint(HWND handle);
    void ActivatePane(Pane pane, const Components::UIComponent& component);
    // The pane's product preset, posted to the UI thread.
    void PostPanePreset(Pane pane);
    void ApplyPanePreset(Pane pane);
    void InitProductCommands();
    // The raster operations over one catalogue request: a toggle builds the catalogue once.
    void SetRasterProductVisible(const std::vector<RasterProductCommand>& catalogue, const std::string& name,
                                 bool visible, bool refresh);
    std::vector<VisibleRaster> GetVisibleRasterLayers(const std::vector<RasterProductCommand>& catalogue) const;
    void UpdateComponentRasters(const std::vector<RasterProductCommand>& catalogue);
    void InitBaseMapCommands();
    void LoadViewer3D(const Box2& box);
    int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, unsigned type);
    void AddStatusItem(bool taskBar, const StatusItemSpec& spec);
    void SetStatusText(bool taskBar, const std::string& name, const std::string& text);
    void SetStatusVisible(bool taskBar, const std::string& name, bool visible);
    const ZR::UI::Components::StatusBarD2D& BarOf(bool taskBar) const { return taskBar ? taskStatusBar : statusBar; }
    std::vector<Components::MapComponent> ComponentsInOrder() const;

    // Members in the order of their making; the destructor releases them in reverse.
    VegetationModuleInstance moduleInstance;
    Core::Ptr<Platform::Threading::impl::ThreadWorker> backgroundWorker;
    std::uintptr_t gdiplusToken = 0;
    bool m_comInitialized = false;
    std::optional<Graphics::GraphicsInfrastructure> graphicsInfrastructure;
    Graphics::GraphicsDevice graphicsDevice;
    ZR::Renderers::GraphicsEngine::GraphicsDevice rendererDevice;
    Core::Ptr<ILaunchInstance> launchInstance;
    UI::Icon appIcon;
    std::array<UI::Icon, 10> paneIcons;
    Core::Ptr<UI::impl::WindowClassImpl> windowClass;
    Core::Ptr<UI::impl::WindowImpl> window;
    ZR::UI::Components::StatusBarD2D taskStatusBar;
    ZR::UI::Components::StatusBarD2D statusBar;
    std::optional<UI::StackLayout> bodyLayout;
    std::optional<UI::StackLayout> componentHost;
    std::optional<UI::StackLayout> workAreaLayout;
    std::optional<UI::StackLayout> rootLayout;
    // Reserves the ribbon's height above the body.
    Core::Ptr<UI::impl::EmptyLayoutImpl> ribbonPlaceholder;
    std::array<std::optional<UI::StackLayout>, 5> m_paneGroups;
    std::optional<UI::StackLayout> m_navigationColumn;
    UI::RibbonFramework ribbon;
    std::optional<Tasks::TaskManager> taskManager;
    std::array<std::optional<UI::HwndControl>, PaneCount> paneButtons;
    std::array<std::optional<UI::HwndControl>, LabelCount> sectionLabels;
    HWND activeButton = nullptr;
    Components::UIComponent activeComponent;
    std::array<Components::MapComponent, Components::WorkModeCount> m_components;
    Core::Ptr<ZR::Renderers::Shape::impl::LayerLoader> layerLoader;
    Core::Ptr<ZR::Spatial::Shape::Services::impl::ShapeAccessManagerImpl> shapeAccessManager;
    std::map<std::string, std::vector<Core::Ptr<TileFetcher>>> baseMaps;
    std::map<std::string, std::vector<Core::Ptr<TileFetcher>>> rasterMaps;
    // The loaded raster product layers in load order, each with its product name.
    std::vector<std::pair<std::string, Core::Ptr<TileFetcher>>> rasterMapLayers;
    std::map<std::string, std::vector<Core::Ptr<ShapeLayer>>> shapeLayers;
    Toggles<std::string> vectorGroupVisibility;
    Toggles<std::string> rasterProductVisibility;
    std::string currentBaseMap;
    std::string startBaseMap;
    std::shared_ptr<const MapServices::Wms::WmsCapabilities> wmsCapabilities;
    ArchiveList archives;
    bool updateLidar = false;
    bool updateVegetation = true;
    bool updateAssessment = true;
    bool overwriteAll = false;
    bool skipPrediction = false;
    bool synchronizeViews = true;
    std::int32_t taskTimerId = 0;
    std::unordered_set<std::string> remoteTaskIds;
    Toggles<int> pinnedProducts;
    std::optional<std::int32_t> predictionYear;
    Core::Ptr<Components::impl::Viewer3DImpl> viewer3D;
    // The box the viewer was opened for, as asked (the viewer keeps it in floats).
    Box2 viewer3DBox{};
    // LoadViewer3D runs (its downloads serve messages): the viewer is not let go meanwhile.
    bool m_viewer3DLoading = false;
    // Work posted to the loop holds this weakly: none runs for an instance already gone.
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
    // A closed 3-D viewer's scene, textures and buffers go, and what the heap holds freed.
    void ReleaseHeavyWork();

    MainWindowContext m_context;
    std::string m_title;
    StatusItemList m_statusItems;
    std::int32_t m_connectionTimerId = 0;
    std::int32_t m_heapTimerId = 0;
    std::uint32_t m_taskTimerInterval = TaskTimerInterval;
    bool m_released = false;

    // Start-up data loading, archives and processing orders.
    // Starts on workers every load of PostInitData that waits on the server (the archives, the
    // WMS capabilities, the data currency, the LiDAR areas, the network, the timemap); each step
    // takes its result when it runs, on the UI thread, in its order, and a step whose load was
    // not started loads itself.
    void StartDataLoads();
    // What the loads of LoadLayerData start from.
    LayerLoadSources LayerSources() const;
    // PostInitData's and LoadLayerData's steps, in their order.
    void LoadStartupData();
    void ApplyLayerData();
    StartupLoading m_loading;
    void InitDataCommands();
    std::optional<Data::Uuid> GetOpenArchive() const;
    std::string GetDataSetName() const;
    std::chrono::system_clock::time_point Now() const;

    // The program's commands: links, server state, tools and identification.
    void ApplyLinkRasters(const std::vector<std::string>& names);
    void OpenAddress(const std::string& address);
    // Hands a page or file to the test's hook or the desktop: the shell's error code where the
    // desktop could not open it, nothing where it did (or the hook took it).
    std::optional<int> OpenOnDesktop(const std::string& target);
    void InitProgramCommands();
    // Posts to the UI thread from any thread; work posted for a released window is skipped.
    std::function<void(std::function<void()>)> UiPoster() const;
    std::shared_ptr<MainInstance*> m_self = std::make_shared<MainInstance*>(this);
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> m_uiDispatcher;
    TaskHistoryWatch m_historyWatch;
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> m_connectionCallback;
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> runningTasksCallback;
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> tasksCallback;
};

} // namespace Arb
