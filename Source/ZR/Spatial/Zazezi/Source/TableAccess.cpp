/*
 * Runs SQL on a connection and moves the rows that come back between database, cache table and
 * caller. The bound insert and update build their text with placeholders and pass it to
 * QueryTable, which queues the statement and blocks until its table is there. MergeRows folds such
 * a result into a cache table, where a row's modified mark decides whether the cached or the
 * database values win. Nothing is kept between calls: connections, tables and rows come from the
 * caller.
 */
#include "TableAccess.h"

#include <ZR/Data/Sql/SqlLiteral.h>

#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Structures/ValueType.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Spatial::Zazezi {

namespace {

using ::Data::Structures::ValueType;
using ::Data::Structures::IsIntegerType;
using ::Data::Structures::IsUnsignedIntegerType;

// The task's result once it has ended. A failed item hands its error object to the
// task through work posted to this thread before the run ends, so that work is run too.
::Data::Variant AwaitResult(const TaskPtr& task) {
    if (task.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Platform::Interfaces::IAsyncTask>());
    task->WaitAlertable(false);
    const Platform::Threading::AlertableEvent never;
    // The zero time-out on an event that nobody signals makes this return at once; it is called
    // only for the work queued to this thread. It has to come before IsFailed and GetErrorMessage,
    // or the error text may not have reached the task yet.
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 0, true, false);
    if (task->IsFailed()) {
        const char* text = task->GetErrorMessage();
        throw std::runtime_error(text != nullptr && *text != '\0' ? text : "Database task failed");
    }
    ::Data::Variant result;
    task->GetResult(&result);
    return result;
}

// Both halves count: a result of the error type that holds a null pointer is no error, so the wait
// functions carry on with it.
bool IsErrorResult(const ::Data::Variant& result) {
    return result.GetType() == ValueType::ErrorCode && result.GetErrorCode() != nullptr;
}

[[noreturn]] void ThrowErrorResult(const ::Data::Variant& result) {
    throw std::runtime_error(std::string(result.ToErrorCode().GetMessage()));
}

// Bool is included so that CellEquals compares a Bool cell with an integer by value, true with 1
// for example.
bool IsIntegral(ValueType type) { return IsIntegerType(type) || type == ValueType::Bool; }

// A placeholder, or NULL for a null value (a property set holds no null values). The
// SQLite binding stores an empty text as NULL, so the empty text is written as ''.
std::string Placeholder(const ::Data::Variant& value, std::size_t number, ::Data::Properties& parameters) {
    if (::Data::Structures::IsNullOrEmpty(value))
        return "NULL";
    if (value.GetType() == ValueType::String && value.as_string_view().empty())
        return "''";
    // The number must be unique within one property set: number 3 registers V3 and returns ${V3}.
    // Nulls and empty texts register nothing, so gaps in the numbering are normal.
    const std::string name = "V" + std::to_string(number);
    parameters.Register(name, value, "");
    return "${" + name + "}";
}

::Data::Variant CellOf(::Data::Interfaces::IRow& row, const std::string& column) {
    ::Data::Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return row.GetValueByName(column.c_str(), &value, error); });
    return value;
}

::Data::Interfaces::IColumn* KeyColumnOf(const ::Data::Table& table) {
    // A missing key name becomes the empty text, because a std::string must not be built from a
    // null pointer.
    const char* key = table.GetInterface()->GetKeyColumnName();
    const std::string name = key != nullptr ? key : "";
    return Core::CallChecked(
        [&](Core::IErrorCode** error) { return table.GetInterface()->GetColumn(name.c_str(), error); });
}

} // namespace

::Data::Table WaitForTable(const TaskPtr& task) {
    const ::Data::Variant result = AwaitResult(task);
    // A task can end without failing and still carry an error object as its result, so this is
    // tested before the result is read as a table.
    if (IsErrorResult(result))
        ThrowErrorResult(result);
    return ::Data::Table::FromVariant(result);
}

// A task that failed still throws from AwaitResult; only an error object delivered as the result
// is handed back. A result of another type gives a default ErrorCode.
Core::ErrorCode WaitForErrorCode(const TaskPtr& task) {
    const ::Data::Variant result = AwaitResult(task);
    if (result.GetType() != ValueType::ErrorCode)
        return Core::ErrorCode();
    return result.ToErrorCode();
}

bool WaitForBool(const TaskPtr& task) {
    const ::Data::Variant result = AwaitResult(task);
    if (IsErrorResult(result))
        ThrowErrorResult(result);
    if (result.GetType() == ValueType::Bool)
        return result.ToBool();
    if (!result.IsNumeric())
        throw std::runtime_error("Task result must be of value type! Current type is: " + Core::TypeName<bool>());
    return result.ToInt32() != 0;
}

::Data::Table QueryTable(ZR::Interfaces::IConnection& connection, const std::string& sql) {
    TaskPtr task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return connection._abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(),
                                          error);
    });
    // Waiting here also keeps the caller's SQL text alive until the statement has ended, since the
    // queue call got only a pointer and a length. The length is passed as 32 bits, which limits
    // the size of the text.
    return WaitForTable(task);
}

::Data::Table QueryTable(ZR::Interfaces::IConnection& connection, const std::string& sql,
                         const ::Data::Properties& parameters) {
    TaskPtr task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return connection._abi_QueueParameterizedAsync(sql.data(), static_cast<std::int32_t>(sql.size()),
                                                       parameters.GetInterface().GetRaw(), task.GetAddressOf(), error);
    });
    return WaitForTable(task);
}

// For columns Id and Name holding 7 and null, the statement ends in VALUES (${V0}, NULL), with V0
// bound to 7. Table and column names cannot be bound, so they go through QuoteIdentifier instead.
void InsertRowBound(ZR::Interfaces::IConnection& connection, const std::string& table,
                    const std::vector<std::string>& columns, ::Data::Interfaces::IRow& row) {
    using ZR::Data::Sql::QuoteIdentifier;
    ::Data::Properties parameters;
    std::string names;
    std::string values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i != 0) {
            names += ", ";
            values += ", ";
        }
        // Name and value are added in the same pass, which keeps the two lists in step.
        names += QuoteIdentifier(columns[i]);
        values += Placeholder(CellOf(row, columns[i]), i, parameters);
    }
    QueryTable(connection, "INSERT INTO " + QuoteIdentifier(table) + " (" + names + ") VALUES (" + values + ")",
               parameters);
}

void UpdateRowBound(ZR::Interfaces::IConnection& connection, const std::string& table, const std::string& keyColumn,
                    const std::vector<std::string>& columns, ::Data::Interfaces::IRow& row) {
    using ZR::Data::Sql::QuoteIdentifier;
    ::Data::Properties parameters;
    std::string assignments;
    std::size_t number = 0;
    for (const std::string& column : columns) {
        if (column == keyColumn)
            continue;
        if (!assignments.empty())
            assignments += ", ";
        // The counter moves on only for assigned columns and ends at the next free number, which
        // the key then takes. With key Id and columns Id, A and B, A uses number 0, B uses 1 and
        // the key in the WHERE clause uses 2.
        assignments += QuoteIdentifier(column) + " = " + Placeholder(CellOf(row, column), number++, parameters);
    }
    // When the key is the only column listed there is nothing to set, and an UPDATE with an empty
    // SET list is not valid SQL.
    if (assignments.empty())
        return;
    // The key is read from the row being written, so its key cell must still hold the value stored
    // in the database.
    const ::Data::Variant key = CellOf(row, keyColumn);
    QueryTable(connection,
               "UPDATE " + QuoteIdentifier(table) + " SET " + assignments + " WHERE " + QuoteIdentifier(keyColumn) +
                   " = " + Placeholder(key, number, parameters),
               parameters);
}

Core::Ptr<ZR::Interfaces::IDatabaseObject> FindTable(const ZR::Interfaces::IDatabase& database,
                                                     const std::string& name) {
    // Only the last part of the name is fixed, so "Answers" is looked up as "*::*::Answers"
    // whatever the first two parts are. RequireSingleSchema refuses databases where that could be
    // ambiguous.
    const std::string pattern = "*::*::" + name;
    const ZR::Interfaces::IDatabaseObject* object = Core::CallChecked(
        [&](Core::IErrorCode** error) { return database._abi_FindObject(pattern.c_str(), false, error); });
    if (object == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IDatabaseObject>());
    if (object->GetType() != 5)
        throw std::runtime_error("Object is not a table!");
    return Core::Ptr<ZR::Interfaces::IDatabaseObject>(const_cast<ZR::Interfaces::IDatabaseObject*>(object));
}

// Scans from the first row, so the cost grows with the table and the earliest row wins when a key
// occurs twice. Null key cells are passed over before conversion, so they cannot match key 0.
RowPtr FindRowByKey(const ::Data::Table& table, std::int64_t key) {
    ::Data::Interfaces::ITable& held = *table.GetInterface();
    const std::int32_t index = KeyColumnOf(table)->GetIndex();
    const std::int64_t count = held.GetRowCount();
    for (std::int64_t i = 0; i < count; ++i) {
        ::Data::Interfaces::IRow* row = held.GetRow(i, nullptr);
        const ::Data::Structures::_VARIANT* cell = row != nullptr ? row->GetCell(index) : nullptr;
        if (cell != nullptr && !::Data::Structures::IsNullOrEmpty(*cell) && ::Data::Variant(cell).ToInt64() == key)
            return RowPtr(row);
    }
    return RowPtr();
}

std::vector<RowPtr> MergeRows(const ::Data::Table& result, const ::Data::Table& cache) {
    ::Data::Interfaces::ITable& held = *cache.GetInterface();
    const std::string key = held.GetKeyColumnName() != nullptr ? held.GetKeyColumnName() : "";
    // The returned column is not used; the call is here so that an error from looking up the key
    // column ends the merge before a cache row is changed.
    KeyColumnOf(cache);
    const std::vector<std::string> names = ColumnNames(cache);
    // The table's own column index is a snapshot that rows added later do not enter, so
    // the rows are found through a map of their own.
    std::unordered_map<std::int64_t, ::Data::Interfaces::IRow*> byKey;
    // The map holds plain pointers, which stay good because the cache keeps its rows and the merge
    // only adds to them. With duplicate keys, emplace keeps the first row, the one FindRowByKey
    // would also find.
    for (const RowPtr& row : cache.GetRows())
        byKey.emplace(::Data::Row(row).GetValue(key, ::Data::Variant()).ToInt64(), row.GetRaw());

    std::vector<RowPtr> merged;
    for (const RowPtr& row : result.GetRows()) {
        if (row.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IRow>());
        const std::int64_t id = ::Data::Row(row).GetValue(key, ::Data::Variant()).ToInt64();
        auto entry = byKey.find(id);
        ::Data::Interfaces::IRow* found = entry != byKey.end() ? entry->second : nullptr;
        // The skipped row is left out of the returned list too, so that list can be shorter than
        // the result.
        if (found != nullptr && found->IsModified())
            continue;
        if (found != nullptr) {
            // The cache's columns drive the copy: one that the result lacks keeps its cached
            // value, and extra result columns are ignored.
            for (const std::string& name : names) {
                ::Data::Variant value;
                if (!row->TryGetValue(name.c_str(), &value, nullptr))
                    continue;
                if (!found->SetValueByName(name.c_str(), &value, nullptr))
                    throw std::runtime_error("Error while setting cell value");
            }
        } else {
            found = held.AddRowFrom(row.GetRaw());
            if (found == nullptr)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<::Data::Interfaces::IRow>());
            // Entering the new row lets a repeated key find it. If the result holds key 7 twice,
            // the first appends a row, the second overwrites that row, and the returned list names
            // it twice.
            byKey.emplace(id, found);
        }
        // Cleared after the cells are written, so that database values do not pass for local
        // edits. A row left marked would show up in GetModifiedRows and be skipped by the next
        // merge.
        found->SetModified(false);
        merged.emplace_back(found);
    }
    return merged;
}

// Stops at the first marked row. An empty row pointer met before that throws, whereas
// GetModifiedRows skips such entries.
bool HasModifiedRows(const ::Data::Table& table) {
    for (const RowPtr& row : table.GetRows()) {
        if (row.IsEmpty())
            throw std::runtime_error("Interface is not accessible: " + Core::TypeName<::Data::Interfaces::IRow>());
        if (row->IsModified())
            return true;
    }
    return false;
}

std::vector<RowPtr> GetModifiedRows(const std::vector<RowPtr>& rows) {
    std::vector<RowPtr> modified;
    for (const RowPtr& row : rows)
        if (!row.IsEmpty() && row->IsModified())
            modified.push_back(row);
    return modified;
}

std::vector<RowPtr> ToRowVector(const std::vector<RowPtr>& rows) {
    std::vector<RowPtr> copy;
    copy.reserve(rows.size());
    for (const RowPtr& row : rows) {
        if (row.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IRow>());
        copy.push_back(row);
    }
    return copy;
}

// The list is checked inside the loop, so a null list passes when there are no objects. If an
// empty object throws, those before it have already been added.
void AppendToObjectList(::Data::Interfaces::IObjectList* list, const std::vector<RowPtr>& objects) {
    for (const RowPtr& object : objects) {
        if (list == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IObjectList>());
        if (object.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Core::IObject>());
        list->Add(object.GetRaw());
    }
}

Core::Ptr<::Data::Interfaces::IObjectList> ToObjectList(const std::vector<RowPtr>& rows) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    // With no rows AppendToObjectList does not look at the list, so this check is the one that
    // catches a failed creation.
    if (list.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IObjectList>());
    AppendToObjectList(list.GetRaw(), rows);
    return list;
}

void SetCell(const RowPtr& row, const char* column, const ::Data::Variant& value) {
    // No error object is requested, so the returned flag is the only sign of failure. The row
    // itself must not be empty.
    if (!row->SetValueByName(column, &value, nullptr))
        throw std::runtime_error("Error while setting cell value");
}

void Hand(const RowPtr& row, ::Data::Interfaces::IRow** out) {
    // MoveTo gives away the pointer it is called on, so a copy is moved and the caller's row stays
    // usable.
    RowPtr copy = row;
    copy.MoveTo(out);
}

void HandList(const std::vector<RowPtr>& rows, ::Data::Interfaces::IObjectList** out) {
    // The list is complete before the output is touched, so a failure while building it leaves the
    // caller's pointer as it was.
    Core::Ptr<::Data::Interfaces::IObjectList> list = ToObjectList(rows);
    list.MoveTo(out);
}

// Unlike AwaitResult this does not look at whether the task failed, so RefreshObjects does not
// report a refresh that fails while running.
void WaitOnly(const TaskPtr& task) {
    if (task.IsEmpty())
        return;
    task->WaitAlertable(false);
    const Platform::Threading::AlertableEvent never;
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 0, true, false);
}

Core::Ptr<ZR::Interfaces::IConnection> CreateConnection(const Core::Ptr<ZR::Interfaces::IDatabase>& database) {
    if (database.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IDatabase>());
    Core::Ptr<ZR::Interfaces::IConnection> connection;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database->_abi_CreateConnection(connection.GetAddressOf(), error); });
    if (connection.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IConnection>());
    return connection;
}

void RefreshObjects(ZR::Interfaces::IDatabase& database) {
    TaskPtr refreshed;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return database._abi_RefreshAsync(refreshed.GetAddressOf(), error); });
    WaitOnly(refreshed);
}

void RequireSingleSchema(ZR::Interfaces::IDatabase& database) {
    const auto objectsOf = [&database] {
        Core::Ptr<::Data::Interfaces::IObjectList> objects;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return database._abi_GetObjects(objects.GetAddressOf(), error); });
        return objects;
    };
    // The objects are fetched again after a refresh, because the first list was taken before it. A
    // database still without objects is accepted, as is one with a single object; two or more
    // throw.
    Core::Ptr<::Data::Interfaces::IObjectList> objects = objectsOf();
    if (objects.IsEmpty() || objects->GetCount() == 0) {
        RefreshObjects(database);
        objects = objectsOf();
    }
    if (!objects.IsEmpty() && objects->GetCount() > 1)
        throw std::runtime_error("Too many databases and schemas found within database instance! Create new instance "
                                 "so that single database and schema objects exist!");
}

void AddColumn(::Data::Interfaces::ITable& table, const char* name, ::Data::Structures::ValueType type, bool nullable) {
    ::Data::Interfaces::IColumn* added = table.AddColumn(name);
    if (added == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IColumn>());
    added->SetValueType(static_cast<std::int32_t>(type));
    added->SetNullable(nullable);
}

std::vector<std::string> ColumnNames(const ::Data::Table& table) {
    std::vector<std::string> names;
    for (const Core::Ptr<::Data::Interfaces::IColumn>& column : table.GetColumns())
        names.emplace_back(column->GetName());
    return names;
}

// A text form of a value that tells the kinds apart: texts keep their bytes.
std::string ValueKey(const ::Data::Variant& value) {
    // Prefixes keep equal-looking values apart: the text 1 gives "s:1", the integer 1 gives "i:1"
    // and the double 1.0 gives "d:1". This is stricter than CellEquals, which treats the integer
    // and the double as equal.
    if (::Data::Structures::IsNullOrEmpty(value))
        return "n";
    const ValueType type = value.GetType();
    if (type == ValueType::String)
        return "s:" + value.GetString();
    // Must come before the general numeric case, which would cut 1.5 down to an integer. Seventeen
    // significant digits are enough to tell any two different doubles apart, and the longest such
    // text fits the buffer.
    if (type == ValueType::Double || type == ValueType::Float) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value.ToDouble());
        return std::string("d:") + text;
    }
    // Bool shares the integer form, so true and 1 give the same key.
    if (value.IsNumeric() || type == ValueType::Bool)
        return "i:" + std::to_string(value.ToInt64());
    return std::to_string(static_cast<int>(type)) + ":" + value.ToString();
}

bool CellEquals(const ::Data::Variant& cell, const ::Data::Variant& value) {
    const bool cellNull = ::Data::Structures::IsNullOrEmpty(cell);
    const bool valueNull = ::Data::Structures::IsNullOrEmpty(value);
    if (cellNull || valueNull)
        return cellNull && valueNull;
    const ValueType cellType = cell.GetType();
    const ValueType valueType = value.GetType();
    // A text equals only another text: "7" does not match the integer 7.
    if (cellType == ValueType::String || valueType == ValueType::String)
        return cellType == valueType && cell.as_string_view() == value.as_string_view();
    if (cellType == ValueType::Uuid || valueType == ValueType::Uuid)
        return cellType == valueType && cell.GetBytes16() == value.GetBytes16();
    // Integers are settled here, before the double comparison below, which would merge neighbours
    // such as 9007199254740992 and 9007199254740993. The sign check keeps -1 apart from
    // 18446744073709551615, which has the same 64 bits.
    if (IsIntegral(cellType) && IsIntegral(valueType)) {
        // Unsigned values above the signed range never equal a signed one.
        if (IsUnsignedIntegerType(cellType) != IsUnsignedIntegerType(valueType) &&
            (cell.ToUInt64() > static_cast<std::uint64_t>(INT64_MAX) ||
             value.ToUInt64() > static_cast<std::uint64_t>(INT64_MAX)))
            return false;
        return cell.ToInt64() == value.ToInt64();
    }
    // Reached when at least one side is not an integer, so 2 and 2.0 are equal.
    if (cell.IsNumeric() && value.IsNumeric())
        return cell.ToDouble() == value.ToDouble();
    if (cellType == ValueType::DateTime && valueType == ValueType::DateTime)
        return cell.ToString() == value.ToString();
    return cell == value;
}

std::string ColorToWebHex(const ZR::Structures::_COLORF& color) {
    const auto channel = [](float component) {
        const double product = static_cast<double>(component) * 255.0;
        // Written as a negated test so that NaN also gives 0; converting NaN to int would be
        // undefined.
        if (!(product > 0.0))
            return 0;
        if (product > 255.0)
            return 255;
        return static_cast<int>(product);
    };
    // Room for "#", eight digits and the terminator, which is enough because each channel is
    // clamped to two digits. Red 1, green 0.5, blue 0 and alpha 1 give "#ff7f00ff", as 127.5 is
    // cut to 127.
    char text[10];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", channel(color.r), channel(color.g), channel(color.b),
                  channel(color.a));
    return text;
}

} // namespace ZR::Spatial::Zazezi
