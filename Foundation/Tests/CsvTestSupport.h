/*
 * Wraps the exported CSV functions so that a test works with standard strings and vectors. ToCsv
 * turns a table into text and ParseCsv turns text into a table or an error message; ColumnNames
 * and RenderedRows then flatten a table, with Render producing the string for each cell. A failed
 * expectation inside a wrapper is recorded against the running test without stopping it, so the
 * caller still gets a result to look at.
 */
#pragma once

// Helpers shared by the CSV and JSON conversion tests: a table rendered as text, one
// tagged text per cell, so that a case compares names, values and types at once.

#include "TableTestSupport.h"

#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/IString.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace ConversionTest {

// "null", "i:42", "u:18446744073709551615", "d:1.5", "s:text", "t:<ISO 8601>",
// "j:<json>", "g:<identifier>", "b:true", "e:<error message>", "i128:<high>/<low>",
// "u128:<high>/<low>", or the type name.
inline std::string Render(const Data::Variant& value) {
    using Data::Structures::ValueType;
    switch (value.GetType()) {
    case ValueType::Null: return "null";
    case ValueType::Int64: return "i:" + std::to_string(value.ToInt64());
    case ValueType::UInt64: return "u:" + std::to_string(value.ToUInt64());
    case ValueType::Double: {
        char buffer[32];
        // Without a precision to_chars gives the shortest digits that read back as the same
        // double, such as 0.1 or 1e+300. It writes no terminating zero, so the string has to be
        // cut at end.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.ToDouble());
        return "d:" + std::string(buffer, end);
    }
    case ValueType::String: return "s:" + value.GetString();
    case ValueType::DateTime: {
        Data::Interfaces::IDateTime* d = value.GetDateTime();
        char text[32];
        // Fractions of a second are left out, so two times that differ by milliseconds alone
        // render alike.
        std::snprintf(text, sizeof text, "t:%04d-%02d-%02d %02d:%02d:%02d", d->GetYear(), d->GetMonth(), d->GetDay(),
                      d->GetHour(), d->GetMinute(), d->GetSecond());
        return text;
    }
    case ValueType::JsonDocument: return "j:" + value.ToJsonDocument().GetCompactText();
    case ValueType::Uuid: return "g:" + value.ToString();
    case ValueType::Bool: return value.ToBool() ? "b:true" : "b:false";
    case ValueType::Int128: {
        Data::Int128 wide = value.ToInt128();
        return "i128:" + std::to_string(wide.High) + "/" + std::to_string(wide.Low);
    }
    case ValueType::UInt128: {
        Data::UInt128 wide = value.ToUInt128();
        return "u128:" + std::to_string(wide.High) + "/" + std::to_string(wide.Low);
    }
    case ValueType::ErrorCode: return "e:" + value.ToString();
    // Types without a case above yield their bare name, so two different values of such a type
    // compare equal.
    default: return Data::Structures::ValueTypeName(static_cast<std::uint32_t>(value.GetType()));
    }
}

inline std::vector<std::string> ColumnNames(Data::Interfaces::ITable* table) {
    std::vector<std::string> names;
    for (std::int64_t i = 0; i < table->GetColumnCount(); ++i)
        names.emplace_back(table->GetColumnAt(static_cast<std::int32_t>(i), nullptr)->GetName());
    return names;
}

inline std::vector<std::vector<std::string>> RenderedRows(Data::Interfaces::ITable* table) {
    std::vector<std::vector<std::string>> rows;
    for (std::int64_t r = 0; r < table->GetRowCount(); ++r) {
        Data::Interfaces::IRow* row = table->GetRow(r, nullptr);
        std::vector<std::string> cells;
        for (std::int32_t i = 0; i < row->GetCount(); ++i)
            cells.push_back(Render(TableTest::Cell(row, i)));
        rows.push_back(std::move(cells));
    }
    return rows;
}

inline std::string TextOf(Data::Interfaces::IString* text) {
    // Passing the length keeps zero bytes inside the text, where a plain C string would stop at
    // the first one.
    return text != nullptr && text->GetUtf8() != nullptr ? std::string(text->GetUtf8(), text->GetLength())
                                                         : std::string();
}

// Parsed table, or the error's message.
struct ParseResult {
    Core::Ptr<Data::Interfaces::ITable> Table;
    std::string Error;
};

inline ParseResult ParseCsv(const std::string& text, const char* separator = nullptr) {
    ParseResult result;
    Data::Interfaces::ITable* raw = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    // A null separator selects the entry point that is given none and has to detect it from the
    // text.
    const bool ok = separator != nullptr
                        ? Data_ParseCsvWithSeparator(text.data(), text.size(), separator, &raw, error.GetAddressOf())
                        : Data_ParseCsv(text.data(), text.size(), &raw, error.GetAddressOf());
    result.Table = Core::Ptr<Data::Interfaces::ITable>::Adopt(raw);
    result.Error = TableTest::Text(error);
    // The return value, the error text and the table must agree: success means an empty message
    // and a table, failure means a message and no table.
    EXPECT_EQ(ok, result.Error.empty());
    EXPECT_EQ(ok, !result.Table.IsEmpty());
    return result;
}

inline std::string ToCsv(Data::Interfaces::ITable* table, const char* separator = ",", bool quoteAll = false) {
    Data::Interfaces::IString* raw = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    // The error text is streamed so that a failing conversion shows its reason in the test log.
    EXPECT_TRUE(Data_ConvertTableToCsv(table, separator, quoteAll, &raw, error.GetAddressOf())) << TableTest::Text(error);
    auto text = Core::Ptr<Data::Interfaces::IString>::Adopt(raw);
    return TextOf(text.GetRaw());
}

} // namespace ConversionTest
