#pragma once

#include <Data/Structures/ValueType.h>
#include <ZR/Structures/Style.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape {

namespace impl {
class ShapeLayerImpl;
}

// The attribute names and value types that mirror a style for a base geometry kind
// (1 point, 2 line, 3 polygon); none for other kinds.
std::vector<std::pair<std::string, ::Data::Structures::ValueType>> GetStylePropertyKeys(std::int32_t baseKind);

// Writes every shape's style into the style attributes ("marker-color", "fill",
// "stroke-width", ...), adding the attributes the layer lacks.
void InsertStyleProperties(impl::ShapeLayerImpl& layer);
// Reads the style attributes back into a new style of every shape.
void ApplyStyleProperties(impl::ShapeLayerImpl& layer);
// Removes the style attributes of the layer's kind.
void ClearStyleProperties(impl::ShapeLayerImpl& layer);

// "#RGB", "#RRGGBB" or "#RRGGBBAA" as red, green, blue and alpha from 0 to 1; alpha 1
// when absent. Throws on any other text.
Structures::_COLOR ParseHexColor(std::string_view text);

} // namespace ZR::Spatial::Shape
