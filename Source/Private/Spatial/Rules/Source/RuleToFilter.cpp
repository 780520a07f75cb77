#include <ZR/Spatial/Rules/RuleSolver.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/FilterToSql.h>

#include <stdexcept>

namespace ZR::Spatial::Shape {

namespace {

using ZR::Data::impl::FilterImpl;
using ZR::Interfaces::IFilter;
using FilterPtr = Core::Ptr<IFilter>;

[[noreturn]] void ThrowNullFilter() { Core::detail::ThrowNull(Core::TypeName<FilterImpl>()); }

FilterImpl& Node(const FilterPtr& filter) {
    auto* node = dynamic_cast<FilterImpl*>(filter.GetRaw());
    if (node == nullptr)
        ThrowNullFilter();
    return *node;
}

std::string_view StripEnds(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

// The value of a literal text: its detected type, texts without their double quotes.
::Data::Variant LiteralValue(std::string_view text) {
    using ::Data::Structures::ValueType;
    const ValueType type = Data_DetectValueType(text.data(), text.size());
    if (type == ValueType::Unknown)
        return ::Data::Variant();
    if (type == ValueType::String) {
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
            text = text.substr(1, text.size() - 2);
        return ::Data::Variant::FromString(text);
    }
    ::Data::Variant value;
    if (ZR::Data::Sql::ConvertValue(value, ::Data::Variant::FromString(text), type))
        return value;
    return ::Data::Variant::FromString(text);
}

FilterPtr ComparisonToFilter(const std::string& text) {
    const InequationExpressionSolver inequation(text);
    if (inequation.Kind == InequationKind::None || !inequation.Left || !inequation.Right)
        throw std::runtime_error("Unsupported operator");
    const std::string_view field = StripEnds(inequation.Left->GetText(), "();");
    std::string_view valueText = inequation.Right->GetText();
    if (!valueText.empty() && valueText.back() == ';')
        valueText.remove_suffix(1);
    valueText = StripEnds(valueText, "\t\n\v\f\r ");
    FilterPtr filter;
    CreateComparisonFilter(filter, std::string(StripEnds(field, "\"'")),
                           InequationExpressionSolver::OperatorText(inequation.Kind), LiteralValue(valueText));
    return filter;
}

using ZR::Data::ExpressionSolver::impl::ExpressionSolver;
using ZR::Data::ExpressionSolver::impl::TokenKind;

// One name: an attribute, quoted or not.
bool IsField(const ExpressionSolver& side) {
    const auto& tokens = side.GetTokens();
    return tokens.size() == 1 && (tokens[0].Kind == TokenKind::Identifier || tokens[0].Kind == TokenKind::QuotedText);
}

// One literal: a number or a quoted text.
bool IsValue(const ExpressionSolver& side) {
    const auto& tokens = side.GetTokens();
    return tokens.size() == 1 && (tokens[0].Kind == TokenKind::Number || tokens[0].Kind == TokenKind::QuotedText);
}

bool HasAndChildren(const FilterPtr& filter) { return !Node(filter).AndFilters().empty(); }

// x op y with x on the left; every tree keeps the meaning of its own part of the rule.
FilterPtr Combine(FilterPtr x, FilterPtr y, char op) {
    if (op == '&') {
        AddAndChild(x.GetRaw(), y.GetRaw());
        return x;
    }
    if (!HasAndChildren(x)) {
        AddOrChild(x.GetRaw(), y.GetRaw());
        return x;
    }
    if (!HasAndChildren(y)) {
        AddOrChild(y.GetRaw(), x.GetRaw());
        return y;
    }
    // A node whose own condition never passes, with both sides as OR children.
    FilterPtr either = CreateEmptyFilter();
    Core::CallChecked([&](Core::IErrorCode** error) { return either->Negate(error); });
    AddOrChild(either.GetRaw(), x.GetRaw());
    AddOrChild(either.GetRaw(), y.GetRaw());
    return either;
}

// Where a token stands in the rule text, for messages.
std::size_t PositionOf(const std::string& text, const std::string& piece, std::size_t& cursor) {
    const std::size_t at = text.find(piece, cursor);
    if (at == std::string::npos)
        return cursor;
    cursor = at + piece.size();
    return at;
}

} // namespace

FilterPtr CreateEmptyFilter() { return Core::MakeObject<FilterImpl>(std::string(), 0, ::Data::Variant()); }

void CreateComparisonFilter(FilterPtr& target, const std::string& field, const char* operatorText,
                            const ::Data::Variant& value) {
    const std::int32_t code = FilterImpl::ParseOperator(operatorText);
    target = Core::MakeObject<FilterImpl>(field, code, value);
}

IFilter* AddOrChild(IFilter* target, IFilter* child) {
    if (target == nullptr || child == nullptr)
        ThrowNullFilter();
    Core::CallChecked([&](Core::IErrorCode** error) { return target->AddOrFilter(child, error); });
    return target;
}

IFilter* AddAndChild(IFilter* target, IFilter* child) {
    if (target == nullptr || child == nullptr)
        ThrowNullFilter();
    Core::CallChecked([&](Core::IErrorCode** error) { return target->AddAndFilter(child, error); });
    return target;
}

FilterPtr RuleSolver::ToFilter() const {
    const auto fail = [&](const std::string& what) -> std::runtime_error {
        return std::runtime_error(Core::StringFormat("Bad Rule [%s]: %s", Text.c_str(), what.c_str()));
    };
    if (!ParseError.empty())
        throw fail(ParseError);
    // Checked as the conversion needs it; each fault names where it stands.
    std::size_t open = 0, close = 0, comparisons = 0, cursor = 0;
    for (const RuleToken& token : Tokens) {
        const std::size_t at = PositionOf(Text, token.Text, cursor);
        if (token.Kind == RuleTokenKind::Group)
            throw fail(
                Core::StringFormat("unsolved token [%s] at position %d", token.Text.c_str(), static_cast<int>(at)));
        if (token.Kind == RuleTokenKind::Comparison) {
            const InequationExpressionSolver inequation(token.Text);
            if (!inequation.Left || !inequation.Right)
                throw fail(Core::StringFormat("no comparison in [%s] at position %d", token.Text.c_str(),
                                              static_cast<int>(at)));
            // A filter compares a field with a value: other sides have no filter form.
            if (!IsField(*inequation.Left) || !IsValue(*inequation.Right))
                throw fail(Core::StringFormat("the comparison [%s] at position %d is not a field compared with a value",
                                              token.Text.c_str(), static_cast<int>(at)));
            ++comparisons;
        }
        open += token.Kind == RuleTokenKind::OpenBracket;
        close += token.Kind == RuleTokenKind::CloseBracket;
    }
    if (open != close)
        throw fail("Missing ( or )!");
    if (comparisons == 0)
        throw fail("Rule contains zero expressions!");

    // The evaluation's own walk (two stacks, "&" and "|" alike, left to right), with
    // filters in place of truth values.
    std::vector<FilterPtr> values;
    std::vector<char> operators;
    const auto apply = [&]() {
        const char op = operators.back();
        operators.pop_back();
        if (values.size() < 2 || (op != '&' && op != '|'))
            throw fail(Core::StringFormat("a comparison is missing beside \"%c\"", op));
        FilterPtr x = std::move(values.back());
        values.pop_back();
        FilterPtr y = std::move(values.back());
        values.pop_back();
        values.push_back(Combine(std::move(y), std::move(x), op));
    };
    for (const RuleToken& token : Tokens) {
        switch (token.Kind) {
        case RuleTokenKind::Comparison: values.push_back(ComparisonToFilter(token.Text)); break;
        case RuleTokenKind::OpenBracket: operators.push_back('('); break;
        case RuleTokenKind::CloseBracket:
            while (!operators.empty() && operators.back() != '(')
                apply();
            if (!operators.empty())
                operators.pop_back();
            break;
        case RuleTokenKind::And:
        case RuleTokenKind::Or:
            while (!operators.empty() && operators.back() != '(')
                apply();
            operators.push_back(token.Kind == RuleTokenKind::And ? '&' : '|');
            break;
        default: break;
        }
    }
    while (!operators.empty())
        apply();
    if (values.size() != 1)
        throw fail("a connective is missing between comparisons");
    return values.front();
}

} // namespace ZR::Spatial::Shape
