#pragma once

// Helpers shared by the table tests.

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>
#include <Data/Interfaces/ITableHeader.h>
#include <Data/Variant.h>

#include <ZrTesting/Errors.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace TableTest {

inline Core::Ptr<Data::Interfaces::ITable1> NewTable() {
    Data::Interfaces::ITable* raw = nullptr;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(Data_CreateTable(&raw, error.GetAddressOf()));
    return Core::Ptr<Data::Interfaces::ITable>::Adopt(raw).Cast<Data::Interfaces::ITable1>();
}

// A table with the named columns and one row per list of values.
inline Core::Ptr<Data::Interfaces::ITable1> MakeTable(const std::vector<std::string>& columns,
                                                      const std::vector<std::vector<Data::Variant>>& rows = {}) {
    auto table = NewTable();
    for (const auto& name : columns)
        table->AddColumn(name.c_str());
    for (const auto& values : rows) {
        Data::Interfaces::IRow* row = table->AddRow();
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_TRUE(row->SetValueAt(static_cast<std::int32_t>(i), &values[i], nullptr));
    }
    return table;
}

inline std::string Text(const Core::Ptr<Core::IErrorCode>& error) {
    return error ? std::string(error->GetMessage(), error->GetLength()) : std::string();
}

// The message an operation with an error out-parameter reports ("" when none).
using ZrTesting::ErrorCodeOf;

// The message a throwing call raises ("" when none).
inline std::string ThrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

inline Data::Variant Cell(Data::Interfaces::IRow* row, std::int32_t index) {
    Data::Variant value;
    EXPECT_TRUE(row->GetValueAt(index, &value, nullptr));
    return value;
}

// The values of one column, top to bottom.
inline std::vector<Data::Variant> ColumnValues(Data::Interfaces::ITable* table, std::int32_t column) {
    std::vector<Data::Variant> values;
    for (std::int64_t i = 0; i < table->GetRowCount(); ++i)
        values.push_back(Cell(table->GetRow(i, nullptr), column));
    return values;
}

} // namespace TableTest
