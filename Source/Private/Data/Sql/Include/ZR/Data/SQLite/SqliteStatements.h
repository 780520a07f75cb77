#pragma once

#include <ZR/Data/Sql/SqlStatements.h>

namespace ZR::Data::SQLite {

// The SQLite dialect. Values are compared as the SQLite module stores them:
// identifiers and 128-bit integers as 16-byte blobs, date-times as ISO 8601 text,
// Bool as 0 or 1.
class SqliteStatements final : public Sql::SqlStatements {
public:
    std::string QuoteIdentifier(std::string_view name) const override;
    std::string ValueLiteralSql(const ::Data::Variant& value) const override;
    // The SQLite module binds an empty text as NULL.
    bool BindsExactly(const ::Data::Variant& value) const override;
    std::string FilterConditionSql(const Sql::FilterCondition& condition,
                                   Sql::SqlParameters* parameters) const override;
};

} // namespace ZR::Data::SQLite
