/*
 * Turns a filter tree into SQL text with its parameters, and fits the filter values to the column
 * types of a table. Both jobs walk the tree recursively, the OR children before the AND children,
 * and stop with an exception when the nesting exceeds a fixed depth. FilterToSql gathers
 * parameters aside and hands them to the caller only once the whole text exists.
 * AdaptFilterToTable changes the nodes in place, so it returns the same filter it was given.
 */
#include <ZR/Data/FilterToSql.h>

#include <ZR/Data/FilterImpl.h>

#include <Core/TypeName.h>

#include <cstdint>
#include <stdexcept>

namespace ZR::Data::Sql {

namespace {

using ZR::Data::impl::FilterImpl;
using ZR::Interfaces::IFilter;

// Trees are acyclic (adding a child that leads back is refused); the bound keeps a
// pathological depth from exhausting the stack.
constexpr int MaximumDepth = 512;

// The rest of the code reads fields that only FilterImpl offers, so a null filter and any other
// IFilter implementation are both refused with an exception.
const FilterImpl& NodeOf(const Core::Ptr<IFilter>& filter) {
    if (filter.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<IFilter>());
    const auto* node = dynamic_cast<const FilterImpl*>(filter.GetRaw());
    if (node == nullptr)
        Core::detail::ThrowCast(Core::TypeName<IFilter>(), " Implementation: ", Core::TypeName<FilterImpl>());
    return *node;
}

// Both ends belong to the range: 4096 and 8191 count as spatial, 4095 and 8192 do not.
bool IsSpatial(std::int32_t code) { return code >= 4096 && code <= 8191; }

// The node as ((own) OR (or-child)...) AND (and-child)...; the empty text stands for a
// node that passes every row (a skipped spatial one), which the groups around it absorb
// or drop.
std::string NodeSql(const SqlStatements& dialect, const Core::Ptr<IFilter>& filter, SqlParameters* parameters,
                    bool skipSpatial, int depth) {
    // The root has depth 0, so a node at depth 512 is still written and one at 513 throws.
    if (depth > MaximumDepth)
        throw std::runtime_error("Filter is nested too deeply to be written as SQL");
    const FilterImpl& node = NodeOf(filter);
    // The own condition and the OR group; their parameters are handed on only when
    // the group is written.
    SqlParameters group;
    // Null means that the caller wants no parameters, and this is passed down unchanged to the
    // condition writer and the OR children.
    SqlParameters* groupParameters = parameters != nullptr ? &group : nullptr;
    bool passes = false;
    std::string text;
    if (skipSpatial && IsSpatial(node.GetOperator())) {
        passes = true;
    } else {
        FilterCondition condition;
        condition.Field = node.GetFieldName();
        condition.Operator = node.GetOperator();
        condition.Value = &node.Value();
        condition.Values = &node.ValueList();
        const std::string own = dialect.FilterConditionSql(condition, groupParameters);
        // Negation covers the node's own condition only; its OR and AND children stay outside the
        // NOT.
        text = node.IsNegated() ? "NOT (" + own + ")" : "(" + own + ")";
    }
    // Children are rendered even where the group already passes, so that every
    // error shows.
    for (const Core::Ptr<IFilter>& child : node.OrFilters()) {
        // An OR child that passes every row makes the whole group pass, because anything OR true
        // is true. The parameters it and its siblings produced stay in the group list, which is
        // then discarded.
        const std::string childText = NodeSql(dialect, child, groupParameters, skipSpatial, depth + 1);
        if (childText.empty())
            passes = true;
        else
            text += " OR (" + childText + ")";
    }
    // AND binds tighter than OR in SQL, so a group with OR children needs its own parentheses
    // before AND parts follow. For own condition A, OR child B and AND child C the text grows from
    // (A) to (A) OR ((B)), then ((A) OR ((B))), and ends as ((A) OR ((B))) AND ((C)).
    if (passes)
        text.clear();
    else if (!node.OrFilters().empty() && !node.AndFilters().empty())
        text = "(" + text + ")";
    // Group parameters go in before those of the AND children, matching the order of the text. A
    // dropped group adds none, so text and parameters stay in step.
    if (!passes && parameters != nullptr)
        parameters->insert(parameters->end(), group.begin(), group.end());
    for (const Core::Ptr<IFilter>& child : node.AndFilters()) {
        const std::string childText = NodeSql(dialect, child, parameters, skipSpatial, depth + 1);
        // An AND child that passes every row restricts nothing and is left out. If the group was
        // dropped as well, the first child that does have text opens the result without a leading
        // AND.
        if (childText.empty())
            continue;
        text += text.empty() ? "(" + childText + ")" : " AND (" + childText + ")";
    }
    return text;
}

} // namespace

std::string FilterToSql(const SqlStatements& dialect, const ZR::Api::Data::Filter& filter, std::string_view prefix,
                        SqlParameters* parameters, bool skipSpatial) {
    const FilterImpl& root = NodeOf(filter.GetInterface());
    // A filter that lets everything through gives the empty string without the prefix, so the
    // caller can append the result to a statement as it is.
    if (root.PassesEverything())
        return std::string();
    // If NodeSql throws halfway, only this local list is lost and the caller's parameters stay as
    // they were.
    SqlParameters collected;
    std::string text =
        NodeSql(dialect, filter.GetInterface(), parameters != nullptr ? &collected : nullptr, skipSpatial, 0);
    if (text.empty())
        return text;
    // Parameters are handed over only with a complete text.
    if (parameters != nullptr)
        parameters->insert(parameters->end(), collected.begin(), collected.end());
    if (prefix.empty())
        return text;
    // With the prefix WHERE and the text (A) the result is WHERE (A); the separating space is
    // added here.
    return std::string(prefix).append(" ").append(text);
}

namespace {

// Converts a node's value to the type of its column, then does the same for its children. Nodes
// without an operator or field, or whose column the table lacks, keep their value, but their
// children are still visited.
void AdaptNode(const Core::Ptr<IFilter>& filter, ::Data::Interfaces::ITable& table, int depth) {
    if (depth > MaximumDepth)
        throw std::runtime_error("Filter is nested too deeply to be adapted");
    auto& node = const_cast<FilterImpl&>(NodeOf(filter));
    const char* field = node.GetFieldName();
    if (node.GetOperator() != 0 && field != nullptr && table.HasColumn(field)) {
        ::Data::Interfaces::IColumn* column =
            Core::CallChecked([&](Core::IErrorCode** error) { return table.GetColumn(field, error); });
        if (column != nullptr) {
            const auto type = static_cast<::Data::Structures::ValueType>(column->GetValueType());
            if (type != node.Value().GetType()) {
                ::Data::Variant converted;
                // Where the conversion does not succeed, the node keeps its original value and the
                // walk goes on.
                if (ConvertValue(converted, node.Value(), type))
                    node.SetValue(converted);
            }
        }
    }
    for (const Core::Ptr<IFilter>& child : node.OrFilters())
        AdaptNode(child, table, depth + 1);
    for (const Core::Ptr<IFilter>& child : node.AndFilters())
        AdaptNode(child, table, depth + 1);
}

} // namespace

// The nodes are modified through the shared pointer, so whoever else holds this filter sees the
// converted values too.
ZR::Api::Data::Filter AdaptFilterToTable(const ZR::Api::Data::Filter& filter,
                                         const Core::Ptr<::Data::Interfaces::ITable>& table) {
    const FilterImpl& root = NodeOf(filter.GetInterface());
    if (root.IsEmpty())
        return filter;
    AdaptNode(filter.GetInterface(), *table, 0);
    return filter;
}

SqlValueText ValueToSqlLiteral(const ::Data::Variant& value) { return ToSqlLiteral(value); }

std::string ColumnPlaceholders(const Core::Ptr<::Data::Interfaces::ITableHeader>& header) {
    return MakeParameterPlaceholders(header);
}

} // namespace ZR::Data::Sql
