#pragma once

#include "LayerPageLoaders.h"

#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/ShapeLayerOverrides.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>

namespace ZR::Spatial::Shape::impl {

// A read-only layer over one GeoPackage table or one shapefile that holds only a window
// of consecutive shapes in memory. Its shapes are the source's (indexes 0 to source
// count - 1) followed by the shapes added through the interface; queries go to the file
// and are merged with the added shapes. One thread at a time may use it, also for
// reading: every operation holds the object's (recursive) lock.
class CachedShapeLayerImpl final : public ZR::Interfaces::IShapeLayer2 {
public:
    // Reads the metadata and the first page (at most five shapes) of a GeoPackage table
    // or, without a table, of a shapefile; throws on failure.
    static Core::Ptr<CachedShapeLayerImpl> Create(const std::string& path, const std::optional<std::string>& table,
                                                  std::uint64_t pageSize);

    CachedShapeLayerImpl(const CachedShapeLayerImpl&) = delete;
    CachedShapeLayerImpl& operator=(const CachedShapeLayerImpl&) = delete;

    // Core::IObject
    void AddReference() noexcept override;
    void Release() noexcept override;
    void Lock() override;
    bool TryLock() override;
    void Unlock() override;

    // ZR::Interfaces::IShapeLayer and IShapeLayer2
    ZR_SHAPE_LAYER_OVERRIDES
    ZR_SHAPE_LAYER2_OVERRIDES

    // The page size and the current window [start, end) of source indexes.
    std::uint64_t GetPageSize() const noexcept { return m_pageSize; }
    std::uint64_t GetWindowStart() const noexcept { return m_windowStart; }
    std::uint64_t GetWindowEnd() const noexcept { return m_windowEnd; }
    std::uint64_t GetSourceCount() const noexcept { return m_sourceCount; }

private:
    using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
    using Guard = std::lock_guard<std::recursive_mutex>;

    CachedShapeLayerImpl(std::uint64_t pageSize, std::string path, std::string table);
    ~CachedShapeLayerImpl() override;

    // ---- paging
    // Moves the window to [start, start + page size): fetch, empty the window layer,
    // move the fetched shapes in, then the new bounds.
    void MoveWindow(std::uint64_t start);
    // A run of source shapes by position; GeoPackage tables with an integer row key
    // are read from the nearest known key instead of a scan from the first row.
    LayerPtr FetchRun(std::uint64_t offset, std::uint64_t count);
    // Remembers the row keys of the first and last shape of a run read at offset.
    void RememberKeys(std::uint64_t offset, ZR::Interfaces::IShapeLayer& run);
    // Any fetch of the source through the loader of its extension.
    LayerPtr Fetch(std::uint64_t offset, std::uint64_t count, const PageBoxes& boxes,
                   ZR::Interfaces::IFilter* filter) const;

    // ---- queries against the source
    // A box in the layer's target coordinates turned into source coordinates.
    PageBox ToSourceBox(const PageBox& box) const;
    // Every source shape meeting the region (target coordinates), in the layer's target CRS.
    LayerPtr QueryRegion(const PageBox& region) const;
    LayerPtr QueryRegions(const PageBoxes& regions) const;
    LayerPtr QueryFilter(ZR::Interfaces::IFilter* filter) const;
    // An empty layer with the attribute model, for queries that need no fetch.
    LayerPtr EmptyTemporary() const;
    void KeepAsQueryLayer(const LayerPtr& temporary) { m_query = temporary; }
    // A list query of the upper interface: forwarded without a source; else the
    // source's shapes in the regions, then the added shapes' answer.
    template <class Regions, class Call>
    bool ListQuery(Regions&& regions, bool keep, ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error,
                   Call&& call);
    // A hit test of the layer interface: forwarded without a source; else the source's
    // shapes in the regions (none: an empty answer), then the added shapes' hits. A
    // failure is logged and leaves no answer.
    template <class Regions, class Call>
    void HitQuery(const char* function, Regions&& regions, ::Data::Interfaces::IArray** out, Call&& call);
    // A new in-memory layer with the attribute model; with shapes, all source shapes
    // followed by the added ones.
    LayerPtr CopyOfLayer(bool withShapes) const;
    // Rebuilds the transformation from the target CRS to the source CRS.
    void PrepareTransformation(ZR::Interfaces::ICrs* target);

    // ---- refusals
    [[noreturn]] void Refuse(const char* format) const;
    void LogRefusal(const char* message, const std::source_location& location = std::source_location::current()) const;
    std::string LayerName() const;

    std::atomic<std::int32_t> m_count{1};
    std::recursive_mutex m_lock;

    std::uint64_t m_pageSize;
    std::string m_path;
    std::string m_table;
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> m_metadata;
    LayerPtr m_window;
    LayerPtr m_query;
    LayerPtr m_added;
    std::uint64_t m_windowStart = 0;
    std::uint64_t m_windowEnd = 5;
    std::uint64_t m_sourceCount = 0;
    CrsTransformationChoice m_transformation{nullptr, true};
    std::optional<std::int32_t> m_transformationFrom;
    std::optional<std::int32_t> m_transformationTo;

    // Integer row key of a GeoPackage table whose rows are read in key order; empty
    // when positions are read by offset. Known keys by source index.
    std::string m_keyColumn;
    std::map<std::uint64_t, std::int64_t> m_keys;
};

} // namespace ZR::Spatial::Shape::impl
