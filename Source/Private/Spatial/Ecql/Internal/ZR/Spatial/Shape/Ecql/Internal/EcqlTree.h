#pragma once

#include <ZR/Spatial/Shape/Ecql/Ecql.h>

#include <Data/FilterComparison.h>

#include <boost/variant/recursive_wrapper.hpp>
#include <boost/variant/variant.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The ECQL syntax tree, the parser and the text form of a tree. Positions are of
// characters in the text, counted from 1; 0 where none was recorded.

namespace ZR::Spatial::Shape::Ecql {
// An operand as written: a name, a number or date token, or a quoted literal with
// its quotes and backslashes.
using Expression = std::string;

struct ComparisonPredicate {
    Expression lhs;
    ::Data::ComparisonOperator op = ::Data::ComparisonOperator::None;
    Expression rhs;
    std::size_t position = 0;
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
    std::size_t position = 0;
};

// kind: 0 BEFORE, 1 BEFORE OR DURING, 2 DURING, 3 AFTER, 4 DURING OR AFTER.
struct TemporalPredicate {
    Expression value;
    std::int32_t kind = 0;
    Expression time;
    std::size_t position = 0;
};

struct Bbox {
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
};

// op "BBOX": args is the geometry attribute, crs the EPSG digits or empty; any other
// op: args is the raw text between the outer parentheses (a name, "," and a geometry).
struct SpatialPredicate {
    std::string op;
    std::string args;
    Bbox bbox;
    std::string crs;
    std::size_t position = 0;
};

struct IdPredicate {
    Expression attribute;
    bool positive = false;
    std::vector<std::string> ids;
    std::size_t position = 0;
};

struct InPredicate {
    Expression attribute;
    bool positive = false;
    std::vector<Expression> values;
    std::size_t position = 0;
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

// Where a text stops reading: the position of the first character that does not
// read (the text's length + 1 at its end), the token there, and a message naming both.
struct EcqlSyntaxError {
    std::size_t position = 0;
    std::string token;
    std::string message;
};

// Parses the whole text (blanks around it allowed); false when any of it does not
// read. The result then holds what had been read.
bool ParseEcql(const std::string& text, SequenceOfSearchConditions& result);
bool ParseEcql(const std::string& text, SequenceOfSearchConditions& result, EcqlSyntaxError& error);

// ECQL-like text of a tree, for messages.
std::string ToText(const SequenceOfSearchConditions& conditions);

} // namespace ZR::Spatial::Shape::Ecql
