/*
 * Forwards the cache-root and size-limit calls to the shared helpers and puts a downloaded tile
 * into the cache. StoreTileAnswer prepares the cache and the tile's folder first and judges the
 * answer afterwards, so a refused answer still leaves the folder behind. A refusal returns
 * quietly, while a failing file system call throws.
 */
#include <MapServices/Downloads.h>

#include <Common/CacheFiles.h>
#include <Common/ResponseHandler.h>
#include <Common/TileFetcherBase.h>
#include <Core/StringFunctions.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace MapServices {

namespace {

bool IsImageContentType(const char* contentType) {
    if (contentType == nullptr)
        return false;
    const std::string_view type(contentType);
    if (type.size() < 6)
        return false;
    // Only the first six characters count, in either case: "Image/PNG; q=1" passes, "text/html"
    // does not.
    return Core::ToLower(type.substr(0, 6)) == "image/";
}

} // namespace

std::filesystem::path DefaultCacheRoot() { return impl::CacheFiles::DefaultCacheRoot(); }

void LimitResponseSize(Platform::Interfaces::IHttpRequest* request, Limits::ResponseKind kind) {
    impl::LimitResponseSize(request, kind);
}

void StoreTileAnswer(Interfaces::ITileFetcher* fetcher, const std::string& path,
                     Platform::Interfaces::IHttpResponse* response) {
    namespace fs = std::filesystem;
    auto* base = dynamic_cast<impl::TileFetcherBase*>(fetcher);
    if (base != nullptr && !base->PrepareServiceCache(true))
        return; // the folder belongs to another service
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    const bool exists = fs::exists(folder, ec);
    if (ec)
        throw fs::filesystem_error("exists", folder, ec);
    if (!exists) {
        fs::create_directories(folder, ec);
        if (ec)
            throw fs::filesystem_error("create_directories", folder, ec);
    }
    if (response == nullptr || response->GetStatusCode() != 200)
        return;
    const std::uint64_t size = response->GetBodySize();
    // The declared type is only the server's word, so the body is checked for an image signature
    // as well before anything is written.
    if (size == 0 || size > Limits::MaxTileBytes || !IsImageContentType(response->GetHeader("Content-Type")) ||
        !impl::HasImageSignature(response->GetBody(), size))
        return;
    impl::CacheFiles::WriteFileAtomically(path, response->GetBody(), size);
}

} // namespace MapServices
