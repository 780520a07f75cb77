#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/FilterComparison.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IFilter.h>

#include <boost/variant/recursive_wrapper.hpp>
#include <boost/variant/variant.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ECQL filter text: its syntax tree, the parser, the text form of the tree, filters
// built from it and the filtering of in-memory shape layers.

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
class ShapeObjectImpl;
} // namespace ZR::Spatial::Shape::impl

namespace ZR::Spatial::Shape::Ecql {

// An operand as written: a name, a number or date token, or a quoted literal with
// its quotes and backslashes.
using Expression = std::string;

struct ComparisonPredicate {
    Expression lhs;
    ::Data::ComparisonOperator op = ::Data::ComparisonOperator::None;
    Expression rhs;
};

struct NullPredicate {
    Expression value;
    bool isNull = false;
};

struct ExistencePredicate {
    Expression attribute;
    bool exists = false;
};

struct BetweenPredicate {
    Expression value;
    bool positive = false;
    Expression low;
    Expression high;
};

// kind: 0 BEFORE, 1 BEFORE OR DURING, 2 DURING, 3 AFTER, 4 DURING OR AFTER.
struct TemporalPredicate {
    Expression value;
    std::int32_t kind = 0;
    Expression time;
};

struct Bbox {
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
};

// op "BBOX": args is the geometry attribute, crs the EPSG digits or empty; any other
// op: args is the raw text between the outer parentheses.
struct SpatialPredicate {
    std::string op;
    std::string args;
    Bbox bbox;
    std::string crs;
};

struct IdPredicate {
    Expression attribute;
    bool positive = false;
    std::vector<std::string> ids;
};

struct InPredicate {
    Expression attribute;
    bool positive = false;
    std::vector<Expression> values;
};

struct IncludeExcludePredicate {
    bool include = false;
};

// Kinds in this order: 0 comparison ... 8 include/exclude.
using Predicate =
    boost::variant<ComparisonPredicate, NullPredicate, ExistencePredicate, BetweenPredicate, TemporalPredicate,
                   SpatialPredicate, IdPredicate, InPredicate, IncludeExcludePredicate>;

struct BoolValExpr;
using Primary = boost::variant<Predicate, boost::recursive_wrapper<BoolValExpr>>;

struct BoolFactor {
    bool negated = false;
    Primary primary;
};

// Factors joined by AND.
struct BoolTermExpr : std::vector<BoolFactor> {};
// Terms joined by OR.
struct BoolValExpr : std::vector<BoolTermExpr> {};
// Conditions separated by ";".
struct SequenceOfSearchConditions : std::vector<BoolValExpr> {};

// Texts longer than this, or nested deeper in brackets, do not parse.
inline constexpr std::size_t MaxEcqlLength = 64 * 1024;
inline constexpr std::size_t MaxEcqlDepth = 64;

// Parses the whole text (blanks around it allowed); false when any of it does not
// read. The result then holds what had been read.
bool ParseEcql(const std::string& text, SequenceOfSearchConditions& result);

// ECQL-like text of a tree, for messages.
std::string ToText(const SequenceOfSearchConditions& conditions);

// The text without one pair of enclosing quotes of the same kind.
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
