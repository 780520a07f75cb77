#pragma once

#include <Core/Ptr.h>
#include <Data/Structures/Uuid.h>
#include <Data/Variant.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/RTree.h>
#include <Platform/AppResult.h>
#include <ZR/Api/Spatial/ShapeTypes.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/HandlerRegistry.h>
#include <ZR/Spatial/Shape/ShapeLayerInformationImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerOverrides.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/ShapePart.h>
#include <ZR/Spatial/Shape/ShapeSelection.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR::Data::impl {
class FilterImpl;
} // namespace ZR::Data::impl

namespace ZR::Api::Data {
class Filter;
} // namespace ZR::Api::Data

namespace ZR::Spatial::Shape::impl {

class ShapeLayerImpl;

// Shapes of a layer grouped by the values of the group-by attributes, with a style of
// their own.
class ShapeGroup {
public:
    ShapeGroup(std::string key, Core::Ptr<ZR::Interfaces::IShapeStyle> style)
        : Key(std::move(key)), Style(std::move(style)) {}

    // Takes the shape out of the group and lets it re-bind its style.
    Platform::Logger::AppResult RemoveShapeFromGroup(ShapeObjectImpl* shape);
    // Makes the shape a member (leaving the group it was in) that takes the group's style;
    // a null shape logs "Nullptr!" at ERROR and changes nothing.
    Platform::Logger::AppResult AddShapeToGroup(ShapeObjectImpl* shape);

    // ---- group colour
    // Red, green and blue of the point, breakpoint, outline and fill colours; each
    // keeps its alpha.
    Structures::_STYLE* SetGroupColour(float red, float green, float blue);

    std::string Key;
    Core::Ptr<ZR::Interfaces::IShapeStyle> Style;
    std::vector<ShapeObjectImpl*> Members;
};

// A layer's colour groups by their keys, with the group-by columns whose values make the keys.
class ShapeGroups {
public:
    using Table = std::unordered_map<std::string, std::unique_ptr<ShapeGroup>>;

    const Table& ByKey() const noexcept { return m_groups; }
    // Calls visit with each group, to change its members or style.
    template <class Visit>
    void ForEach(Visit visit) {
        for (auto& entry : m_groups)
            visit(*entry.second);
    }
    // The group of the key, or null.
    ShapeGroup* Find(const std::string& key) const {
        auto found = m_groups.find(key);
        return found == m_groups.end() ? nullptr : found->second.get();
    }
    // The group of the key, made by make() where there is none (made says whether it was).
    template <class Make>
    ShapeGroup* FindOrMake(const std::string& key, Make make, bool* made = nullptr) {
        auto& group = m_groups[key];
        const bool absent = !group;
        if (absent)
            group = make();
        if (made != nullptr)
            *made = absent;
        return group.get();
    }
    void Put(const std::string& key, std::unique_ptr<ShapeGroup> group) { m_groups[key] = std::move(group); }
    // Every group loses its members; the groups stay.
    void ClearMembers() {
        ForEach([](ShapeGroup& group) { group.Members.clear(); });
    }
    void Clear() noexcept { m_groups.clear(); }

    const std::vector<AttributeHeader*>& GroupBy() const noexcept { return m_groupBy; }
    void SetGroupBy(std::vector<AttributeHeader*> headers) { m_groupBy = std::move(headers); }
    // The column joins the group-by columns when it is not one of them.
    void AddGroupBy(AttributeHeader* header) {
        if (std::find(m_groupBy.begin(), m_groupBy.end(), header) == m_groupBy.end())
            m_groupBy.push_back(header);
    }
    // A column that leaves the layer leaves the group-by columns.
    void ForgetColumn(const AttributeHeader* header) {
        m_groupBy.erase(std::remove(m_groupBy.begin(), m_groupBy.end(), header), m_groupBy.end());
    }
    void ClearGroupBy() noexcept { m_groupBy.clear(); }

private:
    Table m_groups;
    std::vector<AttributeHeader*> m_groupBy;
};

// A dependent layer whose shapes follow this layer's shapes.
struct LayerLink {
    Core::Ptr<ShapeLayerImpl> Layer;
    std::function<void(ShapeObjectImpl* source, ShapeObjectImpl* linked)> Update;
    std::function<ShapeObjectImpl*(ShapeObjectImpl* source, ShapeLayerImpl* layer)> Create;
    std::function<void(ShapeObjectImpl* linked)> Remove;
};

// Outer ring and holes of one polygon for the bulk polygon form.
struct PolygonDescription {
    std::span<const Geometry::Point3<double>> OuterRing;
    std::vector<std::span<const Geometry::Point3<double>>> Holes;
};

// ---- query results
// One vertex (or the segment that starts at it) nearest to a query point.
struct ClosestShapeInfo {
    std::uint64_t PointIndex = 0;
    std::uint64_t PartIndex = 0;
    ShapeObjectImpl::PointInfo Vertex;
    ShapeObjectImpl* Shape = nullptr;
    double Distance = 0.0;
    Geometry::Point3<double> Nearest{0.0, 0.0, 0.0};
    bool OnSegment = false;
};

// One hit of a hit test; 48 bytes, the layout of the hit arrays.
struct ShapeHit {
    ShapeObjectImpl* Shape = nullptr;
    std::int32_t Part = 0;
    std::int32_t Point = -1;
    std::int32_t Segment = -1;
    std::int32_t Reserved = 0;
    double X = 0.0;
    double Y = 0.0;
    double Reserved2 = 0.0;
};
static_assert(sizeof(ShapeHit) == 48);

// The three-byte edit-flags record: geometry (modification) lock, read-only, third flag.
struct LayerFlags {
    bool ModificationLock = false;
    bool ReadOnly = false;
    bool Third = false;
};
static_assert(sizeof(LayerFlags) == 3);

// The in-memory vector layer: shapes of one geometry kind with their information
// record, a 2-D R-tree of their extents, groups, selection and change notifications.
// Its lock is recursive; most operations expect the caller to hold it when several
// threads share the layer.
class ShapeLayerImpl final : public ZR::Interfaces::IShapeLayer3 {
public:
    using Point = Geometry::Point3<double>;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    // Extents in x and y: searches take boxes of two coordinates (a third, if given, is not read).
    using SpatialIndex = Geometry::RTree<ShapeObjectImpl*, double, 2, double, 8, 4>;

    explicit ShapeLayerImpl(std::int32_t geometryType = 0);
    ShapeLayerImpl(const ShapeLayerImpl&) = delete;
    ShapeLayerImpl& operator=(const ShapeLayerImpl&) = delete;

    // Core::IObject
    void AddReference() noexcept override;
    void Release() noexcept override;
    void Lock() override;
    bool TryLock() override;
    void Unlock() override;
    ~ShapeLayerImpl() override;

    // ZR::Interfaces::IShapeLayer, IShapeLayer2 and IShapeLayer3
    ZR_SHAPE_LAYER_OVERRIDES
    ZR_SHAPE_LAYER2_OVERRIDES
    bool SelectShapeObject(ZR::Interfaces::IShapeObject* shape, bool toggle, Core::IErrorCode** error) override;
    bool DeselectShapeObject(ZR::Interfaces::IShapeObject* shape, Core::IErrorCode** error) override;
    void SelectAllShapeObjects() override;
    void DeselectAllShapeObjects() override;
    bool IsShapeObjectSelected(ZR::Interfaces::IShapeObject* shape) override;
    std::uint64_t CountSelectedShapeObjects() override { return m_selection.Size(); }
    bool GetSelectedShapeObjects(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool SetStyleRecord(const Structures::_STYLE* record, Core::IErrorCode** error) override;
    bool AddShapeObjectToGroup(const char* columnName, const ::Data::Structures::_VARIANT* value,
                               const Structures::_STYLE* style, ZR::Interfaces::IShapeObject* shape,
                               Core::IErrorCode** error) override;
    void ReserveShapeObjects(std::uint64_t count) override;
    bool GetShapeObjectsMeetingBox(double minX, double minY, double maxX, double maxY,
                                   ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;

    // ---- layer core
    void ResetInformation();
    void RemoveAllShapeObjects();
    bool ExtendExtentByPoint(const Geometry::Point2<double>& point);
    bool ExtendExtentByBox(const Box2& box);
    void RegisterShapeObject(ShapeObjectImpl* shape);
    bool SetVisible(bool visible);
    void ClearLayerUuid() noexcept { m_layerUuid.reset(); }
    void SetLayerUuid(const ::Data::Structures::_UUID& uuid) noexcept { m_layerUuid = uuid; }
    std::optional<::Data::Structures::_UUID> GetLayerUuid() const noexcept { return m_layerUuid; }
    bool IsVisible() const noexcept { return m_visible; }
    // The layer style with a reference added (GetStyle is the borrowed interface form).
    Core::Ptr<ZR::Interfaces::IShapeStyle> GetStyleObject() const;
    Structures::_STYLE* GetStyleRecord();
    const Structures::_STYLE* GetStyleRecord() const;
    Structures::_STYLE* SetStyleRecord(const Structures::_STYLE& record);
    bool IsTextVisible();
    void SetLayerFlags(const LayerFlags& flags) noexcept { m_flags = flags; }
    const LayerFlags* GetLayerFlags() const noexcept { return &m_flags; }
    double GetAverageHeight() const;
    std::uint64_t CountPoints(std::int32_t mode) const;
    // The index, packed first if the shapes changed in bulk since it was last packed.
    SpatialIndex* GetSpatialIndex() { return &Index(); }
    ShapeObjectImpl* GetShapeObjectAt(std::uint64_t index) noexcept { return m_shapes[index]; }
    ShapeObjectImpl* GetShapeObject(std::uint64_t index);
    bool RefreshShapeObjects();
    void ClearLayerLinks();
    void AddLayerLink(LayerLink link);
    ShapeLayerImpl* GetParentLayer() const noexcept { return m_parentLayer; }
    const std::vector<LayerLink>& GetLayerLinks() const noexcept { return m_links; }
    void NotifyStyleChanged(std::uint32_t mask);
    void InvalidateTextVisibility() noexcept { m_textVisibilityStale = true; }
    void UpdateTextVisibility();
    // The position of a shape, -1 when it is not in the layer.
    std::int64_t PositionOf(const ShapeObjectImpl* shape) const;
    // Sets the modified member directly (shape edits and insertion).
    void MarkModified() noexcept { m_modified = 1; }
    std::int32_t GetModifiedValue() const noexcept { return m_modified; }
    bool IsInsertionInProgress() const noexcept { return m_inserting; }
    // Changes, under the layer's lock, when shapes leave the layer (removed, cleared or
    // moved out) and when its columns change. A reader on another thread that listed the
    // shapes or looked up the columns earlier may use them, under the lock, only while the
    // version is unchanged.
    std::uint64_t GetStructureVersion() const noexcept { return m_structureVersion; }
    void MarkStructureChanged() noexcept { ++m_structureVersion; }
    bool GetBreakpointDirectionIsDescending() const noexcept { return m_breakpointDirection == 1; }
    // Whether drawers show marked points, stored with an integer of the caller's.
    bool GetMarkedDisplay() const noexcept { return m_markedDisplay; }
    void SetMarkedDisplay(bool display, std::int32_t value) noexcept {
        m_markedDisplay = display;
        m_markedDisplayValue = value;
    }
    std::int32_t GetMarkedDisplayValue() const noexcept { return m_markedDisplayValue; }

    // ---- information record
    void SetLayerCategory(const char* category);
    const char* GetLayerCategory() const;
    std::int32_t GetFirstInteger() const;
    std::int32_t GetSecondInteger() const;
    void SetFirstInteger(std::int32_t value);
    void SetSecondInteger(std::int32_t value);
    void SetGeometryType(std::int32_t code);
    void SetBaseGeometryType(std::int32_t kind);
    void SetDimensionFlags(std::int32_t flags);
    Box2 GetExtent() const;
    void GetExtentAsFloats(float out[4]) const;
    void GetExtent(Box2& out) const;
    MutableShapeLayerInformationImpl& Information() const;

    // ---- insertion
    void BeginShapeInsertion();
    void EndShapeInsertion();
    ShapeObjectImpl* InsertShapeObject();
    ShapeObjectImpl* InsertShapeObject(std::span<const Point> points);
    ShapeObjectImpl* InsertShapeObject(std::size_t index, std::span<const Point> points);
    ShapeObjectImpl* InsertShapeObject(const std::uint8_t* wkb, std::size_t size);
    ShapeObjectImpl* InsertShapeObject(const PolygonDescription& polygon);
    std::vector<ShapeObjectImpl*> InsertShapeObjects(const std::vector<PolygonDescription>& polygons);
    ShapeObjectImpl* InsertShapeObject(ZR::Interfaces::IShapeObject* shape);
    ShapeObjectImpl* InsertShapeObject(std::string_view wkt);
    // A shape read from a file, without geometry yet: one value for each column in the
    // layer's order, stored as AttributeValueSlot::Set stores them (no default or schema
    // pass runs). Only within Begin/EndShapeInsertion.
    ShapeObjectImpl* InsertReadShape(std::vector<AttributeValueSlot> values);
    ShapeObjectImpl* AddShapeObjectFromWkb(const std::uint8_t* wkb, std::size_t size);
    ShapeObjectImpl* AddShapeObjectFromWkt(std::string_view wkt);
    ShapeObjectImpl* AddShapeObjectAt(std::size_t index, const std::vector<ShapePart>& parts,
                                      const std::vector<AttributeValueSlot>& values, bool mapDefaults, bool applySchema,
                                      bool lock, bool heightCheck, bool unused);
    ShapeObjectImpl* AddShapeObjectAt(std::size_t index, const std::vector<ShapePart>& parts,
                                      const std::vector<AttributeValueSlot>& values);
    ShapeObjectImpl* AddShapeObject(const std::vector<ShapePart>& parts, const std::vector<AttributeValueSlot>& values,
                                    bool mapDefaults, bool applySchema, bool lock, bool heightCheck, bool unused);
    ShapeObjectImpl* AddShapeObject(const std::vector<ShapePart>& parts, const std::vector<AttributeValueSlot>& values);
    ShapeObjectImpl* AddShapeObject(std::span<const Point> points);
    // One shape of a batch: its parts (moved out), its values as AddShapeObject takes them
    // and a style record of its own (null: the layer's style).
    struct NewShape {
        std::vector<ShapePart> Parts;
        std::vector<AttributeValueSlot> Values;
        const Structures::_STYLE* Style = nullptr;
    };
    // Appends the shapes in order, each as AddShapeObject(parts, values, true, applySchema,
    // true, true, true) followed by SetStyle of a new style over its record. Without schema
    // passes, attribute or insert listeners, links and groups they go in together: column
    // defaults are read once, the index takes them in one pass and style listeners hear of
    // them, in order, once all are in; parts and values are then moved out. Each shape comes
    // back with a reference of its own.
    std::vector<Core::Ptr<ShapeObjectImpl>> AddShapeObjects(std::vector<NewShape>& shapes, bool applySchema);
    ShapeObjectImpl* AddShapeObject(ShapeObjectImpl* shape);
    ShapeObjectImpl* AddShapeObject(ZR::Interfaces::IShapeObject* shape);
    ShapeObjectImpl* AddNewShapeObject();
    Platform::Logger::AppResult MapAttributeHeaders(ShapeObjectImpl* shape, bool applyDefaults);
    std::uint64_t AddObjectsWithMissingId(ShapeLayerImpl* source);
    // Appends every shape of the other layer as AddShapeObject would copy it (same order,
    // values by column, counter, extent, index, groups and insert events) and leaves the
    // other layer without shapes. The shapes themselves move over unless this layer's
    // attribute listeners, schema or links must see each copy being made.
    void MoveShapeObjectsFrom(ShapeLayerImpl& other);
    // The copy a move stands for: AddShapeObject of the shape, of its interface, or
    // AddShapeObjectCopy.
    enum class CopyKind { Shape, Interface, Copy };
    // Appends the other layer's shapes at the positions (all when null), in that order,
    // as that copy of each would; the other layer is left without shapes.
    void MoveShapeObjectsFrom(ShapeLayerImpl& other, const std::vector<std::size_t>* positions, CopyKind kind);
    // A new shape bound to this layer, its record and its style; not yet in the list.
    ShapeObjectImpl* CreateShapeObjectImpl();

    // ---- attribute columns
    AttributeHeader* AddHeaderObject(std::string_view name, std::int32_t valueType);
    Platform::Logger::AppResult RemoveHeaderObject(std::string_view name);
    Platform::Logger::AppResult RenameHeaderObject(const std::string& oldName, const std::string& newName);
    Platform::Logger::AppResult ModifyHeaderObjectDataType(const std::string& name, std::int32_t dataType);

    // ---- groups
    Platform::Logger::AppResult GroupObject(ShapeObjectImpl* shape);
    void SetGroupByAttributes(std::vector<AttributeHeader*> attributes);
    const std::unordered_map<std::string, std::unique_ptr<ShapeGroup>>& GetGroups() const noexcept {
        return m_groups.ByKey();
    }

    // ---- coordinate transformation and spatial index
    void TransformToSource();
    void TransformToTarget();
    // Marks the index for a repack from every shape's box, which its first use does: a
    // layer read whole and never searched packs none.
    void RebuildSpatialIndex();
    void InsertIntoSpatialIndex(ShapeObjectImpl* shape);
    void RemoveFromSpatialIndex(ShapeObjectImpl* shape);
    // Every shape whose box test meets the box (or, for a point box, whose geometry
    // touches the point), through the spatial index; returns the count.
    std::size_t GetShapesInBoundingBox(const Box2& box, std::vector<ShapeObjectImpl*>& out, bool flag = false);
    std::vector<ShapeObjectImpl*> GetShapesInBoundingBox(const Box2& box);

    // Shapes whose extent meets the box, through the spatial index alone (no geometry
    // test), each once.
    std::vector<ShapeObjectImpl*> GetShapesByExtent(const Box2& box);
    // The edit-flags record as a whole.
    void SetEditFlags(const LayerFlags& flags) noexcept { m_flags = flags; }
    const LayerFlags& GetEditFlags() const noexcept { return m_flags; }

    // ---- text properties: named texts that the layer's owners keep on it
    void SetTextProperty(const std::string& name, const std::string& value) { m_textProperties[name] = value; }
    // The value of a text property; none when the layer has no property of that name.
    std::optional<std::string> FindTextProperty(std::string_view name) const {
        const auto found = m_textProperties.find(name);
        return found == m_textProperties.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    // ---- interface helpers
    // Same column count, base kind, identifier name and column names (by name or alias).
    bool HasSameStructure(ZR::Interfaces::IShapeLayer* other);

    // ---- files chosen by extension (back ends registered in ShapeLayerBackends.h)
    Platform::Logger::AppResult LoadFromFile(const std::string& path);
    Platform::Logger::AppResult SaveToFile(bool force);
    Platform::Logger::AppResult SaveToFile(const std::string& path, bool force);
    void SetFileName(const char* path);
    const char* GetFileName() const noexcept { return m_filePath.c_str(); }
    bool HasFileName() const noexcept { return m_hasFile; }

    // ---- notification registries (keys are the caller's)
    HandlerRegistry<void(ZR::Interfaces::IShapeObject*)> ShapeChangedHandlers;
    HandlerRegistry<void(ZR::Interfaces::IShapeObject*, std::int32_t, std::int32_t)> PointChangedHandlers;
    HandlerRegistry<void(ZR::Interfaces::IShapeObject*)> ShapeRemovingHandlers;
    HandlerRegistry<void(ZR::Interfaces::IShapeObject*, const std::string&, const ::Data::Variant&,
                         const ::Data::Variant&)>
        AttributeChangedHandlers;
    HandlerRegistry<bool(ZR::Interfaces::IShapeObject*, const std::string&, const ::Data::Variant&,
                         const ::Data::Variant&)>
        AttributeChangingHandlers;
    HandlerRegistry<bool(ZR::Interfaces::IShapeLayer*, ShapeGroup*, ZR::Interfaces::IShapeObject*, std::uint32_t)>
        StyleChangedHandlers;
    HandlerRegistry<bool(ZR::Interfaces::IShapeLayer*, ZR::Interfaces::IShapeObject*, bool)> VisibilityHandlers;
    // Handler ids shared by all the layer's event tables: each call gives the next one, the
    // first being 1, so an id names one handler of one table.
    std::uint64_t NextHandlerId() noexcept { return m_handlerIds.fetch_add(1) + 1; }
    // Removes the id from every event table; an unknown id changes nothing.
    void RemoveHandler(std::uint64_t id);

    // ---- removal and layer links
    using LinkInsertHandler = std::function<ShapeObjectImpl*(ShapeObjectImpl* source, ShapeLayerImpl* layer)>;
    Platform::Logger::AppResult AddNewShapeLink(ShapeLayerImpl* layer, LinkInsertHandler onInsert);
    Platform::Logger::AppResult RemoveLayerLink(ShapeLayerImpl* layer);
    Platform::Logger::AppResult ExecuteOnGeometryInsert(ShapeObjectImpl* shape, ShapeLayerImpl* layer);
    Platform::Logger::AppResult ExecuteOnGeometryRemove(ShapeObjectImpl* shape, ShapeObjectImpl*& linked);
    // Without renumbering the caller rebuilds the positions.
    Platform::Logger::AppResult RemoveShapeObject(std::int32_t index, bool renumber);
    Platform::Logger::AppResult RemoveShapeObject(ShapeObjectImpl* shape);
    void RemoveShapeObjects(const std::vector<ShapeObjectImpl*>& shapes);
    // What a removal of many shapes leaves of the index: packed anew, or emptied for a
    // caller that begins a bulk insertion next (which empties it too).
    enum class IndexAfterRemoval { Packed, Cleared };
    void RemoveShapeObjects(const std::vector<ShapeObjectImpl*>& shapes, IndexAfterRemoval index);
    // As above, but the layer's reference of each removed shape goes to the list, for the
    // caller to release.
    void RemoveShapeObjects(const std::vector<ShapeObjectImpl*>& shapes, IndexAfterRemoval index,
                            std::vector<ShapeObjectImpl*>& detached);

    // ---- selection
    Platform::Logger::AppResult SelectShapeObject(ShapeObjectImpl* shape, bool toggle);
    Platform::Logger::AppResult SelectShapeObject(std::uint64_t index);
    Platform::Logger::AppResult DeselectShapeObject(ShapeObjectImpl* shape);
    Platform::Logger::AppResult DeselectShapeObject(std::uint64_t index);
    std::uint64_t SelectShapesInBoundingBox(const Box2& box, bool toggle);
    ShapeObjectImpl* SelectShapeNearPoint(const Point& point, bool additive);
    bool IsSelected(const ShapeObjectImpl* shape) const { return m_selection.Contains(shape); }
    std::vector<ShapeObjectImpl*> GetSelectedShapeObjects() const { return m_selection.Shapes(); }
    std::uint64_t GetSelectedShapeObjects(std::vector<ShapeObjectImpl*>& out) const;
    std::vector<ShapeObjectImpl*> GetUnselectedShapeObjects() const;
    std::uint64_t GetSelectedShapeObjectCount() const noexcept { return m_selection.Size(); }
    // Shapes marked for a later paste by the editors.
    std::vector<ShapeObjectImpl*>& CopyList() noexcept { return m_copyList; }
    std::vector<ShapeObjectImpl*>& CutList() noexcept { return m_cutList; }

    // ---- point heights and proximity
    Platform::Logger::AppResult SetPointHeightsFromTheAttribute(std::string_view name, bool onlySelected);
    double GetClosestShapeFast(const Point& point, std::vector<ShapeObjectImpl*>& out, bool useHeight, double distance);
    std::uint64_t GetClosestShapeObjects(const Point& point, std::vector<ShapeObjectImpl*>& out, bool useHeight,
                                         double distance);
    // The hits at the smallest distance within the tolerances, appended to out; a
    // positive dz measures in 3-D.
    void GetClosestShapes(const Point& point, std::vector<ClosestShapeInfo>& out, double dx, double dy, double dz);
    std::uint64_t GetClosestShapes(const Point& point, std::vector<ClosestShapeInfo>& out, bool useHeight,
                                   double distance);
    std::vector<ClosestShapeInfo> GetClosestShapes(const Point& point, bool useHeight, double distance);
    // Distinct shapes of the closest hits within the tolerances, first seen first.
    std::vector<ShapeObjectImpl*> GetClosestShapeObjects(const Point& point, double dx, double dy, double dz);

    // ---- geometry type change and cropping
    Platform::Logger::AppResult ChangeShapeTypeTo(std::int32_t code);
    Platform::Logger::AppResult IsGeometryStrictlyInBoundingBox(const Box2& box, std::vector<ShapeObjectImpl*>& inside,
                                                                std::vector<ShapeObjectImpl*>& outside,
                                                                std::vector<ShapeObjectImpl*>& crossing);
    Platform::Logger::AppResult CropShapeObject(ShapeObjectImpl* shape, const Box2& box);
    Platform::Logger::AppResult CropGeometry(const Box2& box, bool crop);

    // ---- copies, emptying, flags and attribute export
    Core::Ptr<ShapeLayerImpl> Clone(bool copyShapes);
    Core::Ptr<ShapeLayerImpl> CreateEmptyCopy();
    // A new layer with this layer's layout (geometry type, columns, CRS, identifier,
    // names, flags and styles) and no shapes.
    Core::Ptr<ShapeLayerImpl> CloneLayout() { return Clone(false); }
    // Same column count, base kind and identifier name, and the columns of each found
    // by name in the other; false for a null layer.
    bool HasSameLayout(ShapeLayerImpl* other);
    // The largest of the shapes' largest z (lowest double for no shapes), and the
    // smallest of the shapes' largest z (largest double for no shapes).
    double GetLargestZ() const;
    double GetSmallestOfLargestZ() const;
    void RemoveShapeObjectsOneByOne();
    void SetThirdLayerFlag(bool value) noexcept { m_flags.Third = value; }
    bool GetThirdLayerFlag() const noexcept { return m_flags.Third; }
    void SetBreakpointDisplay(bool display, std::int32_t direction) noexcept {
        m_breakpointDisplay = display;
        m_breakpointDirection = direction;
    }
    bool IsBreakpointDisplayed() const noexcept { return m_breakpointDisplay; }
    // Semicolon-separated columns, fields quoted when they hold ";", quotes or line
    // breaks; written beside the target and renamed over it.
    bool ExportAttributeTable(const std::string& path);

    // ---- hit tests and geometry summaries
    std::vector<ShapeHit> HitTestPoint(const Point& point);
    std::vector<ShapeHit> HitTestBox(double x1, double y1, double x2, double y2);
    std::vector<ShapeHit> HitTestRing(std::span<const Point> ring);
    std::vector<ShapeHit> HitTestLine(std::span<const Point> line);
    // Query kind 1 points, 2 line, 3 polygon.
    std::vector<ShapeHit> HitTestGeometry(std::span<const Point> points, std::int32_t kind);
    std::vector<Core::Ptr<ShapeObjectImpl>> FindShapesTouchingGeometry(std::span<const Point> points,
                                                                       std::int32_t kind);
    // Parts of this layer met by shapes of other layers (same CRS), each part once.
    std::vector<ShapeHit> GetIntersectedObjects(const std::vector<ZR::Interfaces::IShapeObject*>& shapes);
    static void HitsToArray(const std::vector<ShapeHit>& hits, ::Data::Interfaces::IArray** out);
    static std::vector<ShapeObjectImpl*> UniqueShapesOfHits(const std::vector<ShapeHit>& hits);
    // Distinct shapes whose geometry meets the box spanned by two corners.
    std::vector<ShapeObjectImpl*> GetShapesInBox(double x1, double y1, double x2, double y2);

    // Every shape when the filter has no condition, else those whose column values
    // (by column name) it accepts; a null filter throws.
    std::vector<Core::Ptr<ShapeObjectImpl>> GetShapeObjects(ZR::Data::impl::FilterImpl* filter);

    // ---- upper interface operations (hit records carry shape, part and point only)
    std::vector<ShapeHit> GetClosestShapesInfo(double x, double y, double z, double toleranceX, double toleranceY,
                                               double toleranceZ);
    // Coordinates are count points of x, y and z; null coordinates throw.
    std::vector<ShapeHit> GetShapeHitsAtPoints(const double* xyz, std::uint64_t count);
    std::vector<ShapeObjectImpl*> GetShapesAtPoints(const double* xyz, std::uint64_t count);
    std::vector<ShapeObjectImpl*> GetShapesInPolygon(const double* xyz, std::uint64_t count);
    std::vector<ShapeObjectImpl*> GetShapesOnLine(const double* xyz, std::uint64_t count);

    // Sorting by attribute
    // Reorders the shapes by their values for the column (three-way value comparison,
    // smallest first or largest first); shapes with equal values keep their order. An
    // unknown column is logged at FATAL and throws; the order does not change.
    void SortShapes(const std::string& name, bool descending);

    // Schema binding
    // Makes the columns match the attached schema: columns it lacks are removed (the
    // identifier column stays), its columns the layer lacks are appended with their
    // type, width and decimals; columns in both keep their values. Throws without a schema.
    void ReloadSchemaAttributes();

    // Attribute columns
    // A copy of another layer's (or a free) column: name, value type and properties; an
    // existing column of that name is returned (an untyped one is retyped first).
    AttributeHeader* AddHeaderObject(const ZR::Interfaces::IAttributeHeader* source);
    // A column of an attribute data type with width and decimals (same retype rule).
    AttributeHeader* AddHeaderObject(std::string_view name, Api::Spatial::AttributeTypes::DataType dataType,
                                     std::int32_t width, std::int32_t decimals);
    // A column of a dBASE field type; an existing column is returned as it is.
    AttributeHeader* AddHeaderObject(std::string_view name, DbfFieldType fieldType, std::int32_t width,
                                     std::int32_t decimals);
    // Removes the column and its value from every shape; no identifier check.
    Platform::Logger::AppResult RemoveHeaderObject(AttributeHeader* header);
    std::int32_t GetHeaderObjectCount() const;
    // Lookup by name or alias.
    AttributeHeader* GetHeaderObject(std::string_view name) const;
    bool ContainsHeaderObject(std::string_view name) const { return GetHeaderObject(name) != nullptr; }

    // Columns from a schema
    // A column of an attribute data type, through its value type.
    AttributeHeader* AddHeaderObject(std::string_view name, Api::Spatial::AttributeTypes::DataType dataType);
    // Adds a column per schema column (type, width, decimals), attaches the schema and
    // takes the identifier attribute from it; a null schema throws.
    void ApplySchema(::Data::Interfaces::ISchema* schema);

    // Operations through the shape hooks (ShapeHooks.h)
    // Appends the shapes for which the rule holds, in layer order; "Not implemented!"
    // without the rule hook.
    Platform::Logger::AppResult FindShapes(const std::string& rule, std::vector<ShapeObjectImpl*>& shapes);
    // The shapes the filter selects (GetShapeObjects over its filter object).
    std::vector<Core::Ptr<ShapeObjectImpl>> GetShapeObjects(const ZR::Api::Data::Filter& filter);

    // Grouping and colouring by attribute
    // Ungroups, groups by the column (when it exists) and groups every shape.
    void GroupShapesBy(const std::string& name);
    // Dissolves every group; members fall back to the layer's style.
    void UngroupShapes();
    // Shows the shapes with a value for the first group-by column, hides the others and
    // groups every shape; throws out_of_range without a group-by column.
    void RegroupShapes();
    // The "<__NULL__>" group, created when missing; its point, outline and fill are hidden.
    ShapeGroup* GetNullGroup();
    // The group of a value of the column (added to the group-by list); null for an
    // unknown column or an empty key.
    ShapeGroup* GetOrCreateGroup(const std::string& name, const ::Data::Variant& value,
                                 const Structures::_STYLE& style);
    std::vector<std::string> GetGroupByAttributeNames() const;
    // Colours the groups of the column with its colour map: numbers by value, texts by
    // frequency, dates by ticks. The forms with a map store it in the column first; the
    // list form gives each listed value its colour.
    void ColorizeShapes(const std::string& name);
    void ColorizeShapes(const std::string& name, ZR::Interfaces::IColorMap* colorMap);
    void ColorizeShapes(const std::string& name,
                        const std::vector<std::pair<::Data::Variant, Structures::_COLOR>>& colours);

private:
    friend class ShapeObjectImpl;

    struct GeometrySnapshot;
    GeometrySnapshot TakeSnapshot() const;
    void RestoreSnapshot(GeometrySnapshot& snapshot);
    void TransformShapes(const CrsTransformationChoice& transformation);
    ShapeObjectImpl* InsertParts(std::vector<ShapePart> parts, bool checks, const std::size_t* index);
    void AppendShape(ShapeObjectImpl* shape);
    void InsertShapeAt(ShapeObjectImpl* shape, std::size_t index);
    // Stores each shape's index from the given one on.
    void Renumber(std::size_t from);
    void RunSchemaPasses(ShapeObjectImpl* shape);
    void RunHeightCheck(ShapeObjectImpl* shape);
    void CreateLinkedObjects(ShapeObjectImpl* shape);
    void GrowBoxAndExtent(ShapeObjectImpl* shape);
    // Indexes the shapes appended from the position on, given as their entries (those with
    // points and a box): one by one into a larger index, else all packed anew.
    void IndexAppendedShapes(std::size_t from, std::vector<SpatialIndex::Entry> entries);
    // The index, packed here when a repack is due.
    SpatialIndex& Index();
    // Empties the index; no repack is due.
    void ClearSpatialIndex();
    [[noreturn]] void Fatal(const char* function, const char* message) const;
    // Everything a removal does to the shape at the position; the list keeps its entry
    // unless erase is set, and the index unless unindex is. The layer's reference is
    // released, or handed to the list where one is given.
    void ForgetListedShapes(const std::vector<std::pair<std::int64_t, ShapeObjectImpl*>>& leaving);
    Platform::Logger::AppResult DetachShapeAt(std::size_t position, bool erase, bool renumber, bool unindex,
                                              std::vector<ShapeObjectImpl*>* detached = nullptr);
    void RemoveShapeObjects(const std::vector<ShapeObjectImpl*>& shapes, IndexAfterRemoval index,
                            std::vector<ShapeObjectImpl*>* detached);
    // Takes over the shapes, columns and geometry of a layer loaded aside.
    void AdoptLoadedContents(ShapeLayerImpl& loaded);
    // The shape as one of this layer's own; throws for a null shape or one of another layer.
    ShapeObjectImpl* OwnShape(ZR::Interfaces::IShapeObject* shape) const;

    std::atomic<std::int32_t> m_count{1};
    std::vector<ShapeObjectImpl*> m_shapes;
    ShapeSelection m_selection;
    std::vector<ShapeObjectImpl*> m_copyList;
    std::vector<ShapeObjectImpl*> m_cutList;
    ShapeGroups m_groups;
    std::unique_ptr<SpatialIndex> m_spatialIndex;
    // A repack of the index from every shape is due; until then the index is not changed.
    std::atomic<bool> m_indexStale{false};
    // Room for the shapes read from a file, side by side, until the insertion ends.
    std::unique_ptr<ObjectBlockFiller<ShapeObjectImpl>> m_readRoom;
    LayerFlags m_flags;
    std::string m_filePath;
    Core::Ptr<MutableShapeLayerInformationImpl> m_information;
    bool m_hasFile = false;
    bool m_visible = true;
    bool m_breakpointDisplay = false;
    bool m_wholePartTransformation = true;
    bool m_inserting = false;
    bool m_textVisible = false;
    bool m_textVisibilityStale = true;
    bool m_styleChanged = false;
    std::recursive_mutex m_lock;
    std::uint64_t m_structureVersion = 0;
    std::int32_t m_breakpointDirection = 1;
    std::int32_t m_modified = 0;
    std::optional<::Data::Structures::_UUID> m_layerUuid;
    ShapeLayerImpl* m_parentLayer = nullptr;
    std::vector<LayerLink> m_links;
    bool m_markedDisplay = false;
    std::int32_t m_markedDisplayValue = 0;
    std::map<std::string, std::string, std::less<>> m_textProperties;
    std::atomic<std::uint64_t> m_handlerIds{0};
};

// Begins a bulk insertion and always ends it, also when an insertion fails.
class ShapeInsertionScope {
public:
    explicit ShapeInsertionScope(ShapeLayerImpl& layer) : m_layer(layer) { m_layer.BeginShapeInsertion(); }
    ~ShapeInsertionScope() {
        if (m_ended)
            return;
        try {
            m_layer.EndShapeInsertion();
        } catch (...) {
        }
    }
    // Ends the insertion now; unlike the destructor, a failure of the end is thrown.
    void End() {
        m_ended = true;
        m_layer.EndShapeInsertion();
    }
    ShapeInsertionScope(const ShapeInsertionScope&) = delete;
    ShapeInsertionScope& operator=(const ShapeInsertionScope&) = delete;

private:
    ShapeLayerImpl& m_layer;
    bool m_ended = false;
};

// A new empty layer of a geometry type code, owned by the returned pointer.
Core::Ptr<ShapeLayerImpl> CreateShapeLayer(std::int32_t geometryType);

} // namespace ZR::Spatial::Shape::impl
