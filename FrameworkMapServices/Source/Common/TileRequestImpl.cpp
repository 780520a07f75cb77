/*
 * Carries one tile request to its end, be it delivery, failure or cancellation. Each ending moves
 * the callback out under the state lock, so a later ending finds none and the callback runs at
 * most once. The callback, and the Cancel calls on the HTTP request and the task, run with the
 * lock released, so they may use this request again without a deadlock.
 */
#include <Common/TileRequestImpl.h>

#include <Data/Exports.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <stdexcept>

namespace MapServices::impl {

TileRequestImpl::TileRequestImpl(int zoom, int x, int y, TileDataCallback callback) {
    m_zoom = zoom;
    m_x = x;
    m_y = y;
    m_callback = std::move(callback);
    if (!Data_CreateArray(m_data.GetAddressOf()))
        throw std::runtime_error("Cannot create an array");
}

bool TileRequestBase::IsCancelled() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_cancelled;
}

void TileRequestBase::Cancel() {
    // Declared outside the locked block, so that a dropped callback and what it captured are
    // destroyed only after the mutex is free.
    Core::Ptr<Platform::Interfaces::IHttpRequest> http;
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    TileDataCallback dropped;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        http = std::move(m_httpRequest);
        task = std::move(m_workerTask);
        m_cancelled = true;
        dropped = std::move(m_callback);
        // A moved-from std::function has an unspecified state; this assignment makes the later
        // test for a callback reliable.
        m_callback = nullptr;
    }
    // The abort tells the response handler at once; its failure delivery then finds no callback.
    if (http)
        http->Cancel();
    if (task)
        task->Cancel();
    m_finished.Set();
}

void TileRequestBase::Wait() {
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
        m_finished, Platform::Windows::Threading::ThreadHelpers::Infinite, true, true);
}

void TileRequestBase::SetHttpRequest(Core::Ptr<Platform::Interfaces::IHttpRequest> request) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_httpRequest = std::move(request);
}

void TileRequestBase::SetWorkerTask(Core::Ptr<Platform::Interfaces::IAsyncTask> task) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // After a cancel or a finish a late task is not stored, because both have already taken out
    // what they release.
    if (!m_cancelled && !m_finished.IsSet())
        m_workerTask = std::move(task);
}

void TileRequestBase::SetData(Core::Ptr<Data::Interfaces::IArray> data) {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_data = std::move(data);
}

Core::Ptr<Data::Interfaces::IArray> TileRequestBase::GetData() {
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_data;
}

TileDataCallback TileRequestBase::Finish() {
    TileDataCallback callback;
    Core::Ptr<Platform::Interfaces::IHttpRequest> http;
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        callback = std::move(m_callback);
        m_callback = nullptr;
        http = std::move(m_httpRequest);
        task = std::move(m_workerTask);
    }
    // Set before the caller of Finish runs the callback, so a return from Wait does not mean that
    // the callback has run.
    m_finished.Set();
    return callback;
}

void TileRequestBase::Deliver() {
    TileDataCallback callback = Finish();
    if (callback)
        callback(Data::Array(GetData()));
}

void TileRequestBase::DeliverFailure(const Data::Array& value) {
    TileDataCallback callback = Finish();
    if (callback)
        callback(value);
}

} // namespace MapServices::impl
