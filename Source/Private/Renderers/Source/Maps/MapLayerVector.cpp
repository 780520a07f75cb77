/*
 * Shows map tiles that arrive as vector data. FetchTile requests a tile, a worker has the tile
 * reader decode it into shape objects, and a task on the UI dispatcher files them under the tile's
 * key and commits the buffers of the shape layers they belong to. A key sits in the pending set
 * from request to outcome, and failures are counted so that hopeless tiles are dropped. The
 * reader's shape layers are registered in a shape renderer shared with other map layers, which
 * holds the drawable object for each of them.
 */
#include <ZR/Renderers/Maps/MapLayerVector.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectLock.h>
#include <Core/TypeName.h>
#include <Platform/AppResult.h>
#include <Platform/Logger.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <algorithm>
#include <exception>

namespace ZR::Renderers::Maps::impl {

namespace {

using Platform::Logger::LevelError;

// A tile whose fetch failed this often is not asked for again while it stays in view.
constexpr std::int32_t GivenUpAfter = 3;

} // namespace

// ---------------------------------------------------------------------------------------------
// MapLayerVectorImpl

MapLayerVectorImpl::MapLayerVectorImpl(Core::Ptr<GraphicsEngine::IGraphicsDevice> device,
                                       Core::Ptr<GraphicsEngine::impl::Camera> camera, Core::Ptr<Fetcher> fetcher,
                                       Core::Ptr<Shape::LayerRenderer> shapeLayerRenderer)
    : MapLayerBaseImpl(std::move(device), std::move(camera), std::move(fetcher)),
      m_shapeLayerRenderer(std::move(shapeLayerRenderer)) {
    if (!m_shapeLayerRenderer)
        Core::detail::ThrowNotAccessible(Core::TypeName<Shape::LayerRenderer>());
    m_tileReader = Core::Ptr<Reader>::Adopt(new Reader());
    std::vector<Core::Ptr<ShapeLayer>> layers = m_tileReader->GetLayerList();
    // Registered from the last entry to the first, the same order in which Draw walks them.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it)
        m_shapeLayerRenderer->CreateLayerObject(it->GetRaw());
    // MapLayerRendererImpl::RefreshLabels recognises vector layers by this value.
    m_kind = 1;
}

MapLayerVectorImpl::~MapLayerVectorImpl() {
    // The shape renderer is shared and may outlive this layer, so the entries made in the
    // constructor have to be taken out here or they would stay in it.
    if (m_shapeLayerRenderer && m_tileReader)
        for (const Core::Ptr<ShapeLayer>& layer : m_tileReader->GetLayerList())
            (void)m_shapeLayerRenderer->RemoveLayerObject(layer.GetRaw());
    m_tileReader = nullptr;
    m_loadedTiles.clear();
    m_loadedKeysStale = true;
    m_shapeLayerRenderer = nullptr;
}

std::vector<Core::Ptr<MapLayerVectorImpl::ShapeLayer>>
MapLayerVectorImpl::CollectOwningLayers(const std::vector<ShapeObject>& objects) {
    std::vector<Core::Ptr<ShapeLayer>> layers;
    // Each owner is listed once, however many of its objects occur. Objects that are not memory
    // shapes, or that belong to no layer, are skipped.
    for (const ShapeObject& object : objects) {
        auto* shape = ZR::Spatial::Shape::AsMemoryShape(object.GetInterface().GetRaw());
        ShapeLayer* owner = shape != nullptr ? shape->GetLayer() : nullptr;
        if (owner == nullptr)
            continue;
        if (std::none_of(layers.begin(), layers.end(), [owner](const auto& layer) { return layer.GetRaw() == owner; }))
            layers.emplace_back(owner);
    }
    return layers;
}

// Layers the shape renderer has no object for are passed over silently.
void MapLayerVectorImpl::CommitTileLayers(const std::vector<Core::Ptr<ShapeLayer>>& layers) {
    for (const Core::Ptr<ShapeLayer>& layer : layers)
        if (Shape::LayerObject* object = m_shapeLayerRenderer->FindLayerObject(layer.GetRaw()))
            object->CommitBuffers(255);
}

void MapLayerVectorImpl::SetTargetCrs(ZR::Interfaces::ICrs* crs) {
    m_displayCrs = crs;
    RebuildTransformations();
    m_tileReader->SetTargetCrs(Core::Ptr<ZR::Interfaces::ICrs>(crs));
    // A new CRS concerns every shape layer, so all are committed, not just the owners of some
    // objects.
    CommitTileLayers(m_tileReader->GetLayerList());
}

void MapLayerVectorImpl::Reset() {
    std::vector<ShapeObject> objects;
    for (auto& [key, list] : m_loadedTiles)
        objects.insert(objects.end(), list.begin(), list.end());
    // The owners are read from the objects themselves, so they are collected before RemoveObjects
    // detaches anything. The commit at the end then reaches just the layers that lost objects.
    const std::vector<Core::Ptr<ShapeLayer>> owners = CollectOwningLayers(objects);
    m_tileReader->RemoveObjects(objects);
    m_loadedTiles.clear();
    m_loadedKeysStale = true;
    CancelAllRequests();
    CommitTileLayers(owners);
}

void MapLayerVectorImpl::Draw(VertexBuffer&, const Georeference::WorldGeoreferencer&) {
    std::vector<Core::Ptr<ShapeLayer>> layers = m_tileReader->GetLayerList();
    // Back to front: a list a, b, c is drawn as c, b, a, which leaves a on top. Each layer's
    // buffers are committed right before it is drawn.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
        Shape::LayerObject* object = m_shapeLayerRenderer->FindLayerObject(it->GetRaw());
        if (object == nullptr)
            continue;
        object->CommitBuffers(0);
        object->Draw();
    }
}

void MapLayerVectorImpl::SetVisible(bool visible) {
    m_visible = visible;
    // The reader carries its own flag, which has to follow the layer's.
    m_tileReader->visible = visible;
}

// True when no request is needed: the tile is loaded, on its way, or given up. After two failures
// it may still be requested, after the third it may not.
bool MapLayerVectorImpl::IsTileHandled(const TileKey& key) {
    return m_loadedTiles.count(key) != 0 || m_pendingRequests.count(key) != 0 || GetFailureCount(key) >= GivenUpAfter;
}

// Keys that are not loaded are ignored, and pending requests are left running. The objects of all
// tiles are gathered first, so that the reader and the buffers are updated once for the whole
// batch.
void MapLayerVectorImpl::RemoveTiles(const std::vector<TileKey>& keys) {
    std::vector<ShapeObject> removal;
    for (const TileKey& key : keys) {
        auto found = m_loadedTiles.find(key);
        if (found == m_loadedTiles.end())
            continue;
        removal.insert(removal.end(), found->second.begin(), found->second.end());
        m_loadedTiles.erase(found);
        m_loadedKeysStale = true;
    }
    const std::vector<Core::Ptr<ShapeLayer>> owners = CollectOwningLayers(removal);
    m_tileReader->RemoveObjects(removal);
    CommitTileLayers(owners);
}

// Asked every frame: the keys are walked and sorted again only after a change.
std::vector<TileKey> MapLayerVectorImpl::GetLoadedTiles() {
    // Code that changes the keys of m_loadedTiles must set this flag, or callers keep getting the
    // old list.
    if (m_loadedKeysStale) {
        m_loadedKeys.clear();
        m_loadedKeys.reserve(m_loadedTiles.size());
        for (const auto& [key, objects] : m_loadedTiles)
            m_loadedKeys.push_back(key);
        std::sort(m_loadedKeys.begin(), m_loadedKeys.end());
        m_loadedKeysStale = false;
    }
    return m_loadedKeys;
}

MapServices::TileRequest MapLayerVectorImpl::FetchTile(const TileKey& key) {
    // The captured reference keeps the layer alive until the callback and the tasks it posts have
    // finished.
    Core::Ptr<MapLayerVectorImpl> self(this);
    return m_tileFetcher->FetchTileDataAsync(key.level, key.x, key.y, [self, key](const ::Data::Array& data) {
        // Data for a request that was cancelled, or for a tile loaded in the meantime, is dropped.
        if (self->m_pendingRequests.count(key) == 0 || self->m_loadedTiles.count(key) != 0)
            return;
        if (!data.GetInterface()) {
            Platform::Logger::AppResult failed(LevelError,
                                               "ZR::Renderers::Maps::impl::MapLayerVectorImpl::FetchTile::<lambda>",
                                               "Source/Private/Renderers/Maps/MapLayer", 720, "Data failed!");
            // Leaving the pending set makes the tile requestable again, until the failure count
            // reaches GivenUpAfter.
            self->m_pendingRequests.erase(key);
            ++self->m_failureCounts[key];
            return;
        }
        (void)self->m_processingWorker->PostVoid([self, key, data] {
            // Only the decoding happens on the worker. The result is carried to the dispatcher
            // task below, which alone updates the tile map and the counters for it.
            std::vector<ShapeObject> objects;
            bool decoded = true;
            try {
                objects = self->m_tileReader->AddData(data, key.x, key.y, key.level);
            } catch (const std::exception& e) {
                decoded = false;
                Platform::Logger::AppResult failed(
                    LevelError, "ZR::Renderers::Maps::impl::MapLayerVectorImpl::FetchTile::<lambda>", __FILE__,
                    __LINE__, "Tile %d/%d/%d: %s", key.level, key.x, key.y, e.what());
            }
            // A tile that cannot be decoded counts as a failed fetch, so that it is not
            // left pending for ever.
            (void)self->m_uiDispatcher->PostVoid([self, key, decoded, objects = std::move(objects)] {
                if (!decoded) {
                    ++self->m_decodeFailures;
                    self->m_pendingRequests.erase(key);
                    ++self->m_failureCounts[key];
                    return;
                }
                self->m_loadedTiles[key] = objects;
                self->m_loadedKeysStale = true;
                self->CommitTileLayers(CollectOwningLayers(objects));
                // Cleared last, once the tile is in m_loadedTiles, so IsTileHandled has no gap in
                // which the tile would look unrequested.
                self->m_pendingRequests.erase(key);
            });
        });
    });
}

void MapLayerVectorImpl::SetLevel(std::int32_t level) {
    if (level == m_tileReader->level)
        return;
    Reader* reader = m_tileReader.GetRaw();
    // Held to the end, so that others taking the reader's lock see style, level and slots change
    // together.
    Core::ObjectLock lock(reader);
    reader->Style().ApplyLevelStops(level);
    const std::int32_t old = reader->level;
    reader->level = level;
    // -1 means no level was set before, so there are no slots to move yet.
    if (old == -1)
        return;
    // A jump of k levels moves every slot k places (k mod 3), so that each level stays in
    // the slot L - level.
    reader->RotateSlots(static_cast<std::int32_t>((static_cast<std::int64_t>(level) - old) % 3));
    reader->RebuildLayerList();
}

} // namespace ZR::Renderers::Maps::impl
