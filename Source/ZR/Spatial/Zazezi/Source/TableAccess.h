#pragma once

#include <ZR/Interfaces/IConnection.h>
#include <ZR/Interfaces/IDatabase.h>
#include <ZR/Interfaces/IDatabaseObject.h>
#include <ZR/Structures/ColorF.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Properties.h>
#include <Data/Structures/ValueType.h>
#include <Data/Table.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IAsyncTask.h>

#include <string>
#include <vector>

// Table access shared by the indicator and questionnaire databases: statements on a
// connection with their task waits, the merge of database rows into a cache table and
// small row utilities.
namespace ZR::Spatial::Zazezi {

using RowPtr = Core::Ptr<::Data::Interfaces::IRow>;
using TaskPtr = Core::Ptr<Platform::Interfaces::IAsyncTask>;

// Waits for the task without a time-out and takes its result. A failed task throws its
// error text; an error object as the result throws its message (WaitForErrorCode hands
// it back instead). WaitForTable gives a new empty table for an empty result.
::Data::Table WaitForTable(const TaskPtr& task);
Core::ErrorCode WaitForErrorCode(const TaskPtr& task);
// A numeric result compared with 0; any other result fails.
bool WaitForBool(const TaskPtr& task);

// The operation frame: failures become false (a count: 0) and an error object.
template <class Body>
bool Frame(Core::IErrorCode** error, Body&& body) {
    return Core::CallBoundary(
        error,
        [&] {
            body();
            return true;
        },
        false);
}

template <class Body>
std::int64_t CountFrame(Core::IErrorCode** error, Body&& body) {
    return Core::CallBoundary(
        error, [&]() -> std::int64_t { return body(); }, std::int64_t{0});
}

// Runs the SQL text on the connection and waits for its table.
::Data::Table QueryTable(ZR::Interfaces::IConnection& connection, const std::string& sql);
// The same with "${NAME}" placeholders bound to the properties (never pasted into the text).
::Data::Table QueryTable(ZR::Interfaces::IConnection& connection, const std::string& sql,
                         const ::Data::Properties& parameters);

// The body between BEGIN and COMMIT on the connection; any failure rolls back and is rethrown.
template <class Body>
void RunInTransaction(ZR::Interfaces::IConnection& connection, Body&& body) {
    QueryTable(connection, "BEGIN");
    try {
        body();
        QueryTable(connection, "COMMIT");
    } catch (...) {
        try {
            QueryTable(connection, "ROLLBACK");
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
}

// Writes one row into the named table with bound values: every listed column, or every
// listed column but the key matched by the key column.
void InsertRowBound(ZR::Interfaces::IConnection& connection, const std::string& table,
                    const std::vector<std::string>& columns, ::Data::Interfaces::IRow& row);
void UpdateRowBound(ZR::Interfaces::IConnection& connection, const std::string& table, const std::string& keyColumn,
                    const std::vector<std::string>& columns, ::Data::Interfaces::IRow& row);

// The table object of that name in the database ("*::*::" + name); "Object is not a
// table!" for another kind, the not-accessible text when there is none.
Core::Ptr<ZR::Interfaces::IDatabaseObject> FindTable(const ZR::Interfaces::IDatabase& database,
                                                     const std::string& name);

// Merges database rows into the cache by its key column (the table's description): a
// cache row marked modified is kept as it is, one not marked takes the result's values,
// a missing one is appended; both come back unmarked and are returned, in result order.
std::vector<RowPtr> MergeRows(const ::Data::Table& result, const ::Data::Table& cache);

// The row whose key column (the table's description) holds the key, or none.
RowPtr FindRowByKey(const ::Data::Table& table, std::int64_t key);

// Whether any row of the table is marked modified.
bool HasModifiedRows(const ::Data::Table& table);
// The rows marked modified, in order.
std::vector<RowPtr> GetModifiedRows(const std::vector<RowPtr>& rows);
// The rows of a table, each with a reference of its own.
std::vector<RowPtr> ToRowVector(const std::vector<RowPtr>& rows);
// Adds each object to the list.
void AppendToObjectList(::Data::Interfaces::IObjectList* list, const std::vector<RowPtr>& objects);
// A new object list holding the rows in order.
Core::Ptr<::Data::Interfaces::IObjectList> ToObjectList(const std::vector<RowPtr>& rows);

// Sets the named cell of the row; "Error while setting cell value" when the row refuses.
void SetCell(const RowPtr& row, const char* column, const ::Data::Variant& value);
// Hands the caller a reference of its own to the row, or a new list of the rows.
void Hand(const RowPtr& row, ::Data::Interfaces::IRow** out);
void HandList(const std::vector<RowPtr>& rows, ::Data::Interfaces::IObjectList** out);
// Waits for the task (none: no wait) and runs the work posted to this thread meanwhile,
// without taking its result.
void WaitOnly(const TaskPtr& task);

// A new connection of the database; the not-accessible text when there is no database
// or it gives no connection.
Core::Ptr<ZR::Interfaces::IConnection> CreateConnection(const Core::Ptr<ZR::Interfaces::IDatabase>& database);
// Reads the database's objects again and waits for them.
void RefreshObjects(ZR::Interfaces::IDatabase& database);
// A database handed in from outside: its objects are read when none are known yet, and
// one holding more than one database or schema object is refused.
void RequireSingleSchema(ZR::Interfaces::IDatabase& database);
// Adds a column of the value type to the table; the not-accessible text when it refuses.
void AddColumn(::Data::Interfaces::ITable& table, const char* name, ::Data::Structures::ValueType type, bool nullable);

// The column names of a table in column order.
std::vector<std::string> ColumnNames(const ::Data::Table& table);

// A text form of a value that tells the kinds apart: texts keep their bytes (the key of a
// value in a cache of values read).
std::string ValueKey(const ::Data::Variant& value);

// Whether a cell holds the value: null matches null only, texts compare byte for byte,
// numbers by value (integers exactly), identifiers by their 16 bytes.
bool CellEquals(const ::Data::Variant& cell, const ::Data::Variant& value);

// "#rrggbbaa" in lower-case hexadecimal, each component times 255, clamped to 0..255
// and truncated.
std::string ColorToWebHex(const ZR::Structures::_COLORF& color);

} // namespace ZR::Spatial::Zazezi
