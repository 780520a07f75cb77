/*
 * Keeps the descriptive data of a shape layer in public fields and answers the IShapeHeader
 * queries from it. Writers assign the fields directly, and the inline getters read them on each
 * call, so a change shows up in the next query without any refresh step. Code holding only the
 * interface sees the getters, not the fields.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Spatial/Shape/AttributeObject.h>

#include <cstdint>
#include <string>

namespace ZR::Spatial::Shape::impl {

// The layer information record shared by a layer and its shapes. Its operations
// take no lock: the owning layer's lock guards it.
class ShapeLayerInformationImpl : public Core::impl::ObjectImpl<ZR::Interfaces::IShapeHeader> {
public:
    using Extent = Geometry::BoundingBox<Geometry::Point2<double>>;

    ShapeLayerInformationImpl();

    // Not const, unlike the other queries here, so it cannot be called through a const reference
    // to the record.
    bool GetExtent(ZR::Interfaces::IBoundingBox3d** out) override;
    std::int32_t GetBaseGeometryType() const override { return BaseKind; }
    std::int32_t GetGeometryType() const override { return GeometryType; }
    // Narrows the count to a signed 32-bit value, so it is exact only up to 2147483647.
    std::int32_t GetAttributeCount() const override { return static_cast<std::int32_t>(Attributes.GetCount()); }
    ZR::Interfaces::ICrs* GetSpareCrs() const override { return SpareCrs.GetRaw(); }
    ZR::Interfaces::ICrs* GetSourceCrs() const override { return SourceCrs.GetRaw(); }
    ZR::Interfaces::ICrs* GetTargetCrs() const override { return TargetCrs.GetRaw(); }
    ZR::Interfaces::IAttributeHeader* GetAttributeHeader(const char* name) const override;
    bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) const override;
    bool ContainsAttribute(const char* name) const override;
    bool CreateSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) const override;
    bool GetSchema(::Data::Interfaces::ISchema** out) const override;
    // The text getters return a pointer into the string field. It is never null, and an unset
    // field gives "". Assigning to the field or destroying the record invalidates it, so copy the
    // text if it must outlive the lock.
    const char* GetName() const override { return Name.c_str(); }
    const char* GetLayerKind() const override { return LayerKind.c_str(); }
    const char* GetUuidText() const override { return UuidText.c_str(); }
    const char* GetIdentifierName() const override { return IdentifierName.c_str(); }
    ZR::Interfaces::IShapeStyle* GetStyle() const override { return Style.GetRaw(); }

    std::int32_t BaseKind = 0;
    std::int32_t GeometryType = 0;
    Core::Ptr<ZR::Interfaces::ICrs> SpareCrs;
    Core::Ptr<ZR::Interfaces::ICrs> SourceCrs;
    Core::Ptr<ZR::Interfaces::ICrs> TargetCrs;
    AttributeObject Attributes;
    Core::Ptr<ZR::Interfaces::IShapeStyle> Style;
    std::int32_t FirstInteger = 0;
    std::int32_t SecondInteger = 1;
    // Two-dimensional, so it has no height to offer the 3D box type that GetExtent returns.
    Extent LayerExtent = Extent::Empty();
    std::string Name;
    std::string LayerKind;
    std::string LayerCategory;
    std::string UuidText;
    std::string IdentifierName;
    // A text attribute holding GeoJSON feature ids, written back as each feature's "id".
    std::string FeatureIdName;
    // No getter exposes this; it is reachable only through the class itself.
    std::uint64_t ShapeCounter = 0;
};

// The form the layer creates, holds and writes through.
class MutableShapeLayerInformationImpl final : public ShapeLayerInformationImpl {};

} // namespace ZR::Spatial::Shape::impl
