/*
 * Builds the tile sources behind the map and hands them to the map components: fixed background
 * maps from configurable hosts, and product layers from a WMS server. Each source becomes a
 * fetcher kept under its name in baseMaps or rasterMaps, and both kinds get the same cache root.
 * LoadBaseMaps reads the hosts once, so they have to be set before it runs. LoadRasterMaps fetches
 * the capabilities first, because the WMS fetchers are created from them. The hosts are shared by
 * the whole process behind a mutex; the maps belong to the window object.
 */
#include <Arb/MainInstance.h>

#include <Arb/MainWindow/Loading.h>
#include <Arb/MainWindow/RibbonCommands.h>
#include <Arb/VegetationModuleInstanceImpl.h>
#include <Core/LogRecord.h>
#include <Core/Utf.h>
#include <MapServices/Downloads.h>
#include <MapServices/IWmsFetcher.h>
#include <MapServices/TmsFetcher.h>

#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace Arb {

using Platform::Logger::LevelError;
using Platform::Logger::LogRecord;

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/MainWindowBaseMaps";

// Function-local statics are built on first use, so the lock and the hosts exist even if another
// static's constructor asks for them early. Code that touches Hosts() has to hold this lock.
std::mutex& HostsLock() {
    static std::mutex lock;
    return lock;
}
BaseMapHosts& Hosts() {
    static BaseMapHosts hosts;
    return hosts;
}

// Lets callers join host and path with a single slash: "host//" becomes "host". The empty test
// comes first because back() on an empty string is undefined.
std::string WithoutTrailingSlash(std::string host) {
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host;
}

// The archive shown, when one is open: the program's own instance keeps it; another instance
// (a test's) names it as its optional identifier.
std::optional<Data::Uuid> OpenArchive(const VegetationModuleInstance& instance) {
    // The archive, user and addresses are kept by the program's own instance only; the interface does not
    // carry them (a test's instance names its archive by its optional id).
    if (auto* program = Arb::AsVegetationModuleInstanceImpl(instance.GetPtr().GetRaw()))
        return program->GetArchiveId();
    // An empty identifier counts as no archive, so the general capabilities address is used
    // instead of a snapshot's.
    if (const std::optional<Data::Structures::_UUID> id = instance->GetOptionalId())
        if (const Data::Uuid uuid(*id); !uuid.IsEmpty())
            return uuid;
    return std::nullopt;
}

} // namespace

// The strings are trimmed before the lock is taken, so it is held just for the assignment. Base
// maps already built keep their address, since LoadBaseMaps writes the host into each URL
// template.
void SetBaseMapHosts(BaseMapHosts hosts) {
    hosts.arcGis = WithoutTrailingSlash(std::move(hosts.arcGis));
    hosts.openStreetMap = WithoutTrailingSlash(std::move(hosts.openStreetMap));
    const std::lock_guard<std::mutex> hold(HostsLock());
    Hosts() = std::move(hosts);
}

// Returns a copy, made before the guard releases the lock, so the caller can read it while another
// thread sets new hosts.
BaseMapHosts GetBaseMapHosts() {
    const std::lock_guard<std::mutex> hold(HostsLock());
    return Hosts();
}

std::filesystem::path MainInstance::GetTileCacheRoot() const {
    // The application data root holds "Log/" beside "Data/" and "Temp/".
    const std::filesystem::path log = moduleInstance->GetLogPath();
    // The first step drops the file name and the second the folder: App/Log/a.log gives App/Log,
    // then App, and so App/Tiles.
    return log.parent_path().parent_path() / "Tiles";
}

std::vector<std::string> MainInstance::GetBaseMapNames() const {
    std::vector<std::string> names;
    for (const auto& entry : baseMaps)
        names.push_back(entry.first);
    return names;
}

// A name without a layer gives an empty list instead of an error, so SetWmsTime simply passes over
// it.
std::vector<Core::Ptr<MainInstance::TileFetcher>> MainInstance::GetRasterMaps(const std::string& name) const {
    const auto found = rasterMaps.find(name);
    return found == rasterMaps.end() ? std::vector<Core::Ptr<TileFetcher>>{} : found->second;
}

void MainInstance::LoadBaseMaps() {
    ReportProgress("Pridobivanje temeljnih kart");
    baseMaps.clear();
    // An entry with no fetchers: choosing it passes an empty list to the components, whereas a
    // missing key would make SelectBaseMap throw.
    baseMaps["None"] = {};
    const BaseMapHosts hosts = GetBaseMapHosts();
    AddTileBaseMap("ArcGIS Topografska karta",
                   hosts.arcGis + "/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/{z}/{y}/{x}.png", 0, false);
    AddTileBaseMap("ArcGIS Zračni posnetek",
                   hosts.arcGis + "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}.png", 0, false);
    // The placeholders differ in order: the ArcGIS paths put {y} before {x}, this one {x} before
    // {y}. Swapping them would request the wrong tile.
    AddTileBaseMap("OpenStreetMap", hosts.openStreetMap + "/{z}/{x}/{y}.png", 0, false);
    // Has to follow the additions, as startBaseMap is looked up among them. An unknown name throws
    // out of this method.
    SelectBaseMap(startBaseMap);
    // The gallery may have asked for its list before the maps were there: it asks again as it opens.
    if (ribbon)
        ribbon->InvalidateItemsSource(RibbonCommands::BaseMaps);
}

void MainInstance::AddTileBaseMap(const std::string& name, const std::string& urlTemplate, int tileType, bool) {
    const auto fetcher = MapServices::CreateTmsFetcher(urlTemplate, tileType);
    fetcher->SetMaxZoom(19);
    fetcher->SetCacheRoot(GetTileCacheRoot().string());
    baseMaps[name] = {fetcher};
}

void MainInstance::SelectBaseMap(const std::string& name) {
    currentBaseMap = name;
    const auto found = baseMaps.find(name);
    if (found == baseMaps.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    // The list goes to each component returned, active or not, so a pane switch needs no new
    // selection.
    for (const Components::MapComponent& component : ComponentsInOrder())
        component->SetBaseMaps(found->second);
}

void MainInstance::InitBaseMapCommands() {
    // Exceptions stop here: an id that matches no base map is logged and does not travel into the
    // ribbon's code.
    ribbon->SetOnGalleryExecute(RibbonCommands::BaseMaps, [this](const std::u16string& id) {
        try {
            SelectBaseMap(Core::Utf::ToUtf8(id));
        } catch (const std::exception& error) {
            LogRecord(LevelError, "Arb::MainInstance::SelectBaseMap", SourceFile, __LINE__, "%s", error.what());
        }
    });
}

std::string WmsCapabilitiesAddress(Tarsel::ITarselServices& services, const std::optional<Data::Uuid>& archive) {
    return archive ? services.GetSnapshotWmsCapabilitiesUrl(*archive) : services.GetWmsCapabilitiesUrl();
}

// A missing or unreadable document is logged, not thrown, and leaves wmsCapabilities as it was, so
// LoadRasterMaps goes on. AddWmsMap tests the capabilities for itself.
void MainInstance::InitWmsCapabilities() {
    const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices();
    if (!services)
        return;
    const std::string address = WmsCapabilitiesAddress(*services, OpenArchive(moduleInstance));
    ReportProgress("Vzpostavljanje povezave do storitev GIS: " + address);
    try {
        // The start's download, when it was made for this address.
        const std::optional<std::string> document = m_loading.TakeWmsDocument(address);
        if (!document) {
            LogRecord(LevelError, "Arb::MainInstance::InitWmsCapabilities", SourceFile, __LINE__, "%s",
                      "The WMS capabilities could not be downloaded");
            return;
        }
        wmsCapabilities = MapServices::ReadWmsCapabilities(*document, address);
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::MainInstance::InitWmsCapabilities", SourceFile, __LINE__, "%s", error.what());
    }
}

void MainInstance::LoadRasterMaps() {
    InitWmsCapabilities();
    // Just this subfolder is removed, before new WMS fetchers are created. These filesystem calls
    // throw on error, which would end the load before the old raster maps are cleared.
    const std::filesystem::path cache = GetTileCacheRoot() / "WmsCache";
    if (std::filesystem::exists(cache)) {
        ReportProgress("Odstranjevanje začasnih sličic");
        std::filesystem::remove_all(cache);
    }
    ReportProgress("Pridobivanje rastrskih kart");
    rasterMaps.clear();
    rasterMapLayers.clear();
    for (const auto& [command, entries] : GetRasterProductCommands()) {
        for (const ProductVisualizationEntry& entry : entries) {
            AddWmsMap(entry.productName, entry.productName, 1);
            rasterProductVisibility.Add(entry.productName);
            ribbon->SetCommandEnabled(command, true);
        }
    }
    ribbon->InvalidateItemsSource(95);
}

void MainInstance::ListenForRefusedMaps() {
    // The handler finds the product by comparing the raw pointer with the fetchers in
    // rasterMapLayers. The title starts as the fetcher's display name, becomes the product name on
    // a match, then the legend title if one is set; with several, the last wins. A null fetcher
    // matches nothing, since AddWmsMap stores no null.
    MapServices::SetRefusedAnswerHandler([this](MapServices::Interfaces::ITileFetcher* fetcher, const std::string&) {
        // The product's legend title, else the service's layer name.
        std::string title = fetcher != nullptr ? fetcher->GetDisplayName() : std::string();
        for (const auto& [name, layer] : rasterMapLayers) {
            if (layer.GetRaw() != fetcher)
                continue;
            title = name;
            for (const auto& [command, entries] : GetRasterProductCommands())
                for (const ProductVisualizationEntry& entry : entries)
                    if (entry.productName == name && !entry.visualization.legendTitle.empty())
                        title = entry.visualization.legendTitle;
        }
        // The answer itself is in the log.
        SetStatusVisible(false, "rasterMaps", true);
        SetStatusText(false, "rasterMaps", "⚠ " + title + ": strežnik ni vrnil slike (glej dnevnik)");
        statusBar.Render();
    });
}

// A layer that is missing or fails is logged and skipped, so one product does not stop the others
// from loading.
void MainInstance::AddWmsMap(const std::string& name, const std::string& layerName, int) {
    if (!wmsCapabilities)
        return;
    try {
        const Core::Ptr<TileFetcher> asFetcher = MapServices::CreateWmsFetcher(*wmsCapabilities, layerName);
        if (!asFetcher) {
            LogRecord(LevelError, "Arb::MainInstance::AddWmsMap", SourceFile, __LINE__,
                      "Layer %s not found on the server.", layerName.c_str());
            return;
        }
        asFetcher->SetCacheRoot(GetTileCacheRoot().string());
        // Two stores for two lookups: rasterMaps finds fetchers by name, rasterMapLayers finds the
        // name for a fetcher. Adding a name again replaces the entry in the first but appends to
        // the second.
        rasterMaps[name] = {asFetcher};
        rasterMapLayers.emplace_back(name, asFetcher);
        rasterProductVisibility.Add(name);
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::MainInstance::AddWmsMap", SourceFile, __LINE__,
                  "Layer not accessible: %s: Exception: %s", layerName.c_str(), error.what());
    }
}

void MainInstance::SetWmsTime(const std::vector<std::string>& productNames, const std::string& value) {
    for (const std::string& name : productNames) {
        for (const Core::Ptr<TileFetcher>& layer : GetRasterMaps(name)) {
            // A fetcher without the WMS interface ends the whole call: layers before it keep the
            // new time, and the component updates below do not run.
            auto* wms = dynamic_cast<MapServices::Interfaces::IWmsFetcher*>(layer.GetRaw());
            if (wms == nullptr)
                throw std::runtime_error("Time dimension not present");
            wms->SelectTime(value);
        }
    }
    UpdateComponentRasters();
    RefreshComponentLayers();
}

void MainInstance::RefreshComponentLayers() {
    for (const Components::MapComponent& component : ComponentsInOrder())
        component->RefreshOverlayLayers();
}

} // namespace Arb
