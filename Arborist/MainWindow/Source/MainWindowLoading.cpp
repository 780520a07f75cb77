/*
 * Fills the main window with its start-up data: background loads are started through m_loading,
 * and their results become layer groups in shapeLayers for the components to show.
 * LoadDataAfterShow posts PostInitData to run once the loads have ended; that leads through
 * LoadStartupData to ApplyLayerData, which adds the layers in a fixed order. The land parcels can
 * be left until after the start, when AddSourcesAfterStart registers their source;
 * LoadVisibleSourceShapes then filters it to the current view. Work posted to the window's thread
 * goes through UiPoster, which drops a task once the window is gone.
 */
#include <Arb/Components/LidarComponent.h>
#include <Arb/Components/PlanningComponentBase.h>
#include <Arb/MainInstance.h>
#include <Arb/MainWindow/Loading.h>
#include <Arb/VegetationModuleInstanceImpl.h>
#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Data/Array.h>
#include <Data/DateTime.h>
#include <Data/Variant.h>
#include <Platform/ApplicationInstance.h>
#include <Platform/FileUtils.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <Tarsel/Modules/DataSources/ShapeAccess.h>
#include <Tarsel/Modules/Vegetation/ColorMaps.h>
#include <Tarsel/PipelineConfiguration.h>
#include <Tarsel/Products/TimemapSchema.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/UI/Components/ColorFromHex.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace Arb {

using Platform::Logger::LevelError;
using Platform::Logger::LogRecord;
namespace Sources = Tarsel::Modules::DataSources;
using Style = ZR::Structures::_STYLE;

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/MainWindowLoading";
constexpr int ParcelsCommand = 132;   // IDC_CMD_KADASTRE_PRODUCTS_KADASTRE
constexpr int TimemapCommand = 118;   // "Območja ažurnosti"
constexpr int StatusMapCommand = 119; // IDC_CMD_SHAPE_STATUS_MAP
constexpr int ParcelShapeLimit = 200;
// Compared with the absolute z of the camera: at 499.9 parcels are requested, at 500.0 they are
// not.
constexpr double ParcelZoomThreshold = 500.0;

// One key serves three uses: the name requested from the server, the table in the GeoPackage and
// the group in shapeLayers.
const char* UpdateMapKey() { return "UpdateMap"; }
const char* OldestKey() { return "oldest"; }
// Names the GeoPackage table and the group in shapeLayers; the server request uses the lower-case
// "timemap" instead.
const char* TimemapKey() { return "Timemap"; }
const char* TimemapYearsKey() { return "Vegetation.TimeMap.Years"; }

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
using MainLayer = Core::Ptr<MainInstance::ShapeLayer>;

// The implementation behind a loaded layer; every layer of this program is one.
MainLayer AsMainLayer(const LayerPtr& layer) {
    // A null layer fails the cast too and throws, so a caller for which a missing layer is normal
    // tests it first, as AddDataCurrency does.
    auto* impl = dynamic_cast<MainInstance::ShapeLayer*>(layer.GetRaw());
    if (impl == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: " + Core::TypeName<ZR::Interfaces::IShapeLayer>() +
                                 " -> " + Core::TypeName<MainInstance::ShapeLayer>());
    return MainLayer(impl);
}

// A GeoPackage layer through the library's export; its error object becomes a runtime error.
LayerPtr CallShapeExport(const std::filesystem::path& file, const char* table) {
    LayerPtr layer;
    Core::ErrorCode error;
    // A false return throws with the library's message when there is one, otherwise with the
    // general text.
    if (!ZRSpatialShape_LoadShapeLayerFromGeopackage(file.string().c_str(), table, 0, ~0ull, nullptr,
                                                     layer.GetAddressOf(), error.GetAddressOf()))
        throw std::runtime_error(error.IsEmpty() ? std::string("Geopackage layer not loaded")
                                                 : std::string(error.GetMessage()));
    // A call that reports success but gives no layer is also treated as a failure, so callers
    // never receive null.
    if (!layer)
        throw std::runtime_error("Geopackage layer not loaded");
    return layer;
}

// A downloaded copy in the temporary folder, written beside the target and renamed over it. It
// is fetched again at every start, so it is not synced to disk: a sync waits on all the disk's
// writes and stalls the start on a busy machine.
void WriteFileBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    // For UpdateMap.gpkg the part file is .UpdateMap.gpkg.part in the same folder. Staying in one
    // folder keeps the rename on one volume, and a reader of the target does not meet a
    // half-written file.
    const std::filesystem::path part = file.parent_path() / ("." + file.filename().string() + ".part");
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the last buffered bytes, so the stream test below also catches a disk
        // that fills up at the end. Windows also needs the file closed before it can be renamed.
        out.close();
        if (out)
            std::filesystem::rename(part, file, error);
        else
            error = std::make_error_code(std::errc::io_error);
    }
    if (error) {
        // The result of this removal is ignored: error is reused only to keep remove from
        // throwing, and the write failure is what gets reported.
        std::filesystem::remove(part, error);
        throw std::runtime_error("The file " + file.string() + " could not be written");
    }
}

// Copies the bytes, so the result does not depend on the array's lifetime. A null array or null
// data gives an empty vector, which the callers read as nothing downloaded.
std::vector<std::uint8_t> BytesOf(const Core::Ptr<Data::Interfaces::IArray>& array) {
    if (!array)
        return {};
    const auto* data = static_cast<const std::uint8_t*>(array->GetData());
    const std::size_t size = array->GetSize();
    return data == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(data, data + size);
}

// The date-time of an attribute, stored as a date-time or as ISO 8601 text.
Data::DateTime DateOf(ZR::Interfaces::IShapeObject* shape, const char* name) {
    Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias(name, &value, error); });
    // The variant ends with this function, so a stored date-time is returned as a clone. Any other
    // value is parsed from its text, such as 2024-03-05.
    if (Data::Interfaces::IDateTime* date = value.GetDateTime())
        return Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(date)).Clone();
    return Data::DateTime::FromIso8601(value.ToString());
}

// The colours of a colour map's stops, in stored order.
std::vector<Geometry::Color4<float>> ColorsOf(const Core::Ptr<ZR::Interfaces::IColorMap>& map) {
    Core::Ptr<Data::Interfaces::IArray> values, colors;
    std::int32_t count = 0;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return map->GetValues(values.GetAddressOf(), colors.GetAddressOf(), &count, error);
    });
    std::vector<Geometry::Color4<float>> result;
    // A stop takes four floats, 16 bytes, so three stops need at least 48 bytes. A shorter array
    // gives an empty list instead of a read past its end, and AddTimemapProductShapes then leaves
    // the default colour.
    if (!colors || count <= 0 || colors->GetSize() < static_cast<std::size_t>(count) * 4 * sizeof(float))
        return result;
    const auto* floats = static_cast<const float*>(colors->GetData());
    for (std::int32_t i = 0; i < count; ++i)
        result.push_back({floats[4 * i], floats[4 * i + 1], floats[4 * i + 2], floats[4 * i + 3]});
    return result;
}

// Blocks the caller until the server has answered. Without services the result is empty, the same
// as for an answer without data.
std::vector<std::uint8_t> FetchShapes(const Core::Ptr<Tarsel::ITarselServices>& services, const std::string& name,
                                      const std::string& dataSet) {
    if (!services)
        return {};
    const Tarsel::ITarselServices::BytesTask task = services->GetShapes(name, dataSet);
    task.WaitAlertable();
    return BytesOf(task.GetValue());
}

} // namespace

// Keeps the hue but darkens and strengthens the colour: it is taken apart into hue, saturation and
// value, saturation is raised to at least 0.8, value is pressed into 0.3 to 0.5, and the parts are
// joined again. Pure green (0, 1, 0) becomes (0, 0.5, 0). White has no hue and is treated as red,
// so (1, 1, 1) becomes (0.5, 0.1, 0.1).
std::array<float, 3> VisibleOnBaseMaps(float red, float green, float blue) {
    // The finite test is needed because std::clamp passes NaN through unchanged; NaN and
    // infinities become 0.
    const auto clamp = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    red = clamp(red);
    green = clamp(green);
    blue = clamp(blue);
    const float high = std::max({red, green, blue});
    const float low = std::min({red, green, blue});
    const float range = high - low;
    float hue = 0.0f; // in sixths of a turn
    if (range > 0.0f) {
        // With red highest the quotient is negative when blue exceeds green, so 6 is added before
        // the remainder: (1, 0, 0.5) gives -0.5 and then 5.5. Green and blue need no wrap, as
        // their hues lie within 1 to 3 and 3 to 5.
        if (high == red)
            hue = std::fmod((green - blue) / range + 6.0f, 6.0f);
        else if (high == green)
            hue = (blue - red) / range + 2.0f;
        else
            hue = (red - green) / range + 4.0f;
    }
    // The test on high avoids dividing by zero for black, which then takes the minimum saturation
    // like any grey.
    const float saturation = std::max(high > 0.0f ? range / high : 0.0f, 0.8f);
    // The brightest channel runs from 0 to 1, so the value runs from 0.3 to 0.5 and brighter
    // inputs stay slightly brighter than dark ones.
    const float value = 0.3f + 0.2f * high;
    const float chroma = value * saturation;
    // The middle channel rises and falls across each pair of sixths: hue 0 gives 0, hue 1 gives
    // the full chroma and hue 1.5 gives half of it.
    const float second = chroma * (1.0f - std::fabs(std::fmod(hue, 2.0f) - 1.0f));
    const float base = value - chroma;
    std::array<float, 3> rgb{};
    // The whole part of the hue decides which channels take chroma and second. The remaining one
    // stays 0, and base then lifts all three by the same amount.
    switch (std::min(static_cast<int>(hue), 5)) {
    case 0: rgb = {chroma, second, 0.0f}; break;
    case 1: rgb = {second, chroma, 0.0f}; break;
    case 2: rgb = {0.0f, chroma, second}; break;
    case 3: rgb = {0.0f, second, chroma}; break;
    case 4: rgb = {second, 0.0f, chroma}; break;
    default: rgb = {chroma, 0.0f, second}; break;
    }
    return {rgb[0] + base, rgb[1] + base, rgb[2] + base};
}

// Maps a month written as year times 100 plus month to a colour, from index 0 for the oldest to
// the last index for the current month. With current 202403, five years and 11 colours, first is
// 24230 and last is 24290; 202109 is 24260, so t is 0.5 and the index is 5.
std::int32_t TimemapColorIndex(std::int32_t yearMonth, std::int32_t current, std::int32_t years, std::int32_t colors) {
    if (colors <= 0)
        return 0;
    // Months since year 0: December to January is one step.
    const auto months = [](std::int32_t ym) { return (ym / 100) * 12 + (ym % 100 - 1); };
    // The yyyymm numbers cannot be subtracted directly: 202312 and 202401 differ by 89, but as
    // months they are 24287 and 24288.
    const std::int32_t last = months(current);
    const std::int32_t first = last - years * 12;
    // Months before the span count as its first month and future months as the current one. The
    // inner min keeps the lower bound from exceeding the upper, which std::clamp requires, if
    // years is negative.
    const std::int32_t at = std::clamp(months(yearMonth), std::min(first, last), last);
    // Zero years makes first and last equal; returning here avoids a division by zero.
    if (last == first || at == first)
        return 0;
    const double t = double(at - first) / double(last - first);
    // Rounding down leaves the last colour to the current month and later; the month before it
    // already falls to a lower index when there are at least two colours.
    return std::clamp(static_cast<std::int32_t>(std::floor((colors - 1) * t)), 0, colors - 1);
}

// A clock set in the context replaces the system clock, which fixes the month that the timemap
// colours are measured against.
std::chrono::system_clock::time_point MainInstance::Now() const {
    return m_context.clock ? m_context.clock() : std::chrono::system_clock::now();
}

std::optional<Data::Uuid> MainInstance::GetOpenArchive() const {
    // The archive, user and addresses are kept by the program's own instance only; the interface does not
    // carry them (a test's instance names its archive by its optional id).
    if (auto* program = Arb::AsVegetationModuleInstanceImpl(moduleInstance.GetPtr().GetRaw()))
        return program->GetArchiveId();
    // An empty id counts as no archive, so GetDataSetName falls back to its default name.
    if (const std::optional<Data::Structures::_UUID> id = moduleInstance->GetOptionalId())
        if (const Data::Uuid uuid(*id); !uuid.IsEmpty())
            return uuid;
    return std::nullopt;
}

// Names the data set in the shape requests: the open archive's id as text, or "tarsel" when none
// is open.
std::string MainInstance::GetDataSetName() const {
    const std::optional<Data::Uuid> archive = GetOpenArchive();
    return archive ? archive->ToString() : std::string("tarsel");
}

void MainInstance::PostToUiThread(std::function<void()> task) { UiPoster()(std::move(task)); }

// The returned function holds the worker, the dispatcher and a weak reference but not this, so it
// can be kept and called after the window is gone. Tasks may therefore capture this, as they run
// only if the weak reference still locks.
std::function<void(std::function<void()>)> MainInstance::UiPoster() const {
    std::weak_ptr<MainInstance*> self = m_self;
    // The application's worker belongs to its class; a test's instance has none and posts to the window's
    // thread.
    auto* application =
        Platform::Windows::Application::AsApplicationInstanceImpl(moduleInstance->GetApplicationInstance().GetRaw());
    Platform::Threading::ThreadWorker worker = application != nullptr ? application->GetWorker() : nullptr;
    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher = m_uiDispatcher;
    return [self, worker, dispatcher](std::function<void()> task) {
        // The check is made when the task runs, not when it is posted, because the window may be
        // released while the task waits in the queue.
        auto work = [self, task = std::move(task)] {
            if (self.lock())
                task();
        };
        // The application's worker is preferred and the dispatcher is the fallback; with neither,
        // the task is not run.
        if (worker)
            static_cast<void>(worker->PostVoid(std::move(work)));
        else if (dispatcher)
            static_cast<void>(dispatcher->PostVoid(std::move(work)));
    };
}

// Returns a copy of the list, and looks it up with find so that asking for an unknown group does
// not create an empty entry in shapeLayers.
std::vector<Core::Ptr<MainInstance::ShapeLayer>> MainInstance::GetShapeLayerGroup(const std::string& group) const {
    const auto found = shapeLayers.find(group);
    return found == shapeLayers.end() ? std::vector<Core::Ptr<ShapeLayer>>{} : found->second;
}

// Only starts the loads; the Take calls collect their results later. After LoadDataAfterShow this
// runs a second time from PostInitData, so the start functions of m_loading have to accept
// repeated calls.
void MainInstance::StartDataLoads() {
    m_loading.StartServerLoads(moduleInstance->GetServices(), GetOpenArchive());
    m_loading.StartLayerLoads(LayerSources());
}

// The timemap function captures the services and the data set name by value instead of this, so it
// can run without touching the window.
LayerLoadSources MainInstance::LayerSources() const {
    return {moduleInstance.GetPtr(), m_context.loadDataCurrency, m_context.loadLidarAcquisitions,
            [services = moduleInstance->GetServices(), dataSet = GetDataSetName()] {
                return FetchShapes(services, "timemap", dataSet);
            }};
}

// Can be called directly or from LoadDataAfterShow; errors leave it as exceptions, which the
// latter turns into text for done.
void MainInstance::PostInitData() {
    StartDataLoads();
    m_loading.Apply([this] { LoadStartupData(); });
}

// Used when the window is already on screen. done gets no value on success or the error's text on
// failure, and it is called from the posted task, not from this call.
void MainInstance::LoadDataAfterShow(std::function<void(const std::optional<std::string>& error)> done) {
    StartDataLoads();
    // From here ParseIpcMessageInternal hands incoming links to m_loading. They are held until
    // ReleaseLinks, because following one needs an active component and its data.
    m_loading.HoldLinks();
    auto apply = [this, done = std::move(done)] {
        std::optional<std::string> error;
        try {
            PostInitData();
        } catch (const std::exception& failure) {
            error = failure.what();
        } catch (...) {
            error = "Uncaught exception";
        }
        // Links are released before the error is looked at, so the holding ends on failure too; in
        // that case the released links are not followed.
        std::vector<std::string> links = m_loading.ReleaseLinks();
        if (error) {
            done(error);
            return;
        }
        // Posted ahead of the held links and not called here, so done is not delayed by the
        // request for parcel sources.
        PostToUiThread([this] { AddSourcesAfterStart(); });
        done(error);
        for (std::string& link : links)
            PostToUiThread([this, link = std::move(link)] { ParseIpcMessageInternal(link); });
    };
    // UiPoster supplies the window check, which is what makes the plain this captured in apply
    // usable.
    m_loading.PostWhenLoaded(UiPoster(), std::move(apply));
}

void MainInstance::LoadStartupData() {
    SetStatusText(false, "loadingTARSEL", "Povezujem na strežnik");
    // Posted so that the connection check and the task state request do not hold up the loading
    // steps below.
    PostToUiThread([this] {
        CheckTarselConnection();
        RequestRemoteTaskState();
    });
    LoadBaseMaps();
    LoadSnapshots();
    LoadRasterMaps();
    LoadLayerData();
    // The components were initialised when they were made; the viewer opens first.
    // The parcel command keeps the state the cadastre step gave it (off only without a source).
    ActivateViewerPane();
}

// Without services the present archives are kept instead of being replaced by an empty list.
void MainInstance::LoadSnapshots() {
    const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices();
    if (!services)
        return;
    archives.Replace(m_loading.TakeSnapshots(services));
}

// Starts the layer loads again before applying them, so it does not rely on StartDataLoads having
// run first.
void MainInstance::LoadLayerData() {
    m_loading.StartLayerLoads(LayerSources());
    m_loading.Apply([this] { ApplyLayerData(); });
}

// The steps fill the groups in shapeLayers, and UpdateComponentVectorLayers comes last so that the
// components are given the filled groups. The status map is the exception: its group may be filled
// later by its callback.
void MainInstance::ApplyLayerData() {
    AddDataCurrency();
    AddLidarAcquisitionAreas();
    LoadTransmissionNetwork();
    AddTimemapProductShapes();
    AddStatusmapProductShapes();
    AddSourceProductShapes();
    UpdateComponentVectorLayers();
}

void MainInstance::AddDataCurrency() {
    ReportProgress("Priprava geometrije ažurnosti");
    LayerPtr layer;
    Platform::call_and_rethrow([&] { layer = m_loading.TakeDataCurrency(LayerSources()); },
                               "Podatkov o ažurnosti tras ni mogoče najti. Obrnite se na skrbnika sistema!");
    // No layer is not an error here: the group is simply not added to. The test must come before
    // AsMainLayer, which throws on null.
    if (layer)
        shapeLayers["VegetationCoverage"].push_back(AsMainLayer(layer));
}

void MainInstance::AddLidarAcquisitionAreas() {
    ReportProgress("Prenos območij snemanj LiDAR");
    LayerPtr loaded;
    Platform::call_and_rethrow([&] { loaded = m_loading.TakeLidarAreas(LayerSources()); },
                               "Podatkov o območjih snemanj tras ni mogoče najti. Obrnite se na skrbnika sistema!");
    std::vector<Core::Ptr<ShapeLayer>>& group = shapeLayers["Lidar"];
    // Cleared before the null test, so a reload that brings no areas leaves an empty group and not
    // the former layer.
    group.clear();
    if (!loaded)
        return;
    const MainLayer layer = AsMainLayer(loaded);
    if (Style* style = layer->GetStyleRecord()) {
        // Edits a copy and sets it back through SetStyleRecord, so the layer receives the change
        // as one call.
        Style changed = *style;
        changed.Symbols[Style::Text].Enable = false;
        changed.Symbols[Style::Point].Enable = false;
        changed.Symbols[Style::Outline].Identifier = 2;
        changed.Symbols[Style::LineDirection - 1].Enable = true;
        changed.Symbols[Style::TextShade].Enable = true;
        layer->SetStyleRecord(changed);
    }
    // An operation of this work mode's own class, which IUIComponent does not carry.
    if (auto* lidar = Components::AsLidarComponentImpl(m_components[Components::LidarMode].GetRaw()))
        lidar->SetServerLidarLayer(layer);
    // Colouring by date needs the attribute; a layer without it keeps the style set above.
    if (layer->ContainsAttribute("Acquired"))
        layer->ColorizeShapes("Acquired", Tarsel::Modules::Vegetation::CreateRedYellowGreenRamp().GetRaw());
    group.push_back(layer);
}

void MainInstance::LoadTransmissionNetwork() {
    ReportProgress("Prenos podatkov (Ledra, RTP, stojna mesta, razpetine...)");
    // Every loader ends before a result is read.
    const std::array<LoadResult, 6> results = m_loading.TakeNetwork(moduleInstance.GetPtr());
    std::array<MainLayer, 6> layers;
    // The first five results become groups of their own in shapeLayers. The sixth is left out and
    // goes only to the planning components below.
    for (std::size_t i = 0; i < 5; ++i) {
        layers[i] = AsMainLayer(results[i].GetLayer());
        // The layer's random colour, made one that shows on the pale base maps.
        if (ZR::Interfaces::IShapeStyle* style = layers[i] ? layers[i]->GetStyle() : nullptr) {
            // A reference to the layer's own record, so SetColor changes the layer directly
            // without a SetStyleRecord call. The outline colour is read first, as the source for
            // the new colour.
            ZR::Structures::_STYLE& record = *style->GetStyleRecord();
            const ZR::Structures::_COLOR drawn = record.Symbols[ZR::Structures::_STYLE::Outline].Color;
            const std::array<float, 3> visible = VisibleOnBaseMaps(drawn.r, drawn.g, drawn.b);
            record.SetColor(visible[0], visible[1], visible[2]);
        }
        shapeLayers[StartupLoading::NetworkGroup(i)].push_back(layers[i]);
    }
    for (const char* hidden : {"InfrastructureCenter", "ExclusionZone", "TransmissionTower", "LandCadastre"})
        SetVectorProductVisible(hidden, false, false);
    ReportProgress("Priprava podatkovne strukture prenosnega omrežja");
    // The planning modes take results 0, 3 and 5 by position, so the order in which TakeNetwork
    // returns them must not change.
    layers[5] = AsMainLayer(results[5].GetLayer());
    for (const Components::WorkMode mode : {Components::PrePlanningMode, Components::PostPlanningMode})
        // An operation of this work mode's own class, which IUIComponent does not carry.
        if (auto* planning = Components::AsPlanningComponentBaseImpl(m_components[mode].GetRaw()))
            planning->SetLayers(layers[0], layers[3], layers[5]);
}

std::vector<std::uint8_t> MainInstance::DownloadTimemap() {
    return FetchShapes(moduleInstance->GetServices(), "timemap", GetDataSetName());
}

// Returns the running task without waiting, unlike DownloadTimemap, which blocks. Without services
// the task is empty.
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray> MainInstance::DownloadStatusmap() {
    const Core::Ptr<Tarsel::ITarselServices> services = moduleInstance->GetServices();
    if (!services)
        return {};
    return services->GetShapes(UpdateMapKey(), GetDataSetName());
}

// Saves the downloaded GeoPackage, loads it as a layer, gives each shape the month of its "oldest"
// date, and groups the shapes by month with a colour for age. It runs in one pass and registers
// the layer only at the end, so an exception on the way leaves the former group in place.
void MainInstance::AddTimemapProductShapes() {
    ReportProgress("Priprava časovnih podatkov območij");
    const auto years = moduleInstance->GetParameters().GetValue<std::int32_t>(TimemapYearsKey());
    const std::vector<std::uint8_t> bytes = m_loading.TakeTimemap([this] { return DownloadTimemap(); });
    // No data is logged and switches the command off, but does not stop the start.
    if (bytes.empty()) {
        LogRecord(LevelError, "Arb::MainInstance::AddTimemapProductShapes", SourceFile, __LINE__, "%s",
                  "Timemap not found");
        ribbon->SetCommandEnabled(TimemapCommand, false);
        return;
    }
    ribbon->SetCommandEnabled(TimemapCommand, true);
    const std::filesystem::path file = std::filesystem::path(moduleInstance->GetTempPath()) / "Timemap.gpkg";
    WriteFileBytes(file, bytes);
    const MainLayer layer = AsMainLayer(CallShapeExport(file, TimemapKey()));

    const Data::Schema schema = Tarsel::Products::BuildTimemapSchema(moduleInstance.GetPtr());
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return layer->SetAttributeSchema(schema.GetInterface().GetRaw(), error); });
    // Takes the style by value and returns the changed copy, so it serves both the layer's
    // existing style and the fresh ones made for the month groups.
    const auto outlined = [](Style style) {
        style.Symbols[Style::Outline].Enable = false;
        style.Symbols[Style::Point].Enable = false;
        style.Symbols[Style::Text].Enable = true;
        style.Symbols[Style::Text].Size = 9;
        style.Symbols[Style::Text].Color = {0, 0, 0, 1};
        return style;
    };
    ZR::Interfaces::IShapeLayer3& timemap = *layer;
    if (const Style* style = timemap.GetStyle() != nullptr ? timemap.GetStyle()->GetStyleRecord() : nullptr) {
        const Style changed = outlined(*style);
        Core::CallChecked([&](Core::IErrorCode** error) { return timemap.SetStyleRecord(&changed, error); });
    }
    // The column has to exist before the loop below writes a month into it by name.
    Core::CallChecked([&](Core::IErrorCode** error) { return timemap.AddAttributeHeader("YearMonth", 4, error); });

    const std::vector<Geometry::Color4<float>> colors =
        ColorsOf(Tarsel::Modules::Vegetation::CreateRedYellowGreenRamp());
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(Now())};
    // Built in the same form as the shapes' months, so March 2024 is 202403 and the two can be
    // compared in TimemapColorIndex.
    const std::int32_t current = static_cast<int>(today.year()) * 100 + static_cast<int>(unsigned(today.month()));

    // The month is written without marking the shapes modified.
    std::map<std::int32_t, std::vector<ZR::Interfaces::IShapeObject2*>> buckets;
    const std::int32_t count = timemap.GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        // Writing without a modified mark needs the IShapeObject2 interface; a shape without it
        // gets no month and joins no group.
        auto* shape = dynamic_cast<ZR::Interfaces::IShapeObject2*>(timemap.GetShapeObject(i));
        if (shape == nullptr)
            continue;
        const Data::DateTime date = DateOf(shape, OldestKey());
        // A date of 15 July 2023 gives 202307, so all shapes of one month share a bucket whatever
        // the day.
        const std::int32_t ym = date->GetYear() * 100 + date->GetMonth();
        const Data::Variant value(ym);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueUnmarked("YearMonth", &value, error); });
        buckets[ym].push_back(shape);
    }
    // One group and one style are made for each month found. The buckets hold plain pointers,
    // which are used only while layer keeps the shapes alive.
    for (const auto& [ym, members] : buckets) {
        Style style = outlined(Style());
        // Without colours there is nothing to index, and the style keeps its default colour.
        if (!colors.empty()) {
            const Geometry::Color4<float>& c =
                colors[static_cast<std::size_t>(TimemapColorIndex(ym, current, years, std::int32_t(colors.size())))];
            style.SetColor(c.r, c.g, c.b);
        }
        style.Kind = true;
        style.Symbols[Style::Fill].Color.a = 0.5f;
        const Data::Variant value(ym);
        for (ZR::Interfaces::IShapeObject2* shape : members)
            Core::CallChecked([&](Core::IErrorCode** error) {
                return timemap.AddShapeObjectToGroup("YearMonth", &value, &style, shape, error);
            });
    }
    // Assigns the whole list, so a second run replaces the former layer instead of adding another.
    shapeLayers[TimemapKey()] = {layer};
}

// The download is followed in the background and the start does not wait for it. The callback
// holds only a weak reference, as the window may be closed before the answer comes.
void MainInstance::AddStatusmapProductShapes() {
    ReportProgress("Priprava podatkov stanja območij");
    std::weak_ptr<MainInstance*> self = m_self;
    m_loading.FollowStatusmap(DownloadStatusmap(), [self](Platform::Threading::AsyncTask task) {
        const std::shared_ptr<MainInstance*> window = self.lock();
        if (!window)
            return;
        // Reading the task's value can rethrow a failed download; it is logged here together with
        // errors from storing and loading the file.
        try {
            (*window)->OnStatusmapDownloaded(BytesOf(
                Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>(std::move(task)).GetValue()));
        } catch (const std::exception& error) {
            LogRecord(LevelError, "Arb::MainInstance::OnStatusmapDownloaded", SourceFile, __LINE__, "%s", error.what());
        }
    });
}

// Runs for the first status map and for later ones. The first builds the styled layer; a later one
// only exchanges the shapes within it, so components holding that layer keep a valid one.
void MainInstance::OnStatusmapDownloaded(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        ribbon->SetCommandEnabled(StatusMapCommand, false);
        return;
    }
    ribbon->SetCommandEnabled(StatusMapCommand, true);
    const std::filesystem::path file = std::filesystem::path(moduleInstance->GetTempPath()) / "UpdateMap.gpkg";
    WriteFileBytes(file, bytes);
    const MainLayer copy = AsMainLayer(CallShapeExport(file, UpdateMapKey()));

    // A reference into shapeLayers, created empty when missing; the assignment at the end of the
    // method therefore stores the new layer in the map.
    std::vector<Core::Ptr<ShapeLayer>>& group = shapeLayers[UpdateMapKey()];
    if (!group.empty() && group.front()) {
        // The layer the components show stays; its objects are replaced.
        const Core::Ptr<ShapeLayer>& shown = group.front();
        // The old shapes go first, and the new ones are inserted between the Begin and End calls
        // so that they are treated as one batch.
        shown->RemoveAllShapeObjects();
        shown->BeginShapeInsertion();
        const std::int32_t count = copy->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i)
            if (ZR::Interfaces::IShapeObject* shape = copy->GetShapeObjectAt(i))
                shown->InsertShapeObject(shape);
        shown->EndShapeInsertion();
        return;
    }
    Core::Ptr<Data::Interfaces::ISchema> schemaObject;
    // The schema is optional: no error object is passed, and without a schema the attribute flags
    // are skipped and the layer is still shown.
    if (copy->GetAttributeSchema(schemaObject.GetAddressOf(), nullptr) && schemaObject) {
        Data::Schema schema(schemaObject);
        for (const char* name : {"x", "y", "status"})
            schema.SetAttributeFlag(name, true);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return copy->SetAttributeSchema(schemaObject.GetRaw(), error); });
    }
    // Only the fill's opacity differs in kind between the two states: 0.01 leaves "None" almost
    // clear, while 0.25 gives "Processing" a light yellow.
    const auto statusStyle = [](float r, float g, float b, float fill) {
        Style style;
        style.Kind = true;
        style.SetColor(r, g, b);
        style.Symbols[Style::Outline].Enable = true;
        style.Symbols[Style::Fill].Color.a = fill;
        style.Symbols[Style::Point].Enable = false;
        // The cells are pale or nearly clear: the labels are drawn dark.
        style.Symbols[Style::Text].Color = {0.1f, 0.1f, 0.1f, 1.0f};
        return style;
    };
    copy->GetOrCreateGroup("status", Data::Variant::FromString("None"), statusStyle(0, 0, 0, 0.01f));
    copy->GetOrCreateGroup("status", Data::Variant::FromString("Processing"), statusStyle(1, 1, 0, 0.25f));
    // Both groups must exist before this call, which sorts the loaded shapes into them by status.
    copy->RegroupShapes();
    group = {copy};
}

// Finds the land parcel source and registers it under "LandCadastre" with shapeAccessManager.
// Failures are logged and not thrown; AddSourceProductShapes then finds no source and switches the
// command off.
void MainInstance::AddSources() {
    ReportProgress("Prenos podatkov zemljiškega katastra");
    std::vector<Sources::DataSource> sources;
    try {
        sources = Sources::GetDataSources(moduleInstance.GetPtr().GetRaw(), Sources::SourceType::LandCadastre,
                                          Sources::DataSourceConnection::Default);
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::MainInstance::AddSources", SourceFile, __LINE__, "%s", error.what());
    }
    // Reached with an empty list after a failed query too, in which case both the exception and
    // this message are logged.
    if (sources.empty()) {
        LogRecord(LevelError, "Arb::MainInstance::AddSources", SourceFile, __LINE__, "%s",
                  "LandCadastre sources not found!");
        return;
    }
    try {
        // Only the first source is used. It starts with an empty box, and LoadVisibleSourceShapes
        // later supplies the extent of the view.
        const Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess> access = Sources::CreateShapeAccessFromSource(
            moduleInstance.GetPtr().GetRaw(), sources.front(), Sources::Box2::Empty());
        access->SetShapeLimit(ParcelShapeLimit);
        access->SetClearOnUpdate(true);
        const ZR::Spatial::Shape::ShapeLayer display = access->GetDisplayLayer();
        // A display layer of the fetched kind takes the schema and the parcel style.
        auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer3*>(display.GetInterface().GetRaw());
        if (layer != nullptr) {
            if (const Core::Ptr<ZR::Interfaces::IDataSourceMetadata>& metadata = sources.front().Metadata)
                if (Data::Interfaces::ISchema* schema = metadata->GetSchema())
                    layer->SetAttributeSchema(schema, nullptr);
            // The style is optional: a layer without a style record is registered with its own
            // look.
            if (const Style* style = layer->GetStyle() != nullptr ? layer->GetStyle()->GetStyleRecord() : nullptr) {
                Style changed = *style;
                const Geometry::Color4<float> green = ZR::UI::Components::ColorFromHex("#759C46");
                changed.SetColor(green.r, green.g, green.b);
                changed.Symbols[Style::Fill].Enable = false;
                changed.Symbols[Style::Fill].Color.a = 0.25f;
                changed.Symbols[Style::Point].Enable = false;
                changed.Symbols[Style::TextShade].Enable = false;
                const Geometry::Color4<float> violet = ZR::UI::Components::ColorFromHex("#B884F2");
                changed.Symbols[Style::Text].Color = {violet.r, violet.g, violet.b, violet.a};
                changed.Symbols[Style::Text].Enable = true;
                layer->SetStyleRecord(&changed, nullptr);
            }
        }
        // Registered last, so the source becomes findable only after its limit and style are set.
        shapeAccessManager->AddSource("LandCadastre", ZR::Spatial::Shape::Services::ShapeAccess(access));
    } catch (const std::exception& error) {
        LogRecord(LevelError, "Arb::MainInstance::AddSources", SourceFile, __LINE__, "%s", error.what());
    }
}

void MainInstance::AddSourcesAfterStart() {
    if (!m_loading.IsCadastrePending())
        return;
    // Must be cleared before AddSourceProductShapes, which otherwise takes its pending branch and
    // leaves the command off.
    m_loading.SetCadastrePending(false);
    AddSources();
    // The group starts hidden: the work modes get its layer when it is shown.
    AddSourceProductShapes();
}

// Runs during the start and again from AddSourcesAfterStart, so it rebuilds the group from empty
// each time and does not add the layer twice.
void MainInstance::AddSourceProductShapes() {
    ReportProgress("Priprava podatkov zemljiškega katastra");
    std::vector<Core::Ptr<ShapeLayer>>& group = shapeLayers["LandCadastre"];
    group.clear();
    if (m_loading.IsCadastrePending()) {
        // The source comes after the start (AddSourcesAfterStart); until then its command is off.
        ribbon->SetCommandEnabled(ParcelsCommand, false);
        return;
    }
    if (shapeAccessManager && shapeAccessManager->HasSource("LandCadastre")) {
        const ZR::Spatial::Shape::ShapeLayer display = shapeAccessManager->GetSource("LandCadastre")->GetDisplayLayer();
        // The work modes take the group's layers as the shape model's class (their drawing and
        // shape view); a display layer of another kind is not shown.
        if (auto* layer = dynamic_cast<ShapeLayer*>(display.GetInterface().GetRaw()))
            group.push_back(Core::Ptr<ShapeLayer>(layer));
        // Enabled whenever the source exists, even if its display layer was of another class and
        // the group stayed empty.
        ribbon->SetCommandEnabled(ParcelsCommand, true);
        return;
    }
    LogRecord(LevelError, "Arb::MainInstance::AddSourceProductShapes", SourceFile, __LINE__, "%s source not found!",
              "LandCadastre");
    PostToUiThread([this] { ribbon->SetCommandEnabled(ParcelsCommand, false); });
}

// Called on every view change, so it leaves early for a component without a map, before the
// sources exist, and when the camera is too far away for parcels.
void MainInstance::LoadVisibleSourceShapes() {
    // Only the map components have a canvas and a shape drawing; IUIComponent carries neither.
    auto* map = Components::AsMapUIComponentBaseImpl(activeComponent.GetRaw());
    if (map == nullptr || !shapeAccessManager)
        return;
    if (!map->GetCamera() || std::abs(map->GetCamera()->GetPosition().z) >= ParcelZoomThreshold)
        return;
    Components::impl::MapUIComponentBaseImpl::Box2 extent = Components::impl::MapUIComponentBaseImpl::Box2::Empty();
    map->GetGeoreferencer()->GetViewExtent(extent);
    // Hidden sources are skipped and send no request; a source that is shown again is filtered at
    // the next call of this method.
    for (const std::string& name : shapeAccessManager->GetSourceNames())
        if (IsVectorProductVisible(name))
            shapeAccessManager->GetSource(name)->FilterGeometry(extent);
}

} // namespace Arb
