/*
 * Shows a map as raster tiles, fetched as the view moves and drawn as textured quads. Update
 * transforms the view into the tile CRS, picks a level, requests the tiles it lacks and drops
 * those out of view. An answered request is queued for ProcessTiles, which decodes on the worker
 * thread; ProcessArrivedTiles then takes the images over on the UI thread and AssignTextures gives
 * them slots of the texture pool for Draw. Only the two queues pass tiles between the threads: the
 * maps of pending, loaded and failed tiles have no lock. SetTargetCrs has to be called before
 * Update or Draw has any effect.
 */
#include <ZR/Renderers/Maps/MapLayer.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <MapServices/IWmtsFetcher.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <Platform/AppResult.h>
#include <Platform/Application.h>
#include <Platform/Threading/Threading.h>
#include <ZR/Renderers/Limits.h>
#include <ZR/Renderers/Shared/HResult.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace ZR::Renderers::Maps {

// The extent is left out on purpose: Update looks tiles up with keys whose extent is not filled
// in, and these must hash like the stored ones.
std::size_t TileKeyHash::operator()(const TileKey& key) const noexcept {
    std::size_t seed = std::hash<std::int32_t>()(key.level);
    auto combine = [&seed](std::int32_t value) {
        // Mixing in the shifted seed makes the order count, so that x=1, y=2 and x=2, y=1
        // generally hash differently.
        seed ^= std::hash<std::int32_t>()(value) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
    };
    combine(key.x);
    combine(key.y);
    return seed;
}

// Returns an image of 8-bit, four-channel pixels, red first or blue first as asked. Whatever
// cannot be decoded or shown ends in std::runtime_error, which ProcessTiles turns into a failed
// tile.
Core::Ptr<Pixmill::IImage> DecodeMapTile(const void* data, std::uint64_t size, bool swapRedBlue) {
    Core::Ptr<Pixmill::IImage> decoded;
    Core::Ptr<Core::IErrorCode> error;
    if (data == nullptr || size == 0 ||
        !CreateImageFromMemoryStream(data, size, decoded.GetAddressOf(), error.GetAddressOf()) || !decoded) {
        // The decoder's own message is preferred; a failure without one falls through to the fixed
        // text.
        if (error)
            throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
        throw std::runtime_error("Cannot cast to desired interface type!");
    }
    const std::int32_t width = decoded->GetWidth();
    const std::int32_t height = decoded->GetHeight();
    // Checked before the target image is allocated, so that a tile's header cannot ask for memory
    // without limit.
    if (width < 1 || height < 1 || width > Limits::MaxTileEdge || height > Limits::MaxTileEdge)
        throw std::runtime_error(Core::StringFormat("Tile of %d x %d pixels is outside 1..MaxTileEdge (%d)", width,
                                                    height, Limits::MaxTileEdge));
    const std::int32_t samples = decoded->GetSamplesPerPixel();
    const std::int32_t bits = decoded->GetBitsPerSample();
    if (samples < 1 || samples > 4 || (bits != 8 && bits != 16))
        throw std::runtime_error(
            Core::StringFormat("Tile pixels of %d samples of %d bits cannot be shown", samples, bits));
    Pixmill::ImageBase source(decoded);
    Pixmill::PixelAccessor* in = source.GetAccessor();
    const std::int32_t bytes = bits / 8;
    // When this is false a row cannot be walked by pointer, and the address is asked for pixel by
    // pixel further down.
    const bool contiguous = !in->readOnly;
    // Decoded RGBA bytes in memory are already the tile's layout: red and blue change places
    // where asked, without a second image.
    if (bytes == 1 && contiguous && samples == 4 && in->pixelBytes == 4) {
        if (swapRedBlue)
            for (std::int32_t y = 0; y < height; ++y) {
                std::uint8_t* p = in->GetPixelAddress(0, y);
                // Whole pixels as little-endian words, so that the loop vectorises.
                static_assert(std::endian::native == std::endian::little);
                for (std::int32_t x = 0; x < width; ++x, p += 4) {
                    std::uint32_t v;
                    std::memcpy(&v, p, 4);
                    // Green and alpha stay while the outer two bytes swap. Bytes 10 20 30 40 (hex)
                    // read as 0x40302010, become 0x40102030 and are written back as 30 20 10 40.
                    v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
                    std::memcpy(p, &v, 4);
                }
            }
        return decoded;
    }
    Pixmill::TiffImage<Pixmill::PixelDataRGBA8> target(width, height);
    // Byte positions of red and blue in the output pixel; green stays at 1 and alpha at 3.
    const int red = swapRedBlue ? 2 : 0;
    const int blue = swapRedBlue ? 0 : 2;
    // 8-bit rows in memory, the common case, convert row by row without per-sample calls.
    if (bytes == 1 && contiguous && in->pixelBytes == static_cast<std::uint64_t>(samples)) {
        for (std::int32_t y = 0; y < height; ++y) {
            std::uint8_t* out = target.GetPixelAddress(0, y);
            const std::uint8_t* p = in->GetPixelAddress(0, y);
            switch (samples) {
            case 1:
                for (std::int32_t x = 0; x < width; ++x, out += 4, ++p) {
                    // Grey fills all three colours, so the red and blue order does not matter
                    // here.
                    out[0] = out[1] = out[2] = p[0];
                    out[3] = 255;
                }
                break;
            case 2:
                for (std::int32_t x = 0; x < width; ++x, out += 4, p += 2) {
                    out[0] = out[1] = out[2] = p[0];
                    // The second sample of a two-sample tile is taken as its alpha.
                    out[3] = p[1];
                }
                break;
            case 3:
                for (std::int32_t x = 0; x < width; ++x, out += 4, p += 3) {
                    out[red] = p[0];
                    out[1] = p[1];
                    out[blue] = p[2];
                    out[3] = 255;
                }
                break;
            // Not reached with four samples: such pixels of 4 bytes have already been returned
            // above.
            default: break;
            }
        }
        return Core::Ptr<Pixmill::IImage>(target.GetImage().GetRaw());
    }
    // The general path: 16-bit samples, pixels with padding, and images that have to be read pixel
    // by pixel.
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* out = target.GetPixelAddress(0, y);
        const std::uint8_t* row = contiguous ? in->GetPixelAddress(0, y) : nullptr;
        for (std::int32_t x = 0; x < width; ++x, out += 4) {
            const std::uint8_t* pixel =
                contiguous ? row + static_cast<std::size_t>(x) * in->pixelBytes : in->GetPixelAddress(x, y);
            // The high byte of a 16-bit sample (native order).
            auto sample = [&](int index) -> std::uint8_t {
                if (bytes == 1)
                    return pixel[index];
                std::uint16_t value;
                // Copied rather than read through a cast pointer, as the sample may not be
                // aligned. 0xABCD gives 0xAB.
                std::memcpy(&value, pixel + 2 * index, 2);
                return static_cast<std::uint8_t>(value >> 8);
            };
            // Tiles without an alpha sample come out opaque.
            std::uint8_t r, g, b, a = 255;
            if (samples <= 2) {
                r = g = b = sample(0);
                if (samples == 2)
                    a = sample(1);
            } else {
                r = sample(0);
                g = sample(1);
                b = sample(2);
                if (samples == 4)
                    a = sample(3);
            }
            out[red] = r;
            out[1] = g;
            out[blue] = b;
            out[3] = a;
        }
    }
    return Core::Ptr<Pixmill::IImage>(target.GetImage().GetRaw());
}

namespace impl {

namespace {

using Platform::Logger::LevelError;
using Platform::Logger::LevelFatal;
using Wmts = MapServices::Interfaces::IWmtsFetcher;

constexpr const char* WorkerName = "Tile color processing";
// Failed attempts after which IsTileHandled reports a tile as handled, so that Update stops asking
// for it. CancelAllRequests clears the counts and gives such tiles a new chance.
constexpr std::int32_t GivenUpAfter = 3;
// Points per edge of the view that are transformed into the tile CRS.
constexpr int OutlineSteps = 8;
// The latitude of the northern edge of the XYZ tile world.
constexpr double MaxMercatorLatitude = 85.0511287798066;

D3DMATRIX ToFloats(const GraphicsEngine::Matrix4& m) noexcept {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = static_cast<float>(m(r, c));
    return out;
}

// Stricter than its name: a box whose minimum lies above its maximum fails too. That is how a view
// of which no point could be transformed is turned away.
bool IsFinite(const MapLayerBaseImpl::Box2& box) noexcept {
    return std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.max.x) &&
           std::isfinite(box.max.y) && box.min.x <= box.max.x && box.min.y <= box.max.y;
}

// Null for a fetcher that is not WMTS; callers then take the XYZ path.
Wmts* AsWmts(MapServices::Interfaces::ITileFetcher* fetcher) noexcept { return dynamic_cast<Wmts*>(fetcher); }

// Packs the colour as 0xAARRGGBB, cutting off fractions: 0.5 gives 127.5 and so 127, and
// half-transparent white becomes 0x7FFFFFFF.
std::uint32_t ToArgb(const Geometry::Color4<float>& colour) noexcept {
    auto channel = [](float value) -> std::uint32_t {
        const float scaled = value * 255.0f;
        // Written as a negation so that NaN also ends up as 0, since converting it to an integer
        // would be undefined.
        if (!(scaled > 0.0f))
            return 0;
        return scaled >= 255.0f ? 255u : static_cast<std::uint32_t>(scaled);
    };
    return channel(colour.a) << 24 | channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// MapLayerBaseImpl

MapLayerBaseImpl::MapLayerBaseImpl(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                                   Core::Ptr<GraphicsEngine::impl::Camera> camera, Core::Ptr<Fetcher> fetcher)
    : m_device(std::move(device)), m_camera(std::move(camera)), m_tileFetcher(std::move(fetcher)) {
    if (!m_tileFetcher)
        Core::detail::ThrowNotAccessible(Core::TypeName<Fetcher>());
    if (!m_camera)
        Core::detail::ThrowNotAccessible(Core::TypeName<GraphicsEngine::impl::Camera>());
    // Only the starting value: Update replaces it when a WMTS fetcher names another CRS.
    m_tileCrs = ZR::Spatial::Projection::CrsFromEpsg(4326);
    m_uiDispatcher = Platform::Threading::CreateThreadDispatcher();
    m_processingWorker = Platform::Threading::GetThreadWorker(WorkerName);
    // The posted task captures the worker and not the layer, so it may run after the layer is
    // gone.
    Core::Ptr<Platform::Threading::impl::ThreadWorker> worker = m_processingWorker;
    (void)m_processingWorker->PostVoid([worker] { worker->SetTimeout(30); });
    m_tileFetcher->SetCacheRoot((Platform::Application::GetApplicationDataFolder() / "Tiles").string());
}

MapLayerBaseImpl::~MapLayerBaseImpl() = default;

// Looks up without inserting, so asking about a tile leaves no entry behind.
std::int32_t MapLayerBaseImpl::GetFailureCount(const TileKey& key) const {
    auto found = m_failureCounts.find(key);
    return found == m_failureCounts.end() ? 0 : found->second;
}

// Has to run after either CRS changes. While one of them is missing the transformations stay as
// they were, and Update and Draw return early as long as theirs is null.
void MapLayerBaseImpl::RebuildTransformations() {
    if (!m_displayCrs || !m_tileCrs)
        return;
    m_toTileCrs = ZR::Spatial::Shape::CreateCrsTransformation(m_displayCrs.GetRaw(), m_tileCrs.GetRaw());
    m_toDisplayCrs = ZR::Spatial::Shape::CreateCrsTransformation(m_tileCrs.GetRaw(), m_displayCrs.GetRaw());
}

// The bounding box, in the tile CRS, of what is visible. Without a transformation to apply, or
// with a view that is not finite, the view is returned unchanged.
MapLayerBaseImpl::Box2 MapLayerBaseImpl::GetTileViewExtent(const Georeference::WorldGeoreferencer& georeferencer) {
    Box2 view = Box2::Empty();
    georeferencer.GetViewExtent(view);
    if (!m_toTileCrs || m_toTileCrs->IsNoOp() || !IsFinite(view))
        return view;
    // A straight edge of the view is curved in the tile CRS: the whole outline is sampled,
    // corners included, so that no edge tile is missed.
    Box2 result = Box2::Empty();
    auto add = [&](double x, double y) {
        Geometry::Point3<double> point{x, y, 0.0};
        try {
            m_toTileCrs->TransformPlanar(point);
        } catch (const std::exception&) {
            // A point outside the domain of the projection is left out and the others still count.
            // If none succeeds the result stays empty, and Update stops there.
            return;
        }
        if (std::isfinite(point.x) && std::isfinite(point.y))
            result.Extend({point.x, point.y});
    };
    // Walks all four sides at once, each from a different corner, so t never needs to reach 1.
    // Over a width of 0 to 80 the lower side gets 0, 10 ... 70 and the upper one 80, 70 ... 10: 32
    // points in all.
    for (int i = 0; i < OutlineSteps; ++i) {
        const double t = static_cast<double>(i) / OutlineSteps;
        const double x = view.min.x + (view.max.x - view.min.x) * t;
        const double y = view.min.y + (view.max.y - view.min.y) * t;
        add(x, view.min.y);
        add(view.max.x - (x - view.min.x), view.max.y);
        add(view.min.x, view.max.y - (y - view.min.y));
        add(view.max.x, y);
    }
    return result;
}

// A higher level means finer tiles on both paths. The result may lie beyond the last level there
// is, which Update limits.
std::int32_t MapLayerBaseImpl::ChooseLevel(const Georeference::WorldGeoreferencer& georeferencer) {
    const double sz = std::abs(georeferencer.GetScale().z);
    if (Wmts* wmts = AsWmts(m_tileFetcher.GetRaw())) {
        const Box2 view = GetTileViewExtent(georeferencer);
        const double dx = view.max.x - view.min.x;
        const double dy = view.max.y - view.min.y;
        const double dView = std::sqrt(dx * dx + dy * dy);
        const auto& viewport = m_camera->GetViewport();
        const double dPx = std::sqrt(viewport.width * viewport.width + viewport.height * viewport.height);
        const double s = dView / sz / (dPx * 0.00028);
        std::int32_t level = 0;
        // Expects the matrices from coarse to fine and stops at the first one finer than the view
        // needs. With denominators 4000, 2000, 1000 and s = 1500 the level is 2, the matrix of
        // 1000. If none is finer, the result is the number of matrices, one past the last index.
        for (const auto& matrix : wmts->GetTileMatrices()) {
            if (matrix.ScaleDenominator < s)
                break;
            ++level;
        }
        return level;
    }
    const double tileSize = static_cast<double>(m_tileFetcher->GetTileSize());
    // Tile lengths that fit in the camera's height: at height 2560, scale 1 and tiles of 256 this
    // is 10. The logarithm then gives k = 3 and the level 16, if the maximum zoom is at least 3.
    double r = std::abs(m_camera->GetPosition().z) / (sz * tileSize);
    // The negated test catches NaN as well as small values. A camera at height 0 is held at 0.5,
    // so k = -1 and the level is 20; NaN becomes infinity and leads to the coarsest level this
    // formula gives.
    if (!(r >= 0.5))
        r = std::isnan(r) ? std::numeric_limits<double>::infinity() : 0.5;
    const double k = std::trunc(std::log(r) / std::log(2.0));
    const double maxZoom = static_cast<double>(m_tileFetcher->GetMaxZoom());
    return static_cast<std::int32_t>(std::max(0.0, 19.0 - std::min(maxZoom, k)));
}

void MapLayerBaseImpl::CancelAllRequests() {
    // The map is emptied before the first Cancel, so a callback that runs during it finds no
    // pending entry and returns.
    auto pending = std::move(m_pendingRequests);
    m_pendingRequests.clear();
    for (auto& [key, request] : pending)
        if (request)
            request.Cancel();
    m_failureCounts.clear();
}

// One round of tile selection: mark what is still in view, request what is missing, then remove
// the rest. The early returns leave the loaded and pending tiles untouched.
void MapLayerBaseImpl::Update(const Georeference::WorldGeoreferencer& georeferencer) {
    Wmts* wmts = AsWmts(m_tileFetcher.GetRaw());
    std::vector<MapServices::Wmts::TileMatrix> matrices;
    if (wmts != nullptr) {
        const std::int32_t epsg = wmts->GetTileMatrixSetEpsgCode();
        const std::int32_t code = m_tileCrs ? m_tileCrs->GetSrsId() : 0;
        // A code of 0 keeps the current CRS. The transformations are rebuilt only on a change, as
        // this method runs again for later views.
        if (epsg != 0 && epsg != code) {
            auto crs = ZR::Spatial::Projection::CrsFromEpsg(epsg);
            if (!crs)
                return;
            m_tileCrs = crs;
            RebuildTransformations();
        }
        matrices = wmts->GetTileMatrices();
        if (matrices.empty())
            return;
    }
    if (!m_toTileCrs)
        return;
    Box2 view = GetTileViewExtent(georeferencer);
    if (!IsFinite(view))
        return;
    // Longitudes and latitudes beyond the XYZ world would give rows of no tile.
    if (wmts == nullptr && m_tileCrs && m_tileCrs->GetSrsId() == 4326) {
        // Both ends are clamped, so a view wholly outside shrinks to a line on the edge and is
        // still a valid box.
        view.min.x = std::clamp(view.min.x, -180.0, 180.0);
        view.max.x = std::clamp(view.max.x, -180.0, 180.0);
        view.min.y = std::clamp(view.min.y, -MaxMercatorLatitude, MaxMercatorLatitude);
        view.max.y = std::clamp(view.max.y, -MaxMercatorLatitude, MaxMercatorLatitude);
    }
    const std::int32_t level = ChooseLevel(georeferencer);
    // Coarser levels are loaded as well where asked for: level 12 with 2 coarser levels starts at
    // 10.
    const std::int32_t start = m_fillCoarserLevels == 1 ? std::max(0, level - GetCoarserLevelCount()) : level;

    // The loaded and pending tiles in key order, each once; those still in view are marked.
    std::vector<std::pair<TileKey, bool>> wanted;
    {
        // Taken before any new fetch, so tiles requested in this round are not in the list and
        // cannot be removed at its end.
        std::vector<TileKey> loaded = GetLoadedTiles();
        wanted.reserve(loaded.size() + m_pendingRequests.size());
        for (const TileKey& key : loaded)
            wanted.emplace_back(key, false);
        for (const auto& [key, request] : m_pendingRequests)
            wanted.emplace_back(key, false);
    }
    auto byKey = [](const std::pair<TileKey, bool>& a, const std::pair<TileKey, bool>& b) { return a.first < b.first; };
    // The binary search below depends on this order, and the removal of duplicates on equal keys
    // being neighbours.
    std::stable_sort(wanted.begin(), wanted.end(), byKey);
    wanted.erase(
        std::unique(wanted.begin(), wanted.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        wanted.end());

    SetLevel(level);
    // Each position visited uses it up, not only those fetched, so a very large range still ends.
    std::int64_t budget = Limits::MaxTilesPerUpdate;
    const std::int32_t last = std::min(level, m_tileFetcher->GetMaxZoom());
    for (std::int32_t z = start; z <= last && budget > 0; ++z) {
        MapServices::TileRange range = m_tileFetcher->GetTileRange(view, z);
        // The last column and row a level has.
        std::int64_t maxColumn = 0;
        std::int64_t maxRow = 0;
        if (wmts != nullptr) {
            // ChooseLevel can return a level past the last matrix.
            if (z >= static_cast<std::int32_t>(matrices.size()))
                continue;
            maxColumn = matrices[static_cast<std::size_t>(z)].MatrixWidth - 1;
            maxRow = matrices[static_cast<std::size_t>(z)].MatrixHeight - 1;
        } else {
            // Level 3 has 8 columns and rows, so the last is 7. From level 62 on, the largest
            // value stands in to keep the shift within 64 bits.
            maxColumn = maxRow = z >= 62 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << z) - 1;
        }
        const std::int64_t firstColumn = std::clamp<std::int64_t>(range.min.x, 0, maxColumn);
        const std::int64_t firstRow = std::clamp<std::int64_t>(range.min.y, 0, maxRow);
        // The upper end is not raised to 0: a range of -5 to -2 becomes 0 to -2 and is skipped by
        // the test below.
        const std::int64_t lastColumn = std::min(range.max.x, maxColumn);
        const std::int64_t lastRow = std::min(range.max.y, maxRow);
        if (firstColumn > lastColumn || firstRow > lastRow)
            continue;
        for (std::int64_t x = firstColumn; x <= lastColumn && budget > 0; ++x) {
            for (std::int64_t y = firstRow; y <= lastRow && budget > 0; ++y) {
                --budget;
                const int ix = static_cast<int>(x);
                const int iy = static_cast<int>(y);
                if (!m_tileFetcher->IsTileInRange(ix, iy, z))
                    continue;
                // Keys compare without their extent: it is computed only for a fetch.
                TileKey key;
                key.level = z;
                key.x = ix;
                key.y = iy;
                if (IsTileHandled(key)) {
                    // A tile that was given up is handled as well but is neither loaded nor
                    // pending, so the search may find nothing.
                    auto found =
                        std::lower_bound(wanted.begin(), wanted.end(), std::pair<TileKey, bool>(key, false), byKey);
                    if (found != wanted.end() && found->first == key)
                        found->second = true;
                    continue;
                }
                // The stored key carries this extent all the way to Draw, which places the tile by
                // it.
                key.extent = m_tileFetcher->GetTileBounds(ix, iy, z);
                // The entry is made only after this call returns, while the callback ignores keys
                // that are not pending; the answer therefore has to come later than the call.
                MapServices::TileRequest request = FetchTile(key);
                // A null request leaves no trace, neither pending nor failed, so the next Update
                // asks again.
                if (request)
                    m_pendingRequests[key] = std::move(request);
            }
        }
    }

    std::vector<TileKey> removal;
    for (const auto& [key, keep] : wanted)
        if (!keep)
            removal.push_back(key);
    for (const TileKey& key : removal) {
        auto found = m_pendingRequests.find(key);
        if (found != m_pendingRequests.end()) {
            // Taken out of the map before Cancel, for the same reason as in CancelAllRequests.
            MapServices::TileRequest request = std::move(found->second);
            m_pendingRequests.erase(found);
            if (request)
                request.Cancel();
        }
    }
    // Keys that were only pending are in the list too; RemoveTiles passes over them.
    RemoveTiles(removal);
}

// ---------------------------------------------------------------------------------------------
// MapLayerRasterImpl

MapLayerRasterImpl::MapLayerRasterImpl(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                                       Core::Ptr<GraphicsEngine::impl::Camera> camera, Core::Ptr<Fetcher> fetcher)
    : MapLayerBaseImpl(std::move(device), std::move(camera), std::move(fetcher)) {
    if (!m_device || m_device->GetNativeDevice() == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<IDirect3DDevice9>());
    m_tileSize = m_tileFetcher->GetTileSize();
    if (m_tileSize < 1 || m_tileSize > Limits::MaxTileEdge)
        throw std::runtime_error(
            Core::StringFormat("Tile size %d is outside 1..MaxTileEdge (%d)", m_tileSize, Limits::MaxTileEdge));
    auto* engine = dynamic_cast<GraphicsEngine::impl::GraphicsDevice*>(m_device.GetRaw());
    // UploadTile copies bytes as they are, so decoded tiles have to match this format: red first
    // in memory for A8B8G8R8, blue first for A8R8G8B8.
    m_format = engine != nullptr && engine->Is9On12() ? D3DFMT_A8B8G8R8 : D3DFMT_A8R8G8B8;
    // The destructor does not run when a constructor throws, so textures already created have to
    // be released here.
    try {
        ExpandTexturePool();
    } catch (...) {
        for (IDirect3DTexture9* texture : m_textures)
            texture->Release();
        m_textures.clear();
        throw;
    }
    // Registered last, because the worker may call ProcessTiles as soon as the handler is known.
    m_processingHandlerId =
        m_processingWorker->AddEventHandler(Platform::Threading::ThreadEventKind::Timeout, [this] { ProcessTiles(); });
}

MapLayerRasterImpl::~MapLayerRasterImpl() {
    // Waits for a running round: ProcessTiles never runs for a destroyed layer.
    m_processingWorker->RemoveEventHandler(Platform::Threading::ThreadEventKind::Timeout, m_processingHandlerId);
    m_toProcess.clear();
    m_processed.clear();
    for (IDirect3DTexture9* texture : m_textures)
        texture->Release();
}

// Adds one block of free slots. A slot is an index into both m_textures and m_slotInUse, so the
// two have to grow together; textures made before a failure stay in the pool as usable slots.
void MapLayerRasterImpl::ExpandTexturePool() {
    IDirect3DDevice9* native = m_device->GetNativeDevice();
    for (std::int32_t i = 0; i < Limits::TexturePoolBlock; ++i) {
        IDirect3DTexture9* texture = nullptr;
        // UploadTile locks with D3DLOCK_DISCARD, which needs a dynamic texture.
        const HRESULT hr = native->CreateTexture(static_cast<UINT>(m_tileSize), static_cast<UINT>(m_tileSize), 1,
                                                 D3DUSAGE_DYNAMIC, m_format, D3DPOOL_DEFAULT, &texture, nullptr);
        if (FAILED(hr) || texture == nullptr) {
            Platform::Logger::AppResult failed(
                LevelFatal, "ZR::Renderers::Maps::impl::MapLayerRasterImpl::ExpandTexturePool",
                "Source/Private/Renderers/Maps/MapLayer", 428, "Failed to create new texture!");
            throw std::runtime_error("Failed to create new texture!");
        }
        m_textures.push_back(texture);
        m_slotInUse.push_back(0);
    }
}

// Loaded tiles remain valid: their extents are in the tile CRS, and Draw transforms them each
// time.
void MapLayerRasterImpl::SetTargetCrs(ZR::Interfaces::ICrs* crs) {
    m_displayCrs = crs;
    RebuildTransformations();
}

// Forgets the tiles but keeps the textures, whose slots all become free. Tiles still in the queues
// are dropped on arrival, as their keys are no longer pending.
void MapLayerRasterImpl::Reset() {
    m_loadedTiles.clear();
    CancelAllRequests();
    std::fill(m_slotInUse.begin(), m_slotInUse.end(), std::uint8_t{0});
    m_tileTextures.clear();
}

// True for a tile that is loaded, on its way or given up: Update must not fetch it.
bool MapLayerRasterImpl::IsTileHandled(const TileKey& key) {
    return m_loadedTiles.count(key) != 0 || m_pendingRequests.count(key) != 0 || GetFailureCount(key) >= GivenUpAfter;
}

void MapLayerRasterImpl::RemoveTiles(const std::vector<TileKey>& keys) {
    for (const TileKey& key : keys) {
        m_loadedTiles.erase(key);
        ReleaseTexture(key);
    }
}

std::vector<TileKey> MapLayerRasterImpl::GetLoadedTiles() {
    std::vector<TileKey> keys;
    keys.reserve(m_loadedTiles.size());
    for (const auto& [key, image] : m_loadedTiles)
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

MapServices::TileRequest MapLayerRasterImpl::FetchTile(const TileKey& key) {
    // Held by the callback, so the layer stays alive while an answer may still come.
    Core::Ptr<MapLayerRasterImpl> self(this);
    return m_tileFetcher->FetchTileDataAsync(key.level, key.x, key.y, [self, key](const Data::Array& data) {
        auto found = self->m_pendingRequests.find(key);
        // The request was cancelled or the layer reset in the meantime.
        if (found == self->m_pendingRequests.end())
            return;
        if (!data.GetInterface() || data.GetSize() == 0) {
            // No longer pending, so the next Update tries again until the failures reach
            // GivenUpAfter.
            self->m_pendingRequests.erase(found);
            ++self->m_failureCounts[key];
            return;
        }
        // The entry stays pending while the tile is decoded, which keeps Update from fetching it
        // twice. The request travels along so that ProcessTiles can see a late cancellation.
        self->m_toProcess.push({key, found->second.GetInterface(), data, nullptr});
    });
}

// Runs on the worker thread, so it keeps to the queues and leaves the tile maps to
// ProcessArrivedTiles.
void MapLayerRasterImpl::ProcessTiles() {
    // A request's callback holds the layer, so the last request let go may end the layer:
    // they go only once the round is done with the layer's members.
    std::vector<Core::Ptr<MapServices::Interfaces::ITileRequest>> answered;
    MapTileProcessing item;
    while (m_toProcess.try_pop(item)) {
        answered.push_back(std::move(item.request));
        // Whoever cancelled has already taken the entry out of the pending map, so no result is
        // owed.
        if (answered.back() && answered.back()->IsCancelled())
            continue;
        Core::Ptr<Pixmill::IImage> image;
        try {
            image = DecodeMapTile(item.data.GetInterface() ? item.data.GetData() : nullptr,
                                  item.data.GetInterface() ? item.data.GetSize() : 0, m_swapRedBlue);
        } catch (const std::exception& e) {
            // The exception ends here; one bad tile does not stop the round.
            Platform::Logger::AppResult failed(
                LevelError, "ZR::Renderers::Maps::impl::MapLayerRasterImpl::ProcessTiles", __FILE__, __LINE__,
                "Tile %d/%d/%d: %s", item.key.level, item.key.x, item.key.y, e.what());
        }
        // An empty image tells the UI thread that the tile failed.
        m_processed.push({item.key, nullptr, Data::Array(Core::Ptr<::Data::Interfaces::IArray>()), std::move(image)});
        // Lets go of the tile's data before the next one is popped.
        item = MapTileProcessing{};
    }
}

// The UI thread's half of the work: here a tile stops being pending and becomes loaded or failed.
// Results whose key is no longer pending are dropped.
void MapLayerRasterImpl::ProcessArrivedTiles() {
    MapTileProcessing item;
    while (m_processed.try_pop(item)) {
        auto found = m_pendingRequests.find(item.key);
        if (found != m_pendingRequests.end()) {
            m_pendingRequests.erase(found);
            if (item.image)
                m_loadedTiles[item.key] = std::move(item.image);
            else
                ++m_failureCounts[item.key];
        }
        item = MapTileProcessing{};
    }
    // Called even if nothing arrived, since slots freed by RemoveTiles may now serve tiles left
    // waiting earlier.
    AssignTextures();
}

// Gives slots, in key order, to loaded tiles that have none, and fills their textures. Tiles that
// find no slot keep their decoded image and are tried again at the next call.
void MapLayerRasterImpl::AssignTextures() {
    std::vector<TileKey> waiting;
    for (const auto& [key, image] : m_loadedTiles)
        if (m_tileTextures.count(key) == 0)
            waiting.push_back(key);
    if (waiting.empty())
        return;
    std::sort(waiting.begin(), waiting.end());
    std::size_t next = 0;
    for (const TileKey& key : waiting) {
        // The search goes on from the last slot found, as none is freed during this loop.
        while (next < m_slotInUse.size() && m_slotInUse[next] != 0)
            ++next;
        if (next == m_slotInUse.size()) {
            // The pool grows by whole blocks only. With blocks of 16 and a limit of 64, for
            // instance, 48 textures may still grow but 49 may not.
            if (m_textures.size() + Limits::TexturePoolBlock > static_cast<std::size_t>(Limits::MaxPoolTextures))
                return;
            try {
                ExpandTexturePool();
            } catch (const std::exception&) {
                return;
            }
        }
        // After an expansion, next is the index of the first new slot. The entry must exist before
        // UploadTile, which looks the texture up by it.
        m_tileTextures[key] = static_cast<std::int32_t>(next);
        m_slotInUse[next] = 1;
        UploadTile(key);
    }
}

void MapLayerRasterImpl::UploadTile(const TileKey& key) {
    auto loaded = m_loadedTiles.find(key);
    auto slot = m_tileTextures.find(key);
    // The image is null once it has been uploaded, so a second call changes nothing.
    if (loaded == m_loadedTiles.end() || slot == m_tileTextures.end() || !loaded->second)
        return;
    Pixmill::ImageBase image(loaded->second);
    IDirect3DTexture9* texture = m_textures[static_cast<std::size_t>(slot->second)];
    texture->AddRef();
    D3DLOCKED_RECT locked{};
    const HRESULT hr = texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
    if (FAILED(hr)) {
        Shared::DebugOutputHRESULTCodeDirectX(hr);
        texture->Release();
        return;
    }
    // A larger image is cropped to its top left part, not scaled.
    const std::int32_t width = std::min(image.Width(), m_tileSize);
    const std::int32_t height = std::min(image.Height(), m_tileSize);
    // The visible bytes of a row. The driver's Pitch may be larger, so only the step between rows
    // uses it.
    const std::size_t rowBytes = static_cast<std::size_t>(m_tileSize) * 4;
    const std::size_t copied = static_cast<std::size_t>(width) * 4;
    auto* destination = static_cast<std::uint8_t*>(locked.pBits);
    // A smaller image leaves the rest of the texture transparent, not the previous tile.
    for (std::int32_t row = 0; row < m_tileSize; ++row, destination += locked.Pitch) {
        if (row < height) {
            // For an image 200 wide in a texture of 256, 800 bytes are copied and the remaining
            // 224 cleared.
            std::memcpy(destination, image.GetPixelAddress(0, row), copied);
            std::memset(destination + copied, 0, rowBytes - copied);
        } else {
            std::memset(destination, 0, rowBytes);
        }
    }
    // The texture holds the tile now: its decoded image is not kept beside it (the key stays,
    // and a slot is freed only with its tile).
    if (SUCCEEDED(texture->UnlockRect(0)))
        loaded->second = nullptr;
    texture->Release();
}

void MapLayerRasterImpl::ReleaseTexture(const TileKey& key) {
    auto found = m_tileTextures.find(key);
    if (found == m_tileTextures.end())
        return;
    // Only the slot is given back. The texture stays allocated and is overwritten by the next tile
    // that gets it.
    m_slotInUse[static_cast<std::size_t>(found->second)] = 0;
    m_tileTextures.erase(found);
}

// Multiplies texture colour and alpha by the tint, so opaque white shows the tile unchanged. This
// replaces the plain texture selection of the device's defaults on stage 0.
void MapLayerRasterImpl::SetTextureStages() {
    IDirect3DDevice9* native = m_device->GetNativeDevice();
    native->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    native->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    native->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CONSTANT);
    native->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    native->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    native->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CONSTANT);
    native->SetTextureStageState(0, D3DTSS_CONSTANT, ToArgb(m_tint));
}

// Draws each tile that has a texture as one quad, with one upload and one draw call per tile.
void MapLayerRasterImpl::Draw(VertexBuffer& vertices, const Georeference::WorldGeoreferencer& georeferencer) {
    if (!m_toDisplayCrs || vertices.GetBuffer() == nullptr)
        return;
    SetTextureStages();
    IDirect3DDevice9* native = m_device->GetNativeDevice();
    const Geometry::Point3<double>& camera = m_camera->GetPosition();
    const D3DMATRIX world = ToFloats(GraphicsEngine::Matrix4::Identity());
    const D3DMATRIX view = ToFloats(m_camera->GetViewMatrix());
    const D3DMATRIX projection = ToFloats(m_camera->GetProjectionMatrix());
    // The layers drawn before may have bound their own vertices (a vector layer's shapes).
    native->SetFVF(GraphicsEngine::TexturedVertex::Format);
    native->SetStreamSource(0, vertices.GetBuffer(), 0, sizeof(GraphicsEngine::TexturedVertex));
    for (const TileKey& key : GetDrawOrder()) {
        // Cannot fail: GetDrawOrder takes its keys from this same map.
        const std::int32_t slot = m_tileTextures.at(key);
        const Box2& e = key.extent;
        // Clockwise from the top left, with y pointing up; the vertex numbers below refer to this
        // order.
        Geometry::Point3<double> corners[4] = {
            {e.min.x, e.max.y, 0.0}, {e.max.x, e.max.y, 0.0}, {e.max.x, e.min.y, 0.0}, {e.min.x, e.min.y, 0.0}};
        bool placed = true;
        float xy[4][2];
        for (int i = 0; i < 4 && placed; ++i) {
            try {
                m_toDisplayCrs->TransformPlanar(corners[i]);
            } catch (const std::exception&) {
                // A tile with a corner that cannot be transformed is skipped, and the others are
                // still drawn.
                placed = false;
                break;
            }
            const auto scene = georeferencer.FromWorld({corners[i].x, corners[i].y, 0.0});
            // The camera is subtracted in double precision, before the cast. Near 5,000,000 a
            // float moves in steps of 0.5, so 5,000,000.3 would be rounded to 5,000,000.5, while
            // the difference 0.3 survives.
            xy[i][0] = static_cast<float>(scene.x - camera.x);
            xy[i][1] = static_cast<float>(scene.y - camera.y);
            placed = std::isfinite(xy[i][0]) && std::isfinite(xy[i][1]);
        }
        if (!placed)
            continue;
        auto vertex = [&](int corner, float u, float v) {
            // The vertex colour has no effect, as the texture stages combine only the texture and
            // the constant tint.
            return GraphicsEngine::TexturedVertex{xy[corner][0], xy[corner][1], 0.0f, 0xFF000000u, u, v};
        };
        // Two triangles that share the diagonal from corner 0 to corner 2. Texture row 0 lies on
        // the upper edge, where the image starts.
        const GraphicsEngine::TexturedVertex quad[6] = {vertex(0, 0, 0), vertex(1, 1, 0), vertex(2, 1, 1),
                                                        vertex(2, 1, 1), vertex(3, 0, 1), vertex(0, 0, 0)};
        // Each tile refills the same start of the buffer, so its draw call has to follow before
        // the next upload.
        vertices.Upload(quad);
        native->SetTexture(0, m_textures[static_cast<std::size_t>(slot)]);
        native->SetTransform(D3DTS_WORLD, &world);
        native->SetTransform(D3DTS_VIEW, &view);
        native->SetTransform(D3DTS_PROJECTION, &projection);
        native->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
    // Both stages are left disabled, so whatever draws textures next has to set its own, as this
    // method does at its start.
    native->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    native->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

std::size_t MapLayerRasterImpl::GetFreeSlotCount() const {
    return static_cast<std::size_t>(std::count(m_slotInUse.begin(), m_slotInUse.end(), std::uint8_t{0}));
}

// Returns -1 for a tile without a texture; slot 0 is a valid one.
std::int32_t MapLayerRasterImpl::GetTextureSlot(const TileKey& key) const {
    auto found = m_tileTextures.find(key);
    return found == m_tileTextures.end() ? -1 : found->second;
}

std::vector<TileKey> MapLayerRasterImpl::GetDrawOrder() const {
    std::vector<TileKey> keys;
    keys.reserve(m_tileTextures.size());
    for (const auto& [key, slot] : m_tileTextures)
        keys.push_back(key);
    // Makes the drawing order depend on the keys alone and not on how the map happens to store
    // them.
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace impl

} // namespace ZR::Renderers::Maps
