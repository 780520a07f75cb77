#pragma once

#include <Core/Ptr.h>
#include <Data/JsonObject.h>
#include <Data/Variant.h>
#include <Geometry/BoundingBox.h>
#include <Platform/AppResult.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/AttributeObject.h>
#include <ZR/Spatial/Shape/ObjectBlock.h>
#include <ZR/Spatial/Shape/RuleViolation.h>
#include <ZR/Spatial/Shape/ShapeLayerInformationImpl.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Spatial::Shape::impl {

class ShapeLayerImpl;
class ShapeGroup;

// One feature of an in-memory layer. Created only by its layer, which holds one
// reference; the shape holds none to its layer. Locking a shape locks its layer.
class ShapeObjectImpl final : public ZR::Interfaces::IShapeObject2 {
public:
    using Point = Geometry::Point3<double>;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
    using Box3 = Geometry::BoundingBox<Point>;

    ShapeObjectImpl(ShapeLayerImpl* layer, Core::Ptr<MutableShapeLayerInformationImpl> information,
                    Core::Ptr<ZR::Interfaces::IShapeStyle> style);
    ShapeObjectImpl(const ShapeObjectImpl&) = delete;
    ShapeObjectImpl& operator=(const ShapeObjectImpl&) = delete;
    // A shape made in a block (see ObjectBlock) goes back to it, the others to the heap.
    void operator delete(ShapeObjectImpl* shape, std::destroying_delete_t) noexcept;
    // A shape in the room of a block, which it holds (the slot's hold) until it is freed.
    static ShapeObjectImpl* MakeIn(std::pair<void*, ObjectBlock*> slot, ShapeLayerImpl* layer,
                                   Core::Ptr<MutableShapeLayerInformationImpl> information,
                                   Core::Ptr<ZR::Interfaces::IShapeStyle> style) noexcept;

    // Core::IObject
    void AddReference() noexcept override;
    void Release() noexcept override;
    // Whether the caller's reference is the only one.
    bool HasOneReference() const noexcept { return m_count.load(std::memory_order_acquire) == 1; }
    void Lock() override;
    bool TryLock() override;
    void Unlock() override;
    ~ShapeObjectImpl() override;

    // ZR::Interfaces::IShapeObject
    ZR::Interfaces::IShapeLayer* GetShapeLayer() override;
    bool GetPart(std::int32_t index, ZR::Interfaces::IShapePart** out) override;
    const Point* GetPartPoints(std::int32_t index) override;
    bool IsOuterPart(std::int32_t index) const override;
    const Point* GetPartPointsConst(std::int32_t index) const override;
    std::uint64_t CountPartPoints(std::int32_t index) const override;
    bool AddPartPoints(const Point* points, std::int32_t count, bool innerRing) override;
    bool SetPartPoints(std::int32_t partIndex, const Point* points, std::int32_t n3DPoints,
                       Core::IErrorCode** error) override;
    bool AddPartObject(ZR::Interfaces::IShapePart* part) override;
    bool RemovePart(std::int32_t index) override;
    std::uint64_t CountParts() const override { return Parts.size(); }
    bool GetAttributeValueByHeader(ZR::Interfaces::IAttributeHeader* header, ZR::Interfaces::IAttributeValue** out,
                                   Core::IErrorCode** error) override;
    bool SetAttributeValueByHeader(ZR::Interfaces::IAttributeHeader* header, const ::Data::Structures::_VARIANT* value,
                                   Core::IErrorCode** error) override;
    bool GetBoundingBox(ZR::Interfaces::IBoundingBox3d** out) override;
    bool GetWkb(::Data::Interfaces::IArray** out) override;
    bool GetWktString(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t geometryType,
                      ::Data::Interfaces::IString** out) override;
    bool GetEwktString(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t geometryType,
                       ::Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    bool GetGml(::Data::Interfaces::IXmlDocument** out, std::int32_t unused, Core::IErrorCode** error) override;
    bool GetGeoJson(::Data::Interfaces::IJsonDocument** out) override;
    std::uint32_t GetGeometryType() const override;
    std::uint32_t GetZFlag() const override;
    std::uint32_t GetGeometryTypeWithZ() const override;
    void RemoveAllParts() override;
    void InitializeAttributeValues() override;
    bool IsMulti() const override;
    double GetArea() const override;
    double GetMeanZ() const override;
    double GetMaxZ() const override;
    double GetMinZ() const override;
    std::int32_t GetIndex() const override;
    void UpdateBoundingBox() override;
    bool GetGeoJsonGeometry(::Data::Interfaces::IJsonDocument** out) override;
    bool GetGeoJsonProperties(::Data::Interfaces::IJsonDocument** out) override;
    bool GetGeoJsonCrs(::Data::Interfaces::IJsonDocument** out) override;
    bool GetAttributeValueByNameOrAlias(const char* name, ZR::Interfaces::IAttributeValue** out,
                                        Core::IErrorCode** error) override;
    bool SetAttributeValueByNameOrAlias(const char* name, const ::Data::Structures::_VARIANT* value,
                                        Core::IErrorCode** error) override;
    std::int32_t GetTriangles(::Data::Interfaces::IArray** out, Core::IErrorCode** error) override;
    ZR::Interfaces::IShapeStyle* GetStyle() override;
    bool SetStyle(ZR::Interfaces::IShapeStyle* style, Core::IErrorCode** error) override;
    bool IsModified() const override { return Modified; }
    void SetModified(bool value) override;
    ZR::Interfaces::IShapeHeader* GetShapeHeader() override;
    ::Data::Interfaces::IProperties* GetProperties() override;
    void SetProperties(::Data::Interfaces::IProperties* properties) override;
    // The property set {"id": id (Int32)}, made when it is first asked for (a loaded
    // record's number: most shapes never need theirs).
    void SetIdProperty(std::int32_t id) noexcept { m_pendingId.store(id, std::memory_order_release); }
    bool GetAttributeVariantByHeader(ZR::Interfaces::IAttributeHeader* header, ::Data::Structures::_VARIANT* out,
                                     Core::IErrorCode** error) override;
    bool GetAttributeVariantByNameOrAlias(const char* name, ::Data::Structures::_VARIANT* out,
                                          Core::IErrorCode** error) override;
    bool GetIdentifier(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) override;
    bool Simplify(double tolerance, Core::IErrorCode** error) override;

    // ZR::Interfaces::IShapeObject2
    bool GetLabelText(::Data::Interfaces::IString** out, Core::IErrorCode** error) override;
    bool SetAttributeValueUnmarked(const char* name, const ::Data::Structures::_VARIANT* value,
                                   Core::IErrorCode** error) override;

    // Geometry
    Platform::Logger::AppResult RemovePart(std::size_t index);
    // Appends a copy of the part and keeps box, index, flags and listeners up to date.
    void AddPart(const ShapePart& part);
    // Points of a kind: 0 not in hole rings, 1 in hole rings, 2 all; other kinds 0.
    std::size_t CountPointsOfKind(std::int32_t kind) const;
    // Marks the points that break a descending (or ascending) height profile.
    bool MarkHeightProfileViolations(bool descending);
    // Re-sorts a polygon's parts into outer rings and holes.
    void ClassifyPolygonParts();
    bool QuickIntersectsBoundingBox(const Box2& box) const;
    // The shape as WKT and EWKT; the type override is a geometry type code with its
    // Z and M bits, 0 for the shape's own type.
    std::string GetWkt(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t typeOverride) const;
    std::string GetEwkt(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t typeOverride) const;
    // The geometry GetEwkt writes as hex extended WKB appended to out; false (out
    // unchanged) where WriteHexEwkb writes none. A transformation known to change no point
    // (noOp) gives only its target's SRID.
    bool GetHexEwkb(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t typeOverride, std::string& out,
                    bool noOp = false) const;
    // The same extended WKB as its bytes.
    bool GetEwkb(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t typeOverride, std::string& out,
                 bool noOp = false) const;
    // The polygon as one GML 3 MultiSurface element; other layers throw.
    std::string GetGmlAsString() const;
    // Bytes of the shape's WKB with 2 or 3 doubles per point; 0 without parts.
    std::size_t GetWkbSize(std::int32_t coordinates) const;
    // The shape's box test: its points, its rings (polygon layers with a filled style)
    // and its segments against the box.
    bool IntersectsBoundingBox(const Box2& box) const;
    bool HasPoints() const noexcept;
    bool HasValidBox() const noexcept { return Box.min.x <= Box.max.x && Box.min.y <= Box.max.y; }
    void NotifyGeometryChanged(std::int32_t partIndex);
    void NotifyShapeInserted();

    // Links to dependent layers
    ShapeObjectImpl* GetLinkObject(const ShapeLayerImpl* linkLayer);
    void UpdateLinkedShapes();

    // Attribute values
    bool SetAttributeValueAt(const ZR::Interfaces::IAttributeHeader* header, const ::Data::Variant& value);
    bool SetAttributeValue(AttributeHeader* header, const ::Data::Variant& value, bool notify);
    bool ValidateAndSetAttributeValue(AttributeHeader* header, AttributeValueSlot& slot, const ::Data::Variant& value,
                                      bool notify);
    void AddAttributeValue(AttributeHeader* header, const ::Data::Variant& value);
    void RemoveAttributeValue(AttributeHeader* header);
    void CopyAttributesFrom(const ZR::Interfaces::IShapeObject* other);
    AttributeValueSlot& GetAttributeValue(std::string_view name);
    void ApplyDefaultValues();
    void ApplyInsertExpressions();
    void ApplyUpdateExpressions();
    ::Data::Variant EvaluateExpression(const std::string& expression);
    ::Data::Variant GetIdentifierValue();
    std::string GetAttributeValueText(const ZR::Interfaces::IAttributeHeader* header);
    // The label: the texts of the values whose columns the layer's schema marks as display
    // attributes, in column order, joined by ", "; without such columns the shape's own name.
    std::string GetLabelText();

    // Style binding
    void SetStyle(const Core::Ptr<ZR::Interfaces::IShapeStyle>& style);
    void RefreshStyle();
    bool HasOwnStyle() const;
    void NotifySymbolChanged(std::uint32_t flags);
    void SetVisible(bool value);
    bool IsVisible() const noexcept { return Visible; }
    // The "style" member of the shape's GeoJSON feature; absent when the shape draws
    // like its layer.
    std::optional<::Data::JsonObject> GetStyleJson() const;

    // The information record; a missing one throws.
    MutableShapeLayerInformationImpl& Information() const;
    ShapeLayerImpl* GetLayer() const noexcept { return Layer; }

    // ---- geometry edits and measures
    // Point record of GetPointInfo: coordinates and the point's flag bytes.
    struct PointInfo {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        PointFlags Flags{};
    };
    // Points of a part; 0 (with an error line) for a part out of range.
    std::size_t CountPoints(std::size_t part) const;
    Platform::Logger::AppResult GetPointInfo(std::size_t point, std::size_t part, PointInfo& out) const;
    Platform::Logger::AppResult RemovePoint(std::size_t point, std::size_t part);
    // Every z from the shape's value of a Double column.
    Platform::Logger::AppResult SetPointHeightsFromTheAttribute(std::string_view name);
    // Douglas-Peucker on every part of a line or polygon shape; rings stay closed.
    void Simplify(double tolerance);
    // Drawing triangles, three points each: polygons with their holes, discs of the
    // style's point size around points, bands of its outline size along lines.
    std::vector<Point> ComputeTriangles() const;

    // ---- figures of the shape view
    // The part's ring area (polygon layers, 3 points or more); 0 in the out value on failure.
    Platform::Logger::AppResult CalculateArea(std::int32_t part, double& area) const;
    // The part's length in the plane (line and polygon layers, 2 points or more).
    Platform::Logger::AppResult CalculateTotalDistance(std::int32_t part, double& length) const;
    // The report texts of the shape's rule violations, in order.
    std::vector<std::string> GetGeometryErrors() const;
    // Points: more than one point; polygons: more than one outer ring; others: more than one part.
    bool IsMultiPart() const { return IsMulti(); }
    // The layer's base kind, raised to its multi kind for a multi-part shape; 0 for no kind.
    std::int32_t GetEffectiveGeometryType() const { return static_cast<std::int32_t>(GetGeometryType()); }
    // Largest and smallest z of all points; 0 without parts or points in the first part.
    double GetLargestZ() const { return GetMaxZ(); }
    double GetSmallestZ() const { return GetMinZ(); }
    // The effective type's name, "Z" appended when the shape has heights ("MultiPolygonZ").
    std::string GetDeterminedGeometryTypeName() const;
    // "Undefined", "Point", "LineString", "Polygon" or "None" for the layer's base kind.
    std::string GetBaseGeometryTypeName() const;

    // ---- drawing marks and edits
    // A point's hover mark (flag byte 1) or selected mark (byte 2); the first and last point
    // of a closed ring of a polygon layer always carry the same marks.
    void SetPointHover(std::size_t point, std::size_t part, bool on);
    void SetPointSelected(std::size_t point, std::size_t part, bool on);
    // The hover mark of every point.
    void SetHover(bool on);
    // Sets or clears the hover marks of a part's points; "Part index out of bounds!" for a bad part.
    Platform::Logger::AppResult HoverPart(std::int32_t part, bool on);
    // Marks one point hovered (read and written back through the point record); on a
    // polygon layer a marked first point marks the last and a marked last point the first.
    Platform::Logger::AppResult HoverPoint(std::int32_t point, std::int32_t part);
    // Sets or clears the selected marks of a part's points; the same failure.
    Platform::Logger::AppResult SelectPart(std::int32_t part, bool on);
    // Maps every point from one plan box onto another; z stays. A box without width (or
    // height) moves the points along that axis without scaling.
    void ScaleBy(const Box2& from, const Box2& to);
    // Appends a point to the last part (before the closing point of a ring of a polygon
    // layer), making a first part when there is none; a point equal to one of the part's
    // is logged and added all the same. Holds the layer's lock.
    void AddPoint(const Point& point);
    // Inserts a point with a default record before the point at the index (at most the
    // part's size); only the points change.
    void InsertPoint(std::size_t part, std::size_t index, const Point& point);
    // After points changed in place: out of the spatial index, box, back in (not during a
    // bulk insertion), modified flags, update expressions, then the point-changed handlers
    // with (part, point); -1 stands for the whole part or object.
    void AfterPointsMoved(std::int32_t part, std::int32_t point);
    // The modified flags of shape and layer and the update expressions, without index or box.
    void MarkGeometryModified() { MarkModifiedAndUpdate(); }
    // Replaces every part in one step (one index update, one box), then the point-changed
    // handlers once per new part.
    void ReplaceParts(std::vector<ShapePart> parts);
    // Moves the shape into a layer of the same geometry kind and attribute count: out of
    // its previous layer, appended to the new one's list, indexed, with the layer's style.
    // A null layer is fatal; every refusal throws std::runtime_error.
    void SetParent(ShapeLayerImpl* layer);
    // The extent reset to empty.
    void ResetExtent() noexcept { Box = Box3::Empty(); }

    // What few shapes carry: a name, links to dependent layers' shapes, a group, the
    // violations of the last rule check and a property set. Made on first write.
    struct Extras {
        std::string Name;
        std::vector<ShapeObjectImpl*> LinkedShapes;
        ShapeObjectImpl* LinkSource = nullptr;
        ShapeGroup* Group = nullptr;
        // Restriction rules: the violations of the last rule check, in rule order.
        std::vector<RuleViolation> RuleViolations;
        Core::Ptr<::Data::Interfaces::IProperties> Properties;
    };
    // The extras, made if missing.
    Extras& GetExtras();
    // Drops the extras but the property set, as a new shape given only that set has them.
    void KeepOnlyProperties();
    void ClearExtras() noexcept { m_extras.reset(); }
    // The extras, or null while the shape has none.
    const Extras* FindExtras() const noexcept { return m_extras.get(); }
    ShapeGroup* GetGroup() const noexcept { return m_extras ? m_extras->Group : nullptr; }
    void SetGroup(ShapeGroup* group);
    ShapeObjectImpl* GetLinkSource() const noexcept { return m_extras ? m_extras->LinkSource : nullptr; }
    const std::string& GetName() const noexcept;
    const std::vector<RuleViolation>& GetRuleViolations() const noexcept;

    // State the layer reads and writes.
    std::vector<ShapePart> Parts;
    std::vector<AttributeValueSlot> Values;
    Box3 Box = Box3::Empty();
    // The flags, the dirty mark, the reference count and the shape's place in its layer
    // share one 16-byte stretch.
    bool Modified = false;
    bool Visible = true;
    bool AutoUpdate = true;
    bool Computing = false;
    bool Validating = false;
    bool SuppressNotifications = false;
    bool GeometryDirty = true;

private:
    std::atomic<std::int32_t> m_count{1};
    // The id of a property set not made yet; 0 when there is none to make.
    std::atomic<std::int32_t> m_pendingId{0};

public:
    // Index in the layer's shape list; NoPosition while the shape is in none.
    static constexpr std::uint32_t NoPosition = 0xFFFFFFFFu;
    std::uint32_t Position = NoPosition;
    Core::Ptr<ZR::Interfaces::IShapeStyle> Style;
    ShapeLayerImpl* Layer = nullptr;
    Core::Ptr<MutableShapeLayerInformationImpl> LayerInformation;

private:
    // Geometry bookkeeping after a change: index, box, flags and update expressions.
    void GeometryBookkeeping();
    void MarkModifiedAndUpdate();
    std::int32_t LayerBaseKind() const;
    void ApplyExpressions(bool insert);
    // GetHexEwkb's geometry, as hex digits or as bytes.
    bool AppendEwkb(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t typeOverride, std::string& out,
                    bool noOp, bool hex) const;

    std::unique_ptr<Extras> m_extras;
    // The block the shape lives in; null for a shape of its own heap block.
    ObjectBlock* m_block = nullptr;
};

} // namespace ZR::Spatial::Shape::impl
