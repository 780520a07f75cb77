/*
 * Defines how scheduled tasks are created, found and deleted, and how their runs are recorded. A
 * scheduler hands out task objects that work on the database rows; whoever runs a task reports the
 * run through AddExecutionResult and sets the following one with UpdateNextScheduledRun. None of
 * these methods starts a task. A task either has a period in minutes or, as a real-time task, a
 * recurrence, which is reached through IScheduledTask1.
 */
#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Structures/Uuid.h>

#include <cstdint>

namespace ZR::Interfaces {

// One recorded run of a scheduled task, a snapshot of its row.
struct ZR_INTERFACE IScheduledTaskExecutionResult : Core::IObject {
    virtual std::int64_t GetExecutionResultId() = 0;
    // The id of the task this run belongs to, equal to that task's GetScheduledTaskId; the run's
    // own id is GetExecutionResultId.
    virtual std::int64_t GetScheduledTaskId() = 0;
    virtual bool GetStartTime(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) = 0;
    virtual bool GetEndTime(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) = 0;
    // AddExecutionResult takes a start and an end but no insertion time, so this value does not
    // come from its caller.
    virtual bool GetInserted(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) = 0;
    // The minimum date-time when the row holds none.
    virtual bool GetNextScheduledRun(::Data::Interfaces::IDateTime** out, Core::IErrorCode** error) = 0;
    // Leaves the out-pointer null for a run without error.
    virtual bool GetError(Core::IErrorCode** out, Core::IErrorCode** error) = 0;
    virtual bool IsArchived() = 0;
};

// A task of the task-scheduler database, working directly on its rows.
struct ZR_INTERFACE IScheduledTask : Core::IObject {
    // The interface, implementation and tag ids are what the scheduler's lookups search by. They
    // are given at creation, and no method declared here changes them.
    virtual bool GetInterfaceId(::Data::Structures::_UUID* out, Core::IErrorCode** error) = 0;
    virtual bool GetImplementationId(::Data::Structures::_UUID* out, Core::IErrorCode** error) = 0;
    virtual std::int64_t GetScheduledTaskId() = 0;
    virtual bool GetTagId(::Data::Structures::_UUID* out, Core::IErrorCode** error) = 0;
    // Valid while the task lives and until the next Update.
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    // Whole minutes: 90 is an hour and a half, and a period shorter than a minute cannot be
    // expressed.
    virtual std::uint32_t GetRunPeriodMinutes() = 0;
    virtual bool IsEnabled() = 0;
    // Takes all four values on each call, so to change one the caller passes the current values of
    // the others. The text from GetName is valid only until this call, so copy it first if it is
    // still needed.
    virtual bool Update(const char* name, const char* description, std::uint32_t runPeriodMinutes, bool enabled,
                        Core::IErrorCode** error) = 0;
    virtual bool GetProperties(::Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    virtual bool SetProperties(::Data::Interfaces::IProperties* properties, Core::IErrorCode** error) = 0;
    // The two errors differ in role: runError is the outcome of the run being recorded, error
    // reports a failure to record it. A failed run that is recorded properly therefore returns
    // true, and its error is read back with GetError.
    virtual bool AddExecutionResult(::Data::Interfaces::IDateTime* start, ::Data::Interfaces::IDateTime* end,
                                    Core::IErrorCode* runError, IScheduledTaskExecutionResult** out,
                                    Core::IErrorCode** error) = 0;
    virtual bool GetLastExecutionResult(IScheduledTaskExecutionResult** out, Core::IErrorCode** error) = 0;
    virtual bool GetExecutionResults(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool DeleteExecutionResults(Core::IErrorCode** error) = 0;
    // A task has no getter for this time; it is read with GetNextScheduledRun of an execution
    // result. Those are snapshots, so one fetched before this call keeps the earlier value and
    // must be fetched again.
    virtual bool UpdateNextScheduledRun(::Data::Interfaces::IDateTime* next, Core::IErrorCode** error) = 0;
};

// The real-time side of a task: its recurrence.
struct ZR_INTERFACE IScheduledTask1 : IScheduledTask {
    // Tells the two kinds of task apart, since CreateScheduledTask and CreateRealTimeTask both
    // hand out a plain IScheduledTask.
    virtual bool IsRealTime() = 0;
    // The four numbers come in the same order as in CreateRealTimeTask and GetRecurrence. They
    // share one type, so a swapped pair compiles without complaint.
    virtual bool SetRecurrence(std::int32_t pattern, std::int32_t amount, std::int32_t repetitions,
                               std::int32_t bitField, ::Data::Interfaces::IDateTime* rangeFrom,
                               ::Data::Interfaces::IDateTime* rangeTo, Core::IErrorCode** error) = 0;
    virtual bool GetRecurrence(int* pattern, int* amount, int* repetitions, int* bitField,
                               ::Data::Interfaces::IDateTime** rangeFrom, ::Data::Interfaces::IDateTime** rangeTo,
                               Core::IErrorCode** error) = 0;
    virtual bool RemoveRecurrence(Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE ITaskScheduler : Core::IObject {
    // The tag id comes first, then the interface and implementation ids; all three are pointers to
    // the same type, so their order is the caller's responsibility.
    virtual bool CreateScheduledTask(const ::Data::Structures::_UUID* tagId,
                                     const ::Data::Structures::_UUID* interfaceId,
                                     const ::Data::Structures::_UUID* implementationId, const char* name,
                                     const char* description, std::int32_t runPeriodMinutes, bool enabled,
                                     IScheduledTask** out, Core::IErrorCode** error) = 0;
    virtual bool GetScheduledTasksByInterfaceId(const ::Data::Structures::_UUID* interfaceId,
                                                ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetScheduledTasksByImplementationId(const ::Data::Structures::_UUID* implementationId,
                                                     ::Data::Interfaces::IObjectList** out,
                                                     Core::IErrorCode** error) = 0;
    virtual bool GetScheduledTasksByTagId(const ::Data::Structures::_UUID* tagId, ::Data::Interfaces::IObjectList** out,
                                          Core::IErrorCode** error) = 0;
    // Narrows by both ids: of two tasks with the same tag but different interface ids, one call
    // finds just one.
    virtual bool GetScheduledTasksByTagIdAndInterfaceId(const ::Data::Structures::_UUID* tagId,
                                                        const ::Data::Structures::_UUID* interfaceId,
                                                        ::Data::Interfaces::IObjectList** out,
                                                        Core::IErrorCode** error) = 0;
    // The list has the type DeleteScheduledTasks takes, so passing it on unfiltered deletes every
    // task in it.
    virtual bool GetScheduledTasks(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    // All or nothing; the list is emptied on success.
    virtual bool DeleteScheduledTasks(::Data::Interfaces::IObjectList* tasks, Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE ITaskScheduler1 : ITaskScheduler {
    // Takes a recurrence and its date range in place of the run period of CreateScheduledTask. To
    // read or change the recurrence later, the caller needs the IScheduledTask1 side of the task
    // it gets.
    virtual bool CreateRealTimeTask(const ::Data::Structures::_UUID* tagId,
                                    const ::Data::Structures::_UUID* interfaceId,
                                    const ::Data::Structures::_UUID* implementationId, const char* name,
                                    const char* description, std::int32_t pattern, std::int32_t amount,
                                    std::int32_t repetitions, std::int32_t bitField,
                                    ::Data::Interfaces::IDateTime* rangeFrom, ::Data::Interfaces::IDateTime* rangeTo,
                                    bool enabled, IScheduledTask** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
