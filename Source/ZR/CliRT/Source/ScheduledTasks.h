#pragma once

// Value wrappers over the task-scheduler database and the operations the schedule
// commands and the scheduler loop build on.
#include "SystemInstanceImpl.h"

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Properties.h>
#include <Data/Structures/Uuid.h>
#include <ZR/Api/Data/TaskRecurrence.h>
#include <ZR/Interfaces/IExtensionContext.h>
#include <ZR/Interfaces/ITaskScheduler.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace ZR::Api {

class ScheduledTaskExecutionResult {
public:
    ScheduledTaskExecutionResult() = default;
    explicit ScheduledTaskExecutionResult(Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult> result)
        : m_result(std::move(result)) {}

    bool IsEmpty() const noexcept { return m_result.IsEmpty(); }
    const Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult>& GetInterface() const noexcept { return m_result; }

    ::Data::DateTime GetNextScheduledRun() const;
    ::Data::DateTime GetStartTime() const;
    // Empty after a run without error.
    Core::Ptr<Core::IErrorCode> GetError() const;

private:
    Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult> m_result;
};

class ScheduledTask {
public:
    ScheduledTask() = default;
    explicit ScheduledTask(Core::Ptr<ZR::Interfaces::IScheduledTask> task) : m_task(std::move(task)) {}

    bool IsEmpty() const noexcept { return m_task.IsEmpty(); }
    const Core::Ptr<ZR::Interfaces::IScheduledTask>& GetInterface() const noexcept { return m_task; }

    std::int64_t GetId() const;
    ::Data::Structures::_UUID GetTagId() const;
    ::Data::Structures::_UUID GetInterfaceId() const;
    ::Data::Structures::_UUID GetImplementationId() const;
    std::string GetName() const;
    std::string GetDescription() const;
    std::int32_t GetRunPeriodMinutes() const;
    bool IsEnabled() const;
    void Update(const std::string& name, const std::string& description, std::int32_t runPeriodMinutes,
                bool enabled) const;
    ::Data::Properties GetProperties() const;
    void SetProperties(const ::Data::Properties& properties) const;
    ScheduledTaskExecutionResult GetLastExecutionResult() const;
    ScheduledTaskExecutionResult AddExecutionResult(const ::Data::DateTime& start, const ::Data::DateTime& end,
                                                    Core::IErrorCode* runError) const;
    void SetNextScheduledRun(const ::Data::DateTime& next) const;

    bool IsRealTime() const;
    Data::TaskRecurrence GetRecurrence() const;
    void SetRecurrence(const Data::TaskRecurrence& recurrence) const;
    void RemoveRecurrence() const;

    ::Data::DateTime GetNextRun() const;

private:
    ZR::Interfaces::IScheduledTask* Checked() const;
    Core::Ptr<ZR::Interfaces::IScheduledTask> m_task;
};

class TaskScheduler {
public:
    TaskScheduler() = default;
    explicit TaskScheduler(Core::Ptr<ZR::Interfaces::ITaskScheduler> scheduler) : m_scheduler(std::move(scheduler)) {}

    bool IsEmpty() const noexcept { return m_scheduler.IsEmpty(); }
    const Core::Ptr<ZR::Interfaces::ITaskScheduler>& GetInterface() const noexcept { return m_scheduler; }

    ScheduledTask CreateScheduledTask(const ::Data::Structures::_UUID& tagId,
                                      const ::Data::Structures::_UUID& interfaceId,
                                      const ::Data::Structures::_UUID& implementationId, const std::string& name,
                                      const std::string& description, std::int32_t runPeriodMinutes,
                                      bool enabled) const;
    ScheduledTask CreateRealTimeTask(const ::Data::Structures::_UUID& tagId,
                                     const ::Data::Structures::_UUID& interfaceId,
                                     const ::Data::Structures::_UUID& implementationId, const std::string& name,
                                     const std::string& description, const Data::TaskRecurrence& recurrence,
                                     bool enabled) const;
    std::vector<ScheduledTask> GetScheduledTasks() const;
    std::vector<ScheduledTask> GetScheduledTasksOfImplementation(const ::Data::Structures::_UUID& id) const;
    void DeleteScheduledTasks(const std::vector<ScheduledTask>& tasks) const;

private:
    ZR::Interfaces::ITaskScheduler* Checked() const;
    Core::Ptr<ZR::Interfaces::ITaskScheduler> m_scheduler;
};

// Opens the task-scheduler database at the path; writable creates or migrates it.
TaskScheduler OpenTaskScheduler(const std::string& path, bool writable);

namespace Data {
// The run times of a recurrence within [from, to], both ends included.
std::vector<::Data::DateTime> BuildTaskPlan(const TaskRecurrence& recurrence, const ::Data::DateTime& from,
                                            const ::Data::DateTime& to);
} // namespace Data

} // namespace ZR::Api

namespace ZR::Cli {

// The pattern with each "{}" replaced by the next value, written as a stream writes it.
template <class... Args>
std::string Braces(const std::string& pattern, const Args&... values) {
    std::ostringstream out;
    std::size_t at = 0;
    auto next = [&](const auto& value) {
        const std::size_t mark = pattern.find("{}", at);
        if (mark == std::string::npos)
            return;
        out << pattern.substr(at, mark - at) << value;
        at = mark + 2;
    };
    (next(values), ...);
    out << pattern.substr(at);
    return out.str();
}

// "YYYY-MM-DDThh:mm:ss.mmmZ" and "YYYY-MM-DDThh:mm:ss" of a date-time's own fields.
std::string FormatDateTimeMilliseconds(const ::Data::DateTime& value);
std::string FormatShortDateTime(const ::Data::DateTime& value);
// "YYYY-MM-DDThh:mm:ss.nnnnnnnnnZ".
std::string FormatLongDateTime(const ::Data::DateTime& value);

std::vector<::Data::Structures::_UUID>
GetImplementationIds(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context);
Api::Extensions::ExtensionImplementation
GetExtensionImplementation(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context,
                           const ::Data::Structures::_UUID& id);
std::vector<Api::Extensions::ExtensionImplementation>
GetExtensionImplementations(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context,
                            const std::vector<::Data::Structures::_UUID>& ids);

// One planned time and the real-time tasks due then.
struct PlanEntry {
    ::Data::DateTime Time;
    std::vector<Api::ScheduledTask> Tasks;
};

// Runs the body and stores its execution record: code 2 and the text of a standard
// exception, code 1 for anything else.
Api::ScheduledTaskExecutionResult ExecuteTaskWithRecord(const Api::ScheduledTask& task,
                                                        const std::function<void()>& body);
bool IsTaskDue(const ::Data::DateTime& now, const Api::ScheduledTask& task);
// Enabled basic tasks that are due now.
std::vector<Api::ScheduledTask> GetDueTasks(const Api::TaskScheduler& scheduler);
// Enabled real-time tasks.
std::vector<Api::ScheduledTask> GetRealTimeTasks(const Api::TaskScheduler& scheduler);
// The runs of the tasks after `from` (exclusive) up to `to` (inclusive), one entry per time.
std::vector<PlanEntry> BuildPlan(const std::vector<Api::ScheduledTask>& tasks, const ::Data::DateTime& from,
                                 const ::Data::DateTime& to);
// Loads the library and adds it to the context.
void AddExtensionLibrary(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context, const std::string& path,
                         Core::Ptr<Platform::Interfaces::IDll>* loaded = nullptr);
std::vector<Api::ScheduledTask> GetTasksOfImplementation(const Api::TaskScheduler& scheduler,
                                                         const ::Data::Structures::_UUID& id);
void DeleteTasks(const Api::TaskScheduler& scheduler, const std::vector<Api::ScheduledTask>& tasks);
Core::Ptr<Core::IErrorCode> GetError(const Api::ScheduledTaskExecutionResult& record);

// A period text of the schedule commands: leading decimal digits as an unsigned 32-bit value.
std::uint32_t ParseRunPeriod(const std::string& text);
// An optional "-" and digits at the start; "Parsing failed!" otherwise or on overflow.
std::int64_t ParseSigned64(const std::string& text);
std::int32_t ParseSigned32(const std::string& text);
// A tag id: after "urn:uuid:", or trimmed of blanks and braces.
::Data::Structures::_UUID ParseTagId(const std::string& text);

} // namespace ZR::Cli
