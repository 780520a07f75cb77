#pragma once

#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Data::Sql {

// Values of a statement that the caller binds, in the order of their "?" marks.
using SqlParameters = std::vector<::Data::Variant>;

// One filter node's own condition, as the dialects read it.
struct FilterCondition {
    std::string_view Field;
    std::int32_t Operator = 0;
    const ::Data::Variant* Value = nullptr;
    // The operands of Contains, in insertion order.
    const std::vector<::Data::Variant>* Values = nullptr;
};

// The statement builder of one SQL dialect. Holds no state. Every name enters SQL
// text through QuoteIdentifier and every value through ValueSql, so each dialect
// has exactly one place for each.
class SqlStatements {
public:
    virtual ~SqlStatements() = default;

    // The name as a quoted identifier of the dialect.
    virtual std::string QuoteIdentifier(std::string_view name) const = 0;

    // The value as a literal of the dialect; throws for values without one.
    virtual std::string ValueLiteralSql(const ::Data::Variant& value) const = 0;

    // The condition of one filter node, without its children: a boolean expression
    // that is never NULL, so that NOT of it is its exact complement.
    virtual std::string FilterConditionSql(const FilterCondition& condition, SqlParameters* parameters) const = 0;

    // Whether a bound parameter carries the value unchanged; a value that binds
    // otherwise is written as its literal.
    virtual bool BindsExactly(const ::Data::Variant& value) const { return true; }

    // A "?" mark with the value appended to the parameters when the caller binds,
    // else the value's literal.
    std::string ValueSql(const ::Data::Variant& value, SqlParameters* parameters) const {
        if (parameters == nullptr || !BindsExactly(value))
            return ValueLiteralSql(value);
        parameters->push_back(value);
        return "?";
    }
};

} // namespace ZR::Data::Sql
