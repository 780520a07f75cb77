#pragma once

#include <MapServices/ITileFetcher.h>
#include <MapServices/Limits.h>

#include <filesystem>
#include <functional>
#include <string>

namespace MapServices {

// What a client that sends a fetcher's tile requests itself shares with the fetchers.

// The folder an empty cache root stands for: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path DefaultCacheRoot();

// Caps the response body of a request not yet sent at the limit of its kind: the client
// ends a transfer that grows beyond it, and nothing of it is kept.
void LimitResponseSize(Platform::Interfaces::IHttpRequest* request, Limits::ResponseKind kind);

// Stores the answer to one of the fetcher's tile requests under path, a file of its tile
// cache. The tile's folder is made (also for an answer that is not stored) unless the
// service's cache folder belongs to another service; only a good image answer (status 200,
// an image type, an image file's first bytes, at most MaxTileBytes) is written, under a
// temporary name renamed over the tile's file. Throws when a folder or the file cannot be made.
void StoreTileAnswer(Interfaces::ITileFetcher* fetcher, const std::string& path,
                     Platform::Interfaces::IHttpResponse* response);

// Who hears of map answers that are refused as no image (a JSON document or an error page
// answered with status 200): the fetcher and a description of the answer (its content type
// and first bytes), on the thread that created the fetcher, once until the fetcher's next good
// answer. The answer is logged as an error then too. An empty handler hears nothing.
using RefusedAnswerHandler = std::function<void(Interfaces::ITileFetcher* fetcher, const std::string& description)>;
void SetRefusedAnswerHandler(RefusedAnswerHandler handler);

} // namespace MapServices
