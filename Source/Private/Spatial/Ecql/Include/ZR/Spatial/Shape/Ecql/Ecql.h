#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IFilter.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Filters built from ECQL text, and the filtering of in-memory shape layers with it.
// The syntax tree and the parser are internal to the library
// (<ZR/Spatial/Shape/Ecql/Internal/EcqlTree.h>).
//
// Keywords (AND, OR, NOT, BETWEEN, INTERSECTS, BBOX, ...) are read in any letter case.
// Texts in single quotes double an inner quote ('O''Brien'). A comparison compares an
// attribute with a value; a number or date on the left (12.5 < height) compares the
// attribute on the right. Text comparisons (=, <>, <, >, IN) ignore letter case, as the
// layer filters do: name = 'oak' also selects "Oak" (OGR SQL's = is case-sensitive).
// Spatial predicates and BBOX test the layer's geometry, whatever name the text gives it.

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
class ShapeObjectImpl;
} // namespace ZR::Spatial::Shape::impl

namespace ZR::Spatial::Shape::Ecql {

// Texts longer than this, or nested deeper in brackets, do not parse.
inline constexpr std::size_t MaxEcqlLength = 64 * 1024;
inline constexpr std::size_t MaxEcqlDepth = 64;

// The text without one pair of enclosing quotes of the same kind; a doubled quote of
// that kind inside reads as one.
std::string Unquote(std::string_view text);
// A text typed to a value-type code; "Not supported!" when it does not convert.
::Data::Variant ValueFromText(const std::string& text, std::int32_t valueType);

struct EcqlFilterResult {
    Core::Ptr<ZR::Interfaces::IFilter> filter;
    double box[4];
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    Core::Ptr<Core::IErrorCode> error;
};

// Filters of an ECQL text with BBOX boxes handed back beside them.
EcqlFilterResult CreateFilterFromEcql(const std::string& text);

struct FilteredShapes {
    std::vector<impl::ShapeObjectImpl*> shapes;
    Core::Ptr<Core::IErrorCode> error;
};

// The shapes of the layer that satisfy every condition of the text.
FilteredShapes FilterShapeLayer(impl::ShapeLayerImpl& layer, const std::string& text);

} // namespace ZR::Spatial::Shape::Ecql
