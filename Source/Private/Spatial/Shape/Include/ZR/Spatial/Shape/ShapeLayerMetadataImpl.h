#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Shape/AttributeObject.h>

#include <cstdint>
#include <limits>
#include <string>

namespace ZR::Spatial::Shape::impl {

// A passive record that format readers fill before handing it out; afterwards every
// operation only reads it.
class ShapeLayerMetadataImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IShapeLayerMetadata> {
public:
    ShapeLayerMetadataImpl() = default;

    std::int32_t GetBaseGeometryType() override { return BaseKind; }
    std::int32_t GetGeometryType() override { return GeometryType; }
    std::int64_t GetFeatureCount() override { return FeatureCount; }
    bool GetExtent(ZR::Interfaces::IBoundingBox3d** out) override;
    ZR::Interfaces::ICrs* GetCrs() override { return Crs.GetRaw(); }
    bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) override;
    const char* GetName() override { return Name.c_str(); }

    // Sets the type code and the base kind derived from it.
    void SetGeometryTypeCode(std::int32_t code);
    // A 2-D extent: x and y in both corners, z 0.
    void SetExtent2d(double minX, double minY, double maxX, double maxY);

    std::int32_t BaseKind = 0;
    std::int32_t GeometryType = 0;
    Geometry::Point3<double> ExtentMin{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::max()};
    Geometry::Point3<double> ExtentMax{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                       -std::numeric_limits<double>::max()};
    std::string Name;
    Core::Ptr<ZR::Interfaces::ICrs> Crs;
    AttributeObject Attributes;
    std::int64_t FeatureCount = 0;
};

} // namespace ZR::Spatial::Shape::impl
