/*
 * Gives the indicator tests short helpers that open databases, add and read rows, and run SQL on
 * the file from outside the library. Calls on the database and row setters go through Checked,
 * which turns a reported error into an exception, so a failing step ends the test at once. Cells
 * are read through Data::Row with an empty variant as the default.
 */
#pragma once

#include <ZR/Spatial/Zazezi/Exports.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ObjectList.h>
#include <Data/Row.h>
#include <Data/Variant.h>
#include <Platform/Logger.h>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace IndicatorTesting {

using ZR::Interfaces::IIndicatorDatabase;
using DatabasePtr = Core::Ptr<IIndicatorDatabase>;
using RowPtr = Core::Ptr<Data::Interfaces::IRow>;
using ListPtr = Core::Ptr<Data::Interfaces::IObjectList>;

// Throws the error a call reports, so that a failing step names itself.
template <class F>
auto Checked(F&& call) {
    // The error object alone decides whether to throw. A false result without an error is handed
    // back to the caller.
    Core::Ptr<Core::IErrorCode> error;
    auto result = call(error.GetAddressOf());
    if (error)
        throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
    return result;
}

inline DatabasePtr InMemory() {
    DatabasePtr database;
    Checked([&](Core::IErrorCode** e) {
        return ZRSpatialIndicators_CreateInMemoryIndicatorDatabase(database.GetAddressOf(), e);
    });
    return database;
}

inline DatabasePtr OnFile(const std::string& path, bool writable = true) {
    DatabasePtr database;
    Checked([&](Core::IErrorCode** e) {
        return ZRSpatialIndicators_CreateIndicatorDatabase(path.c_str(), writable, database.GetAddressOf(), e);
    });
    return database;
}

// Works on the file, so it sees what has been saved and not rows pending in a database object. The
// output ends with a newline, which the expected texts include.
inline std::string Sqlite(const std::string& file, const std::string& sql) {
    const ZrTesting::CommandResult result = ZrTesting::RunSqliteCli(file, sql);
    if (result.status != 0)
        throw std::runtime_error("sqlite3 failed: " + result.output);
    return result.output;
}

inline std::string Text(const RowPtr& row, const std::string& column) {
    return Data::Row(row).GetValue(column, Data::Variant()).ToString();
}

inline std::int64_t Int(const RowPtr& row, const std::string& column) {
    return Data::Row(row).GetValue(column, Data::Variant()).ToInt64();
}

inline bool IsNull(const RowPtr& row, const std::string& column) {
    return Data::Structures::IsNullOrEmpty(Data::Row(row).GetValue(column, Data::Variant()));
}

// Uses the row's own setter, so the row counts as modified and the next save writes the value.
inline void Set(const RowPtr& row, const char* column, const Data::Variant& value) {
    Checked([&](Core::IErrorCode** e) { return row->SetValueByName(column, &value, e); });
}

inline std::vector<RowPtr> Rows(const ListPtr& list) {
    std::vector<RowPtr> rows;
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        rows.push_back(Core::PtrCast<Data::Interfaces::IRow>(list->GetAt(i)));
    // The list hands out general objects, so each is cast to a row. The vector holds its own
    // references and stays valid without the list.
    return rows;
}

inline RowPtr AddIndicator(IIndicatorDatabase& database, const char* name) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddIndicator(name, row.GetAddressOf(), e); });
    return row;
}

inline void Save(IIndicatorDatabase& database) {
    Checked([&](Core::IErrorCode** e) { return database.SaveChanges(e); });
}

// Log lines of the whole program, for the tests that look for one.
using ZrTesting::LogCapture;

} // namespace IndicatorTesting
