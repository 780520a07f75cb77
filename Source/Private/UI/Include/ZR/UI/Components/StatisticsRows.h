#pragma once

// The rows of an attribute table that pass a filter, in one group or grouped by the value of
// a text column, each group optionally sorted by another column.

#include <ZR/Interfaces/IFilter.h>

#include <Core/Ptr.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Variant.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZR::UI::Components {

struct RowGroup {
    ::Data::Variant key;
    std::vector<Core::Ptr<::Data::Interfaces::IRow>> rows; // in table order, unless sorted
};

// Groups in the order in which their first row comes in the table.
using RowGroups = std::vector<RowGroup>;

// One entry per column of the table: the column's name and the row's value in it.
using RowValues = std::vector<std::pair<std::string, ::Data::Variant>>;

// Groups by value when row 0 holds a text in the group column, else one group keyed by the
// column's name; with a sort column, every group's rows ascending by that column (stable).
// Fails with the table's or the row's message for a table without rows or an unknown column.
RowGroups CollectRows(const Core::Ptr<::Data::Interfaces::ITable>& table,
                      const Core::Ptr<ZR::Interfaces::IFilter>& filter, const ::Data::Variant& groupColumn,
                      const std::optional<std::string>& sortColumn);

// Every kept row in one group keyed by the group column's name, which exists even when empty.
RowGroups CollectAllRows(const Core::Ptr<::Data::Interfaces::ITable>& table,
                         const Core::Ptr<ZR::Interfaces::IFilter>& filter, const ::Data::Variant& groupColumn);

// One group per distinct value of the group column (variant equality) among the kept rows.
RowGroups GroupRowsByValue(const Core::Ptr<::Data::Interfaces::ITable>& table,
                           const Core::Ptr<ZR::Interfaces::IFilter>& filter, const ::Data::Variant& groupColumn);

// The filter evaluated on a dictionary of column name to value.
bool MatchesFilter(const Core::Ptr<ZR::Interfaces::IFilter>& filter, const RowValues& values);

// A "CONTAINS" filter (operator 11) on the field over the values, not negated, without children.
Core::Ptr<ZR::Interfaces::IFilter> CreateFilter(const std::string& field, const std::vector<::Data::Variant>& values);

} // namespace ZR::UI::Components
