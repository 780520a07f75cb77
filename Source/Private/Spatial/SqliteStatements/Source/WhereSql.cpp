/*
 * Forwards two filter calls to the shared code in FilterToSql.h and holds no logic of its own.
 */
#include <ZR/Data/Sql/WhereSql.h>

#include <ZR/Data/FilterToSql.h>

namespace ZR::Data::Sql {

std::string WhereSql(const SqlStatements& dialect, const ZR::Api::Data::Filter& filter, bool skipSpatial,
                     std::string_view prefix, SqlParameters* parameters) {
    // FilterToSql takes skipSpatial last, not third, so the arguments are reordered here.
    return Sql::FilterToSql(dialect, filter, prefix, parameters, skipSpatial);
}

void AdaptFilterValues(const ZR::Api::Data::Filter& filter, const Core::Ptr<::Data::Interfaces::ITable>& table) {
    AdaptFilterToTable(filter, table);
}

} // namespace ZR::Data::Sql
