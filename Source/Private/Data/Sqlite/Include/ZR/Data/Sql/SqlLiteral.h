#pragma once

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/Variant.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Data::Sql {

// A value rendered as an SQL literal; on failure the text is empty and the error set.
struct SqlLiteral {
    std::string Text;
    Core::Ptr<Core::IErrorCode> Error;
};

// The one way names enter SQL text: a double-quoted identifier with embedded double
// quotes doubled. A name holding a zero byte throws.
std::string QuoteIdentifier(std::string_view name);

// A single-quoted string literal with embedded single quotes doubled. A text holding
// a zero byte throws.
std::string QuoteString(std::string_view text);

// Null, Uuid, numbers, Bool, DateTime and String as a literal; any other type, a
// non-finite number or a text with a zero byte gives an error object instead.
SqlLiteral ToSqlLiteral(const ::Data::Variant& value);

// The bytes in upper-case hexadecimal, two digits a byte: the body of every dialect's
// byte-string literal (X'..', '\\x..', 0x..).
std::string HexDigits(const void* data, std::size_t size);

// X'..' with the value's bytes in upper-case hexadecimal.
std::string ToHexBlobLiteral(const ::Data::Variant& value);

// Appends the value's literal and a comma (VALUES lists).
void AppendValueLiteral(std::ostream& stream, const ::Data::Variant& value);

// Appends "name" = literal and a comma (SET lists).
void AppendColumnAssignment(std::ostream& stream, const ::Data::Variant& value, std::string_view column);

// "?, ?, ?": one placeholder per column of the header.
std::string MakeParameterPlaceholders(const Core::Ptr<::Data::Interfaces::ITableHeader>& header);

// The row's columns that the target table has (all of them when it has none), in
// the order of the row's table.
std::vector<Core::Ptr<::Data::Interfaces::IColumn>>
SelectInsertColumns(const Core::Ptr<::Data::Interfaces::ITable>& target,
                    const Core::Ptr<::Data::Interfaces::IRow>& row);

} // namespace ZR::Data::Sql
