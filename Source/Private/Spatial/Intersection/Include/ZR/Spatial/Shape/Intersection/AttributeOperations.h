#pragma once

#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <string>
#include <string_view>
#include <vector>

// Attribute values carried between layers by overlap, and numeric attributes computed
// from expressions.
namespace ZR::Spatial::Shape::Intersection {

// The area that two polygon shapes cover together (their holes cut out), in square
// layer units; shapes that only touch give 0. Throws "ShapeObject is not of polygon
// type" for other shapes and for rings that are too short or not closed.
double OverlapArea(ZR::Interfaces::IShapeObject* a, ZR::Interfaces::IShapeObject* b);

// Gives every target shape the value of the attribute on the source shape that covers
// it most (the later one in the source layer's hit order among equal overlaps). The
// attribute is added to the target layer when missing. Polygon candidates that only
// touch a target shape pass nothing; a single candidate of another geometry passes
// its value. Target shapes are processed in parallel; values are written afterwards
// on the calling thread, in layer order.
void TransferAttributes(ZR::Interfaces::IShapeLayer* source, ZR::Interfaces::IShapeLayer* target,
                        const std::string& attributeName);

// A copy of the layer (shapes, styles, layer information) in which each assignment
// "name = expression" has set the Double attribute name to the expression's value on
// every shape, assignments in list order. Malformed assignments and evaluation errors
// are logged and skipped; a value that is not a number fails the call.
Core::Ptr<impl::ShapeLayerImpl> EvaluateExpressions(ZR::Interfaces::IShapeLayer* layer,
                                                    const std::vector<std::string>& assignments);

} // namespace ZR::Spatial::Shape::Intersection

namespace Data {

// Splits the text at every occurrence of a one-character delimiter outside double
// quotes (a doubled quote or one after a backslash does not open or close a section),
// trims the characters of the trim set from both ends of each piece and drops empty
// pieces; quotes stay in the pieces. Without any delimiter outside quotes the result
// is the whole text, trimmed (possibly empty).
std::vector<std::string> SplitQuoted(std::string_view text, std::string_view delimiter, std::string_view trim);

} // namespace Data
