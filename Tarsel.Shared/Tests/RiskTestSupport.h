#pragma once

// In-memory layers and shapes for the tests of the span risk module: columns by name and
// type, shapes with a ring or a line and their values.

#include <Core/ErrorCode.h>
#include <Data/DateTime.h>
#include <Data/Variant.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace RiskTests {

using Point = Geometry::Point3<double>;
using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::ShapeObject;
using Type = Data::Structures::ValueType;

inline ShapeLayer MemoryLayer(std::int32_t geometryType, const std::vector<std::pair<std::string, Type>>& columns,
                              const std::string& name = "layer") {
    auto layer = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(geometryType);
    ShapeLayer shapes(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw()));
    for (const auto& [column, type] : columns)
        Core::CallChecked([&](Core::IErrorCode** error) {
            return shapes->AddAttributeHeader(column.c_str(), static_cast<std::int32_t>(type), error);
        });
    shapes->SetName(name.c_str());
    return shapes;
}

inline Data::Variant Date(const char* iso) {
    return Data::Variant(Core::Ptr<Data::Interfaces::IDateTime>(Data::DateTime::FromIso8601(iso).GetInterface()));
}

inline ShapeObject AddShape(const ShapeLayer& layer, const std::vector<Point>& points,
                            const std::vector<std::pair<std::string, Data::Variant>>& values = {}) {
    ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
    if (!points.empty())
        shape->AddPartPoints(points.data(), static_cast<std::int32_t>(points.size()), false);
    for (const auto& [name, value] : values)
        Core::CallChecked([&](Core::IErrorCode** error) {
            return shape->SetAttributeValueByNameOrAlias(name.c_str(), &value, error);
        });
    return ShapeObject(shape);
}

// A closed square of side 2 half around the centre.
inline std::vector<Point> Square(double x, double y, double half) {
    return {{x - half, y - half, 0},
            {x + half, y - half, 0},
            {x + half, y + half, 0},
            {x - half, y + half, 0},
            {x - half, y - half, 0}};
}

} // namespace RiskTests
