#pragma once

#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <ZR/Data/ExpressionSolver/ExpressionSolver.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Restriction rules: comparisons of expressions joined by "&" and "|" and grouped
// with round brackets, checked on one shape at a time.

namespace ZR::Spatial::Shape {

// Limits on rule texts from outside; a text beyond them gets no tokens and a parse error.
inline constexpr std::size_t MaximumRuleLength = 16384;
inline constexpr std::size_t MaximumRuleDepth = 64;
inline constexpr std::size_t MaximumRuleComparisons = 256;

enum class RuleTokenKind : std::int32_t {
    Or = 1,
    And = 2,
    OpenBracket = 3,
    CloseBracket = 4,
    Comparison = 5,
    Group = 6,
};

struct RuleToken {
    std::string Text;
    RuleTokenKind Kind = RuleTokenKind::Group;
};

enum class InequationKind : std::int32_t {
    None = 0,
    LessOrEqual = 1,
    GreaterOrEqual = 2,
    Less = 3,
    Greater = 4,
    Equal = 5,
    NotEqual = 6,
};

// One comparison: an expression on each side of one operator. A field compared with a
// literal compares the field's own value the way its filter (ToFilter) does: a null
// passes "<", "<=", ">" and ">=", equals only a null and differs from everything else;
// "=" and "<>" with a text on either side match the texts, letter case ignored, with
// "%" as a wildcard at either end; numbers compare as doubles. Other comparisons
// compare the numbers of their two sides.
class InequationExpressionSolver {
public:
    using ExpressionSolver = ZR::Data::ExpressionSolver::impl::ExpressionSolver;

    explicit InequationExpressionSolver(std::string_view text);

    // The comparison's truth value for the shape (false when a side fails).
    Platform::Logger::AppResult Evaluate(ZR::Interfaces::IShapeObject* shape);
    // "a; <= b;" from the sides as compiled; "InvalidExpression" without an operator.
    std::string ToString() const;
    // The numbers compared by kind (IEEE: a NaN makes "<>" true, the others false).
    static bool Compare(InequationKind kind, double left, double right) noexcept;
    // The operator's text ("<=" ...), empty for None.
    static const char* OperatorText(InequationKind kind) noexcept;
    // A field's value against a literal, as described above; throws for values that
    // cannot be compared (a number ordered against a text).
    static bool CompareValues(InequationKind kind, const ::Data::Variant& field, const ::Data::Variant& literal);

    std::shared_ptr<ExpressionSolver> Left;
    std::shared_ptr<ExpressionSolver> Right;
    InequationKind Kind = InequationKind::None;
    // Set when the left side is one name and the right side one literal: the field name
    // (brackets and quotes stripped) and the literal's value (Int64, Double, String, or
    // Null for text of no known type).
    bool FieldAgainstValue = false;
    std::string Field;
    ::Data::Variant Value;
};

struct CompiledRuleItem {
    std::string Text;
    RuleTokenKind Kind = RuleTokenKind::Group;
    std::shared_ptr<InequationExpressionSolver> Inequation;
};

class RuleSolver {
public:
    // Tokenises and expands the rule; never throws on the text. A bracket mismatch is
    // logged and leaves the rest unexpanded; texts beyond the limits get no tokens.
    explicit RuleSolver(std::string_view text);

    Platform::Logger::AppResult ValidateRule(ZR::Interfaces::IShapeLayer* layer) const;
    // Success is the rule's truth value for the shape.
    Platform::Logger::AppResult Evaluate(ZR::Interfaces::IShapeObject* shape);
    std::vector<std::shared_ptr<InequationExpressionSolver>> GetInequations();
    // The attribute filter that selects what the rule selects (same grouping: left to
    // right, "&" and "|" alike). A rule that cannot be converted throws with its position.
    Core::Ptr<ZR::Interfaces::IFilter> ToFilter() const;

    // Whether the rule is a query over the columns: it parsed, no term was left unexpanded,
    // every comparison splits at its operator (the first of "<=", ">=", "<>", "<", ">", "="
    // it holds) into exactly two sides, the left side of each holds one of the column names
    // (case-sensitive; not checked for an empty list), the brackets balance and there is at
    // least one comparison.
    bool ValidateColumns(const std::vector<std::string>& columns) const;

    // The first fault of the text with its position (0-based, in the rule text as
    // passed), empty when it parsed.
    const std::string& GetParseError() const noexcept { return ParseError; }

    std::string Text;
    std::vector<RuleToken> Tokens;
    std::vector<CompiledRuleItem> Items;

private:
    void Compile();
    std::string ParseError;
};

// Splits a text at its outermost connectives into the list, after the token at the
// position (appending when the list is empty or the position is its end); returns the
// index of the last token inserted, or the size of the list after appending.
std::size_t TokeniseRule(std::string_view text, std::vector<RuleToken>& tokens, std::size_t position);

// The empty filter: no field, operator 0, Null value; it matches every row.
Core::Ptr<ZR::Interfaces::IFilter> CreateEmptyFilter();
// A comparison of the field with the value; the operator text as the filter library reads it.
void CreateComparisonFilter(Core::Ptr<ZR::Interfaces::IFilter>& target, const std::string& field,
                            const char* operatorText, const ::Data::Variant& value);
// Append the child to the target's OR or AND list; null pointers throw.
ZR::Interfaces::IFilter* AddOrChild(ZR::Interfaces::IFilter* target, ZR::Interfaces::IFilter* child);
ZR::Interfaces::IFilter* AddAndChild(ZR::Interfaces::IFilter* target, ZR::Interfaces::IFilter* child);

} // namespace ZR::Spatial::Shape
