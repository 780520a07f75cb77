#pragma once

// The network loaders of the start-up data loading: each runs on its own thread and hands its
// layer or its failure back in a result that the UI thread reads after the join.

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Uuid.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/SnapshotMetadata.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Arb {

// A layer or an error, never both.
class LoadResult {
public:
    LoadResult() = default;
    explicit LoadResult(Core::Ptr<ZR::Interfaces::IShapeLayer> layer) : m_layer(std::move(layer)) {}
    explicit LoadResult(Core::ErrorCode error) : m_error(std::move(error)) {}

    bool HasError() const noexcept { return !m_error.IsEmpty(); }
    // The layer; an error result raises its text.
    const Core::Ptr<ZR::Interfaces::IShapeLayer>& GetLayer() const;

private:
    Core::Ptr<ZR::Interfaces::IShapeLayer> m_layer;
    Core::ErrorCode m_error;
};

// Runs the loader; a standard exception becomes "<message>\n\t<cause>", logged at FATAL and
// returned as the result's error.
LoadResult call_and_make_error(const std::function<Core::Ptr<ZR::Interfaces::IShapeLayer>()>& loader,
                               const std::string& message);

// The loads of the start that wait on the server, started on workers before the main window is
// made (`MainInstance::StartDataLoads`). Each result is taken once, on the UI thread, by the step
// that applies it; a load that failed hands its exception to that step. The workers hold only what
// they were given (no window object, no state of the main window); destroying this waits for them.
struct StartupLoads {
    std::shared_future<std::vector<Tarsel::SnapshotMetadata>> snapshots;
    // The capabilities document of `wmsAddress`; empty when it could not be downloaded.
    std::string wmsAddress;
    std::shared_future<std::optional<std::string>> wmsDocument;
    std::shared_future<Core::Ptr<ZR::Interfaces::IShapeLayer>> dataCurrency;
    std::shared_future<Core::Ptr<ZR::Interfaces::IShapeLayer>> lidarAreas;
    // The six network loaders in the order of `LoadTransmissionNetwork`.
    std::array<std::shared_future<LoadResult>, 6> network;
    std::shared_future<std::vector<std::uint8_t>> timemap;

    // Returns when every load started so far has ended. It holds copies of the loads, so that
    // another thread may wait while the UI thread takes them.
    std::function<void()> Waiter() const;
};

// The WMS capabilities address of the live data or of the archive shown.
std::string WmsCapabilitiesAddress(Tarsel::ITarselServices& services, const std::optional<Data::Uuid>& archive);

// The work on a thread of its own; an empty future when no thread can be started (the step then
// loads itself).
template <class Work>
auto StartLoad(Work&& work) -> std::shared_future<decltype(work())> {
    try {
        return std::async(std::launch::async, std::forward<Work>(work)).share();
    } catch (const std::system_error&) {
        return {};
    }
}

// The result of a started load, or `otherwise` run here when none was started; a started load is
// taken only once.
template <class T, class Otherwise>
T TakeLoad(std::shared_future<T>* started, Otherwise&& otherwise) {
    if (started == nullptr || !started->valid())
        return otherwise();
    const std::shared_future<T> taken = std::exchange(*started, {});
    return taken.get();
}

// A layer's colour made plain on the base maps' pale tiles and white: its hue kept, saturated
// (at least 0.8) and darkened into values 0.3 to 0.5; red, green and blue from 0 to 1.
std::array<float, 3> VisibleOnBaseMaps(float red, float green, float blue);

// The colour index of a year-month on a scale of `colors` colours that runs from `years` years
// before `current` (year x 100 + month) up to it: months are counted (year x 12 + month), values
// outside the scale are clamped to its ends.
std::int32_t TimemapColorIndex(std::int32_t yearMonth, std::int32_t current, std::int32_t years, std::int32_t colors);

} // namespace Arb
