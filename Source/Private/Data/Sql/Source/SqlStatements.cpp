/*
 * Derives a column's type name by passing its value type to the dialect's VariantToType.
 */
#include <ZR/Data/Sql/SqlStatements.h>

#include <Data/Interfaces/IColumn.h>

namespace ZR::Data::Sql {

std::string SqlStatements::GetTypeString(ColumnPtr column) const { return VariantToType(column->GetValueType()); }

} // namespace ZR::Data::Sql
