#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Sql/SqlLiteral.h>
#include <ZR/Data/Sql/SqlStatements.h>

#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/Structures/ValueType.h>

#include <string>
#include <string_view>

namespace ZR::Data::Sql {

// The filter tree as the condition after WHERE (or AND) in the dialect, with the
// prefix and one space before it; the empty text for a filter that passes every
// row. The text selects exactly the rows that the in-memory evaluation passes:
// each node is ((own condition, NOT-ed when negated) OR (or-child)...) AND
// (and-child)..., fully parenthesised. With parameters given, values become "?"
// marks appended to them in order; otherwise they are the dialect's literals.
// skipSpatial: spatial nodes (operators 4096 to 8191) pass every row; the groups
// around them absorb or drop them, and the text is empty when nothing is left.
std::string FilterToSql(const SqlStatements& dialect, const ZR::Api::Data::Filter& filter, std::string_view prefix,
                        SqlParameters* parameters = nullptr, bool skipSpatial = false);

// The comparison values of the filter's nodes converted, in place, to the types of
// the table's columns of the same names (nodes without a column, values that do
// not convert and value sets stay as they are). Returns the same filter.
ZR::Api::Data::Filter AdaptFilterToTable(const ZR::Api::Data::Filter& filter,
                                         const Core::Ptr<::Data::Interfaces::ITable>& table);

// The value converted to the target type; false, with the target untouched, when
// the conversion does not exist or fails.
bool ConvertValue(::Data::Variant& target, const ::Data::Variant& source, ::Data::Structures::ValueType targetType);

// The dialect-independent literal of a value, for texts that must carry values
// (named parameters substituted by a connection); an error object for types that
// have none.
using SqlValueText = SqlLiteral;
SqlValueText ValueToSqlLiteral(const ::Data::Variant& value);

// "?, ?, ?": one mark per column of the header; empty for none.
std::string ColumnPlaceholders(const Core::Ptr<::Data::Interfaces::ITableHeader>& header);

} // namespace ZR::Data::Sql
