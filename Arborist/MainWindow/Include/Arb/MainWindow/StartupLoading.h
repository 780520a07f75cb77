#pragma once

// What the main window keeps of its data loading: the loads of the start that run on workers,
// the thread that waits for them when they are applied once the window is up, the links that
// came meanwhile, the land-cadastre step still to run, and the status map's download, which
// ends after its step.

#include <Arb/MainWindow/Loading.h>
#include <Data/Uuid.h>
#include <Platform/Threading/Threading.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/SnapshotMetadata.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Arb {

// What the layer loads start from.
struct LayerLoadSources {
    Core::Ptr<Tarsel::IModuleInstance> instance;
    // The data-currency layer and the LiDAR acquisition areas; the information-system modules'
    // loaders where empty.
    std::function<Core::Ptr<ZR::Interfaces::IShapeLayer>()> loadDataCurrency;
    std::function<Core::Ptr<ZR::Interfaces::IShapeLayer>()> loadLidarAcquisitions;
    // The timemap's download; it holds only what it was given, as it runs on a worker.
    std::function<std::vector<std::uint8_t>()> downloadTimemap;
};

class StartupLoading {
public:
    StartupLoading() = default;
    StartupLoading(const StartupLoading&) = delete;
    StartupLoading& operator=(const StartupLoading&) = delete;

    // Starts on workers the loads of the server's archives and of the WMS capabilities of the
    // data set shown that are not started yet; none without a server.
    void StartServerLoads(const Core::Ptr<Tarsel::ITarselServices>& services, const std::optional<Data::Uuid>& archive);
    // Starts the layer loads that are not started yet: the data currency, the LiDAR areas, the
    // network's six loaders and the timemap.
    void StartLayerLoads(const LayerLoadSources& sources);

    // The steps' results: the started load's, or the step's load made here when none was started
    // (a started load is taken once).
    std::vector<Tarsel::SnapshotMetadata> TakeSnapshots(const Core::Ptr<Tarsel::ITarselServices>& services);
    // The capabilities document of the address (the started download only when it was made for
    // that address); empty when it could not be downloaded.
    std::optional<std::string> TakeWmsDocument(const std::string& address);
    Core::Ptr<ZR::Interfaces::IShapeLayer> TakeDataCurrency(const LayerLoadSources& sources);
    Core::Ptr<ZR::Interfaces::IShapeLayer> TakeLidarAreas(const LayerLoadSources& sources);
    // The six network loaders' results in the order of `NetworkGroup`, each loader ended; one that
    // could not start runs here.
    std::array<LoadResult, 6> TakeNetwork(const Core::Ptr<Tarsel::IModuleInstance>& instance);
    std::vector<std::uint8_t> TakeTimemap(const std::function<std::vector<std::uint8_t>()>& download);
    // The vector layer group of network loader `index`; null for the spans, which join none.
    static const char* NetworkGroup(std::size_t index);

    // Runs the step that applies the started loads; the loads a failed step left untaken end
    // here, and none is applied later.
    template <class Step>
    void Apply(Step&& step) {
        try {
            step();
        } catch (...) {
            m_loads.reset();
            throw;
        }
    }

    // Once every load started so far has ended, hands `apply` to `post` (on a thread of its
    // own; without one, at once).
    void PostWhenLoaded(const std::function<void(std::function<void()>)>& post, std::function<void()> apply);
    // Waits for the loads still running and drops their results.
    void Stop();

    // From now on links are held, in their order, until `ReleaseLinks`.
    void HoldLinks() { m_linksWhileLoading.emplace(); }
    // The link is held (true) while links are held.
    bool HoldLink(const std::string& link);
    // The links held, and links are no longer held.
    std::vector<std::string> ReleaseLinks();

    // The start's land-cadastre step has not run yet (`MainInstance::AddSourcesAfterStart`).
    void SetCadastrePending(bool pending) noexcept { m_cadastrePending = pending; }
    bool IsCadastrePending() const noexcept { return m_cadastrePending; }

    // Follows the status map's download, which replaces the one followed before: `completed`
    // runs with the task when it has ended. An empty task is followed by nothing.
    void FollowStatusmap(Platform::Threading::AsyncTask task,
                         std::function<void(Platform::Threading::AsyncTask)> completed);

private:
    StartupLoads& Loads();
    template <class T, class Otherwise>
    T Take(std::shared_future<T> StartupLoads::*load, Otherwise&& otherwise) {
        return TakeLoad(m_loads ? &(m_loads.get()->*load) : nullptr, std::forward<Otherwise>(otherwise));
    }

    bool m_cadastrePending = false;
    std::shared_ptr<StartupLoads> m_loads;
    // Waits for the loads and then posts their applying (`MainInstance::LoadDataAfterShow`).
    std::jthread m_loadWaiter;
    // The links that came while the loads were waited for (UI thread).
    std::optional<std::vector<std::string>> m_linksWhileLoading;
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> m_statusmapCallback;
    Platform::Threading::AsyncTask m_statusmapTask;
};

} // namespace Arb
