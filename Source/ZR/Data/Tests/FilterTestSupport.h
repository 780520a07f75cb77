/*
 * Wraps the exported filter functions and the Data types so that a test can build filters,
 * operands and tables in single expressions. Make and MakeSet create filters, Text, Date and Id
 * create operands, and Select runs a filter over a table and hands the surviving rows to Ids. A
 * failing filter export is turned into a std::runtime_error, so these helpers never return a null
 * filter or table after a failed call.
 */
#pragma once

#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Table.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Data/VariantList.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace FilterTests {

using Data::Variant;
using Filter = Core::Ptr<ZR::Interfaces::IFilter>;

// The operator code is passed on unchecked. The export accepts unknown codes such as 77, and the
// trouble shows only later, when GetOperatorText throws.
inline Filter Make(const char* field, std::int32_t op, const Variant& value) {
    ZR::Interfaces::IFilter* raw = nullptr;
    if (!ZRData_CreateFilterEnumOperator(field, op, &value, &raw, nullptr))
        throw std::runtime_error("filter not created");
    return Filter::Adopt(raw);
}

// Duplicates may be passed in: the filter's set drops them, so {1, 2, 1} leaves two values.
inline Filter MakeSet(const char* field, const std::vector<Variant>& values) {
    Data::VariantList list;
    for (const Variant& value : values)
        list.GetInterface()->Add(&value);
    ZR::Interfaces::IFilter* raw = nullptr;
    if (!ZRData_CreateFilterWithValues(field, list.GetInterface().GetRaw(), &raw, nullptr))
        throw std::runtime_error("filter not created");
    return Filter::Adopt(raw);
}

inline Filter Empty() { return Make("", 0, Variant()); }

inline Variant Text(const std::string& text) { return Variant::FromString(text); }

inline Variant Date(const char* iso) { return Variant(Data::DateTime::FromIso8601(iso).GetInterface()); }

inline Variant Id(const char* text) { return Variant(Data::Uuid::FromString(text).GetValue()); }

// The values of column 0 of every row.
inline std::vector<std::int64_t> Ids(const Data::Table& table) {
    std::vector<std::int64_t> ids;
    for (const auto& row : table.GetRows()) {
        Variant cell;
        row->GetValueAt(0, &cell, nullptr);
        ids.push_back(cell.ToInt64());
    }
    return ids;
}

// The ids of the rows that ZRData_FilterTable keeps; throws with the error's text.
inline std::vector<std::int64_t> Select(const Data::Table& table, const Filter& filter) {
    Data::Interfaces::ITable* out = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    if (!ZRData_FilterTable(table.GetInterface().GetRaw(), filter.GetRaw(), &out, error.GetAddressOf()))
        throw std::runtime_error(error ? error->GetMessage() : "no error");
    return Ids(Data::Table(Core::Ptr<Data::Interfaces::ITable>::Adopt(out)));
}

} // namespace FilterTests
