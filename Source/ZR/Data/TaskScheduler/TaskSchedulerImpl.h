/*
 * Declares the SQLite side of task scheduling: a scheduler that creates, lists and deletes tasks,
 * the tasks themselves, and the results of their runs. One database pointer passes from the
 * scheduler into its tasks, which use it for their own changes, while a result is filled from a
 * row and has no database access. The interface methods report failure through a bool and an error
 * pointer. The private helpers and TaskDb functions have no error parameter, so their failures
 * have to be turned into that form at the interface methods.
 */
#pragma once

#include <ZR/Api/Data/TaskRecurrence.h>
#include <ZR/Interfaces/ITaskScheduler.h>

#include <ZR/Data/SQLite/SQLiteImpl.h>
#include <ZR/Data/SQLite/SQLiteStatementImpl.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Array.h>
#include <Data/DateTime.h>
#include <Data/Row.h>
#include <Data/Table.h>
#include <Data/Uuid.h>

#include <cstdint>
#include <optional>
#include <string>

namespace ZR::Data::impl {

using SQLite::impl::SQLiteImpl;
using SQLite::impl::SQLiteStatementImpl;

// Statement helpers shared by the scheduler and its tasks.
namespace TaskDb {
Core::Ptr<SQLiteStatementImpl> Prepare(const Core::Ptr<SQLiteImpl>& db, const std::string& sql, bool typed = false);
// Text bound as text, the empty text as '' (never NULL).
void BindText(SQLiteStatementImpl& statement, std::int32_t index, const std::string& text);
void BindInt64(SQLiteStatementImpl& statement, std::int32_t index, std::int64_t value);
void BindNow(SQLiteStatementImpl& statement, std::int32_t index);
void BindDateTime(SQLiteStatementImpl& statement, std::int32_t index, const ::Data::DateTime& value);
// A numeric cell: Null gives 0, doubles are truncated, a reference fails.
std::int64_t Number(const ::Data::Variant& value);
bool HasColumn(const ::Data::Table& table, const std::string& name);
std::string UuidText(const ::Data::Structures::_UUID& id);
} // namespace TaskDb

// A snapshot of one stored run. It is built from a row and keeps no database pointer, so it cannot
// reload itself, and later changes to the stored row do not show in an object already handed out.
class ScheduledTaskExecutionResultImpl final
    : public Core::impl::ObjectImpl<ZR::Interfaces::IScheduledTaskExecutionResult> {
public:
    explicit ScheduledTaskExecutionResultImpl(const ::Data::Row& row);

    std::int64_t GetExecutionResultId() override { return m_resultId; }
    std::int64_t GetScheduledTaskId() override { return m_taskId; }
    // The date getters can fail where the id getters cannot: the dates are held as DateTime
    // values, but the caller gets them as interface pointers.
    bool GetStartTime(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) override;
    bool GetEndTime(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) override;
    bool GetInserted(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) override;
    bool GetNextScheduledRun(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) override;
    // The two parameters have the same type but different roles: the first receives the error
    // stored for the run, the second reports a failure of this call. Swapping them would still
    // compile.
    bool GetError(Core::IErrorCode** out, Core::IErrorCode** error) override;
    // Only the value 1 counts as archived, so 0 and 2 both give false.
    bool IsArchived() override { return m_archived == 1; }

private:
    std::int64_t m_resultId = 0;
    std::int64_t m_taskId = 0;
    ::Data::DateTime m_start;
    ::Data::DateTime m_end;
    Core::Ptr<Core::IErrorCode> m_error;
    std::int32_t m_archived = 0;
    ::Data::DateTime m_next;
    ::Data::DateTime m_inserted;
};

// Each object holds its own copy of the name, description, period and enabled flag. Two objects
// for the same stored task therefore do not see each other's changes in memory, even though both
// work on one database.
class ScheduledTaskImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IScheduledTask1> {
public:
    // From a row of the scheduler's task query.
    ScheduledTaskImpl(Core::Ptr<SQLiteImpl> db, const ::Data::Row& row, const ::Data::Table& table);
    // Right after the scheduler inserted the task's row.
    ScheduledTaskImpl(Core::Ptr<SQLiteImpl> db, const ::Data::Variant& key, const ::Data::Structures::_UUID& tagId,
                      const ::Data::Structures::_UUID& interfaceId, const ::Data::Structures::_UUID& implementationId,
                      std::string name, std::string description, std::uint32_t runPeriodMinutes, bool enabled);

    bool GetInterfaceId(::Data::Structures::_UUID* out, Core::IErrorCode** error) override;
    bool GetImplementationId(::Data::Structures::_UUID* out, Core::IErrorCode** error) override;
    std::int64_t GetScheduledTaskId() override { return m_id; }
    bool GetTagId(::Data::Structures::_UUID* out, Core::IErrorCode** error) override;
    // The pointer leads into m_name and is valid only while the task lives and that string is not
    // modified. Copy the text if it must outlast a change to the task. The same holds for
    // GetDescription.
    const char* GetName() override { return m_name.c_str(); }
    const char* GetDescription() override { return m_description.c_str(); }
    std::uint32_t GetRunPeriodMinutes() override { return m_runPeriodMinutes; }
    bool IsEnabled() override { return m_enabled; }
    // The four values are passed together, so a caller that changes one has to pass the current
    // ones for the rest. The text may come straight from GetName() or GetDescription() of this
    // same task and then points into the members being updated.
    bool Update(const char* name, const char* description, std::uint32_t runPeriodMinutes, bool enabled,
                Core::IErrorCode** error) override;
    bool GetProperties(::Data::Interfaces::IProperties** out, Core::IErrorCode** error) override;
    bool SetProperties(::Data::Interfaces::IProperties* properties, Core::IErrorCode** error) override;
    // runError is data about the finished run, to be kept with the result, while error reports
    // that storing the result failed.
    bool AddExecutionResult(::Data::Interfaces::IDateTime* start, ::Data::Interfaces::IDateTime* end,
                            Core::IErrorCode* runError, ZR::Interfaces::IScheduledTaskExecutionResult** out,
                            Core::IErrorCode** error) override;
    bool GetLastExecutionResult(ZR::Interfaces::IScheduledTaskExecutionResult** out, Core::IErrorCode** error) override;
    bool GetExecutionResults(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool DeleteExecutionResults(Core::IErrorCode** error) override;
    bool UpdateNextScheduledRun(::Data::Interfaces::IDateTime* next, Core::IErrorCode** error) override;
    // Derived from m_recurrence and not stored as a flag, so whatever sets or clears the
    // recurrence decides the answer. The run period plays no part in it.
    bool IsRealTime() override { return m_recurrence.has_value(); }
    bool SetRecurrence(std::int32_t pattern, std::int32_t amount, std::int32_t repetitions, std::int32_t bitField,
                       ::Data::Interfaces::IDateTime* rangeFrom, ::Data::Interfaces::IDateTime* rangeTo,
                       Core::IErrorCode** error) override;
    bool GetRecurrence(int* pattern, int* amount, int* repetitions, int* bitField,
                       ::Data::Interfaces::IDateTime** rangeFrom, ::Data::Interfaces::IDateTime** rangeTo,
                       Core::IErrorCode** error) override;
    bool RemoveRecurrence(Core::IErrorCode** error) override;

    // Not part of the task interface, so it can be reached only through the concrete class. The
    // reference is valid as long as the task is.
    const std::string& GetPropertiesTable() const noexcept { return m_propertiesTable; }

private:
    void ChoosePropertiesTable();
    ::Data::Array PropertyKey() const;
    // What a sealed secret value of the named property is bound to.
    std::string SecretContext(const std::string& name) const;
    ::Data::Table QueryLastResult();

    Core::Ptr<SQLiteImpl> m_db;
    std::int64_t m_id = 0;
    ::Data::Structures::_UUID m_interfaceId{};
    ::Data::Structures::_UUID m_implementationId{};
    ::Data::Structures::_UUID m_tagId{};
    std::string m_name;
    std::string m_description;
    // Unsigned here, while the scheduler's create call and InsertTask take a signed period. A
    // plain conversion would turn -1 into 4294967295, so the sign matters before the value gets
    // this far.
    std::uint32_t m_runPeriodMinutes = 0;
    bool m_enabled = false;
    // Starts out empty, so it has to be filled before a statement is built from it.
    std::string m_propertiesTable;
    // Empty for a task that is not real time. Code that reads the recurrence must check for a
    // value first.
    std::optional<ZR::Api::Data::TaskRecurrence> m_recurrence;
};

// The only member is the database pointer. No list of tasks is kept here, so nothing in this
// object has to be brought up to date when a task changes.
class TaskSchedulerImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ITaskScheduler1> {
public:
    explicit TaskSchedulerImpl(Core::Ptr<SQLiteImpl> db);

    // The ids arrive as pointers and may be null, but InsertTask takes references, so they have to
    // be checked before they are dereferenced for that call.
    bool CreateScheduledTask(const ::Data::Structures::_UUID* tagId, const ::Data::Structures::_UUID* interfaceId,
                             const ::Data::Structures::_UUID* implementationId, const char* name,
                             const char* description, std::int32_t runPeriodMinutes, bool enabled,
                             ZR::Interfaces::IScheduledTask** out, Core::IErrorCode** error) override;
    bool GetScheduledTasksByInterfaceId(const ::Data::Structures::_UUID* interfaceId,
                                        ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool GetScheduledTasksByImplementationId(const ::Data::Structures::_UUID* implementationId,
                                             ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool GetScheduledTasksByTagId(const ::Data::Structures::_UUID* tagId, ::Data::Interfaces::IObjectList** out,
                                  Core::IErrorCode** error) override;
    bool GetScheduledTasksByTagIdAndInterfaceId(const ::Data::Structures::_UUID* tagId,
                                                const ::Data::Structures::_UUID* interfaceId,
                                                ::Data::Interfaces::IObjectList** out,
                                                Core::IErrorCode** error) override;
    bool GetScheduledTasks(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool DeleteScheduledTasks(::Data::Interfaces::IObjectList* tasks, Core::IErrorCode** error) override;
    // Takes the same recurrence values as SetRecurrence in place of a run period. InsertTask has
    // no parameters for them, so the recurrence has to be stored apart from the insert.
    bool CreateRealTimeTask(const ::Data::Structures::_UUID* tagId, const ::Data::Structures::_UUID* interfaceId,
                            const ::Data::Structures::_UUID* implementationId, const char* name,
                            const char* description, std::int32_t pattern, std::int32_t amount,
                            std::int32_t repetitions, std::int32_t bitField, ::Data::Interfaces::IDateTime* rangeFrom,
                            ::Data::Interfaces::IDateTime* rangeTo, bool enabled, ZR::Interfaces::IScheduledTask** out,
                            Core::IErrorCode** error) override;

    // Public but not part of the scheduler interface, so only code that holds the concrete class
    // can call it.
    void CreateScheduledTaskProperties();

private:
    // Returns the concrete class, so the caller can go on working with the new task before handing
    // it out as an interface pointer.
    Core::Ptr<ScheduledTaskImpl> InsertTask(const ::Data::Structures::_UUID& tagId,
                                            const ::Data::Structures::_UUID& interfaceId,
                                            const ::Data::Structures::_UUID& implementationId, const char* name,
                                            const char* description, std::int32_t runPeriodMinutes, bool enabled);
    // The values travel beside the filter text, not inside it, so their number and order must
    // agree with what the filter expects. A lookup by tag and interface has two ids to pass, the
    // full listing none.
    bool List(const std::string& filter, const std::vector<std::string>& values, ::Data::Interfaces::IObjectList** out,
              Core::IErrorCode** error);

    Core::Ptr<SQLiteImpl> m_db;
};

} // namespace ZR::Data::impl
