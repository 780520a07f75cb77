#pragma once

#include "LayerPageLoaders.h"

#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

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

    // ZR::Interfaces::IShapeLayer
    ZR::Interfaces::IShapeObject* GetShapeObject(std::int32_t index) override;
    ZR::Interfaces::IShapeObject* CreateShapeObject() override;
    ZR::Interfaces::IShapeObject* CreateShapeObjectFromWkb(const std::uint8_t* wkb, std::uint64_t size) override;
    ZR::Interfaces::IShapeObject* CreateShapeObjectFromWkt(const char* text, std::uint64_t length) override;
    ZR::Interfaces::IShapeObject* CreateShapeObjectFromText(const char* text, std::uint64_t length) override;
    ZR::Interfaces::IShapeObject* AddShapeObjectCopy(ZR::Interfaces::IShapeObject* source) override;
    bool AddShapeObjectsFromShapeLayer(ZR::Interfaces::IShapeLayer* source, ::Data::Interfaces::IObjectList** out,
                                       Core::IErrorCode** error) override;
    bool RemoveShapeObject(ZR::Interfaces::IShapeObject* shape) override;
    bool GetExtent(ZR::Interfaces::IBoundingBox3d** out) override;
    void ClearShapeObjects() override;
    void RecalculateExtent() override;
    std::int32_t GetBaseGeometryType() override;
    std::int32_t GetGeometryType() override;
    std::int32_t GetEffectiveGeometryType() override;
    std::int32_t GetEffectiveGeometryTypeWithZ() override;
    std::int32_t GetZFlag() override;
    std::int32_t GetShapeObjectCount() override;
    std::int32_t GetAttributeCount() override;
    bool BeginShapeInsertion(Core::IErrorCode** error) override;
    bool EndShapeInsertion(Core::IErrorCode** error) override;
    ZR::Interfaces::IShapeObject* GetShapeObjectAt(std::int32_t index) override;
    std::uint32_t GetShapeObjectsByAttributeValue(ZR::Interfaces::IAttributeHeader* header,
                                                  const ::Data::Structures::_VARIANT* value,
                                                  ::Data::Interfaces::IObjectList** out) override;
    std::uint32_t GetShapeObjectsInBoundingBox(double x1, double y1, double x2, double y2,
                                               ::Data::Interfaces::IObjectList** out) override;
    ZR::Interfaces::ICrs* GetSpareCrs() override;
    ZR::Interfaces::ICrs* GetSourceCrs() override;
    ZR::Interfaces::ICrs* GetTargetCrs() override;
    bool ContainsShapeObject(ZR::Interfaces::IShapeObject* shape) override;
    std::int32_t IndexOf(ZR::Interfaces::IShapeObject* shape) override;
    void SetSourceCrs(ZR::Interfaces::ICrs* crs) override;
    void SetTargetCrs(ZR::Interfaces::ICrs* crs) override;
    void ChangeShapeType(std::int32_t geometryType) override;
    void RemoveAllAttributes() override;
    ZR::Interfaces::IAttributeHeader* AddAttributeHeader(const char* name, std::int32_t valueType,
                                                         Core::IErrorCode** error) override;
    bool RemoveAttributeHeader(const char* name) override;
    ZR::Interfaces::IAttributeHeader* GetAttributeHeader(const char* name) override;
    bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) override;
    bool ContainsAttribute(const char* name) override;
    bool CreateSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) override;
    bool SetAttributeSchema(::Data::Interfaces::ISchema* schema, Core::IErrorCode** error) override;
    bool GetAttributeSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) override;
    const char* GetName() override;
    const char* GetLayerKind() override;
    const char* GetUuidText() override;
    const char* GetIdentifierName() override;
    void SetName(const char* name) override;
    void SetLayerKind(const char* kind) override;
    void SetUuidText(const char* text) override;
    void SetIdentifierName(const char* name) override;
    void Clone(bool withShapes, ZR::Interfaces::IShapeLayer** out) override;
    void HitTestPoint(double x, double y, ::Data::Interfaces::IArray** out) override;
    void HitTestBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IArray** out) override;
    void HitTestPolygon(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) override;
    void HitTestPolyline(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out) override;
    bool GetIntersectedObjects(::Data::Interfaces::IObjectList* shapes, ::Data::Interfaces::IArray** out,
                               Core::IErrorCode** error) override;
    bool ContainsAlias(const char* alias) override;
    bool AddAlias(ZR::Interfaces::IAttributeHeader* header, const char* alias) override;
    bool RemoveAlias(const char* alias) override;
    void RemoveAliasesOf(ZR::Interfaces::IAttributeHeader* header) override;
    void RemoveAllAliases() override;
    bool GetAliases(::Data::Interfaces::IObjectList** out) override;
    bool GetShapeObjectsByExpression(const char* expression, ::Data::Interfaces::IObjectList** out,
                                     Core::IErrorCode** error) override;
    bool RenameAttributeHeader(const char* oldName, const char* newName, Core::IErrorCode** error) override;
    bool SetAttributeHeaderType(const char* name, std::int32_t valueType, Core::IErrorCode** error) override;
    ZR::Interfaces::IShapeStyle* GetStyle() override;
    bool ApplyStyleDocument(::Data::Interfaces::IJsonDocument* document, Core::IErrorCode** error) override;
    bool GetStyleDocument(::Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) override;
    bool GetClosestShapeHits(double x, double y, double z, double dx, double dy, double dz,
                             ::Data::Interfaces::IArray** out, Core::IErrorCode** error) override;
    bool GetShapeObjectsByFilter(ZR::Interfaces::IFilter* filter, ::Data::Interfaces::IObjectList** out,
                                 Core::IErrorCode** error) override;
    bool ColorizeShapesWithColorMap(const char* columnName, ZR::Interfaces::IColorMap* colorMap,
                                    Core::IErrorCode** error) override;
    bool RecolorizeShapes(ZR::Interfaces::IColorMap* colorMap, Core::IErrorCode** error) override;
    bool ResetShapeDisplay(Core::IErrorCode** error) override;
    ZR::Interfaces::IShapeHeader* GetShapeHeader() override;
    bool ColorizeShapes(const char* columnName, Core::IErrorCode** error) override;
    bool ColorizeShapesByValues(const char* columnName, ::Data::Interfaces::IVariantPairList* values,
                                Core::IErrorCode** error) override;
    bool RefreshColorization(Core::IErrorCode** error) override;

    // ZR::Interfaces::IShapeLayer2
    bool HitTestPoints(const double* points, std::int32_t count, ::Data::Interfaces::IArray** out,
                       Core::IErrorCode** error) override;
    bool GetShapeObjectsTouchingPoints(const double* points, std::int32_t count, ::Data::Interfaces::IObjectList** out,
                                       Core::IErrorCode** error) override;
    bool GetShapeObjectsInBox(double x1, double y1, double x2, double y2, ::Data::Interfaces::IObjectList** out,
                              Core::IErrorCode** error) override;
    bool GetShapeObjectsTouchingPolygon(const double* points, std::int32_t count, ::Data::Interfaces::IObjectList** out,
                                        Core::IErrorCode** error) override;
    bool GetShapeObjectsTouchingPolyline(const double* points, std::int32_t count,
                                         ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool GetClosestShapes(double x, double y, double z, double dx, double dy, double dz,
                          ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool Copy(bool copyShapes, bool copyStyles, bool copyColumns, ZR::Interfaces::IShapeLayer** out,
              Core::IErrorCode** error) override;
    bool SortShapes(const char* columnName, bool descending, Core::IErrorCode** error) override;
    bool RebuildSpatialIndex(Core::IErrorCode** error) override;
    void SetLayerUuid(const ::Data::Structures::_UUID* uuid) override;
    bool GetLayerUuid(::Data::Structures::_UUID* out) override;
    void SetModified(bool value) override;
    bool IsModified() override;
    void SetReadOnly(bool value) override;
    bool IsReadOnly() override;
    void SetModificationLock(bool value) override;
    bool IsModificationLocked() override;
    std::uint64_t GetShapeCounter() override;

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
