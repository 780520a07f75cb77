#include <ZR/Data/Sql/WhereSql.h>

#include <ZR/Data/FilterImpl.h>
#include <ZR/Data/FilterToSql.h>

#include <Core/TypeName.h>

#include <stdexcept>

namespace ZR::Data::Sql {

namespace {

using ZR::Data::impl::FilterImpl;
using ZR::Interfaces::IFilter;

// The same bound as the data library's rendering.
constexpr int MaximumDepth = 512;

bool IsSpatial(std::int32_t code) { return code >= 4096 && code <= 8191; }

const FilterImpl& NodeOf(const Core::Ptr<IFilter>& filter) {
    if (filter.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<IFilter>());
    const auto* node = dynamic_cast<const FilterImpl*>(filter.GetRaw());
    if (node == nullptr)
        Core::detail::ThrowCast(Core::TypeName<IFilter>(), " Implementation: ", Core::TypeName<FilterImpl>());
    return *node;
}

// The node as ((own) OR (or-child)...) AND (and-child)..., the tree shape of the
// data library's rendering; the empty text stands for a node that passes every row,
// which the groups around it absorb or drop.
std::string NodeSql(const SqlStatements& dialect, const Core::Ptr<IFilter>& filter, SqlParameters* parameters,
                    int depth) {
    if (depth > MaximumDepth)
        throw std::runtime_error("Filter is nested too deeply to be written as SQL");
    const FilterImpl& node = NodeOf(filter);
    // The own condition and the OR group; their parameters are handed on only when
    // the group is written.
    SqlParameters group;
    SqlParameters* groupParameters = parameters != nullptr ? &group : nullptr;
    bool passes = false;
    std::string text;
    if (IsSpatial(node.GetOperator())) {
        passes = true;
    } else {
        FilterCondition condition;
        condition.Field = node.GetFieldName();
        condition.Operator = node.GetOperator();
        condition.Value = &node.Value();
        condition.Values = &node.ValueList();
        const std::string own = dialect.FilterConditionSql(condition, groupParameters);
        text = node.IsNegated() ? "NOT (" + own + ")" : "(" + own + ")";
    }
    // Children are rendered even where the group already passes, so that every
    // error shows.
    for (const Core::Ptr<IFilter>& child : node.OrFilters()) {
        const std::string childText = NodeSql(dialect, child, groupParameters, depth + 1);
        if (childText.empty())
            passes = true;
        else
            text += " OR (" + childText + ")";
    }
    if (passes)
        text.clear();
    else if (!node.OrFilters().empty() && !node.AndFilters().empty())
        text = "(" + text + ")";
    if (!passes && parameters != nullptr)
        parameters->insert(parameters->end(), group.begin(), group.end());
    for (const Core::Ptr<IFilter>& child : node.AndFilters()) {
        const std::string childText = NodeSql(dialect, child, parameters, depth + 1);
        if (childText.empty())
            continue;
        text += text.empty() ? "(" + childText + ")" : " AND (" + childText + ")";
    }
    return text;
}

} // namespace

std::string WhereSql(const SqlStatements& dialect, const ZR::Api::Data::Filter& filter, bool skipSpatial,
                     std::string_view prefix, SqlParameters* parameters) {
    if (!skipSpatial)
        return Sql::FilterToSql(dialect, filter, prefix, parameters);
    if (NodeOf(filter.GetInterface()).PassesEverything())
        return std::string();
    SqlParameters collected;
    std::string text = NodeSql(dialect, filter.GetInterface(), parameters != nullptr ? &collected : nullptr, 0);
    if (text.empty())
        return text;
    // Parameters are handed over only with a complete text.
    if (parameters != nullptr)
        parameters->insert(parameters->end(), collected.begin(), collected.end());
    if (prefix.empty())
        return text;
    return std::string(prefix).append(" ").append(text);
}

void AdaptFilterValues(const ZR::Api::Data::Filter& filter, const Core::Ptr<::Data::Interfaces::ITable>& table) {
    AdaptFilterToTable(filter, table);
}

} // namespace ZR::Data::Sql
