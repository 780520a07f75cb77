#pragma once

#include <Data/Variant.h>
#include <Platform/AppResult.h>

#include <optional>
#include <string>
#include <vector>

// Operations of the shape model that need the modules built above it (the expression
// language and the restriction rules, the GeoJSON writer). Those modules install them
// explicitly; an operation whose hook is missing fails with "Not implemented!" (an
// expression gives Null).

namespace ZR::Spatial::Shape::impl {

class ShapeLayerImpl;
class ShapeObjectImpl;

// What of a shape's GeoJSON Feature a text is asked for.
enum class GeoJsonMember { Feature, Geometry, Properties, Crs };

struct ShapeHooks {
    // The value of an expression on a shape; Null when it cannot be compiled or evaluated.
    ::Data::Variant (*EvaluateExpression)(ShapeObjectImpl& shape, const std::string& expression) = nullptr;
    // Appends the shapes for which a rule holds, in layer order.
    Platform::Logger::AppResult (*FindShapes)(ShapeLayerImpl& layer, const std::string& rule,
                                              std::vector<ShapeObjectImpl*>& shapes) = nullptr;
    // The compact GeoJSON text of a shape's Feature or of one of its members; none when
    // the Feature has no such member.
    std::optional<std::string> (*WriteGeoJson)(const ShapeObjectImpl& shape, GeoJsonMember member) = nullptr;
};

// Replaces the installed hooks (a null member removes that hook).
void SetShapeHooks(const ShapeHooks& hooks);
// A copy of the installed hooks.
ShapeHooks GetShapeHooks();

// The GeoJSON text of a shape through the installed hook; throws "Not implemented!"
// when no GeoJSON writer is installed.
std::optional<std::string> WriteShapeGeoJson(const ShapeObjectImpl& shape, GeoJsonMember member);

} // namespace ZR::Spatial::Shape::impl
