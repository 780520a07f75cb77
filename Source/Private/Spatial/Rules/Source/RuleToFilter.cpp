/*
 * Turns the tokens of a parsed spatial rule into a tree of data filters that keeps the rule's
 * left-to-right meaning. ToFilter walks the tokens once to reject what has no filter form, then
 * again with one stack of filters and one of operators. Each comparison becomes a node of its own,
 * and Combine joins two nodes by hanging one under the other. The joins change nodes in place, so
 * the root returned is either one of the comparison nodes or an empty node made to hold two sides.
 */
#include <ZR/Spatial/Rules/RuleSolver.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <ZR/Data/FilterImpl.h>

#include <stdexcept>

namespace ZR::Spatial::Shape {

namespace {

using ZR::Data::impl::FilterImpl;
using ZR::Interfaces::IFilter;
using FilterPtr = Core::Ptr<IFilter>;

[[noreturn]] void ThrowNullFilter() { Core::detail::ThrowNull(Core::TypeName<FilterImpl>()); }

FilterImpl& Node(const FilterPtr& filter) {
    auto* node = ZR::Data::AsFilterImpl(filter.GetRaw());
    if (node == nullptr)
        ThrowNullFilter();
    return *node;
}

FilterPtr ComparisonToFilter(const std::string& text) {
    const InequationExpressionSolver inequation(text);
    // ToFilter has already checked both sides and the field-against-value form, but not Kind, so a
    // comparison without a known operator is stopped here.
    if (inequation.Kind == InequationKind::None || !inequation.Left || !inequation.Right)
        throw std::runtime_error("Unsupported operator");
    // The field and the value the comparison itself compares in memory.
    FilterPtr filter;
    CreateComparisonFilter(filter, inequation.Field, InequationExpressionSolver::OperatorText(inequation.Kind),
                           inequation.Value);
    return filter;
}

bool HasAndChildren(const FilterPtr& filter) { return !Node(filter).AndFilters().empty(); }

// x op y with x on the left; every tree keeps the meaning of its own part of the rule.
FilterPtr Combine(FilterPtr x, FilterPtr y, char op) {
    // An AND child can go on x whatever children it has: in A | B & C, node A already carries B as
    // an OR child and then takes C, which reads as (A | B) & C.
    if (op == '&') {
        AddAndChild(x.GetRaw(), y.GetRaw());
        return x;
    }
    // An OR child goes only to a node without AND children, as it would otherwise fall under those
    // ANDs. In A & B | C the left node A already has the AND child B, so A is hung under C
    // instead.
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
    // Reached only when both sides have AND children, as in A & B | (C & D).
    Core::CallChecked([&](Core::IErrorCode** error) { return either->Negate(error); });
    AddOrChild(either.GetRaw(), x.GetRaw());
    AddOrChild(either.GetRaw(), y.GetRaw());
    return either;
}

// Where a token stands in the rule text, for messages.
std::size_t PositionOf(const std::string& text, const std::string& piece, std::size_t& cursor) {
    // The search starts behind the previous piece, so H < 1 looked up twice in "H < 1 | H < 1" is
    // found at 0 and then at 8. A piece that is not found leaves the cursor where it was.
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
            if (!inequation.FieldAgainstValue)
                throw fail(Core::StringFormat("the comparison [%s] at position %d is not a field compared with a value",
                                              token.Text.c_str(), static_cast<int>(at)));
            ++comparisons;
        }
        open += token.Kind == RuleTokenKind::OpenBracket;
        close += token.Kind == RuleTokenKind::CloseBracket;
    }
    // Only the totals are compared: ") H < 1 (" has one of each and passes here, but its leftover
    // opening bracket makes apply throw in the second walk.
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
        // A connective needs two waiting filters. "H < 1 &" leaves only one, and must fail here
        // before back() is called on an empty stack.
        if (values.size() < 2 || (op != '&' && op != '|'))
            throw fail(Core::StringFormat("a comparison is missing beside \"%c\"", op));
        FilterPtr x = std::move(values.back());
        values.pop_back();
        FilterPtr y = std::move(values.back());
        values.pop_back();
        // The right side was pushed last and is popped first, into x, so the arguments are swapped
        // to hand Combine its left side first.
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
            // Joining all pending operators back to the nearest bracket before pushing the new one
            // gives & no precedence over |: H < 1 | H > 5 & H < 9 becomes (H < 1 | H > 5) & H < 9.
            while (!operators.empty() && operators.back() != '(')
                apply();
            operators.push_back(token.Kind == RuleTokenKind::And ? '&' : '|');
            break;
        default: break;
        }
    }
    while (!operators.empty())
        apply();
    // Comparisons side by side, as in H < 1 (H > 5), leave two filters and no operator to join
    // them.
    if (values.size() != 1)
        throw fail("a connective is missing between comparisons");
    return values.front();
}

} // namespace ZR::Spatial::Shape
