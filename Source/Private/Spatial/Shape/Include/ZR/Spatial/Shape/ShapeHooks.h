#pragma once

#include <Data/Variant.h>
#include <Platform/AppResult.h>

#include <string>
#include <vector>

// Operations of the shape model that need the modules built above it (the expression
// language and the restriction rules). Those modules install them explicitly; an
// operation whose hook is missing fails with "Not implemented!" (an expression gives Null).

namespace ZR::Spatial::Shape::impl {

class ShapeLayerImpl;
class ShapeObjectImpl;

struct ShapeHooks {
    // The value of an expression on a shape; Null when it cannot be compiled or evaluated.
    ::Data::Variant (*EvaluateExpression)(ShapeObjectImpl& shape, const std::string& expression) = nullptr;
    // Appends the shapes for which a rule holds, in layer order.
    Platform::Logger::AppResult (*FindShapes)(ShapeLayerImpl& layer, const std::string& rule,
                                              std::vector<ShapeObjectImpl*>& shapes) = nullptr;
};

// Replaces the installed hooks (a null member removes that hook).
void SetShapeHooks(const ShapeHooks& hooks);
// A copy of the installed hooks.
ShapeHooks GetShapeHooks();

} // namespace ZR::Spatial::Shape::impl
