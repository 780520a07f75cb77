#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Sql/SqlStatements.h>

#include <string>
#include <string_view>

namespace ZR::Data::Sql {

// The filter tree as the condition after WHERE (or AND) in the dialect, with the
// prefix and one space before it; the empty text for a filter that passes every
// row. The text selects exactly the rows that the in-memory evaluation passes:
// each node is ((own condition, NOT-ed when negated) OR (or-child)...) AND
// (and-child)..., fully parenthesised. With parameters given, values become "?"
// marks appended to them in order; otherwise they are the dialect's literals.
std::string FilterToSql(const SqlStatements& dialect, const ZR::Api::Data::Filter& filter, std::string_view prefix,
                        SqlParameters* parameters = nullptr);

} // namespace ZR::Data::Sql
