#pragma once

#include <Core/ObjectImpl.h>
#include <MapServices/ITileFetcher.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Threading/AlertableEvent.h>

#include <mutex>

namespace MapServices::impl {

// State of one tile request. The fields pass between the caller's thread, the HTTP
// completion thread, the response worker and the fetcher's thread; a small lock keeps
// each hand-over whole, the order comes from the posting.
class TileRequestBase : public Interfaces::ITileRequest {
public:
    int GetZoom() override { return m_zoom; }
    int GetX() override { return m_x; }
    int GetY() override { return m_y; }
    bool IsCancelled() override;
    void Cancel() override;
    void Wait() override;

    void SetHttpRequest(Core::Ptr<Platform::Interfaces::IHttpRequest> request);
    void SetWorkerTask(Core::Ptr<Platform::Interfaces::IAsyncTask> task);
    void SetData(Core::Ptr<Data::Interfaces::IArray> data);
    Core::Ptr<Data::Interfaces::IArray> GetData();
    bool IsFinished() const noexcept { return m_finished.IsSet(); }

    // On the fetcher's thread: finishes the request and calls the callback with its data.
    void Deliver();
    // The same with the given value instead of the data.
    void DeliverFailure(const Data::Array& value);

protected:
    TileRequestBase() = default;
    ~TileRequestBase() override = default;

    // Empties the callback, drops the HTTP request and task, sets the event; returns the callback.
    TileDataCallback Finish();

    std::int32_t m_zoom = 0;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    bool m_cancelled = false;
    TileDataCallback m_callback;
    Core::Ptr<Platform::Interfaces::IHttpRequest> m_httpRequest;
    Core::Ptr<Platform::Interfaces::IAsyncTask> m_workerTask;
    Platform::Threading::AlertableEvent m_finished;
    Core::Ptr<Data::Interfaces::IArray> m_data;
    std::mutex m_stateMutex;
};

class TileRequestImpl final : public Core::impl::ObjectImpl<TileRequestBase> {
public:
    // An empty array as data from the start.
    TileRequestImpl(int zoom, int x, int y, TileDataCallback callback);
};

} // namespace MapServices::impl
