/*
 * Serves one map tile either from its cache file or from an HTTP download, behind the same kind of
 * task. The constructor decides the source: given an HTTP request it starts the download at once,
 * otherwise the file is read when the response is asked for. GetResponseAsync is the centre;
 * GetResponse waits on its task, and the _abi_ methods turn exceptions into error objects.
 * m_downloadTask being null is what marks a cached tile throughout.
 */
#include "TileRequestImpl.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <MapServices/Limits.h>
#include <Platform/Threading/AsyncTask.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ZR::Spatial::Maps::impl {

namespace {

// The whole file in one array of its size; a symbolic link is not followed.
Core::Ptr<Data::Interfaces::IArray> ReadWholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw std::runtime_error("Failed to read file: " + path);
    struct FdCloser {
        int fd;
        ~FdCloser() { close(fd); }
    } closer{fd};
    struct stat info {};
    // The check is made on the open descriptor, not the path, so type and size belong to the file
    // that is read even if the path is replaced meanwhile. A directory can be opened read-only and
    // is refused here.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw std::runtime_error("Failed to read file: " + path);
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Tested before the array is sized, so an oversized file costs no memory. A file of exactly
    // the limit passes.
    if (size > MapServices::Limits::MaxTileBytes)
        throw std::runtime_error("Failed to read file: " + path + " (larger than the tile limit of " +
                                 std::to_string(MapServices::Limits::MaxTileBytes) + " bytes)");
    Core::Ptr<Data::Interfaces::IArray> bytes;
    if (!Data_CreateArray(bytes.GetAddressOf()) || !bytes)
        throw std::runtime_error("Interface is not accessible: " + Core::TypeName<Data::Interfaces::IArray>());
    // An empty file is not an error here: the array stays unsized and the failure comes later,
    // from the decoder.
    if (size == 0)
        return bytes;
    bytes->Resize(1, size);
    auto* target = static_cast<char*>(bytes->GetBuffer());
    std::uint64_t done = 0;
    // read may deliver less than asked: if 4096 of 10000 bytes arrive, the next turn asks for 5904
    // at offset 4096.
    while (done < size) {
        const ssize_t got = read(fd, target + done, size - done);
        // A signal interrupted the call before it gave any bytes, so it is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero before size is reached means that the file shrank after fstat; failing keeps a
        // partial tile from being returned.
        if (got <= 0)
            throw std::runtime_error("Failed to read file: " + path);
        done += static_cast<std::uint64_t>(got);
    }
    return bytes;
}

} // namespace

TileRequestImpl::TileRequestImpl(Core::Ptr<Platform::Interfaces::IHttpRequest> httpRequest, std::string cachePath,
                                 TileCacheWriter cacheWriter, std::int32_t zoom, std::int64_t x, std::int64_t y,
                                 const Extent& extent, std::int32_t epsg)
    : m_httpRequest(std::move(httpRequest)), m_zoom(zoom), m_x(x), m_y(y), m_extent(extent), m_epsg(epsg),
      m_cachePath(std::move(cachePath)), m_cacheWriter(std::move(cacheWriter)) {
    // Tests the member, since the parameter has been moved from. A constructed download request
    // therefore has a task.
    if (!m_httpRequest || !m_httpRequest->GetResponseAsync(m_downloadTask.GetAddressOf()) || !m_downloadTask)
        throw std::runtime_error("Failed to create response!");
}

TileRequestImpl::TileRequestImpl(std::string cachePath, std::int32_t zoom, std::int64_t x, std::int64_t y,
                                 const Extent& extent, std::int32_t epsg)
    : m_zoom(zoom), m_x(x), m_y(y), m_extent(extent), m_epsg(epsg), m_cachePath(std::move(cachePath)) {}

// A cached tile reports false even after Cancel, which then sets only m_cancelled.
bool TileRequestImpl::IsCancelled() { return m_downloadTask ? m_downloadTask->IsCancelled() : false; }

// With no download nothing is pending, so a cached tile counts as completed before its file is
// read.
bool TileRequestImpl::IsCompleted() { return m_downloadTask ? m_downloadTask->IsCompleted() : true; }

void TileRequestImpl::Cancel() {
    m_cancelled.store(true);
    if (m_downloadTask)
        m_downloadTask->Cancel();
}

// Reads the file on the calling thread, so a read failure is thrown from here and not carried by
// the task, which is already finished when returned.
Core::Ptr<Platform::Interfaces::IAsyncTask> TileRequestImpl::ReadCachedTile() const {
    auto response =
        Core::MakeObject<TileResponseImpl>(nullptr, ReadWholeFile(m_cachePath), m_extent, m_epsg, m_zoom, m_x, m_y);
    const Data::Variant value{Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(response.GetRaw()))};
    return Platform::Threading::AsyncTask::FromResult(value).GetInterface();
}

Core::Ptr<Platform::Interfaces::IAsyncTask> TileRequestImpl::GetResponseAsync() {
    // Comes before the choice of source, so a cancelled cached tile is refused as well.
    if (m_cancelled.load())
        throw std::runtime_error("Request was already cancelled");
    // A download request may have a cache path too; there the path is only where the continuation
    // writes, so the missing task decides, not the path.
    if (!m_downloadTask && !m_cachePath.empty())
        return ReadCachedTile();
    // The continuation keeps copies of what it needs: the request may be gone when it runs.
    const std::string path = m_cachePath;
    const TileCacheWriter writer = m_cacheWriter;
    const Extent extent = m_extent;
    const std::int32_t epsg = m_epsg;
    const std::int32_t zoom = m_zoom;
    const std::int64_t x = m_x;
    const std::int64_t y = m_y;
    Platform::Threading::AsyncTask download(m_downloadTask);
    return download
        .Then([=](Data::Variant result) -> Data::Variant {
            // A failed download passes through unchanged: nothing is written to the cache and the
            // waiting caller gets the error.
            if (result.GetType() == Data::Structures::ValueType::ErrorCode)
                return result;
            Core::Ptr<Platform::Interfaces::IHttpResponse> response(result.GetObject());
            if (!path.empty() && writer)
                writer(path, response.GetRaw());
            auto tile = Core::MakeObject<TileResponseImpl>(response, nullptr, extent, epsg, zoom, x, y);
            return Data::Variant(Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(tile.GetRaw())));
        })
        .GetInterface();
}

Core::Ptr<ZR::Interfaces::ITileResponse> TileRequestImpl::GetResponse() {
    Platform::Threading::AsyncTask task(GetResponseAsync());
    task.WaitProcessingMessages();
    if (!task.IsCompleted())
        throw std::runtime_error(task.GetErrorMessage());
    return Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::ITileResponse>::ReadResult(task.GetResult());
}

bool TileRequestImpl::_abi_GetResponse(ZR::Interfaces::ITileResponse** response, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Checked before the work, so a missing or occupied result pointer is refused without
        // waiting for the tile.
        Core::CheckOutPointer(response);
        GetResponse().MoveTo(response);
        return true;
    });
}

bool TileRequestImpl::_abi_GetExtent(ZR::Interfaces::IBoundingBox2d** extent, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(extent);
        MakeBox(m_extent).MoveTo(extent);
        return true;
    });
}

bool TileRequestImpl::_abi_GetResponseAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(task);
        GetResponseAsync().MoveTo(task);
        return true;
    });
}

Core::Ptr<ZR::Interfaces::ITileResponse> GetResponseChecked(ZR::Interfaces::ITileRequest* request) {
    Core::Ptr<ZR::Interfaces::ITileResponse> response;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Core::Ptr<ZR::Interfaces::ITileRequest>(request)->_abi_GetResponse(response.GetAddressOf(), error);
    });
    return response;
}

Core::Ptr<ZR::Interfaces::ITileResponse> GetResponseOrError(ZR::Interfaces::ITileRequest* request,
                                                            Core::Ptr<Core::IErrorCode>& error) {
    Core::Ptr<ZR::Interfaces::ITileResponse> response;
    // The returned bool is dropped because the failure reaches the caller through error.
    Core::Ptr<ZR::Interfaces::ITileRequest>(request)->_abi_GetResponse(response.GetAddressOf(), error.GetAddressOf());
    return response;
}

} // namespace ZR::Spatial::Maps::impl
