#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Sql/SqlStatements.h>

#include <Core/Ptr.h>
#include <Data/Interfaces/ITable.h>

#include <string>
#include <string_view>

namespace ZR::Data::Sql {

// The WHERE text of a filter tree in the dialect: the prefix, a space and the
// condition; the empty text for a filter that passes every row. The condition
// selects exactly the rows the in-memory evaluation passes. With skipSpatial set,
// the own conditions of spatial nodes (operator codes 4096 to 8191) pass every row,
// negated or not: the caller answers them itself (the GeoPackage reader from its
// R-tree). With parameters given, values become "?" marks appended in order.
std::string WhereSql(const SqlStatements& dialect, const ZR::Api::Data::Filter& filter, bool skipSpatial,
                     std::string_view prefix, SqlParameters* parameters = nullptr);

// The filter's comparison values converted in place to the types of the table's
// columns of the same names (AdaptFilterToTable without its empty-filter check).
void AdaptFilterValues(const ZR::Api::Data::Filter& filter, const Core::Ptr<::Data::Interfaces::ITable>& table);

} // namespace ZR::Data::Sql
