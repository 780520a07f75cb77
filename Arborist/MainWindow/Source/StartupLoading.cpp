/*
 * Runs the slow loads of the program's start on background threads and hands over their results
 * later. StartServerLoads and StartLayerLoads fill the futures of one shared StartupLoads, and the
 * Take methods collect them, with a function to load on the spot as the alternative.
 * PostWhenLoaded waits for the started loads on its own thread and then posts the next step; Stop
 * joins that thread and drops the futures. Links that arrive during loading are held until
 * ReleaseLinks, and FollowStatusmap watches a status map task.
 */
#include <Arb/MainWindow/StartupLoading.h>
#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/JsonDocument.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHelpers.h>
#include <Tarsel/Json/PlanningJson.h>
#include <Tarsel/Modules/DataSources/NetworkSources.h>
#include <Tarsel/Modules/Lidar/LidarAcquisitions.h>
#include <Tarsel/Modules/Vegetation/DataCurrency.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Arb {

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/StartupLoading";
namespace Sources = Tarsel::Modules::DataSources;
using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

using Loader = LayerPtr (Sources::NetworkSources::*)() const;
// One loader with the group of its layer, which may be null, and the message that heads its error
// text.
struct NetworkEntry {
    Loader loader;
    const char* group;
    const char* message;
};
// The position in this table is also the index of the futures, of the results and of NetworkGroup,
// so reordering it affects all of them.
constexpr NetworkEntry NetworkEntries[6] = {
    {&Sources::NetworkSources::LoadInfrastructureCenters, "InfrastructureCenter",
     "Podatkov Ledra ni mogoče najti. Obrnite se na skrbnika sistema!"},
    {&Sources::NetworkSources::LoadElectricalSubstations, "ElectricalSubstation",
     "Podatkov postajah RTP ni mogoče najti. Obrnite se na skrbnika sistema!"},
    {&Sources::NetworkSources::LoadExclusionZones, "ExclusionZone",
     "Podatkov o varovalnih pasovih ni mogoče najti. Obrnite se na skrbnika sistema!"},
    {&Sources::NetworkSources::LoadPowerlineSystemAxis, "PowerlineSystemAxis",
     "Podatkov daljnovodov ni mogoče najti. Obrnite se na skrbnika sistema!"},
    {&Sources::NetworkSources::LoadTransmissionTowers, "TransmissionTower",
     "Podatkov o stojnih mestih ni mogoče najti. Obrnite se na skrbnika sistema!"},
    {&Sources::NetworkSources::LoadSpans, nullptr,
     "Podatkov o razpetinah ni mogoče najti. Obrnite se na skrbnika sistema!"},
};

// The network loader `index` over the sources found, its failure as the result.
LoadResult RunNetworkLoader(const Sources::NetworkSources& network, std::size_t index) {
    const NetworkEntry& entry = NetworkEntries[index];
    // The loader runs before this call returns, so capturing references is enough.
    return call_and_make_error([&network, &entry] { return (network.*entry.loader)(); }, entry.message);
}

// The six network loaders, each on its own thread after the sources' lookup on one more; a lookup
// that fails fails every loader with its exception (as a lookup made by the step itself), and a
// loader that cannot start is left empty.
std::array<std::shared_future<LoadResult>, 6> StartNetworkLoads(const Core::Ptr<Tarsel::IModuleInstance>& instance) {
    std::shared_future<std::shared_ptr<const Sources::NetworkSources>> lookup =
        StartLoad([instance] { return std::make_shared<const Sources::NetworkSources>(instance); });
    std::array<std::shared_future<LoadResult>, 6> loads;
    if (!lookup.valid())
        return loads;
    // Each thread holds its own copy of the lookup future, which keeps the sources alive while it
    // loads. A failed lookup rethrows from get() before RunNetworkLoader is entered, so it ends as
    // the future's exception and not as a LoadResult with an error.
    for (std::size_t i = 0; i < loads.size(); ++i)
        loads[i] = StartLoad([lookup, i] { return RunNetworkLoader(*lookup.get(), i); });
    return loads;
}

// Blocks until the service has answered, both on a background thread and when TakeSnapshots calls
// it directly.
std::vector<Tarsel::SnapshotMetadata> FetchSnapshots(const Core::Ptr<Tarsel::ITarselServices>& services) {
    const Tarsel::ITarselServices::JsonTask task = services->GetSnapshots();
    task.WaitAlertable();
    return Tarsel::Json::ToSnapshotMetadata(Data::JsonDocument(task.GetValue()));
}

using LayerHook = std::function<LayerPtr()>;

// A hook that is set replaces the download. The background load and the direct one both come
// through here, so they follow the same choice.
LayerPtr FetchDataCurrency(const LayerHook& hook, const Core::Ptr<Tarsel::IModuleInstance>& instance) {
    return hook ? hook() : Tarsel::Modules::Vegetation::GroupShapesByYearMonth(instance.GetRaw());
}

LayerPtr FetchLidarAcquisitions(const LayerHook& hook, const Core::Ptr<Tarsel::IModuleInstance>& instance) {
    return hook ? hook() : Tarsel::Modules::Lidar::GetLidarAcquisitions(instance.GetRaw());
}

std::optional<std::string> DownloadWmsDocument(const std::string& address) {
    return Platform::Network::Http::GetTextSync(address, Platform::Network::Http::AcceptAny, 0);
}

} // namespace

// A failed load throws its message here, so a caller cannot mistake it for a missing layer.
const Core::Ptr<ZR::Interfaces::IShapeLayer>& LoadResult::GetLayer() const {
    if (HasError())
        throw std::runtime_error(std::string(m_error.GetMessage()));
    return m_layer;
}

// The returned function owns copies of the futures that are valid now. It can therefore run on
// another thread while the Take methods empty the members, but it does not wait for loads started
// later.
std::function<void()> StartupLoads::Waiter() const {
    std::vector<std::function<void()>> waits;
    const auto add = [&waits](const auto& load) {
        if (load.valid())
            waits.push_back([load] { load.wait(); });
    };
    add(snapshots);
    add(wmsDocument);
    add(dataCurrency);
    add(lidarAreas);
    for (const auto& load : network)
        add(load);
    add(timemap);
    return [waits = std::move(waits)] {
        // Waiting does not rethrow: a load's exception stays in its future for whoever takes the
        // result.
        for (const auto& wait : waits)
            wait();
    };
}

// Turns an exception of the loader into a result with an error, so that one failed layer does not
// stop the others.
LoadResult call_and_make_error(const std::function<Core::Ptr<ZR::Interfaces::IShapeLayer>()>& loader,
                               const std::string& message) {
    try {
        return LoadResult(loader());
    } catch (const std::exception& error) {
        // The user's message comes first, the technical cause follows on an indented line; the log
        // and the result carry the same text.
        const std::string text = message + "\n\t" + error.what();
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, "Arb::call_and_make_error", SourceFile, __LINE__,
                                    "%s", text.c_str());
        return LoadResult(Core::ErrorCode(
            Core::Ptr<Core::IErrorCode>::Adopt(new Core::impl::ErrorCodeImpl(Core::ErrorCodeMessage, text))));
    }
}

StartupLoads& StartupLoading::Loads() {
    if (!m_loads)
        m_loads = std::make_shared<StartupLoads>();
    return *m_loads;
}

// Can be called again: a load whose future is still valid is not started twice. Without services
// only the empty StartupLoads is made.
void StartupLoading::StartServerLoads(const Core::Ptr<Tarsel::ITarselServices>& services,
                                      const std::optional<Data::Uuid>& archive) {
    StartupLoads& loads = Loads();
    if (!services)
        return;
    if (!loads.snapshots.valid())
        loads.snapshots = StartLoad([services] { return FetchSnapshots(services); });
    if (!loads.wmsDocument.valid()) {
        // The address is kept beside the future because TakeWmsDocument accepts the document only
        // for the same address.
        loads.wmsAddress = WmsCapabilitiesAddress(*services, archive);
        loads.wmsDocument = StartLoad([address = loads.wmsAddress] { return DownloadWmsDocument(address); });
    }
}

void StartupLoading::StartLayerLoads(const LayerLoadSources& sources) {
    StartupLoads& loads = Loads();
    // Only a reference here, but the lambdas below capture it by copy, so each thread holds its
    // own pointer to the instance.
    const Core::Ptr<Tarsel::IModuleInstance>& instance = sources.instance;
    if (!loads.dataCurrency.valid())
        loads.dataCurrency =
            StartLoad([hook = sources.loadDataCurrency, instance] { return FetchDataCurrency(hook, instance); });
    if (!loads.lidarAreas.valid())
        loads.lidarAreas = StartLoad(
            [hook = sources.loadLidarAcquisitions, instance] { return FetchLidarAcquisitions(hook, instance); });
    // The six network loads are started as a group, and only when none of them is under way, since
    // they share one lookup of the sources.
    if (std::none_of(loads.network.begin(), loads.network.end(), [](const auto& load) { return load.valid(); }))
        loads.network = StartNetworkLoads(instance);
    // The download function is called without a test, so it has to be set, unlike the two hooks
    // above.
    if (!loads.timemap.valid())
        loads.timemap = StartLoad([download = sources.downloadTimemap] { return download(); });
}

std::vector<Tarsel::SnapshotMetadata>
StartupLoading::TakeSnapshots(const Core::Ptr<Tarsel::ITarselServices>& services) {
    return Take(&StartupLoads::snapshots, [&services] { return FetchSnapshots(services); });
}

std::optional<std::string> StartupLoading::TakeWmsDocument(const std::string& address) {
    // The start's download, when it was made for this address.
    std::shared_future<std::optional<std::string>>* started =
        m_loads && m_loads->wmsAddress == address ? &m_loads->wmsDocument : nullptr;
    // A document started for another address is passed over in favour of a download from the one
    // asked for.
    return TakeLoad(started, [&address] { return DownloadWmsDocument(address); });
}

LayerPtr StartupLoading::TakeDataCurrency(const LayerLoadSources& sources) {
    return Take(&StartupLoads::dataCurrency,
                [&] { return FetchDataCurrency(sources.loadDataCurrency, sources.instance); });
}

LayerPtr StartupLoading::TakeLidarAreas(const LayerLoadSources& sources) {
    return Take(&StartupLoads::lidarAreas,
                [&] { return FetchLidarAcquisitions(sources.loadLidarAcquisitions, sources.instance); });
}

std::array<LoadResult, 6> StartupLoading::TakeNetwork(const Core::Ptr<Tarsel::IModuleInstance>& instance) {
    std::array<std::shared_future<LoadResult>, 6> loads;
    // The swap leaves the shared futures empty, so the network results are handed over once.
    if (m_loads)
        loads.swap(m_loads->network);
    // When nothing was started beforehand, the six loads are started here and still run side by
    // side.
    if (std::none_of(loads.begin(), loads.end(), [](const auto& load) { return load.valid(); }))
        loads = StartNetworkLoads(instance);
    std::array<LoadResult, 6> results;
    // A loader whose thread could not start has an empty future; the function given here then runs
    // it on this thread with a lookup of its own.
    for (std::size_t i = 0; i < loads.size(); ++i)
        results[i] = TakeLoad(&loads[i], [&] { return RunNetworkLoader(Sources::NetworkSources(instance), i); });
    return results;
}

std::vector<std::uint8_t> StartupLoading::TakeTimemap(const std::function<std::vector<std::uint8_t>()>& download) {
    return Take(&StartupLoads::timemap, [&download] { return download(); });
}

// The index must be below 6; it is not checked. Index 5, the spans, gives null.
const char* StartupLoading::NetworkGroup(std::size_t index) { return NetworkEntries[index].group; }

void StartupLoading::PostWhenLoaded(const std::function<void(std::function<void()>)>& post,
                                    std::function<void()> apply) {
    try {
        // The futures are gathered on the calling thread, before the new one starts. The step is
        // copied into the thread, not moved, because the catch below still needs it when no thread
        // can be created.
        m_loadWaiter = std::jthread([wait = Loads().Waiter(), post, apply]() mutable {
            wait();
            post(std::move(apply));
        });
    } catch (const std::system_error&) {
        // No thread to wait on: the UI thread waits for the loads itself.
        post(std::move(apply));
    }
}

void StartupLoading::Stop() {
    // Waits until the started loads have ended, as the waiter has no earlier way out; by then it
    // has also posted its step.
    if (m_loadWaiter.joinable())
        m_loadWaiter.join();
    m_loads.reset();
}

// True means the link was stored and ReleaseLinks will return it; false leaves it to the caller.
bool StartupLoading::HoldLink(const std::string& link) {
    if (!m_linksWhileLoading)
        return false;
    m_linksWhileLoading->push_back(link);
    return true;
}

std::vector<std::string> StartupLoading::ReleaseLinks() {
    if (!m_linksWhileLoading)
        return {};
    std::vector<std::string> links = std::move(*m_linksWhileLoading);
    // HoldLink tests whether the list exists, not whether it is empty, so it has to be removed for
    // later links to pass through.
    m_linksWhileLoading.reset();
    return links;
}

// Replaces the task being followed; an empty task only clears the former one.
void StartupLoading::FollowStatusmap(Platform::Threading::AsyncTask task,
                                     std::function<void(Platform::Threading::AsyncTask)> completed) {
    m_statusmapTask = std::move(task);
    if (!m_statusmapTask)
        return;
    // The callback object is made once and reused, so the function given with the first task also
    // serves the later ones.
    if (!m_statusmapCallback) {
        m_statusmapCallback = Core::MakeObject<Platform::Threading::impl::AsyncTaskStatusCallbackImpl>();
        m_statusmapCallback->m_completed = [completed = std::move(completed)](Platform::Threading::AsyncTask ended,
                                                                              Data::Variant) {
            completed(std::move(ended));
        };
    }
    m_statusmapTask->SetStatusCallback(m_statusmapCallback.GetRaw());
}

} // namespace Arb
