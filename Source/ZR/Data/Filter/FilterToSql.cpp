/*
 * Writes a filter tree as SQL by recursion. NodeSql lets the dialect render a node's own
 * condition, then adds the OR children and after them the AND children, bracketed so that the text
 * keeps the tree's meaning. FilterToSql adds the prefix and passes the collected parameters on.
 */
#include <ZR/Data/FilterToSql.h>

#include <ZR/Data/FilterImpl.h>

#include <Core/TypeName.h>

#include <stdexcept>

namespace ZR::Data::Sql {

namespace {

using ZR::Data::impl::FilterImpl;
using ZR::Interfaces::IFilter;

// Trees are acyclic (adding a child that leads back is refused); the bound keeps a
// pathological depth from exhausting the stack.
constexpr int MaximumDepth = 512;

// The condition and the children are read from FilterImpl, so another implementation of IFilter
// ends in a cast error. The reference is valid only as long as the filter is held.
const FilterImpl& NodeOf(const Core::Ptr<IFilter>& filter) {
    if (filter.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<IFilter>());
    const auto* node = dynamic_cast<const FilterImpl*>(filter.GetRaw());
    if (node == nullptr)
        Core::detail::ThrowCast(Core::TypeName<IFilter>(), " Implementation: ", Core::TypeName<FilterImpl>());
    return *node;
}

std::string NodeSql(const SqlStatements& dialect, const Core::Ptr<IFilter>& filter, SqlParameters* parameters,
                    int depth) {
    // The root has depth 0, so a path of 513 nodes is written and the 514th throws.
    if (depth > MaximumDepth)
        throw std::runtime_error("Filter is nested too deeply to be written as SQL");
    const FilterImpl& node = NodeOf(filter);
    FilterCondition condition;
    condition.Field = node.GetFieldName();
    condition.Operator = node.GetOperator();
    condition.Value = &node.Value();
    condition.Values = &node.ValueList();
    // Rendered before the children, so values are collected in the order in which their marks
    // stand in the text.
    const std::string own = dialect.FilterConditionSql(condition, parameters);
    std::string text = node.IsNegated() ? "NOT (" + own + ")" : "(" + own + ")";
    for (const Core::Ptr<IFilter>& child : node.OrFilters())
        text += " OR (" + NodeSql(dialect, child, parameters, depth + 1) + ")";
    // AND binds tighter than OR in SQL, so the OR group is closed first: own condition a, or-child
    // b and and-child c give "((a) OR ((b))) AND ((c))".
    if (!node.OrFilters().empty() && !node.AndFilters().empty())
        text = "(" + text + ")";
    for (const Core::Ptr<IFilter>& child : node.AndFilters())
        text += " AND (" + NodeSql(dialect, child, parameters, depth + 1) + ")";
    return text;
}

} // namespace

std::string FilterToSql(const SqlStatements& dialect, const ZR::Api::Data::Filter& filter, std::string_view prefix,
                        SqlParameters* parameters) {
    const FilterImpl& root = NodeOf(filter.GetInterface());
    if (root.PassesEverything())
        return std::string();
    SqlParameters collected;
    std::string text = NodeSql(dialect, filter.GetInterface(), parameters != nullptr ? &collected : nullptr, 0);
    // Parameters are handed over only with a complete text.
    if (parameters != nullptr)
        parameters->insert(parameters->end(), collected.begin(), collected.end());
    if (prefix.empty())
        return text;
    return std::string(prefix).append(" ").append(text);
}

} // namespace ZR::Data::Sql
