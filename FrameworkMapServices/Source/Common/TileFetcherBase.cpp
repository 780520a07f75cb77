/*
 * Fetches map tiles over HTTP, keeps them in a disk cache shared per service, and hands them to
 * callbacks as raw bytes or decoded images. An asynchronous fetch reads the cached file on the
 * response worker or sends a request; the answer is checked, stored on that worker and delivered
 * through the dispatcher. Requests beyond a fixed number in flight wait in a queue, and each
 * completion lets the next one go. The two DownloadMap overloads bypass that queue and write tiles
 * into a folder the caller names. The service URL, proxy kind, cache root and key text should be
 * set before the first fetch, because the client and the cache verdict are remembered.
 */
#include <Common/TileFetcherBase.h>
#include <Core/StringFunctions.h>

#include <Common/CacheFiles.h>
#include <Common/ResponseHandler.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <MapServices/Downloads.h>
#include <MapServices/Limits.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Logger.h>
#include <Platform/Threading/Threading.h>
#include <Platform/UrlRedaction.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace MapServices::impl {

namespace {

constexpr const char* SourceFile = "TileFetcherBase.cpp";
// Lies directly in the service folder, beside the zoom folders. PrepareServiceCache writes it and
// later compares it to tell whose folder this is.
constexpr const char* CacheKeyFileName = "CacheKey.txt";

// Meant for catch blocks. The function name comes from the caller, while the line number logged is
// the one in this helper, so look for the failing place by the function name. The message is
// redacted first, since exception texts can carry URLs with credentials.
void LogException(const char* function, const std::exception& e) {
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Exception: %s",
                                Platform::Logger::RedactCredentials(e.what()).c_str());
    Platform::Logger::LogStackTrace();
}

// Empty pieces are dropped, so doubled, leading and trailing separators do not matter: "a//b/"
// split at '/' gives "a" and "b". An empty text gives an empty vector.
std::vector<std::string> SplitNonEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The bound is inclusive because a trailing separator leaves start equal to size(); find
    // accepts that position, nothing is pushed, and start then passes the end.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// std::stoi's reading (leading blanks, sign, digits, the rest ignored) with its messages as
// the original platform words them.
int ParsePort(const std::string& text) {
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
    // hand; it reads a minus sign itself. Thus " +8080x" gives 8080.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0)
        ++i;
    const char* first = text.data() + i;
    if (i < text.size() && text[i] == '+')
        ++first;
    long long value = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error == std::errc::invalid_argument || end == first)
        throw std::invalid_argument("invalid stoi argument");
    // Parsing into long long lets a number just outside int be noticed here instead of being cut
    // by the cast. One that does not even fit long long arrives as result_out_of_range.
    if (error == std::errc::result_out_of_range || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        throw std::out_of_range("stoi argument out of range");
    return static_cast<int>(value);
}

// A case-sensitive substring test, so parameters after the type do no harm: "image/png; q=1"
// passes. A missing header becomes an empty string and is refused.
bool IsAcceptedContentType(const char* contentType) {
    const std::string_view type = contentType != nullptr ? contentType : "";
    return type.find("mapbox") != std::string_view::npos || type.find("octet-stream") != std::string_view::npos ||
           type.find("image") != std::string_view::npos;
}

// Either returns a usable array or throws; callers need no null check.
Core::Ptr<Data::Interfaces::IArray> NewArray() {
    Core::Ptr<Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || !array)
        throw std::runtime_error("Cannot create an array");
    return array;
}

// Used inside a catch block, so it must not throw again: if even an empty array cannot be made, a
// null one stands in, and receivers have to cope with both.
Data::Array NewEmptyArray() {
    try {
        return Data::Array(NewArray());
    } catch (...) {
        return Data::Array(Core::Ptr<Data::Interfaces::IArray>());
    }
}

// The body of a finished response when it may be kept: status 200, within the tile limit, and
// an image when the server says it is one (an error page sent as image/png is never cached).
// The tiles' path tells of a refused answer itself (ReportRefusedAnswer): it logs nothing here.
bool IsStorableBody(Platform::Interfaces::IHttpResponse* response, bool logRefusal = true) {
    // The size is compared before the body is looked at. An empty body with status 200 passes this
    // function; the callers decide what to do with it.
    if (response == nullptr || response->GetStatusCode() != 200 || response->GetBodySize() > Limits::MaxTileBytes)
        return false;
    const char* contentType = response->GetHeader("Content-Type");
    // The signature is checked only when the server claims an image, so vector tiles are not held
    // to it. A missing Content-Type passes here, but the asynchronous path then refuses it through
    // IsAcceptedContentType.
    if (response->GetBodySize() > 0 && contentType != nullptr &&
        std::string_view(contentType).find("image") != std::string_view::npos &&
        !HasImageSignature(response->GetBody(), response->GetBodySize())) {
        if (logRefusal)
            Platform::Logger::LogRecord(Platform::Logger::LevelError, "MapServices::impl::TileFetcherBase", SourceFile,
                                        __LINE__, "A tile answered as %s is not an image; it is not used",
                                        Platform::Logger::RedactCredentials(contentType).c_str());
        return false;
    }
    return true;
}

// Tile numbers are computed in 64 bits and narrowed here. Throwing keeps a wrapped number from
// naming, and overwriting, the file of a different tile.
int ToTileIndex(std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw std::out_of_range("Tile index out of range: " + std::to_string(value));
    return static_cast<int>(value);
}

// 4^level summed over the levels, saturating at the largest 64-bit value.
std::uint64_t PyramidTotal(int levels) {
    std::uint64_t total = 0;
    for (int level = 0; level <= levels; ++level) {
        // From level 32 on the shift would be 64 bits or more, which is undefined for a 64-bit
        // value. Below that the sum is exact: two levels under the start tile give 1 + 4 + 16 =
        // 21.
        if (2 * level >= 64)
            return std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t count = std::uint64_t{1} << (2 * level);
        if (total > std::numeric_limits<std::uint64_t>::max() - count)
            return std::numeric_limits<std::uint64_t>::max();
        total += count;
    }
    return total;
}

// Does not return: it logs and then throws std::length_error. Both DownloadMap overloads call it
// outside their per-tile try blocks, so the refusal reaches the caller before any tile is
// requested.
void RefuseDownload(std::uint64_t total) {
    const std::string message = Core::StringFormat(
        "DownloadMap refused: %llu tiles exceed the limit MaxDownloadTiles (%llu)",
        static_cast<unsigned long long>(total), static_cast<unsigned long long>(Limits::MaxDownloadTiles));
    Platform::Logger::LogRecord(Platform::Logger::LevelError, "MapServices::impl::TileFetcherBase::DownloadMap",
                                SourceFile, __LINE__, "%s", message.c_str());
    throw std::length_error(message);
}

} // namespace

// Looks at the leading bytes for PNG, JPEG, GIF, TIFF in both byte orders, BMP and WebP. A null
// body counts as empty and matches nothing, whatever size says.
bool HasImageSignature(const unsigned char* body, std::uint64_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(body), body != nullptr ? size : 0);
    // The TIFF marks contain a zero byte, so their length is given explicitly; a plain literal
    // would end at the zero and match too much. RIFF is also the container of WAV and AVI, hence
    // the second look at offset 8 for WEBP.
    return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xff\xd8\xff") || bytes.starts_with("GIF87a") ||
           bytes.starts_with("GIF89a") || bytes.starts_with(std::string_view("II*\0", 4)) ||
           bytes.starts_with(std::string_view("MM\0*", 4)) || bytes.starts_with("BM") ||
           (bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP");
}

// The worker is allocated once and not deleted, so it stays usable while other static objects are
// destroyed at exit. Fetchers built by the constructor below all take theirs from here.
Platform::Threading::ThreadWorker GetTileResponseWorker() {
    // Asked once: the registry hands out a second worker of the same name when the first is busy.
    static auto* worker = new Platform::Threading::ThreadWorker(
        Platform::Threading::ThreadWorkerManager::GetWorker(TileResponseWorkerName));
    return *worker;
}

TileFetcherBase::TileFetcherBase()
    : m_dispatcher(Platform::Threading::CreateThreadDispatcher()), m_responseWorker(GetTileResponseWorker()) {}

TileFetcherBase::~TileFetcherBase() = default;

// Changing the key text makes the remembered verdict on the folder worthless, so it goes back to
// unknown and the next PrepareServiceCache reads the key file again.
void TileFetcherBase::SetCacheKeyText(std::string text) {
    m_cacheKeyText = std::move(text);
    m_cacheKeyState.store(CacheKeyUnknown);
}

// A new root means another folder with its own key file, so the verdict is reset here as well. An
// empty root selects the default one.
void TileFetcherBase::SetCacheRoot(std::string root) {
    m_cacheRoot = std::move(root);
    m_cacheKeyState.store(CacheKeyUnknown);
}

std::filesystem::path TileFetcherBase::GetEffectiveCacheRoot() const {
    if (m_cacheRoot.empty())
        return CacheFiles::DefaultCacheRoot();
    return m_cacheRoot;
}

// The hash is cut to its low 32 bits; for example 0x100000005 names the folder "5".
// PrepareServiceCache and GetMapTileDirPath build the same name with the same mask, and all these
// places must stay in step or tiles would be written where they are not looked for.
std::string TileFetcherBase::GetServiceCacheDirPath() {
    return Core::StringFormat("%s/%s/%u/", GetEffectiveCacheRoot().string().c_str(), m_cacheFolderName.c_str(),
                              static_cast<unsigned>(GetCacheHash() & 0xffffffffu));
}

// Zoom 3, x 5, y 2 with the extension ".png" gives "3_5_2.png". The extension is appended as it
// stands, so it has to bring its own dot.
std::string TileFetcherBase::GetTileFileName(int zoom, int x, int y) const {
    return Core::StringFormat("%d_%d_%d%s", zoom, x, y, m_tileExtension.c_str());
}

// Only builds the path and creates nothing, which suits lookups. Its layout must match what
// StoreTileResponse writes through GetMapTileDirPath.
std::string TileFetcherBase::GetTileCacheFilePath(int zoom, int x, int y) {
    return Core::StringFormat("%s/%s/%u/%d/%s", GetEffectiveCacheRoot().string().c_str(), m_cacheFolderName.c_str(),
                              static_cast<unsigned>(GetCacheHash() & 0xffffffffu), zoom,
                              GetTileFileName(zoom, x, y).c_str());
}

// Decides whether the service folder may be used. Two services can share a 32-bit hash, so a
// digest of the full key text, kept in the folder, tells them apart. The verdict is remembered
// until the key text or root changes. With create false nothing is written, and a folder without a
// key file leaves the state unknown, so that a later store can still claim it.
bool TileFetcherBase::PrepareServiceCache(bool create) {
    const int state = m_cacheKeyState.load();
    if (state != CacheKeyUnknown)
        return state == CacheKeyUsable;
    const std::filesystem::path folder = GetServiceCacheDirPath();
    const std::filesystem::path keyFile = folder / CacheKeyFileName;
    const std::string digest = CacheFiles::Sha256Hex(m_cacheKeyText);
    const std::string stored = CacheFiles::ReadSmallFile(keyFile, Limits::MaxCacheKeyFileBytes);
    if (!stored.empty()) {
        // The second line holds the digest of the key text; the first line is for people.
        const std::size_t lineEnd = stored.find('\n');
        const std::string second = lineEnd == std::string::npos ? std::string() : stored.substr(lineEnd + 1);
        // A prefix test, so the line break after the digest does not matter. For a file holding
        // "key", a line break and "sha256 ab12", the part compared starts at "sha256".
        const bool same = second.rfind("sha256 " + digest, 0) == 0;
        m_cacheKeyState.store(same ? CacheKeyUsable : CacheKeyRefused);
        if (!same)
            Platform::Logger::LogRecord(
                Platform::Logger::LevelError, "MapServices::impl::TileFetcherBase::PrepareServiceCache", SourceFile,
                __LINE__, "Cache folder %s belongs to another service and is not used", folder.string().c_str());
        return same;
    }
    if (!create)
        return false;
    const std::filesystem::path root = GetEffectiveCacheRoot();
    CacheFiles::CreatePrivateDirectories(root, std::filesystem::path(m_cacheFolderName) /
                                                   std::to_string(GetCacheHash() & 0xffffffffu));
    // The readable line is redacted, but the digest is taken over the full key text. Two keys that
    // differ only in their credentials therefore look alike in the first line and still count as
    // different services.
    const std::string text = Platform::Logger::RedactCredentials(m_cacheKeyText) + "\nsha256 " + digest + "\n";
    // The state becomes usable only after the key file is written. If the write throws, it stays
    // unknown and the next call tries again.
    CacheFiles::WriteFileAtomically(keyFile, text.data(), text.size());
    m_cacheKeyState.store(CacheKeyUsable);
    return true;
}

// Checks without creating folders, so a mere lookup leaves the disk as it was. A folder that has
// no key file yet, or another service's key, counts as holding no tiles.
bool TileFetcherBase::IsTileCached(int zoom, int x, int y) {
    if (!m_cacheEnabled)
        return false;
    if (!PrepareServiceCache(false))
        return false;
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in place of a tile is not a regular file
    // and is treated as not cached.
    return lstat(GetTileCacheFilePath(zoom, x, y).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Claims the service folder first and only then creates the folder asked for, so nothing is put
// into a folder that belongs to another service. Any standard exception is turned into one "path
// not found" error; the real cause appears only in the debug record.
std::string TileFetcherBase::CreateCacheFolder(const std::filesystem::path& relative, const char* function) {
    const std::filesystem::path root = GetEffectiveCacheRoot();
    try {
        if (!PrepareServiceCache(true))
            throw std::runtime_error("the folder belongs to another service");
        CacheFiles::CreatePrivateDirectories(root, relative);
    } catch (const std::exception& e) {
        const std::string message = Core::StringFormat("Error path not found: %s", (root / relative).string().c_str());
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, function, SourceFile, __LINE__, "%s",
                                    message.c_str());
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, function, SourceFile, __LINE__, "%s",
                                    Platform::Logger::RedactCredentials(e.what()).c_str());
        Platform::Logger::LogStackTrace();
        throw std::runtime_error(message);
    }
    return (root / relative).string();
}

// Has a side effect despite its name: it creates the zoom folder, and the key file if needed, and
// throws when either fails. Use GetTileCacheFilePath where only the path is wanted.
std::string TileFetcherBase::GetMapTileDirPath(int zoom) {
    return CreateCacheFolder(std::filesystem::path(m_cacheFolderName) / std::to_string(GetCacheHash() & 0xffffffffu) /
                                 std::to_string(zoom),
                             "MapServices::impl::TileFetcherBase::GetMapTileDirPath");
}

// Works below the caller's folder, not the service cache, so no key file is involved. It creates
// the zoom folder and returns, for zoom 3, x 5, y 2, "folder/3/3_5_2" plus the extension.
std::string TileFetcherBase::GetCachedTileFilePath(const std::string& folder, int zoom, int x, int y) {
    const std::filesystem::path base = folder;
    try {
        CacheFiles::CreatePrivateDirectories(base, std::to_string(zoom));
    } catch (const std::exception& e) {
        const std::string message =
            Core::StringFormat("Error path not found: %s", (base / std::to_string(zoom)).string().c_str());
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal,
                                    "MapServices::impl::TileFetcherBase::GetCachedTileFilePath", SourceFile, __LINE__,
                                    "%s", message.c_str());
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug,
                                    "MapServices::impl::TileFetcherBase::GetCachedTileFilePath", SourceFile, __LINE__,
                                    "%s", Platform::Logger::RedactCredentials(e.what()).c_str());
        Platform::Logger::LogStackTrace();
        throw std::runtime_error(message);
    }
    return (base / std::to_string(zoom) / GetTileFileName(zoom, x, y)).string();
}

void TileFetcherBase::ParseServiceUrl(const std::string& url) {
    const std::vector<std::string> pieces = SplitNonEmpty(url, '/');
    if (pieces.size() < 2)
        return;
    const std::string scheme = Core::ToLower(pieces[0]);
    std::size_t hostIndex = 1;
    int defaultPort = 443;
    if (scheme == "https:") {
        m_secure = true;
    } else if (scheme == "http:") {
        m_secure = false;
        defaultPort = 80;
    } else {
        // Only http and https are spoken; another scheme is refused rather than taken for a host.
        if (!pieces[0].empty() && pieces[0].back() == ':')
            throw std::invalid_argument("Only http and https service URLs are supported");
        // No scheme at all, as in "host/tiles": the first piece is the host itself and https is
        // assumed.
        m_secure = true;
        hostIndex = 0;
    }
    // One part is a host, two are host and port. With any other number of parts the host is left
    // empty.
    const std::vector<std::string> hostParts = SplitNonEmpty(pieces[hostIndex], ':');
    m_host = (hostParts.size() == 1 || hostParts.size() == 2) ? hostParts[0] : std::string();
    UpdateBaseUrl();
    m_port = hostParts.size() == 2 ? ParsePort(hostParts[1]) : defaultPort;
    UpdateBaseUrl();
    std::string path;
    for (std::size_t i = hostIndex + 1; i < pieces.size(); ++i)
        path += "/" + pieces[i];
    m_path = path;
    UpdateBaseUrl();
}

// Port 443 always means https here. Ports 80 and 443 are left out of the text and others are
// appended, so a secure host on 8443 ends in ":8443".
void TileFetcherBase::UpdateBaseUrl() {
    if (m_port == 443)
        m_secure = true;
    const std::string port = (m_port == 80 || m_port == 443) ? std::string() : ":" + std::to_string(m_port);
    m_baseUrl = std::string(m_secure ? "https" : "http") + "://" + m_host + port;
}

// Creates the client on first use and returns the same one afterwards. The base URL and proxy kind
// are read at that moment, so ParseServiceUrl has to run earlier.
Core::Ptr<Platform::Interfaces::IHttpClient> TileFetcherBase::GetHttpClient() {
    if (!m_httpClient) {
        Core::Ptr<Platform::Interfaces::IHttpClient> client;
        if (!Platform::Network::Http::CreateHttpClient(client.GetAddressOf()) || !client ||
            !client->Open(TileUserAgent, m_proxyKind))
            throw std::runtime_error("Session creation failed");
        client->SetResolveTimeout(0);
        client->SetConnectTimeout(60000);
        client->SetSendTimeout(30000);
        client->SetReceiveTimeout(90000);
        if (!client->ConnectUrl(m_baseUrl.c_str()))
            throw std::runtime_error("Cannot connect to the specified server");
        const char* server = client->GetBaseUrl();
        m_serverText = server != nullptr ? server : "";
        // Stored last, after every step has succeeded. A failure above throws and leaves the
        // member null, so the next call starts afresh instead of using a half-opened client.
        m_httpClient = std::move(client);
    }
    return m_httpClient;
}

// The proxy kind is only passed when a client is opened, so the present client is let go and the
// next GetHttpClient opens one with the new kind.
void TileFetcherBase::SetProxyKind(int kind) {
    m_proxyKind = kind;
    m_httpClient = nullptr;
}

bool TileFetcherBase::IsTileValid(int zoom, int x, int y) {
    if (zoom < m_minZoom || zoom > m_maxZoom)
        return false;
    if (zoom < 0 || zoom > 62)
        return false; // beyond any grid this scheme can number
    // A zoom level has 2^zoom tiles a side: at zoom 3 the last index is 7 and x = 8 is refused.
    // The limit of 62 above keeps the shift within a signed 64-bit value.
    const std::int64_t last = (std::int64_t{1} << zoom) - 1;
    return x <= last && y <= last;
}

// Takes zoom last, unlike the fetch methods; the order is turned round for TileToLonLatBox.
LonLatBox TileFetcherBase::GetTileBounds(int x, int y, int zoom) { return TileToLonLatBox(zoom, x, y); }

TileRange TileFetcherBase::GetTileRange(const LonLatBox& box, int zoom) { return LonLatBoxToTileRange(zoom, box); }

void TileFetcherBase::ClearQueue() {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "MapServices::impl::TileFetcherBase::ClearQueue",
                                SourceFile, __LINE__, "Method Not Implemented!");
}

// Success goes through the dispatcher, so the callback does not run inside the worker's task. The
// lambda holds its own reference, which keeps the request alive until then.
void TileFetcherBase::PostDelivery(const Core::Ptr<TileRequestImpl>& request) {
    m_dispatcher->Post([request] { request->Deliver(); });
}

namespace {

// This and the handler below are function-local statics: created on first use, with thread-safe
// initialisation, and shared by all fetchers in the process. The handler is to be read or replaced
// only while this lock is held.
std::mutex& RefusedAnswerLock() {
    static std::mutex lock;
    return lock;
}

RefusedAnswerHandler& RefusedAnswers() {
    static RefusedAnswerHandler handler;
    return handler;
}

} // namespace

// Makes a one-line description fit for a log. Bytes outside printable ASCII are escaped, so a PNG
// start reads "\x89PNG\x0D\x0A...". Of a 60-byte body the first 48 bytes are shown, followed by
// "...", while the full size is still given.
std::string DescribeAnswer(const char* contentType, const unsigned char* body, std::uint64_t size) {
    std::string bytes;
    constexpr std::uint64_t Shown = 48;
    for (std::uint64_t i = 0; i < std::min(size, Shown); ++i) {
        const unsigned char c = body[i];
        if (c >= 0x20 && c < 0x7F) {
            bytes += static_cast<char>(c);
        } else {
            // An escape takes four characters and the closing zero, five in all, so eight are
            // enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            bytes += escaped;
        }
    }
    if (size > Shown)
        bytes += "...";
    return "Content-Type: " + Platform::Logger::RedactCredentials(contentType != nullptr ? contentType : "(none)") +
           ", " + std::to_string(size) + " bytes: " + bytes;
}

void TileFetcherBase::ReportRefusedAnswer(Platform::Interfaces::IHttpResponse* response) {
    // The order of the tests matters: exchange comes last, so a missing response or a status other
    // than 200 does not use up the one report. While the flag stays set, further refusals are
    // silent, which keeps a whole screen of bad tiles from flooding the log.
    if (response == nullptr || response->GetStatusCode() != 200 || m_refusalReported.exchange(true))
        return;
    const std::string description =
        DescribeAnswer(response->GetHeader("Content-Type"), response->GetBody(), response->GetBodySize());
    Platform::Logger::LogRecord(Platform::Logger::LevelError, "MapServices::impl::TileFetcherBase", SourceFile,
                                __LINE__, "%s: the answer is not an image and is not used (%s)",
                                Platform::Logger::RedactCredentials(m_displayName).c_str(), description.c_str());
    if (!m_dispatcher)
        return;
    // Keeps the fetcher alive until the posted call has run, since the handler is given a raw
    // pointer to it.
    Core::Ptr<TileFetcherBase> self(this);
    m_dispatcher->Post([self, description] {
        RefusedAnswerHandler handler;
        {
            // The handler is copied under the lock and called after it is released. Calling it
            // with the lock held would deadlock as soon as it called SetRefusedAnswerHandler. An
            // empty handler means nobody is told.
            std::lock_guard lock(RefusedAnswerLock());
            handler = RefusedAnswers();
        }
        if (handler)
            handler(self.GetRaw(), description);
    });
}

// The failing counterpart of PostDelivery. The value is a null array for a refused answer and
// normally an empty one after an exception.
void TileFetcherBase::PostFailure(const Core::Ptr<TileRequestImpl>& request, Data::Array value) {
    m_dispatcher->Post([request, value] { request->DeliverFailure(value); });
}

// Returns an empty TileRequest, without calling back, when the tile is invalid, a worker is
// missing or no request can be made. Otherwise the result comes later: from the cache file if
// there is one, else from the network. An exception while starting is logged and delivered as a
// failure, not thrown.
TileRequest TileFetcherBase::FetchTileDataAsync(int zoom, int x, int y, TileDataCallback callback) {
    if (!IsTileValid(zoom, x, y))
        return {};
    if (!m_responseWorker || !m_dispatcher) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "MapServices::impl::TileFetcherBase::FetchTileDataAsync", SourceFile, __LINE__,
                                    "Missing async workers! Use Set...Worker methods!");
        return {};
    }
    auto request = Core::MakeObject<TileRequestImpl>(zoom, x, y, std::move(callback));
    Core::Ptr<TileFetcherBase> self(this);
    try {
        if (IsTileCached(zoom, x, y)) {
            const std::string path = GetTileCacheFilePath(zoom, x, y);
            auto task = m_responseWorker->Post([self, request, path] {
                try {
                    // The file may have vanished or become unreadable since IsTileCached looked.
                    // The request is then delivered without data being set, so the caller still
                    // gets an answer.
                    if (auto data = CacheFiles::ReadFileNoFollow(path, Limits::MaxTileBytes))
                        request->SetData(std::move(data));
                } catch (const std::exception& e) {
                    LogException("MapServices::impl::TileFetcherBase::FetchTileDataAsync::<lambda_1>::operator ()", e);
                }
                self->PostDelivery(request);
            });
            request->SetWorkerTask(task.GetInterface());
        } else {
            Core::Ptr<Platform::Interfaces::IHttpRequest> http = CreateTileRequest(zoom, x, y);
            if (!http)
                return {};
            request->SetHttpRequest(http);
            LimitResponseSize(http.GetRaw(), Limits::ResponseKind::Tile);
            SendTileRequest(request, http, [self, request](Platform::Interfaces::IHttpResponse* response) {
                // IsStorableBody must come first: it rejects a null response, which the header
                // lookup after it would dereference. It is told not to log because
                // ReportRefusedAnswer does that in the other branch.
                if (IsStorableBody(response, false) && IsAcceptedContentType(response->GetHeader("Content-Type"))) {
                    self->ReportGoodAnswer();
                    // The worker task runs after this handler has returned, so it needs its own
                    // reference to the response and the body inside it.
                    Core::Ptr<Platform::Interfaces::IHttpResponse> kept(response);
                    auto task =
                        self->m_responseWorker->Post([self, request, kept] { self->StoreTileResponse(request, kept); });
                    request->SetWorkerTask(task.GetInterface());
                } else {
                    self->ReportRefusedAnswer(response);
                    self->PostFailure(request, Data::Array(Core::Ptr<Data::Interfaces::IArray>()));
                }
            });
        }
    } catch (const std::exception& e) {
        LogException("MapServices::impl::TileFetcherBase::FetchTileDataAsync", e);
        PostFailure(request, NewEmptyArray());
    }
    return TileRequest(request);
}

// At most MaxTileRequestsInFlight requests run at a time. With a limit of 2 and requests A, B and
// C, A and B go out and C waits; when A ends, SendNextQueued lowers the count to 1, takes C and
// raises it to 2 again.
void TileFetcherBase::SendTileRequest(const Core::Ptr<TileRequestImpl>& request,
                                      const Core::Ptr<Platform::Interfaces::IHttpRequest>& http,
                                      std::function<void(Platform::Interfaces::IHttpResponse*)> handler) {
    QueuedTile tile{request, http, std::move(handler)};
    {
        std::lock_guard lock(m_sendMutex);
        if (m_tilesInFlight >= Limits::MaxTileRequestsInFlight) {
            m_tilesQueued.push_back(std::move(tile));
            return;
        }
        ++m_tilesInFlight;
    }
    // Sent after the lock is released, so that sending does not hold up other threads that want to
    // queue a tile. The slot was already counted above.
    SendCounted(std::move(tile));
}

// The caller must have counted the slot already. Each completion posts one SendNextQueued, which
// gives that slot back; without it the count would stay up and the queue would come to a halt.
void TileFetcherBase::SendCounted(QueuedTile tile) {
    Core::Ptr<TileFetcherBase> self(this);
    SendWithHandler(tile.Http,
                    [self, handler = std::move(tile.Handler)](Platform::Interfaces::IHttpResponse* response) {
                        try {
                            handler(response);
                        } catch (...) {
                            // The handler reports its own failures; the slot is given on regardless.
                        }
                        // A completion sends nothing itself: the next request goes from the worker.
                        self->m_responseWorker->Post([self] { self->SendNextQueued(); });
                    });
}

void TileFetcherBase::SendNextQueued() {
    QueuedTile next;
    {
        std::lock_guard lock(m_sendMutex);
        // Gives back the slot of the finished request. It is taken again below, under the same
        // lock, if a waiting tile is found, so no other thread can slip in between and exceed the
        // limit.
        --m_tilesInFlight;
        while (!m_tilesQueued.empty() && !next.Http) {
            QueuedTile front = std::move(m_tilesQueued.front());
            m_tilesQueued.pop_front();
            // Cancelled tiles are dropped here, in order of arrival, until a live one turns up.
            // Their handlers are not called and they cost no network traffic.
            if (!front.Request->IsCancelled())
                next = std::move(front);
        }
        if (!next.Http)
            return;
        ++m_tilesInFlight;
    }
    SendCounted(std::move(next));
}

// Runs on the response worker. Writing the cache and building the data have separate try blocks,
// so trouble with the disk does not cost the caller the tile. An empty body is not cached but is
// still delivered.
void TileFetcherBase::StoreTileResponse(const Core::Ptr<TileRequestImpl>& request,
                                        const Core::Ptr<Platform::Interfaces::IHttpResponse>& response) {
    constexpr const char* function =
        "MapServices::impl::TileFetcherBase::FetchTileDataAsync::<lambda_2>::()::<lambda_1>::operator ()";
    const std::uint64_t size = response->GetBodySize();
    const unsigned char* body = response->GetBody();
    // Caching is best effort: a tile that cannot be written is still delivered.
    if (m_cacheEnabled && size > 0) {
        try {
            const std::string folder = GetMapTileDirPath(request->GetZoom());
            CacheFiles::WriteFileAtomically(std::filesystem::path(folder) /
                                                GetTileFileName(request->GetZoom(), request->GetX(), request->GetY()),
                                            body, size);
        } catch (const std::exception& e) {
            LogException(function, e);
        }
    }
    try {
        Core::Ptr<Data::Interfaces::IArray> data = NewArray();
        data->Assign(body, 1, size);
        request->SetData(std::move(data));
    } catch (const std::exception& e) {
        LogException(function, e);
    }
    // Reached even if no array could be built, so the request is always finished and its caller is
    // not left waiting.
    PostDelivery(request);
}

// Wraps the image callback in a data callback and leaves caching, queueing and failure handling to
// FetchTileDataAsync. A null array, an empty one and undecodable bytes all reach the callback as a
// null image.
TileRequest TileFetcherBase::FetchTileAsync(int zoom, int x, int y, TileImageCallback callback) {
    if (!IsTileValid(zoom, x, y))
        return {};
    return FetchTileDataAsync(zoom, x, y, [callback = std::move(callback)](const Data::Array& data) {
        if (!callback)
            return;
        // A payload that cannot be decoded (an empty one included) arrives as a null image.
        Pixmill::TiffImage<std::int32_t> view;
        if (data.GetInterface()) {
            try {
                Core::Ptr<Pixmill::IImage> image;
                Core::Ptr<Core::IErrorCode> error;
                if (data.GetSize() > 0 &&
                    CreateImageFromMemoryStream(data.GetData(), data.GetSize(), image.GetAddressOf(),
                                                error.GetAddressOf()) &&
                    image)
                    view = Pixmill::TiffImage<std::int32_t>(image);
            } catch (const std::exception& e) {
                LogException("MapServices::impl::TileFetcherBase::FetchTileAsync::<lambda_1>::operator ()", e);
                view = Pixmill::TiffImage<std::int32_t>();
            }
        }
        // The raw pointer is borrowed from view, which lets go of the image when this lambda ends.
        // A callback that wants to keep the image has to take its own reference.
        callback(view.IsEmpty() ? nullptr : view.GetImage().GetRaw());
    });
}

// Fetches the tiles covering the box from zoom 0 up to the lower of lastZoom and the download
// limit, one request after another on the calling thread. All levels are counted first, so a box
// that is too large is refused before any traffic. A tile that fails is logged and skipped.
void TileFetcherBase::DownloadMap(const LonLatBox& box, int lastZoom, std::string folder, DownloadProgress progress) {
    constexpr const char* function = "MapServices::impl::TileFetcherBase::DownloadMap";
    struct Level {
        int Zoom;
        std::int64_t X0, X1, Y0, Y1;
    };
    std::vector<Level> levels;
    std::uint64_t total = 0;
    const int top = std::min(lastZoom, m_downloadZoomLimit);
    for (int z = 0; z <= top; ++z) {
        // Tile rows are numbered from north to south, so the largest latitude gives the first row
        // and the smallest the last.
        const Level level{z, LongitudeToTileColumn(box.min.x, z), LongitudeToTileColumn(box.max.x, z),
                          LatitudeToTileRow(box.max.y, z), LatitudeToTileRow(box.min.y, z)};
        // Counted in 64 bits before anything is fetched; an absurd box is refused whole.
        const auto span = [](std::int64_t a, std::int64_t b) -> std::uint64_t {
            if (b < a)
                return 0;
            // Both ends count: columns 2 to 5 are 3 + 1 = 4 tiles. Subtracting as unsigned avoids
            // signed overflow between far-apart ends, and the full 64-bit width is returned as it
            // is because adding 1 would wrap it to 0.
            const auto width = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
            return width == std::numeric_limits<std::uint64_t>::max() ? width : width + 1;
        };
        const std::uint64_t columns = span(level.X0, level.X1);
        const std::uint64_t rows = span(level.Y0, level.Y1);
        // Dividing the limit instead of multiplying keeps the product from wrapping round to a
        // small, acceptable number. With a limit of 100 and 30 columns, 4 rows are refused because
        // 4 > 3.
        if (columns != 0 && rows > Limits::MaxDownloadTiles / columns)
            RefuseDownload(std::numeric_limits<std::uint64_t>::max());
        total += columns * rows;
        if (total > Limits::MaxDownloadTiles)
            RefuseDownload(total);
        levels.push_back(level);
    }
    bool cancel = false;
    std::uint64_t done = 0;
    for (const Level& level : levels) {
        for (std::int64_t y = level.Y0; y <= level.Y1; ++y) {
            for (std::int64_t x = level.X0; x <= level.X1; ++x) {
                try {
                    const int tx = ToTileIndex(x);
                    const int ty = ToTileIndex(y);
                    const std::string path = GetCachedTileFilePath(folder, level.Zoom, tx, ty);
                    if (Core::Ptr<Platform::Interfaces::IHttpRequest> http = CreateTileRequest(level.Zoom, tx, ty)) {
                        LimitResponseSize(http.GetRaw(), Limits::ResponseKind::Tile);
                        if (!http->Send())
                            throw std::runtime_error("Sending the request failed");
                        Platform::Interfaces::IHttpResponse* response = http->GetResponse(true);
                        // Empty bodies are left out, so that no file of zero bytes passes for a
                        // downloaded tile.
                        if (IsStorableBody(response) && response->GetBodySize() > 0)
                            CacheFiles::WriteFileAtomically(path, response->GetBody(), response->GetBodySize());
                    }
                    if (progress) {
                        // Here done is the number of tiles finished before this one, so the first
                        // report says 0, and the call after the loops reports total. A tile that
                        // threw gets no report of its own but is still counted. Setting cancel
                        // ends the download without the closing report.
                        progress(done, total, level.Zoom, x, y, cancel);
                        if (cancel)
                            return;
                    }
                } catch (const std::exception& e) {
                    LogException(function, e);
                }
                ++done;
            }
        }
    }
    if (progress)
        progress(total, total, 0, 0, 0, cancel);
}

// Downloads a tile and the pyramid beneath it. Unlike the overload for a box it sends requests
// asynchronously, waiting on the calling thread only when MaxDownloadRequestsInFlight are under
// way. It can return while the last answers are still being written.
void TileFetcherBase::DownloadMap(int zoom, int x, int y, int lastZoom, std::string folder, DownloadProgress progress) {
    constexpr const char* function = "MapServices::impl::TileFetcherBase::DownloadMap";
    const std::uint64_t total = lastZoom < zoom ? 0 : PyramidTotal(lastZoom - zoom);
    if (total > Limits::MaxDownloadTiles)
        RefuseDownload(total);

    // Requests in flight, shared with the response handlers that may outlive this call.
    struct InFlight {
        std::mutex Mutex;
        std::condition_variable Changed;
        std::uint32_t Count = 0;
    };
    auto inFlight = std::make_shared<InFlight>();
    bool cancel = false;
    if (progress)
        progress(0, total, zoom, x, y, cancel);
    std::uint64_t done = 0;
    for (int level = 0; zoom + level <= lastZoom; ++level) {
        if (zoom + level > m_downloadZoomLimit)
            return;
        // Each level down splits a tile in four, so level n has 2^n tiles a side. For x = 3, y = 5
        // at level 1, side is 2 and the tiles are columns 6 and 7 in rows 10 and 11.
        const std::int64_t side = std::int64_t{1} << level;
        for (std::int64_t i = 0; i < side; ++i) {
            for (std::int64_t j = 0; j < side; ++j) {
                const int tileZoom = zoom + level;
                // Widened before multiplying, since the product may not fit an int. ToTileIndex
                // then checks it, and an index out of range fails that tile alone.
                const std::int64_t tileX = static_cast<std::int64_t>(x) * side + j;
                const std::int64_t tileY = static_cast<std::int64_t>(y) * side + i;
                try {
                    const std::string path =
                        GetCachedTileFilePath(folder, tileZoom, ToTileIndex(tileX), ToTileIndex(tileY));
                    if (Core::Ptr<Platform::Interfaces::IHttpRequest> http =
                            CreateTileRequest(tileZoom, ToTileIndex(tileX), ToTileIndex(tileY))) {
                        {
                            std::unique_lock<std::mutex> lock(inFlight->Mutex);
                            // The predicate is tested again after each wake-up, so spurious ones
                            // do no harm. The lock ends with this block, before the request is
                            // sent, because the response handler takes the same mutex.
                            inFlight->Changed.wait(
                                lock, [&] { return inFlight->Count < Limits::MaxDownloadRequestsInFlight; });
                            ++inFlight->Count;
                        }
                        Core::Ptr<TileFetcherBase> self(this);
                        LimitResponseSize(http.GetRaw(), Limits::ResponseKind::Tile);
                        SendWithHandler(http, [self, path, inFlight](Platform::Interfaces::IHttpResponse* response) {
                            try {
                                if (IsStorableBody(response) && response->GetBodySize() > 0)
                                    CacheFiles::WriteFileAtomically(path, response->GetBody(), response->GetBodySize());
                            } catch (const std::exception& e) {
                                LogException("MapServices::impl::TileFetcherBase::DownloadMap", e);
                            }
                            // Placed after the catch, so a tile whose file could not be written
                            // gives its slot back too and the sending loop can go on.
                            std::lock_guard<std::mutex> lock(inFlight->Mutex);
                            --inFlight->Count;
                            inFlight->Changed.notify_all();
                        });
                    }
                } catch (const std::exception& e) {
                    LogException(function, e);
                }
                // Counts tiles dealt with by this loop, failed ones included, not files written: a
                // tile may be reported while its answer is still on the way. Cancelling stops
                // further requests, but those already sent still run their handlers.
                ++done;
                if (progress) {
                    progress(done, total, tileZoom, tileX, tileY, cancel);
                    if (cancel)
                        return;
                }
            }
        }
    }
}

} // namespace MapServices::impl

namespace MapServices {

// Replaces the one handler used for all fetchers; an empty function switches the notice off.
// ReportRefusedAnswer looks the handler up only when its posted call runs, so a change also
// applies to reports still waiting in the dispatcher.
void SetRefusedAnswerHandler(RefusedAnswerHandler handler) {
    std::lock_guard lock(impl::RefusedAnswerLock());
    impl::RefusedAnswers() = std::move(handler);
}

} // namespace MapServices
