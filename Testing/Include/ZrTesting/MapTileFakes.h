#pragma once

#include <Common/TileFetcherBase.h>
#include <Core/ObjectImpl.h>
#include <Data/Array.h>
#include <Data/Exports.h>
#include <MapServices/ITileFetcher.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// Stand-ins of a tile fetcher for the map layer tests: requests are recorded and answered by
// the test on its own thread.
namespace MapTileFakes {

// A request the test answers itself.
class FakeRequest final : public Core::impl::ObjectImpl<MapServices::Interfaces::ITileRequest> {
public:
    FakeRequest(int zoom, int x, int y, MapServices::TileDataCallback callback)
        : m_zoom(zoom), m_x(x), m_y(y), m_callback(std::move(callback)) {}
    int GetZoom() override { return m_zoom; }
    int GetX() override { return m_x; }
    int GetY() override { return m_y; }
    bool IsCancelled() override { return m_cancelled.load(); }
    void Cancel() override { m_cancelled = true; }
    void Wait() override {}
    void Deliver(const Data::Array& data) {
        if (!m_cancelled)
            m_callback(data);
    }

private:
    int m_zoom, m_x, m_y;
    MapServices::TileDataCallback m_callback;
    std::atomic<bool> m_cancelled{false};
};

// XYZ tiles with the fetcher base's arithmetic; fetches are recorded, not sent. The cache
// hash tells tile sets apart (the benchmarks' each have their own).
class FakeFetcher final : public Core::impl::ObjectImpl<MapServices::impl::TileFetcherBase> {
public:
    FakeFetcher() = default;
    explicit FakeFetcher(std::uint64_t cacheHash) : m_cacheHash(cacheHash) {}
    MapServices::TileRequest FetchTileDataAsync(int zoom, int x, int y,
                                                MapServices::TileDataCallback callback) override {
        if (!IsTileValid(zoom, x, y))
            return {};
        auto request = Core::MakeObject<FakeRequest>(zoom, x, y, std::move(callback));
        requests.push_back(request);
        return MapServices::TileRequest(Core::Ptr<MapServices::Interfaces::ITileRequest>(request.GetRaw()));
    }
    Core::Ptr<Platform::Interfaces::IHttpRequest> CreateTileRequest(int, int, int) override { return nullptr; }
    std::uint64_t GetCacheHash() override { return m_cacheHash; }

    std::set<int> Zooms() const {
        std::set<int> zooms;
        for (const auto& request : requests)
            zooms.insert(request->GetZoom());
        return zooms;
    }
    Core::Ptr<FakeRequest> Find(int zoom, int x, int y) const {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if ((*it)->GetZoom() == zoom && (*it)->GetX() == x && (*it)->GetY() == y)
                return *it;
        return nullptr;
    }

    std::vector<Core::Ptr<FakeRequest>> requests;

private:
    std::uint64_t m_cacheHash = 1;
};

inline Data::Array BytesOf(const std::string& bytes) {
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Assign(bytes.data(), 1, bytes.size());
    return Data::Array(array);
}

// Runs this thread's posted work until the condition holds (bounded).
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 5, true, false);
    }
    return true;
}

} // namespace MapTileFakes
