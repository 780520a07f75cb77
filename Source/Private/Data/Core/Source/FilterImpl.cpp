/*
 * Implements a filter as a tree node: one condition on a field, a negation flag, and lists of OR
 * and AND children. A node passes when its condition, after negation, or an OR child holds, and
 * every AND child holds too. Evaluate walks the tree through the IFilter interface, so children
 * may be of other implementations. Negation builds new copies of the children instead of changing
 * them, because children can be shared between trees. AddChild keeps the graph free of cycles,
 * which the recursion in evaluation and negation depends on.
 */
#include <ZR/Data/FilterImpl.h>

#include <ZR/Api/Data/Filter.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/FilterComparison.h>
#include <Data/Structures/ValueType.h>

#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace ZR::Data::impl {

namespace {

using ::Data::Variant;
using ZR::Interfaces::IFilter;

constexpr std::int32_t OperatorNone = 0;
constexpr std::int32_t OperatorContains = 11;

std::vector<Core::Ptr<IFilter>> ReadChildren(const Core::Ptr<::Data::Interfaces::IObjectList>& list) {
    std::vector<Core::Ptr<IFilter>> children;
    const std::size_t count = list->GetCount();
    children.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        Core::IObject* item = list->GetAt(i);
        // A null entry is refused here, so the children read from a list are never null.
        if (item == nullptr)
            Core::detail::ThrowNull(Core::TypeName<IFilter>());
        children.emplace_back(item); // a checked cast
    }
    return children;
}

// The getter is a member pointer, so one function reads both the OR and the AND list. Failure
// throws with the filter's own message if it gave one; a missing list is a failure too, unlike an
// empty one.
template <class Getter>
std::vector<Core::Ptr<IFilter>> ChildrenOf(IFilter* filter, Getter getter) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Core::Ptr<Core::IErrorCode> error;
    if (!(filter->*getter)(list.GetAddressOf(), error.GetAddressOf()) || list.IsEmpty())
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : std::string("Filter children cannot be read"));
    return ReadChildren(list);
}

// Whether target is filter or lies below it; read through the interface, so any
// filter implementation takes part.
bool Reaches(IFilter* filter, const IFilter* target) {
    // An explicit stack takes the place of recursion. A child can hang under several parents, and
    // the seen set has its subtree read once instead of once per path.
    std::vector<IFilter*> pending{filter};
    std::unordered_set<const IFilter*> seen;
    while (!pending.empty()) {
        IFilter* current = pending.back();
        pending.pop_back();
        if (current == target)
            return true;
        if (!seen.insert(current).second)
            continue;
        for (auto getter : {&IFilter::GetOrFilters, &IFilter::GetAndFilters})
            for (const Core::Ptr<IFilter>& child : ChildrenOf(current, getter))
                pending.push_back(child.GetRaw());
    }
    return false;
}

// Each call builds a new list, so a caller who changes it does not change the node's children. The
// entries are still the same filter objects.
Core::Ptr<::Data::Interfaces::IObjectList> ToObjectList(const std::vector<Core::Ptr<IFilter>>& children) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || list.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
    for (const Core::Ptr<IFilter>& child : children) {
        if (child.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<IFilter>());
        list->Add(child.GetRaw());
    }
    return list;
}

} // namespace

FilterImpl::FilterImpl(const std::string& field, std::int32_t op, const Variant& value)
    : m_fieldName(field), m_fieldKey(Variant::FromString(field)), m_value(value), m_operator(op) {}

FilterImpl::FilterImpl(const std::string& field, const std::vector<Variant>& values)
    : m_fieldName(field), m_fieldKey(Variant::FromString(field)), m_operator(OperatorContains) {
    // The values go through AddValue so that the set, the list and m_nullInValues agree.
    for (const Variant& value : values)
        AddValue(value);
}

// Copies one level: the condition and the child lists become this node's own, while the children
// stay shared with the source. Reading goes through the interface, so the source need not be a
// FilterImpl.
FilterImpl::FilterImpl(const ZR::Api::Data::Filter& filter) {
    const Core::Ptr<IFilter>& source = filter.GetInterface();
    if (source.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<IFilter>());
    const char* field = source->GetFieldName();
    m_fieldName = field != nullptr ? field : "";
    m_fieldKey = Variant::FromString(m_fieldName);
    source->GetValue(&m_value);
    Core::Ptr<::Data::Interfaces::IVariantList> values;
    Core::CallChecked([&](Core::IErrorCode** error) { return source->GetValues(values.GetAddressOf(), error); });
    const std::size_t count = values.IsEmpty() ? 0 : values->GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        Variant value;
        values->GetAt(i, &value);
        // Re-adding each value also rebuilds m_nullInValues, which the interface does not supply
        // here.
        AddValue(value);
    }
    m_operator = source->GetOperator();
    m_negated = source->IsNegated();
    m_orFilters = ChildrenOf(source.GetRaw(), &IFilter::GetOrFilters);
    m_andFilters = ChildrenOf(source.GetRaw(), &IFilter::GetAndFilters);
}

FilterImpl::~FilterImpl() = default;

std::int32_t FilterImpl::ParseOperator(const char* text) {
    if (text != nullptr) {
        // Just these six comparisons can be written as text. The other codes OperatorText knows,
        // such as 11 for CONTAINS, have to be given as numbers.
        static constexpr struct {
            const char* Text;
            std::int32_t Code;
        } operators[] = {{"=", 1}, {">", 2}, {"<", 3}, {">=", 4}, {"<=", 5}, {"<>", 8}};
        for (const auto& entry : operators)
            if (std::strcmp(text, entry.Text) == 0)
                return entry.Code;
    }
    throw std::runtime_error("Unsupported operator");
}

const char* FilterImpl::OperatorText(std::int32_t code) {
    // Not a strict inverse of ParseOperator: 6 and 9 share one text, as do 7 and 10. Code 0, a
    // node without a condition, has no text and throws.
    switch (code) {
    case 1: return "=";
    case 2: return ">";
    case 3: return "<";
    case 4: return ">=";
    case 5: return "<=";
    case 6:
    case 9: return "LIKE";
    case 7:
    case 10: return "NOT LIKE";
    case 8: return "<>";
    case 11: return "CONTAINS";
    case 4096: return "INTERSECTS";
    default: throw std::runtime_error("Unsupported operator");
    }
}

void FilterImpl::AddValue(const Variant& value) {
    // The set answers lookups and drops duplicates, while the list keeps the order of first
    // insertion: adding 3, 3, 1 leaves 3, 1 in the list.
    if (!m_valueSet.insert(value).second)
        return;
    m_valueList.push_back(value);
    if (::Data::Structures::IsNullOrEmpty(value))
        m_nullInValues = true;
}

void FilterImpl::GetValue(::Data::Structures::_VARIANT* out) const {
    if (out == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    Variant copy(m_value);
    copy.CopyTo(out);
}

bool FilterImpl::GetValues(::Data::Interfaces::IVariantList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IVariantList> list;
        if (!Data_CreateVariantList(list.GetAddressOf()) || list.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantList>());
        for (const Variant& value : m_valueList)
            list->Add(&value);
        list.MoveTo(out);
        return true;
    });
}

bool FilterImpl::GetOrFilters(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        ToObjectList(m_orFilters).MoveTo(out);
        return true;
    });
}

bool FilterImpl::GetAndFilters(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        ToObjectList(m_andFilters).MoveTo(out);
        return true;
    });
}

bool FilterImpl::EvaluatePairs(::Data::Interfaces::IVariantPairList* row, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(row);
        // The pairs are gathered into a dictionary first, because Evaluate finds fields by name.
        // Errors from the inner calls are rethrown and reach the caller through the outer
        // boundary.
        Core::Ptr<::Data::Interfaces::IVariantDictionary> dictionary;
        Core::CallChecked([&](Core::IErrorCode** created) {
            return Data_CreateVariantDictionary(dictionary.GetAddressOf(), created);
        });
        if (dictionary.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantDictionary>());
        const std::size_t count = row->GetCount();
        for (std::size_t i = 0; i < count; ++i) {
            Variant name;
            Variant value;
            Core::CallChecked([&](Core::IErrorCode** failed) { return row->GetAt(i, &name, &value, failed); });
            Core::CallChecked([&](Core::IErrorCode** failed) { return dictionary->SetValue(&name, &value, failed); });
        }
        return Core::CallChecked([&](Core::IErrorCode** failed) { return Evaluate(dictionary.GetRaw(), failed); });
    });
}

bool FilterImpl::MatchPairs(::Data::Interfaces::IVariantPairList* row, Core::IErrorCode** error) {
    return EvaluatePairs(row, error);
}

// Only the operator and the children count; a field name alone does not make a node non-empty.
bool FilterImpl::IsEmpty() const { return m_operator == OperatorNone && m_orFilters.empty() && m_andFilters.empty(); }

void FilterImpl::AddChild(std::vector<Core::Ptr<IFilter>>& list, IFilter* child) {
    Core::CheckNotNull(child);
    // A filter never becomes its own descendant: evaluation and negation would not end.
    if (Reaches(child, this))
        throw std::runtime_error("Filter cannot be added: the filter would become its own descendant");
    list.emplace_back(child);
}

bool FilterImpl::AddOrFilter(IFilter* child, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        AddChild(m_orFilters, child);
        return true;
    });
}

bool FilterImpl::AddAndFilter(IFilter* child, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        AddChild(m_andFilters, child);
        return true;
    });
}

// The node's own condition and negation stay; only the children go.
void FilterImpl::ClearFilters() {
    m_andFilters.clear();
    m_orFilters.clear();
}

// Each child negates itself through CreateNegatedCopy, which recurses down its subtree. The
// originals stay as they are, and the copies keep their order.
std::vector<Core::Ptr<IFilter>> FilterImpl::NegatedCopies(const std::vector<Core::Ptr<IFilter>>& children) const {
    std::vector<Core::Ptr<IFilter>> copies;
    copies.reserve(children.size());
    for (const Core::Ptr<IFilter>& child : children) {
        Core::Ptr<IFilter> copy;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return child->CreateNegatedCopy(copy.GetAddressOf(), error); });
        if (copy.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<IFilter>());
        copies.push_back(std::move(copy));
    }
    return copies;
}

// The node passes ((own xor negated) or any OR child) and every AND child. Its
// negation, (not own and no OR child) or not every AND child, fits the same form:
// with children in one list only, De Morgan swaps the lists; with both,
// (not own or any negated AND child) and ((every negated OR child) or any negated AND child).
void FilterImpl::NegateNode(std::vector<Core::Ptr<IFilter>> negatedOr, std::vector<Core::Ptr<IFilter>> negatedAnd) {
    // Both arguments hold children that are already negated. For "a or b" with b as OR child, the
    // result is "not a" with "not b" as AND child; a node without children just flips its flag.
    if (negatedOr.empty() || negatedAnd.empty()) {
        m_negated = !m_negated;
        m_orFilters = std::move(negatedAnd);
        m_andFilters = std::move(negatedOr);
        return;
    }
    // "Every negated OR child": an unconditional node with those AND children.
    auto all = Core::MakeObject<FilterImpl>(std::string(), OperatorNone, Variant());
    all->m_andFilters = std::move(negatedOr);
    // "... or any negated AND child": a never-passing own condition with OR children.
    auto either = Core::MakeObject<FilterImpl>(std::string(), OperatorNone, Variant());
    // A node without an operator evaluates to true, so the flag is what makes its own condition
    // false and lets the OR children decide.
    either->m_negated = true;
    either->m_orFilters.emplace_back(all.GetRaw());
    either->m_orFilters.insert(either->m_orFilters.end(), negatedAnd.begin(), negatedAnd.end());
    m_negated = !m_negated;
    // Moved only now, after either has taken its references to the same filters. Check with own
    // false, OR child true, AND child true: the node passed before; now "not own" holds, but
    // either has only false children, so the node fails.
    m_orFilters = std::move(negatedAnd);
    m_andFilters.clear();
    m_andFilters.emplace_back(either.GetRaw());
}

bool FilterImpl::CreateNegatedCopy(IFilter** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // The copy starts with this node's children, and NegateNode then replaces both lists with
        // the negated ones. This node is only read.
        auto copy = Core::MakeObject<FilterImpl>(ZR::Api::Data::Filter(Core::Ptr<IFilter>(this)));
        copy->NegateNode(NegatedCopies(m_orFilters), NegatedCopies(m_andFilters));
        copy.MoveTo(out);
        return true;
    });
}

// The children become negated copies of themselves: a child shared with another
// tree, or twice within this one, is not changed, and the whole negation is
// computed before anything of this node changes.
bool FilterImpl::Negate(Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto negatedOr = NegatedCopies(m_orFilters);
        auto negatedAnd = NegatedCopies(m_andFilters);
        NegateNode(std::move(negatedOr), std::move(negatedAnd));
        return true;
    });
}

bool FilterImpl::Evaluate(::Data::Interfaces::IVariantDictionary* row, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(row);
        // Holds a reference so that the row stays alive while the children are evaluated.
        Core::Ptr<::Data::Interfaces::IVariantDictionary> held(row);
        // Negation covers the own condition alone, not the children. A node without an operator
        // counts as true here, so its OR children matter only when m_negated is set.
        bool result = EvaluateNode(row) != m_negated;
        const auto childPasses = [&](const Core::Ptr<IFilter>& child) {
            if (child.IsEmpty())
                Core::detail::ThrowNull(Core::TypeName<IFilter>());
            return Core::CallChecked([&](Core::IErrorCode** failed) { return child->Evaluate(row, failed); });
        };
        // OR children can only rescue a failed condition, and AND children can only reject a
        // passing one, so each loop stops as soon as the result is settled. Own false, OR children
        // false and true, AND child true gives true. The OR loop must come first.
        for (std::size_t i = 0; !result && i < m_orFilters.size(); ++i)
            result = childPasses(m_orFilters[i]);
        for (std::size_t i = 0; result && i < m_andFilters.size(); ++i)
            result = childPasses(m_andFilters[i]);
        return result;
    });
}

bool FilterImpl::EvaluateNode(::Data::Interfaces::IVariantDictionary* row) {
    if (m_operator == OperatorNone)
        return true;
    if (row == nullptr)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantDictionary>());
    // A row without the field fails the condition.
    const ::Data::Structures::_VARIANT* value = row->GetValuePointer(&m_fieldKey, nullptr);
    // Evaluate applies m_negated afterwards, so a negated condition passes for a row that lacks
    // the field.
    if (value == nullptr)
        return false;
    return CompareValue(value);
}

bool FilterImpl::CompareValue(const ::Data::Structures::_VARIANT* value) {
    // Null cells are settled here through m_nullInValues, which AddValue sets with the same
    // IsNullOrEmpty test, so both sides agree on what a null is. With an empty set the comparison
    // below decides instead.
    if (m_operator == OperatorContains && !m_valueSet.empty() && value != nullptr &&
        ::Data::Structures::TypeOf(*value) <= static_cast<std::uint16_t>(::Data::Structures::ValueType::Reserved) &&
        ::Data::Structures::IsNullOrEmpty(*value))
        return m_nullInValues; // a null cell is in the set when the set holds a null
    // m_operator is cast directly, so its codes must stay equal to the ComparisonOperator values.
    // Both the single value and the set are handed over, whichever the operator uses.
    return ::Data::EvaluateComparison(value, static_cast<::Data::ComparisonOperator>(m_operator), m_value, m_valueSet);
}

} // namespace ZR::Data::impl
