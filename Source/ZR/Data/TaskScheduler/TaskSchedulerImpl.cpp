/*
 * Keeps scheduled tasks, their recurrences and their properties in SQLite. The constructor creates
 * the tables and moves an older property table to the current layout before any task call can run.
 * Creation goes through InsertTask, and the queries go through List, which turns rows into
 * ScheduledTaskImpl objects sharing the same database object. Work that touches several rows or
 * tables runs in a transaction that is marked for rollback before an exception is passed on.
 */
#include "TaskSchedulerImpl.h"

#include <ZR/Data/SQLite/Transaction.h>

#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Data/ObjectList.h>

#include <sqlite3.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace ZR::Data::impl {

namespace TaskDb {

Core::Ptr<SQLiteStatementImpl> Prepare(const Core::Ptr<SQLiteImpl>& db, const std::string& sql, bool typed) {
    return Core::MakeObject<SQLiteStatementImpl>(db, sql, typed);
}

// Empty text is bound directly as a zero-length string, not as null, so NOT NULL columns such as
// Description accept it. SQLITE_STATIC tells SQLite that the literal stays valid and need not be
// copied. Indexes start at 1.
void BindText(SQLiteStatementImpl& statement, std::int32_t index, const std::string& text) {
    if (text.empty())
        sqlite3_bind_text(statement.GetHandle(), index, "", 0, SQLITE_STATIC);
    else
        statement.Bind(index, ::Data::Variant::FromString(text));
}

void BindInt64(SQLiteStatementImpl& statement, std::int32_t index, std::int64_t value) {
    statement.Bind(index, ::Data::Variant(value));
}

// An empty date is stored as SQL null, which a NOT NULL column refuses. Otherwise the variant
// receives a clone, not the caller's own date object.
void BindDateTime(SQLiteStatementImpl& statement, std::int32_t index, const ::Data::DateTime& value) {
    if (value.IsEmpty())
        statement.Bind(index, ::Data::Variant());
    else
        statement.Bind(index, ::Data::Variant(value.Clone().GetInterface()));
}

// Reads the clock on each call, so two columns bound one after the other may differ slightly.
void BindNow(SQLiteStatementImpl& statement, std::int32_t index) {
    BindDateTime(statement, index, ::Data::DateTime::Now());
}

// Reads a number from a database cell whatever its numeric type. Null counts as 0, and floating
// values lose their fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Reference values are
// refused before their type is looked at.
std::int64_t Number(const ::Data::Variant& value) {
    if (value.GetKind() == ::Data::Structures::ValueKind::Reference)
        throw std::runtime_error("Must be value type!");
    if (value.GetType() == ::Data::Structures::ValueType::Null)
        return 0;
    if (value.GetType() == ::Data::Structures::ValueType::Double ||
        value.GetType() == ::Data::Structures::ValueType::Float)
        return static_cast<std::int64_t>(value.ToDouble());
    return value.ToInt64();
}

// The comparison is exact, including case, although SQLite itself ignores case in column names.
bool HasColumn(const ::Data::Table& table, const std::string& name) {
    for (const auto& column : table.GetColumns())
        if (name == column->GetName())
            return true;
    return false;
}

std::string UuidText(const ::Data::Structures::_UUID& id) { return ::Data::Uuid(id).ToString(); }

} // namespace TaskDb

namespace {

constexpr const char* MigrationFunction = "ZR::Data::impl::TaskSchedulerImpl::CreateScheduledTaskProperties";

// For statements that need no parameters and whose result is of no interest, such as the table
// definitions.
void Run(const Core::Ptr<SQLiteImpl>& db, const std::string& sql) {
    TaskDb::Prepare(db, sql)->Execute(nullptr, nullptr);
}

// AUTOINCREMENT keeps SQLite from reusing the id of a deleted task, so a row elsewhere that still
// carries an old id does not match a later task.
const char* const CreateScheduledTasks =
    "CREATE TABLE IF NOT EXISTS \"ScheduledTasks\" (\"ScheduledTaskId\" INTEGER NOT NULL, \"Name\" TEXT NOT NULL, "
    "\"Description\" TEXT NOT NULL, \"TagId\" TEXT NOT NULL, \"InterfaceId\" TEXT NOT NULL, \"ImplementationId\" TEXT "
    "NOT NULL, \"RunPeriodMinutes\" INTEGER NOT NULL, \"Enabled\" INTEGER NOT NULL, \"Inserted\" DATETIME NOT NULL, "
    "\"Updated\" DATETIME NOT NULL, PRIMARY KEY(\"ScheduledTaskId\" AUTOINCREMENT))";
// The key is the id of the row in ScheduledTasks, not a generated one, so a task has at most one
// recurrence row. The recurrence columns may be null.
const char* const CreateRealTimeTasks =
    "CREATE TABLE IF NOT EXISTS \"RealTimeTasks\" (\"ScheduledTaskId\" INTEGER NOT NULL, \"RecurrencePattern\" "
    "INTEGER NULL, \"RecurrenceAmount\" INTEGER NULL, \"RecurrenceRepetitions\" INTEGER NULL, \"RecurrenceBitField\" "
    "INTEGER NULL, \"RecurrenceRangeFrom\" DATETIME NULL, \"RecurrenceRangeTo\" DATETIME NULL, \"Inserted\" DATETIME "
    "NOT NULL, \"Updated\" DATETIME NOT NULL, PRIMARY KEY(\"ScheduledTaskId\"))";
const char* const CreateExecutionResults =
    "CREATE TABLE IF NOT EXISTS \"ScheduledTaskExecutionResults\" (\"ScheduledTaskExecutionResultId\" INTEGER NOT "
    "NULL, \"ScheduledTaskId\" INTEGER NOT NULL, \"StartTime\" DATETIME NOT NULL, \"EndTime\" DATETIME NOT NULL, "
    "\"ErrorCode\" INTEGER NOT NULL, \"ErrorMessage\" TEXT NULL, \"Archived\" INTEGER NOT NULL, \"NextScheduledRun\" "
    "DATETIME NOT NULL, \"Inserted\" DATETIME NOT NULL, PRIMARY KEY(\"ScheduledTaskExecutionResultId\" "
    "AUTOINCREMENT))";
// The parent id may be null, and the migration does not set it, so migrated properties have no
// parent.
const char* const CreateProperties2 =
    "CREATE TABLE IF NOT EXISTS \"ScheduledTaskProperties2\" (\"ScheduledTaskPropertiesId\" INTEGER NOT NULL, "
    "\"ScheduledTaskPropertiesParentId\" INTEGER NULL, \"ScheduledTaskId\" INTEGER NOT NULL, \"PropertyName\" TEXT "
    "NOT NULL, \"PropertyDescription\" TEXT NULL, \"PropertyValueType\" INTEGER NOT NULL, \"PropertyInterfaceType\" "
    "TEXT NOT NULL, \"PropertyClassType\" TEXT NOT NULL, \"PropertyValue\" BLOB NULL, \"IsRequired\" INTEGER NOT "
    "NULL, \"Updated\" DATETIME NOT NULL, PRIMARY KEY(\"ScheduledTaskPropertiesId\" AUTOINCREMENT))";

// The left join keeps tasks without a recurrence row and gives them null recurrence columns. The
// first ten columns are in the order of the ScheduledTasks definition. Filters may name TagId,
// InterfaceId and ImplementationId without a prefix because RealTimeTasks has no such columns;
// Inserted and Updated exist in both tables and would be ambiguous.
const char* const TaskQueryWithRecurrence =
    "SELECT Scheduled.ScheduledTaskId, Scheduled.Name, Scheduled.Description, Scheduled.TagId, "
    "Scheduled.InterfaceId, Scheduled.ImplementationId, Scheduled.RunPeriodMinutes, Scheduled.Enabled, "
    "Scheduled.Inserted, Scheduled.Updated, Recurrence.RecurrencePattern, Recurrence.RecurrenceAmount, "
    "Recurrence.RecurrenceRepetitions, Recurrence.RecurrenceBitField, Recurrence.RecurrenceRangeFrom, "
    "Recurrence.RecurrenceRangeTo FROM ScheduledTasks Scheduled LEFT JOIN RealTimeTasks Recurrence USING "
    "(ScheduledTaskId)";

} // namespace

TaskSchedulerImpl::TaskSchedulerImpl(Core::Ptr<SQLiteImpl> db) : m_db(std::move(db)) {
    // IF NOT EXISTS does nothing when the table is already there, which lets this statement run on
    // an existing read-only database as well.
    Run(m_db, CreateScheduledTasks);
    // A read-only database may lack RealTimeTasks and cannot gain it here. List checks for the
    // table and falls back to a query without recurrences.
    if (!m_db->IsReadOnly())
        Run(m_db, CreateRealTimeTasks);
    CreateScheduledTaskProperties();
    Run(m_db, CreateExecutionResults);
}

// Brings the property table to the current layout. Only a database that has the old table and
// lacks the new one counts as old. If both exist, nothing is copied and the old table stays. An
// old database opened read-only is logged and left unchanged, so ScheduledTaskProperties2 does not
// exist there afterwards.
void TaskSchedulerImpl::CreateScheduledTaskProperties() {
    const bool oldVersion =
        m_db->ContainsTable("ScheduledTaskProperties") && !m_db->ContainsTable("ScheduledTaskProperties2");
    if (oldVersion && m_db->IsReadOnly()) {
        Platform::Logger::LogRecord(
            Platform::Logger::LevelError, MigrationFunction, __FILE__, __LINE__, "%s",
            "Old version of TaskScheduler database detected. Make sure that database is opened for writing to perform "
            "automated migration. You'll see this error until database is migrated. TaskScheduler will continue "
            "working with the current version so this message can be ignored. Functionality will be limited");
        return;
    }
    // Covers new databases and those already in the current layout; for the latter the statement
    // changes nothing.
    if (!oldVersion) {
        Run(m_db, CreateProperties2);
        return;
    }
    Platform::Logger::LogRecord(Platform::Logger::LevelWarn, MigrationFunction, __FILE__, __LINE__, "%s",
                                "Old version of TaskScheduler database detected. Automated migration will be "
                                "performed. Make sure that database is opened for writing. If not then perform "
                                "migration manually by opening it for write with the TaskScheduler!");
    // Copy and drop in one transaction, the drop last: a row that cannot be copied
    // leaves the old table as it was.
    auto transaction = ZR::Data::SQLite::BeginTransaction(m_db);
    try {
        // The old rows are fetched before anything is changed, because their table is dropped at
        // the end of this block.
        const ::Data::Table old = TaskDb::Prepare(m_db, "SELECT * FROM ScheduledTaskProperties")->Execute2();
        Run(m_db, CreateProperties2);
        const auto rows = old.GetRows();
        if (!rows.empty()) {
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn, MigrationFunction, __FILE__, __LINE__, "%s",
                                        "Migrating ScheduledTaskProperties to the ScheduledTaskProperties2");
            // These names are looked up in the old table and bound by position, so their order
            // must stay in step with the column list of the insert below.
            static const char* const columns[] = {"ScheduledTaskProperties",
                                                  "ScheduledTaskId",
                                                  "PropertyName",
                                                  "PropertyDescription",
                                                  "PropertyValueType",
                                                  "PropertyInterfaceType",
                                                  "PropertyClassType",
                                                  "PropertyValue",
                                                  "IsRequired",
                                                  "Updated"};
            auto insert = TaskDb::Prepare(
                m_db, "INSERT INTO ScheduledTaskProperties2 (ScheduledTaskPropertiesId, ScheduledTaskId, PropertyName, "
                      "PropertyDescription, PropertyValueType, PropertyInterfaceType, PropertyClassType, "
                      "PropertyValue, IsRequired, Updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            for (const auto& raw : rows) {
                const ::Data::Row row(raw);
                std::int32_t index = 1;
                for (const char* column : columns) {
                    // A column the old table does not have is bound as null. For the first
                    // parameter, the integer primary key, null makes SQLite assign an id; for a
                    // NOT NULL column it would make the insert fail.
                    const ::Data::Variant value =
                        TaskDb::HasColumn(old, column) ? row.GetValue(std::string(column)) : ::Data::Variant();
                    // Empty strings take the BindText route so that they arrive as zero-length
                    // text and not as null.
                    if (value.GetType() == ::Data::Structures::ValueType::String && value.GetString().empty())
                        TaskDb::BindText(*insert, index, "");
                    else
                        insert->Bind(index, value);
                    ++index;
                }
                insert->Execute(nullptr, nullptr);
            }
        }
        // Dropped even when the old table had no rows. Once it is gone, the next opening no longer
        // sees an old version.
        Run(m_db, "DROP TABLE ScheduledTaskProperties");
    } catch (...) {
        // Has to come before the rethrow, because the transaction object is released while the
        // exception leaves this method.
        transaction->SetCommit(false);
        throw;
    }
    transaction->End();
}

// Writes the task row and builds the object from the arguments and the new id, without reading the
// row back. It opens no transaction itself, so CreateRealTimeTask can call it inside its own.
Core::Ptr<ScheduledTaskImpl> TaskSchedulerImpl::InsertTask(const ::Data::Structures::_UUID& tagId,
                                                           const ::Data::Structures::_UUID& interfaceId,
                                                           const ::Data::Structures::_UUID& implementationId,
                                                           const char* name, const char* description,
                                                           std::int32_t runPeriodMinutes, bool enabled) {
    // RETURNING delivers the generated id as the result of the insert, so no second query is
    // needed. The columns are listed in another order than in the table definition, and the
    // bindings below follow this list.
    auto insert = TaskDb::Prepare(m_db, "INSERT INTO ScheduledTasks (TagId, InterfaceId, ImplementationId, Name, "
                                        "Description, RunPeriodMinutes, Enabled, Inserted, Updated) VALUES (?, ?, ?, "
                                        "?, ?, ?, ?, ?, ?) RETURNING ScheduledTaskId");
    TaskDb::BindText(*insert, 1, TaskDb::UuidText(tagId));
    TaskDb::BindText(*insert, 2, TaskDb::UuidText(interfaceId));
    TaskDb::BindText(*insert, 3, TaskDb::UuidText(implementationId));
    TaskDb::BindText(*insert, 4, name);
    TaskDb::BindText(*insert, 5, description);
    insert->Bind(6, ::Data::Variant(runPeriodMinutes));
    insert->Bind(7, ::Data::Variant(enabled));
    TaskDb::BindNow(*insert, 8);
    TaskDb::BindNow(*insert, 9);
    const ::Data::Table result = insert->Execute2();
    // The result has one row with one column, the new ScheduledTaskId.
    return Core::MakeObject<ScheduledTaskImpl>(m_db, result.GetFirstRow().GetValueAt(0), tagId, interfaceId,
                                               implementationId, name, description,
                                               static_cast<std::uint32_t>(runPeriodMinutes), enabled);
}

// Creates a task with a plain period in minutes and no recurrence row. The arguments, including
// the out pointer, are checked before the insert, so a refused call leaves no row behind.
bool TaskSchedulerImpl::CreateScheduledTask(const ::Data::Structures::_UUID* tagId,
                                            const ::Data::Structures::_UUID* interfaceId,
                                            const ::Data::Structures::_UUID* implementationId, const char* name,
                                            const char* description, std::int32_t runPeriodMinutes, bool enabled,
                                            ZR::Interfaces::IScheduledTask** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tagId);
        Core::CheckNotNull(interfaceId);
        Core::CheckNotNull(implementationId);
        Core::CheckNotNull(name);
        Core::CheckNotNull(description);
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IScheduledTask>(
            InsertTask(*tagId, *interfaceId, *implementationId, name, description, runPeriodMinutes, enabled))
            .MoveTo(out);
        return true;
    });
}

// Creates a task whose schedule is a recurrence. The two range dates are not checked for null here
// but passed on to SetRecurrence as they are.
bool TaskSchedulerImpl::CreateRealTimeTask(const ::Data::Structures::_UUID* tagId,
                                           const ::Data::Structures::_UUID* interfaceId,
                                           const ::Data::Structures::_UUID* implementationId, const char* name,
                                           const char* description, std::int32_t pattern, std::int32_t amount,
                                           std::int32_t repetitions, std::int32_t bitField,
                                           ::Data::Interfaces::IDateTime* rangeFrom,
                                           ::Data::Interfaces::IDateTime* rangeTo, bool enabled,
                                           ZR::Interfaces::IScheduledTask** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tagId);
        Core::CheckNotNull(interfaceId);
        Core::CheckNotNull(implementationId);
        Core::CheckNotNull(name);
        Core::CheckNotNull(description);
        Core::CheckOutPointer(out);
        // The task row and its recurrence row are written together or not at all.
        auto transaction = ZR::Data::SQLite::BeginTransaction(m_db);
        Core::Ptr<ScheduledTaskImpl> task;
        try {
            // The period is fixed at 1 minute because this method takes none from the caller and
            // RunPeriodMinutes must not be null.
            task = InsertTask(*tagId, *interfaceId, *implementationId, name, description, 1, enabled);
            // CallChecked turns a failure reported by SetRecurrence into an exception, which the
            // handler below needs in order to undo the task row.
            Core::CallChecked([&](Core::IErrorCode** e) {
                return task->SetRecurrence(pattern, amount, repetitions, bitField, rangeFrom, rangeTo, e);
            });
        } catch (...) {
            transaction->SetCommit(false);
            throw;
        }
        transaction->End();
        // Handed over after the transaction has ended, so the caller does not receive a task whose
        // rows were rolled back.
        Core::Ptr<ZR::Interfaces::IScheduledTask>(std::move(task)).MoveTo(out);
        return true;
    });
}

// Shared by the task queries. The filter becomes part of the SQL text, so it must be fixed text
// from this class that starts with a space; anything variable belongs in values, one entry per
// question mark and in the same order. No match gives an empty list.
bool TaskSchedulerImpl::List(const std::string& filter, const std::vector<std::string>& values,
                             ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // Preparing the join would fail on a database without RealTimeTasks.
        const std::string base =
            m_db->ContainsTable("RealTimeTasks") ? TaskQueryWithRecurrence : "SELECT * FROM ScheduledTasks";
        auto query = TaskDb::Prepare(m_db, base + filter);
        // Vector positions start at 0 and SQLite parameters at 1, so values[0] fills the first
        // question mark.
        for (std::size_t i = 0; i < values.size(); ++i)
            TaskDb::BindText(*query, static_cast<std::int32_t>(i + 1), values[i]);
        const ::Data::Table table = query->Execute2();
        ::Data::ObjectList list;
        for (const auto& row : table.GetRows()) {
            // The table goes along with the row because the two base queries deliver different
            // sets of columns.
            auto task = Core::MakeObject<ScheduledTaskImpl>(m_db, ::Data::Row(row), table);
            // Items are added as IScheduledTask, the interface DeleteScheduledTasks asks of the
            // list it is given.
            list.GetInterface()->Add(static_cast<ZR::Interfaces::IScheduledTask*>(task.GetRaw()));
        }
        Core::Ptr<::Data::Interfaces::IObjectList>(list.GetInterface()).MoveTo(out);
        return true;
    });
}

bool TaskSchedulerImpl::GetScheduledTasksByInterfaceId(const ::Data::Structures::_UUID* interfaceId,
                                                       ::Data::Interfaces::IObjectList** out,
                                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(interfaceId);
        // UuidText is also what InsertTask stores, so the text comparison in SQL sees the same
        // spelling. List has its own boundary: on failure it fills error and returns false, and
        // that result is passed through.
        return List(" WHERE InterfaceId = ?", {TaskDb::UuidText(*interfaceId)}, out, error);
    });
}

bool TaskSchedulerImpl::GetScheduledTasksByImplementationId(const ::Data::Structures::_UUID* implementationId,
                                                            ::Data::Interfaces::IObjectList** out,
                                                            Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(implementationId);
        return List(" WHERE ImplementationId = ?", {TaskDb::UuidText(*implementationId)}, out, error);
    });
}

bool TaskSchedulerImpl::GetScheduledTasksByTagId(const ::Data::Structures::_UUID* tagId,
                                                 ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tagId);
        return List(" WHERE TagId = ?", {TaskDb::UuidText(*tagId)}, out, error);
    });
}

bool TaskSchedulerImpl::GetScheduledTasksByTagIdAndInterfaceId(const ::Data::Structures::_UUID* tagId,
                                                               const ::Data::Structures::_UUID* interfaceId,
                                                               ::Data::Interfaces::IObjectList** out,
                                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tagId);
        Core::CheckNotNull(interfaceId);
        // The interface id comes first because the filter names InterfaceId first, although tagId
        // is the first parameter of the method.
        return List(" WHERE InterfaceId = ? AND TagId = ?", {TaskDb::UuidText(*interfaceId), TaskDb::UuidText(*tagId)},
                    out, error);
    });
}

bool TaskSchedulerImpl::GetScheduledTasks(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    // Needs no boundary of its own, since there is no argument to check and List already provides
    // one.
    return List("", {}, out, error);
}

// Deletes the given tasks with their properties and then empties the caller's list. An id that
// occurs twice, or whose row is already gone, matches nothing and does not count as an error.
bool TaskSchedulerImpl::DeleteScheduledTasks(::Data::Interfaces::IObjectList* tasks, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(tasks);
        // The ids are collected before the transaction begins, so an item that fails to give one
        // stops the call before anything is deleted.
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < tasks->GetCount(); ++i) {
            const Core::Ptr<Core::IObject> item(tasks->GetAt(i));
            ids.push_back(Core::PtrCast<ZR::Interfaces::IScheduledTask>(item)->GetScheduledTaskId());
        }
        // All or nothing: a failure rolls every deletion back.
        auto transaction = ZR::Data::SQLite::BeginTransaction(m_db);
        try {
            // Both statements are prepared once and bound again for each id.
            // ScheduledTaskProperties2 must exist, or preparing the first one fails.
            auto properties = TaskDb::Prepare(m_db, "DELETE FROM ScheduledTaskProperties2 WHERE ScheduledTaskId = ?");
            auto rows = TaskDb::Prepare(m_db, "DELETE FROM ScheduledTasks WHERE ScheduledTaskId = ?");
            for (const std::int64_t id : ids) {
                TaskDb::BindInt64(*properties, 1, id);
                properties->Execute(nullptr, nullptr);
                TaskDb::BindInt64(*rows, 1, id);
                rows->Execute(nullptr, nullptr);
            }
        } catch (...) {
            transaction->SetCommit(false);
            throw;
        }
        transaction->End();
        // Comes after the end of the transaction, so the caller keeps the full list when the
        // deletion fails.
        tasks->Clear();
        return true;
    });
}

} // namespace ZR::Data::impl
