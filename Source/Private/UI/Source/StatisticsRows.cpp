/*
 * Reads a table row by row, drops the rows a filter rejects and returns the rest as groups, sorted
 * inside each group on request. CollectRows picks the grouping from the type of the first row's
 * value: a string yields one group per distinct value, anything else a single group. Both ways
 * share one walk along the linked rows, which hands the column values to MatchesFilter by name.
 * Failed row and column lookups become std::runtime_error with the table's own message where it
 * gives one.
 */
#include <ZR/UI/Components/StatisticsRows.h>

#include <ZR/Data/FilterImpl.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Structures/ValueType.h>
#include <Data/VariantDictionary.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace ZR::UI::Components {

namespace {

using ::Data::Variant;
using ::Data::Interfaces::IRow;
using ::Data::Interfaces::ITable;

// The text is copied by pointer and length while the caller still holds the error object; the
// fallback text serves calls that fail without supplying one.
std::string Message(const Core::Ptr<Core::IErrorCode>& error, const char* otherwise) {
    return error ? std::string(error->GetMessage(), error->GetLength()) : std::string(otherwise);
}

Core::Ptr<IRow> FirstRow(const Core::Ptr<ITable>& table) {
    Core::Ptr<Core::IErrorCode> error;
    IRow* row = table->GetRow(0, error.GetAddressOf());
    if (row == nullptr)
        throw std::runtime_error(Message(error, "Row index out of range"));
    return Core::Ptr<IRow>(row);
}

Variant ValueByName(IRow* row, const std::string& name) {
    Variant value;
    Core::Ptr<Core::IErrorCode> error;
    if (!row->GetValueByName(name.c_str(), &value, error.GetAddressOf()))
        throw std::runtime_error(Message(error, "invalid unordered_map<K, T> key"));
    return value;
}

Variant ValueAt(IRow* row, std::int32_t index) {
    Variant value;
    Core::Ptr<Core::IErrorCode> error;
    if (!row->GetValueAt(index, &value, error.GetAddressOf()))
        throw std::runtime_error(Message(error, "Column index out of range"));
    return value;
}

// The position of a column among the names; an unknown name fails as the table's lookup does.
std::int32_t ColumnIndex(const Core::Ptr<ITable>& table, const std::vector<std::string>& names,
                         const std::string& name) {
    // The position found here doubles as the column index for ValueAt, which works because
    // ColumnNames lists the names in column order. If a name occurs twice, the first column wins.
    const auto position = std::find(names.begin(), names.end(), name);
    if (position == names.end()) {
        Core::Ptr<Core::IErrorCode> error;
        // Called only for its error text; the returned column is ignored, since the name is
        // already known to be missing from the list.
        table->GetColumn(name.c_str(), error.GetAddressOf());
        throw std::runtime_error(Message(error, "invalid unordered_map<K, T> key"));
    }
    return static_cast<std::int32_t>(position - names.begin());
}

std::vector<std::string> ColumnNames(const Core::Ptr<ITable>& table) {
    std::vector<std::string> names;
    const auto count = table->GetColumnCount();
    names.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        Core::Ptr<Core::IErrorCode> error;
        ::Data::Interfaces::IColumn* column = table->GetColumnAt(static_cast<std::int32_t>(i), error.GetAddressOf());
        if (column == nullptr)
            throw std::runtime_error(Message(error, "Column index out of range"));
        names.emplace_back(column->GetName());
    }
    return names;
}

// Walks the rows from row 0 through the next-row links and hands every row the filter keeps
// to `keep`; an empty filter keeps every row without reading its values.
template <class Keep>
void WalkKeptRows(const Core::Ptr<ITable>& table, const Core::Ptr<ZR::Interfaces::IFilter>& filter,
                  const std::vector<std::string>& names, Keep keep) {
    const bool filtering = filter && !filter->IsEmpty();
    // The name and value pairs are built once and only their values are overwritten for each row,
    // so `values` holds the current row alone.
    RowValues values;
    values.reserve(names.size());
    for (const std::string& name : names)
        values.emplace_back(name, Variant());
    // An empty table ends here with no rows kept, instead of asking FirstRow for a row 0 that does
    // not exist.
    if (table->GetRowCount() == 0)
        return;
    for (Core::Ptr<IRow> row = FirstRow(table); row; row = Core::Ptr<IRow>(row->GetNext())) {
        if (filtering) {
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i].second = ValueAt(row.GetRaw(), static_cast<std::int32_t>(i));
            if (!MatchesFilter(filter, values))
                continue;
        }
        keep(row);
    }
}

// The public collectors call this before their first use of the table, so a null table fails in
// the same way from each of them.
void CheckTable(const Core::Ptr<ITable>& table) {
    if (!table)
        Core::detail::ThrowNull(Core::TypeName<ITable>());
}

} // namespace

// Puts all kept rows into one group whose key is the column's name, not a value from it. The group
// is returned even when the filter keeps nothing, and the name is not looked up in the table.
RowGroups CollectAllRows(const Core::Ptr<ITable>& table, const Core::Ptr<ZR::Interfaces::IFilter>& filter,
                         const Variant& groupColumn) {
    CheckTable(table);
    RowGroups groups(1);
    groups[0].key = Variant::FromString(groupColumn.ToString());
    groups[0].rows.reserve(static_cast<std::size_t>(table->GetRowCount()));
    WalkKeptRows(table, filter, ColumnNames(table), [&](const Core::Ptr<IRow>& row) { groups[0].rows.push_back(row); });
    return groups;
}

// Groups come in the order in which their values first appear among the kept rows: values b, a, b
// give group b with the first and third row, then group a with the second. If no row is kept, the
// result has no groups at all.
RowGroups GroupRowsByValue(const Core::Ptr<ITable>& table, const Core::Ptr<ZR::Interfaces::IFilter>& filter,
                           const Variant& groupColumn) {
    CheckTable(table);
    const std::vector<std::string> names = ColumnNames(table);
    const std::int32_t index = ColumnIndex(table, names, groupColumn.ToString());
    RowGroups groups;
    // Maps a value to its index in `groups`. An index stays valid when push_back reallocates the
    // vector, which a pointer to a group would not.
    std::unordered_map<Variant, std::size_t> groupOf;
    WalkKeptRows(table, filter, names, [&](const Core::Ptr<IRow>& row) {
        Variant key = ValueAt(row.GetRaw(), index);
        // The size before insertion is the index a new group will get. The map takes its own copy
        // of the key, so the key can be moved into the group afterwards.
        const auto [entry, added] = groupOf.try_emplace(key, groups.size());
        if (added)
            groups.push_back(RowGroup{std::move(key), {}});
        groups[entry->second].rows.push_back(row);
    });
    return groups;
}

RowGroups CollectRows(const Core::Ptr<ITable>& table, const Core::Ptr<ZR::Interfaces::IFilter>& filter,
                      const Variant& groupColumn, const std::optional<std::string>& sortColumn) {
    CheckTable(table);
    const std::string name = groupColumn.ToString();
    // Row 0 decides the grouping before the filter is applied, even if the filter would then
    // reject that row. This also means that a table without a first row throws here, unlike in the
    // two collectors below.
    const Variant first = ValueByName(FirstRow(table).GetRaw(), name);
    RowGroups groups = first.GetType() == ::Data::Structures::ValueType::String
                           ? GroupRowsByValue(table, filter, groupColumn)
                           : CollectAllRows(table, filter, groupColumn);
    // Without a sort column the rows stay in table order. With one, each group is sorted on its
    // own and the order of the groups does not change.
    if (!sortColumn)
        return groups;
    const std::vector<std::string> names = ColumnNames(table);
    const std::int32_t index = ColumnIndex(table, names, *sortColumn);
    for (RowGroup& group : groups) {
        // Read each key once; the comparison of the variants decides the order.
        std::vector<std::pair<Variant, Core::Ptr<IRow>>> keyed;
        keyed.reserve(group.rows.size());
        for (const Core::Ptr<IRow>& row : group.rows)
            keyed.emplace_back(ValueAt(row.GetRaw(), index), row);
        // Stable, so rows with equal keys keep their table order: keys 3, 1, 3 in rows r0, r1, r2
        // give r1, r0, r2.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first.Compare(b.first) < 0; });
        for (std::size_t i = 0; i < keyed.size(); ++i)
            group.rows[i] = std::move(keyed[i].second);
    }
    return groups;
}

// Builds a fresh dictionary from column name to value and lets the filter judge it. A null filter
// throws here, whereas WalkKeptRows takes it to mean that every row is kept and never gets this
// far.
bool MatchesFilter(const Core::Ptr<ZR::Interfaces::IFilter>& filter, const RowValues& values) {
    if (!filter)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IFilter>());
    ::Data::VariantDictionary dictionary;
    for (const auto& [name, value] : values)
        dictionary.SetValue(Variant::FromString(name), value);
    return Core::CallChecked(
        [&](Core::IErrorCode** error) { return filter->Evaluate(dictionary.GetInterface().GetRaw(), error); });
}

Core::Ptr<ZR::Interfaces::IFilter> CreateFilter(const std::string& field, const std::vector<Variant>& values) {
    return Core::Ptr<ZR::Interfaces::IFilter>(Core::MakeObject<ZR::Data::impl::FilterImpl>(field, values));
}

} // namespace ZR::UI::Components
