/*
 * Parses a rule such as "(a=1|b=2)&c=3" and decides whether a shape meets it. The RuleSolver
 * constructor checks the brackets, splits the text with TokeniseRule and unwraps bracket groups
 * into a flat token list; Compile turns this list into Items on first use, and Evaluate runs them
 * with a value stack and an operator stack. A comparison is an InequationExpressionSolver, which
 * compares typed values when a field stands against a literal and plain numbers otherwise. Faults
 * found while parsing stay in ParseError, and Evaluate, ValidateRule and ValidateColumns refuse
 * such a rule.
 */
#include <ZR/Spatial/Rules/RuleSolver.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/FilterComparison.h>
#include <ZR/Data/FilterToSql.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IShapeHeader.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <optional>
#include <unordered_set>
#include <utility>

namespace ZR::Spatial::Shape {

namespace {

using ZR::Data::ExpressionSolver::impl::ExpressionSolver;
using ZR::Data::ExpressionSolver::impl::TokenKind;
using Platform::Logger::AppResult;
using Platform::Logger::LevelError;

constexpr const char* ConstructorName = "ZR::Spatial::Shape::RuleSolver::RuleSolver";
constexpr const char* EvaluateName = "ZR::Spatial::Shape::RuleSolver::Evaluate";
constexpr const char* ValidateName = "ZR::Spatial::Shape::RuleSolver::ValidateRule";
constexpr const char* CompareName = "ZR::Spatial::Shape::InequationExpressionSolver::Evaluate";

// The caller passes its own name, because __FILE__ and __LINE__ give the place of this helper.
void LogError(const char* function, const std::string& message) {
    Platform::Logger::Log(LevelError, function, __FILE__, __LINE__, message.c_str());
}

// Looks at the whole text, so a connective inside brackets counts too; that is what keeps
// "(a=1|b=2)" a Group.
bool HasConnective(std::string_view text) noexcept { return text.find_first_of("|&") != std::string_view::npos; }

// The first bracket fault of a text: a ")" without its "(", nesting beyond the limit,
// or the outermost "(" left open. Empty when the brackets balance.
std::string BracketFault(std::string_view text) {
    // Positions of the brackets still open, outermost first.
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') {
            open.push_back(i);
            // Tested after the push, so exactly MaximumRuleDepth open brackets are still accepted.
            if (open.size() > MaximumRuleDepth)
                return Core::StringFormat("Brackets nested deeper than %d at position %d",
                                          static_cast<int>(MaximumRuleDepth), static_cast<int>(i));
        } else if (text[i] == ')') {
            if (open.empty())
                return Core::StringFormat("Missing ( for ) at position %d", static_cast<int>(i));
            open.pop_back();
        }
    }
    // "((a=1)" closes the bracket at 1 and leaves the one at 0, so position 0 is reported.
    if (!open.empty())
        return Core::StringFormat("Missing ) for ( at position %d", static_cast<int>(open.front()));
    return std::string();
}

std::size_t CountOf(std::string_view text, char c) noexcept {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

// One name: an attribute, quoted or not.
bool IsField(const ExpressionSolver& side) {
    // A quoted text passes both IsField and IsValue; its role depends on its side of the operator,
    // left for the field and right for the value.
    const auto& tokens = side.GetTokens();
    return tokens.size() == 1 && (tokens[0].Kind == TokenKind::Identifier || tokens[0].Kind == TokenKind::QuotedText);
}

// One literal: a number or a quoted text.
bool IsValue(const ExpressionSolver& side) {
    const auto& tokens = side.GetTokens();
    return tokens.size() == 1 && (tokens[0].Kind == TokenKind::Number || tokens[0].Kind == TokenKind::QuotedText);
}

// The value of a literal text: its detected type, texts without their double quotes.
::Data::Variant LiteralValue(std::string_view text) {
    using ::Data::Structures::ValueType;
    const ValueType type = Data_DetectValueType(text.data(), text.size());
    if (type == ValueType::Unknown)
        return ::Data::Variant();
    if (type == ValueType::String) {
        // Needs at least two characters, since a lone quote is both front and back.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        return ::Data::Variant::FromString(text);
    }
    ::Data::Variant value;
    if (ZR::Data::Sql::ConvertValue(value, ::Data::Variant::FromString(text), type))
        return value;
    // Text that cannot be converted to its detected type stays a text instead of being lost.
    return ::Data::Variant::FromString(text);
}

// The value of the layer's attribute of that name (letter case ignored, names only,
// as the expression language finds them); nothing when the layer has none.
std::optional<::Data::Variant> FieldValue(ZR::Interfaces::IShapeObject* shape, const std::string& name) {
    ZR::Interfaces::IShapeHeader* header = shape->GetShapeHeader();
    if (header == nullptr)
        return std::nullopt;
    ZR::Interfaces::IAttributeHeader* attribute = header->GetAttributeHeader(name.c_str());
    const char* lower = attribute != nullptr ? attribute->GetLowerCaseName() : nullptr;
    // The attribute found must carry the requested name, compared in lower case; one that was
    // found by other means counts as missing.
    if (lower == nullptr || Core::ToLowerInLocale(name) != lower)
        return std::nullopt;
    ::Data::Variant value;
    Core::ErrorCode error;
    // The exception passes through InequationExpressionSolver::Evaluate, which calls FieldValue
    // outside its try block, and ends in the handler of RuleSolver::Evaluate.
    if (!shape->GetAttributeVariantByHeader(attribute, &value, error.GetAddressOf()))
        throw std::runtime_error(std::string(error.GetMessage()));
    return value;
}

// A Uuid is kept out even when it reports itself numeric, so that it is compared by the filter
// library and not as a double.
bool IsNumber(const ::Data::Variant& value) noexcept {
    return value.IsNumeric() && value.GetType() != ::Data::Structures::ValueType::Uuid;
}

// The filter library's operator code of a comparison kind.
::Data::ComparisonOperator FilterOperator(InequationKind kind) noexcept {
    // The casts fix the codes by number, so they must agree with the values of
    // ::Data::ComparisonOperator. CompareValues returns before this call for None.
    switch (kind) {
    case InequationKind::LessOrEqual: return static_cast<::Data::ComparisonOperator>(5);
    case InequationKind::GreaterOrEqual: return static_cast<::Data::ComparisonOperator>(4);
    case InequationKind::Less: return static_cast<::Data::ComparisonOperator>(3);
    case InequationKind::Greater: return static_cast<::Data::ComparisonOperator>(2);
    case InequationKind::Equal: return static_cast<::Data::ComparisonOperator>(1);
    case InequationKind::NotEqual: return static_cast<::Data::ComparisonOperator>(8);
    default: return static_cast<::Data::ComparisonOperator>(0);
    }
}

} // namespace

// ---- Comparisons ----

InequationExpressionSolver::InequationExpressionSolver(std::string_view text) {
    const std::string normalised = ExpressionSolver::NormaliseBlanks(text);
    // Two-character operators come first because "<=" also contains "<": trying "<" first would
    // split "a<=5" into "a" and "=5", and the second piece would be refused.
    static constexpr struct {
        const char* Text;
        InequationKind Kind;
    } operators[] = {{"<=", InequationKind::LessOrEqual}, {">=", InequationKind::GreaterOrEqual},
                     {"<>", InequationKind::NotEqual},    {"<", InequationKind::Less},
                     {">", InequationKind::Greater},      {"=", InequationKind::Equal}};
    for (const auto& entry : operators) {
        const std::string_view op(entry.Text);
        if (normalised.find(op) == std::string::npos)
            continue;
        // The first operator present decides; it stands once, between two pieces free
        // of operator characters ("a >> 1", "a == 1" and "a => 1" compare nothing).
        std::vector<std::string> pieces;
        // "a=1" gives the pieces "a" and "1"; "a==1" gives "a", an empty piece and "1", and is
        // refused for having three.
        std::size_t start = 0;
        while (true) {
            const std::size_t at = normalised.find(op, start);
            const std::size_t end = at == std::string::npos ? normalised.size() : at;
            pieces.push_back(normalised.substr(start, end - start));
            if (at == std::string::npos)
                break;
            start = at + op.size();
        }
        const auto plain = [](const std::string& piece) {
            return !piece.empty() && piece.find_first_of("<>=") == std::string::npos;
        };
        // When this test fails, Left and Right stay null, which Evaluate answers with false and
        // ValidateRule with an error.
        if (pieces.size() == 2 && plain(pieces[0]) && plain(pieces[1])) {
            Kind = entry.Kind;
            Left = std::make_shared<ExpressionSolver>(pieces[0]);
            Right = std::make_shared<ExpressionSolver>(pieces[1]);
            // Brackets around the whole comparison, as in (a=1), enclose a field and a
            // value just the same.
            std::size_t enclosing = 0;
            // For "((a=1))" the pieces are "((a" and "1))", enclosing becomes 2, and what remains
            // is the field "a" and the literal "1". The size tests come first so that neither
            // index leaves its piece.
            while (enclosing < pieces[0].size() && enclosing < pieces[1].size() && pieces[0][enclosing] == '(' &&
                   pieces[1][pieces[1].size() - 1 - enclosing] == ')')
                ++enclosing;
            const ExpressionSolver field(pieces[0].substr(enclosing));
            const ExpressionSolver literal(pieces[1].substr(0, pieces[1].size() - enclosing));
            if (IsField(field) && IsValue(literal)) {
                FieldAgainstValue = true;
                // Field is the bare name that FieldValue looks up, so brackets, semicolons and
                // quotes at its ends are removed.
                Field = std::string(Core::TrimView(Core::TrimView(field.GetText(), "();"), "\"'"));
                std::string_view value = literal.GetText();
                if (!value.empty() && value.back() == ';')
                    value.remove_suffix(1);
                Value = LiteralValue(Core::TrimView(value, "\t\n\v\f\r "));
            }
        }
        break;
    }
}

// Equality is exact, without tolerance: 0.1 + 0.2 does not equal 0.3. With NaN on either side
// NotEqual is true and the other kinds are false.
bool InequationExpressionSolver::Compare(InequationKind kind, double left, double right) noexcept {
    switch (kind) {
    case InequationKind::LessOrEqual: return left <= right;
    case InequationKind::GreaterOrEqual: return left >= right;
    case InequationKind::Less: return left < right;
    case InequationKind::Greater: return left > right;
    case InequationKind::Equal: return left == right;
    case InequationKind::NotEqual: return !(left == right);
    default: return false;
    }
}

// The empty text for None is a signal: RuleConditionLine then writes no line.
const char* InequationExpressionSolver::OperatorText(InequationKind kind) noexcept {
    switch (kind) {
    case InequationKind::LessOrEqual: return "<=";
    case InequationKind::GreaterOrEqual: return ">=";
    case InequationKind::Less: return "<";
    case InequationKind::Greater: return ">";
    case InequationKind::Equal: return "=";
    case InequationKind::NotEqual: return "<>";
    default: return "";
    }
}

bool InequationExpressionSolver::CompareValues(InequationKind kind, const ::Data::Variant& field,
                                               const ::Data::Variant& literal) {
    if (kind == InequationKind::None)
        return false;
    // Numbers of different types meet as doubles, so an integer 5 equals 5.0, but integers beyond
    // 2^53 may be rounded before they are compared. Other pairs go to the filter library.
    if (IsNumber(field) && IsNumber(literal))
        return Compare(kind, field.ToDouble(), literal.ToDouble());
    static const std::unordered_set<::Data::Variant> none;
    return ::Data::EvaluateComparison(&field, FilterOperator(kind), literal, none);
}

AppResult InequationExpressionSolver::Evaluate(ZR::Interfaces::IShapeObject* shape) {
    if (!Left || !Right)
        return AppResult(false);
    if (FieldAgainstValue && shape != nullptr) {
        // An attribute the layer does not have falls through to the numeric comparison below,
        // where both sides are evaluated as expressions.
        if (const auto field = FieldValue(shape, Field)) {
            try {
                return AppResult(CompareValues(Kind, *field, Value));
            } catch (const std::runtime_error& mismatch) {
                // Values of kinds that do not compare make the comparison false.
                LogError(CompareName, mismatch.what());
                // This holds for NotEqual as well: kinds that do not compare are not treated as
                // different.
                return AppResult(false);
            }
        }
    }
    double left = 0.0, right = 0.0;
    const bool leftOk = Left->Control(shape, &left).Success;
    const bool rightOk = Right->Control(shape, &right).Success;
    // Both sides must yield a number; a failed side makes the comparison false for NotEqual too.
    return AppResult(leftOk && rightOk && Compare(Kind, left, right));
}

std::string InequationExpressionSolver::ToString() const {
    if (Kind == InequationKind::None || !Left || !Right)
        return "InvalidExpression";
    return Left->GetText() + " " + OperatorText(Kind) + " " + Right->GetText();
}

// ---- Tokens ----

std::size_t TokeniseRule(std::string_view text, std::vector<RuleToken>& tokens, std::size_t position) {
    // The insertion point: npos stands for the end of the list.
    std::size_t point = tokens.empty() || position >= tokens.size() ? std::string::npos : position;
    // In insert mode point moves to the piece just placed, so the pieces keep their order:
    // starting from point 0 they land at 1, 2, 3.
    const auto emit = [&](std::string piece, RuleTokenKind kind) {
        if (point == std::string::npos) {
            tokens.push_back({std::move(piece), kind});
        } else {
            tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(point) + 1, {std::move(piece), kind});
            ++point;
        }
    };
    // A connective splits the text just where as many brackets were closed as opened.
    // "a=1|(b=2&c=3)" becomes "a=1", "|" and "(b=2&c=3)".
    std::size_t open = 0, close = 0, start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(')
            ++open;
        else if (c == ')')
            ++close;
        else if ((c == '|' || c == '&') && open == close) {
            // Emitted even when empty, so "&a=1" starts with an empty comparison, which
            // ValidateRule refuses.
            emit(std::string(text.substr(start, i - start)), RuleTokenKind::Group);
            emit(std::string(1, c), c == '|' ? RuleTokenKind::Or : RuleTokenKind::And);
            start = i + 1;
        }
    }
    if (start < text.size())
        emit(std::string(text.substr(start)), RuleTokenKind::Group);
    // Runs over the whole list, so tokens that were there before are reclassified too; the
    // RuleSolver constructor marks those with brackets as Group again.
    for (RuleToken& token : tokens)
        if (token.Kind == RuleTokenKind::Group && !HasConnective(token.Text))
            token.Kind = RuleTokenKind::Comparison;
    // In insert mode this is the index of the last piece placed, in append mode the size of the
    // list; the constructor places the closing bracket by it.
    return point == std::string::npos ? tokens.size() : point;
}

RuleSolver::RuleSolver(std::string_view text) {
    // An oversized text is refused before the scans below, and neither Text nor Tokens is filled.
    if (text.size() > MaximumRuleLength) {
        ParseError = Core::StringFormat("Rule longer than %d characters", static_cast<int>(MaximumRuleLength));
        LogError(ConstructorName, "Error while parsing the expression: (" + ParseError + ")");
        return;
    }
    ParseError = BracketFault(text);
    // The prefix must match the wording in BracketFault. A rule nested too deeply stops here
    // without tokens, while other bracket faults go on, so that Text is set for the message of
    // ValidateRule.
    if (!ParseError.empty() && ParseError.rfind("Brackets nested", 0) == 0) {
        LogError(ConstructorName, "Error while parsing the expression: (" + ParseError + ")");
        return;
    }
    Text = ExpressionSolver::NormaliseBlanks(text);
    TokeniseRule(Text, Tokens, 0);
    // Unwraps one Group at a time, in place. "(a=1|b=2)&c=3" starts as Group, And, Comparison; at
    // k = 0 the group is taken out, "(" goes to 0, its three pieces to 1 to 3 and ")" to 4, before
    // "&" and "c=3". Inner groups land behind k and are met by later turns, so one pass handles
    // nested brackets.
    for (std::size_t k = 0; k < Tokens.size(); ++k) {
        if (Tokens[k].Kind != RuleTokenKind::Group)
            continue;
        std::string group = std::move(Tokens[k].Text);
        Tokens.erase(Tokens.begin() + static_cast<std::ptrdiff_t>(k));
        if (CountOf(group, '(') != CountOf(group, ')')) {
            LogError(
                ConstructorName,
                Core::StringFormat("Error while parsing the expression: (Bracket count mismatch) [%s]", group.c_str()));
            break;
        }
        if (const std::size_t last = group.rfind(')'); last != std::string::npos)
            group.erase(last, 1);
        if (const std::size_t first = group.find('('); first != std::string::npos)
            group.erase(first, 1);
        Tokens.insert(Tokens.begin() + static_cast<std::ptrdiff_t>(k), {"(", RuleTokenKind::OpenBracket});
        const std::size_t w = TokeniseRule(group, Tokens, k);
        // TokeniseRule calls a piece without a connective a Comparison even if it has brackets, as
        // "(a=1)" does in "((a=1)|b=2)&c=3"; marking it Group lets the loop unwrap it. Starting at
        // k + 1 spares the "(" token just inserted.
        for (std::size_t i = k + 1; i < Tokens.size(); ++i)
            if (Tokens[i].Text.find('(') != std::string::npos)
                Tokens[i].Kind = RuleTokenKind::Group;
        // w is the index of the group's last piece, so the closing bracket goes right behind it;
        // with an empty group w equals k, and ")" directly follows "(".
        const std::size_t after = w >= Tokens.size() ? Tokens.size() : w + 1;
        Tokens.insert(Tokens.begin() + static_cast<std::ptrdiff_t>(after), {")", RuleTokenKind::CloseBracket});
    }
    // Counted after unwrapping, since a group hides the comparisons inside it.
    const auto comparisons = std::count_if(Tokens.begin(), Tokens.end(),
                                           [](const RuleToken& t) { return t.Kind == RuleTokenKind::Comparison; });
    if (ParseError.empty() && static_cast<std::size_t>(comparisons) > MaximumRuleComparisons) {
        ParseError = Core::StringFormat("Rule has more than %d comparisons", static_cast<int>(MaximumRuleComparisons));
        Tokens.clear();
    }
}

// Items mirrors Tokens one to one. Evaluate and GetInequations call this while Items is empty, so
// their first call changes the solver and must not run on two threads at once.
void RuleSolver::Compile() {
    Items.clear();
    for (const RuleToken& token : Tokens) {
        CompiledRuleItem item{token.Text, token.Kind, nullptr};
        if (token.Kind == RuleTokenKind::Comparison)
            item.Inequation = std::make_shared<InequationExpressionSolver>(token.Text);
        Items.push_back(std::move(item));
    }
}

// Checks the rule by its text alone, without a layer, against a list of column names.
bool RuleSolver::ValidateColumns(const std::vector<std::string>& columns) const {
    // A text that did not parse (an unclosed bracket drops its group) is no query.
    if (!ParseError.empty())
        return false;
    static constexpr std::string_view Operators[] = {"<=", ">=", "<>", "<", ">", "="};
    const auto blank = [](std::string_view side) { return side.find_first_not_of(" \t") == std::string_view::npos; };
    std::size_t open = 0, close = 0, comparisons = 0;
    for (const RuleToken& token : Tokens) {
        switch (token.Kind) {
        case RuleTokenKind::Group: return false;
        case RuleTokenKind::OpenBracket: ++open; break;
        case RuleTokenKind::CloseBracket: ++close; break;
        case RuleTokenKind::Comparison: {
            const std::string_view text = token.Text;
            std::string_view op;
            // Longer operators come first here too, so "a<=5" is cut at "<=" and not at "<".
            for (std::string_view candidate : Operators)
                if (text.find(candidate) != std::string_view::npos) {
                    op = candidate;
                    break;
                }
            if (op.empty())
                return false;
            const std::size_t at = text.find(op);
            const std::string_view left = text.substr(0, at), right = text.substr(at + op.size());
            if (right.find(op) != std::string_view::npos || blank(left) || blank(right))
                return false;
            // A column counts when its name occurs in the left side, letter case included; an
            // empty list turns this test off.
            if (!columns.empty() && std::none_of(columns.begin(), columns.end(), [&](const std::string& column) {
                    return left.find(column) != std::string_view::npos;
                }))
                return false;
            ++comparisons;
            break;
        }
        default: break;
        }
    }
    return open == close && comparisons > 0;
}

// The list shares its objects with Items, so callers work on the same comparisons that Evaluate
// uses.
std::vector<std::shared_ptr<InequationExpressionSolver>> RuleSolver::GetInequations() {
    if (Items.empty())
        Compile();
    std::vector<std::shared_ptr<InequationExpressionSolver>> result;
    for (const CompiledRuleItem& item : Items)
        if (item.Kind == RuleTokenKind::Comparison && item.Inequation)
            result.push_back(item.Inequation);
    return result;
}

// Works through the items with two stacks, operands in values and pending connectives in
// operators. Comparisons run without short circuit: in "a=1|b=2" the second is evaluated even when
// the first holds.
AppResult RuleSolver::Evaluate(ZR::Interfaces::IShapeObject* shape) {
    // A rule that did not parse holds for no shape.
    if (!ParseError.empty())
        return AppResult(false);
    if (Items.empty())
        Compile();
    struct Entry {
        char Symbol;
        std::int32_t Precedence;
    };
    std::vector<std::int32_t> values;
    std::vector<Entry> operators;
    const auto pop = [&]() {
        // A missing operand counts as 0, so "a=1&" is false, while "a=1|" has the value of "a=1".
        std::int32_t x = 0, y = 0;
        if (!values.empty()) {
            x = values.back();
            values.pop_back();
        }
        if (!values.empty()) {
            y = values.back();
            values.pop_back();
        }
        const char symbol = operators.back().Symbol;
        operators.pop_back();
        values.push_back(symbol == '&' ? (y && x) : symbol == '|' ? (y || x) : 0);
    };
    try {
        for (const CompiledRuleItem& item : Items) {
            switch (item.Kind) {
            case RuleTokenKind::Comparison:
                if (item.Inequation) {
                    values.push_back(item.Inequation->Evaluate(shape).Success ? 1 : 0);
                } else {
                    LogError(EvaluateName, Core::StringFormat("Expression not compiled! [%s]", item.Text.c_str()));
                    values.push_back(0);
                }
                break;
            case RuleTokenKind::Or:
            case RuleTokenKind::And:
            case RuleTokenKind::OpenBracket:
            case RuleTokenKind::CloseBracket: {
                const char symbol = item.Text.empty() ? '\0' : item.Text[0];
                if (symbol == '(') {
                    // -1 lies below the precedence of the connectives, so they do not unwind past
                    // an open bracket.
                    operators.push_back({'(', -1});
                } else if (symbol == ')') {
                    while (!operators.empty() && operators.back().Symbol != '(')
                        pop();
                    // Drops the matching "(" itself, which has nothing to compute.
                    if (!operators.empty())
                        operators.pop_back();
                } else {
                    // Both connectives share precedence 4 and equal precedence unwinds, so a rule
                    // is read from left to right: "a=1|b=2&c=3" means "(a=1|b=2)&c=3". With just
                    // a=1 true it gives 0, where binding & first would give 1.
                    const std::int32_t precedence = symbol == '&' || symbol == '|' ? 4 : 0;
                    while (!operators.empty() && operators.back().Precedence >= precedence)
                        pop();
                    operators.push_back({symbol, precedence});
                }
                break;
            }
            default: break;
            }
        }
        while (!operators.empty())
            pop();
    } catch (const std::exception& e) {
        const char* layerName = "";
        std::int32_t index = -1;
        if (shape != nullptr) {
            if (ZR::Interfaces::IShapeLayer* layer = shape->GetShapeLayer())
                layerName = layer->GetName() != nullptr ? layer->GetName() : "";
            index = shape->GetIndex();
        }
        LogError(EvaluateName,
                 Core::StringFormat("Invalid data! Layer: %s, Shape: %d [%s]", layerName, index, e.what()));
    }
    // A rule without tokens leaves no value and holds for no shape.
    return AppResult(!values.empty() && values.back() != 0);
}

// Returns the first fault found, going from the structure of the rule to the fit of its
// comparisons with the layer. It reads Tokens and not Items, so a rule can be validated before it
// is compiled.
AppResult RuleSolver::ValidateRule(ZR::Interfaces::IShapeLayer* layer) const {
    if (layer == nullptr)
        return AppResult(LevelError, ValidateName, __FILE__, __LINE__, "ShapeLayer nullptr!");
    if (!ParseError.empty())
        return AppResult(LevelError, ValidateName, __FILE__, __LINE__, "Bad Rule [%s]: %s", Text.c_str(),
                         ParseError.c_str());
    std::size_t open = 0, close = 0, comparisons = 0;
    for (const RuleToken& token : Tokens) {
        // A Group left over means that the constructor stopped before unwrapping it.
        if (token.Kind == RuleTokenKind::Group)
            return AppResult(LevelError, ValidateName, __FILE__, __LINE__, "Rule [%s] contains unsolved token: [%s]!",
                             Text.c_str(), token.Text.c_str());
        open += token.Kind == RuleTokenKind::OpenBracket;
        close += token.Kind == RuleTokenKind::CloseBracket;
        comparisons += token.Kind == RuleTokenKind::Comparison;
    }
    if (open != close)
        return AppResult(LevelError, ValidateName, __FILE__, __LINE__, "Bad Rule [%s]: Missing ( or )!", Text.c_str());
    if (comparisons == 0)
        return AppResult(LevelError, ValidateName, __FILE__, __LINE__, "Bad Rule [%s]: Rule contains zero expressions!",
                         Text.c_str());
    for (const RuleToken& token : Tokens) {
        if (token.Kind != RuleTokenKind::Comparison)
            continue;
        // Built anew and thrown away, because Items is filled by Compile, which this const method
        // cannot call.
        InequationExpressionSolver inequation(token.Text);
        bool good = inequation.Left && inequation.Right;
        // The pointers are tested first, since a text that is no comparison leaves both null.
        if (good)
            good = inequation.Left->ValidateExpression(layer).Success &&
                   inequation.Right->ValidateExpression(layer).Success;
        if (!good) {
            const char* name = layer->GetName() != nullptr ? layer->GetName() : "";
            return AppResult(LevelError, ValidateName, __FILE__, __LINE__,
                             "Bad Rule [%s] or unsupported shape layer [%s]", Text.c_str(), name);
        }
    }
    return AppResult(true);
}

} // namespace ZR::Spatial::Shape
