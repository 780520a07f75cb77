#include "ScheduledTasks.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/UuidText.h>
#include <Data/Exports.h>
#include <Data/ExportsProperties.h>
#include <Data/ObjectList.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Platform/CommandLine.h>
#include <Platform/Module.h>
#include <ZR/Core/Exports.h>
#include <ZR/Data/Exports.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>

namespace ZR::Api {

namespace {

[[noreturn]] void ThrowNull(const std::string& type) {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + type);
}

template <class T>
T* Held(const Core::Ptr<T>& pointer) {
    if (pointer.IsEmpty())
        ThrowNull(Core::TypeName<T>());
    return pointer.GetRaw();
}

// The list's items as T (the foundation's conversion and its texts); no list is an empty one.
template <class T>
std::vector<Core::Ptr<T>> Elements(const Core::Ptr<::Data::Interfaces::IObjectList>& list) {
    if (list.IsEmpty())
        return {};
    return ::Data::ObjectList(list).ToVector<T>();
}

std::vector<ScheduledTask> TasksOf(const Core::Ptr<::Data::Interfaces::IObjectList>& list) {
    std::vector<ScheduledTask> tasks;
    for (auto& task : Elements<ZR::Interfaces::IScheduledTask>(list))
        tasks.emplace_back(std::move(task));
    return tasks;
}

::Data::DateTime DateTimeOut(const std::function<bool(::Data::Interfaces::IDateTime**, Core::IErrorCode**)>& call) {
    Core::Ptr<::Data::Interfaces::IDateTime> value;
    Core::CallChecked([&](Core::IErrorCode** error) { return call(value.GetAddressOf(), error); });
    return ::Data::DateTime(std::move(value));
}

// A fine recurrence whose filter holds it back for a day plans more runs than one plan
// may hold: its first run is looked for in windows of a million steps, ten years ahead.
std::vector<::Data::DateTime> FirstRunInWindows(const Data::TaskRecurrence& recurrence, const ::Data::DateTime& now) {
    const double stepSeconds = recurrence.Pattern == -3 ? 0.001 : recurrence.Pattern == -2 ? 1.0 : 60.0;
    const double span = stepSeconds * std::max(recurrence.Amount, 1) * 1000000.0;
    ::Data::DateTime horizon = now.Clone();
    horizon->AddYears(10);
    ::Data::DateTime from = now.Clone();
    while (from->CompareTo(horizon.GetInterface().GetRaw()) < 0) {
        ::Data::DateTime to = from.Clone();
        to->AddSeconds(span);
        std::vector<::Data::DateTime> plan = Data::BuildTaskPlan(recurrence, from, to);
        if (!plan.empty())
            return plan;
        from = std::move(to);
    }
    return {};
}

} // namespace

::Data::DateTime ScheduledTaskExecutionResult::GetNextScheduledRun() const {
    auto* result = Held(m_result);
    return DateTimeOut([&](auto** out, auto** error) { return result->GetNextScheduledRun(out, error); });
}

::Data::DateTime ScheduledTaskExecutionResult::GetStartTime() const {
    auto* result = Held(m_result);
    return DateTimeOut([&](auto** out, auto** error) { return result->GetStartTime(out, error); });
}

Core::Ptr<Core::IErrorCode> ScheduledTaskExecutionResult::GetError() const {
    auto* result = Held(m_result);
    Core::Ptr<Core::IErrorCode> runError;
    Core::CallChecked([&](Core::IErrorCode** error) { return result->GetError(runError.GetAddressOf(), error); });
    return runError;
}

ZR::Interfaces::IScheduledTask* ScheduledTask::Checked() const { return Held(m_task); }

std::int64_t ScheduledTask::GetId() const { return Checked()->GetScheduledTaskId(); }

::Data::Structures::_UUID ScheduledTask::GetTagId() const {
    ::Data::Structures::_UUID id{};
    Core::CallChecked([&](Core::IErrorCode** error) { return Checked()->GetTagId(&id, error); });
    return id;
}

::Data::Structures::_UUID ScheduledTask::GetInterfaceId() const {
    ::Data::Structures::_UUID id{};
    Core::CallChecked([&](Core::IErrorCode** error) { return Checked()->GetInterfaceId(&id, error); });
    return id;
}

::Data::Structures::_UUID ScheduledTask::GetImplementationId() const {
    ::Data::Structures::_UUID id{};
    Core::CallChecked([&](Core::IErrorCode** error) { return Checked()->GetImplementationId(&id, error); });
    return id;
}

std::string ScheduledTask::GetName() const {
    const char* name = Checked()->GetName();
    return name == nullptr ? std::string() : std::string(name);
}

std::string ScheduledTask::GetDescription() const {
    const char* description = Checked()->GetDescription();
    return description == nullptr ? std::string() : std::string(description);
}

std::int32_t ScheduledTask::GetRunPeriodMinutes() const {
    return static_cast<std::int32_t>(Checked()->GetRunPeriodMinutes());
}

bool ScheduledTask::IsEnabled() const { return Checked()->IsEnabled(); }

void ScheduledTask::Update(const std::string& name, const std::string& description, std::int32_t runPeriodMinutes,
                           bool enabled) const {
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Checked()->Update(name.c_str(), description.c_str(), static_cast<std::uint32_t>(runPeriodMinutes),
                                 enabled, error);
    });
}

::Data::Properties ScheduledTask::GetProperties() const {
    Core::Ptr<::Data::Interfaces::IProperties> properties;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Checked()->GetProperties(properties.GetAddressOf(), error); });
    return ::Data::Properties(std::move(properties));
}

void ScheduledTask::SetProperties(const ::Data::Properties& properties) const {
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Checked()->SetProperties(properties.GetInterface().GetRaw(), error); });
}

ScheduledTaskExecutionResult ScheduledTask::GetLastExecutionResult() const {
    Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult> result;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Checked()->GetLastExecutionResult(result.GetAddressOf(), error); });
    return ScheduledTaskExecutionResult(std::move(result));
}

ScheduledTaskExecutionResult ScheduledTask::AddExecutionResult(const ::Data::DateTime& start,
                                                               const ::Data::DateTime& end,
                                                               Core::IErrorCode* runError) const {
    Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult> result;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Checked()->AddExecutionResult(start.GetInterface().GetRaw(), end.GetInterface().GetRaw(), runError,
                                             result.GetAddressOf(), error);
    });
    return ScheduledTaskExecutionResult(std::move(result));
}

void ScheduledTask::SetNextScheduledRun(const ::Data::DateTime& next) const {
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Checked()->UpdateNextScheduledRun(next.GetInterface().GetRaw(), error);
    });
}

bool ScheduledTask::IsRealTime() const {
    auto* second = dynamic_cast<ZR::Interfaces::IScheduledTask1*>(Checked());
    return second != nullptr && second->IsRealTime();
}

Data::TaskRecurrence ScheduledTask::GetRecurrence() const {
    auto* second = Core::PtrCast<ZR::Interfaces::IScheduledTask1>(m_task);
    Data::TaskRecurrence recurrence;
    recurrence.Pattern = 2;
    recurrence.Amount = 1;
    recurrence.Repetitions = 0;
    recurrence.BitField = 1;
    int pattern = recurrence.Pattern;
    int amount = recurrence.Amount;
    int repetitions = recurrence.Repetitions;
    int bitField = recurrence.BitField;
    Core::Ptr<::Data::Interfaces::IDateTime> from;
    Core::Ptr<::Data::Interfaces::IDateTime> to;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return second->GetRecurrence(&pattern, &amount, &repetitions, &bitField, from.GetAddressOf(), to.GetAddressOf(),
                                     error);
    });
    recurrence.Pattern = pattern;
    recurrence.Amount = amount;
    recurrence.Repetitions = repetitions;
    recurrence.BitField = bitField;
    recurrence.RangeFrom = ::Data::DateTime(std::move(from));
    recurrence.RangeTo = ::Data::DateTime(std::move(to));
    return recurrence;
}

void ScheduledTask::SetRecurrence(const Data::TaskRecurrence& recurrence) const {
    auto* second = Core::PtrCast<ZR::Interfaces::IScheduledTask1>(m_task);
    Core::CallChecked([&](Core::IErrorCode** error) {
        return second->SetRecurrence(recurrence.Pattern, recurrence.Amount, recurrence.Repetitions, recurrence.BitField,
                                     recurrence.RangeFrom.GetInterface().GetRaw(),
                                     recurrence.RangeTo.GetInterface().GetRaw(), error);
    });
}

void ScheduledTask::RemoveRecurrence() const {
    auto* second = Core::PtrCast<ZR::Interfaces::IScheduledTask1>(m_task);
    Core::CallChecked([&](Core::IErrorCode** error) { return second->RemoveRecurrence(error); });
}

::Data::DateTime ScheduledTask::GetNextRun() const {
    if (IsRealTime()) {
        const ::Data::DateTime now = ::Data::DateTime::Now();
        Core::Ptr<::Data::Interfaces::IDateTime> largest;
        Data_CreateMaximumDateTime(largest.GetAddressOf());
        Data::TaskRecurrence recurrence = GetRecurrence();
        recurrence.Repetitions = 1;
        std::vector<::Data::DateTime> plan;
        try {
            plan = Data::BuildTaskPlan(recurrence, now, ::Data::DateTime(std::move(largest)));
        } catch (const std::runtime_error& e) {
            if (std::string(e.what()) != "Task plan exceeds the maximum number of entries")
                throw;
            plan = FirstRunInWindows(recurrence, now);
        }
        if (!plan.empty())
            return plan.front();
        Core::Ptr<::Data::Interfaces::IDateTime> maximum;
        Data_CreateMaximumDateTime(maximum.GetAddressOf());
        return ::Data::DateTime(std::move(maximum));
    }
    const ScheduledTaskExecutionResult last = GetLastExecutionResult();
    if (!last.IsEmpty())
        return last.GetNextScheduledRun();
    ::Data::DateTime next = ::Data::DateTime::Now();
    next->AddMinutes(GetRunPeriodMinutes());
    return next;
}

ZR::Interfaces::ITaskScheduler* TaskScheduler::Checked() const { return Held(m_scheduler); }

ScheduledTask TaskScheduler::CreateScheduledTask(const ::Data::Structures::_UUID& tagId,
                                                 const ::Data::Structures::_UUID& interfaceId,
                                                 const ::Data::Structures::_UUID& implementationId,
                                                 const std::string& name, const std::string& description,
                                                 std::int32_t runPeriodMinutes, bool enabled) const {
    Core::Ptr<ZR::Interfaces::IScheduledTask> task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Checked()->CreateScheduledTask(&tagId, &interfaceId, &implementationId, name.c_str(),
                                              description.c_str(), runPeriodMinutes, enabled, task.GetAddressOf(),
                                              error);
    });
    return ScheduledTask(std::move(task));
}

ScheduledTask TaskScheduler::CreateRealTimeTask(const ::Data::Structures::_UUID& tagId,
                                                const ::Data::Structures::_UUID& interfaceId,
                                                const ::Data::Structures::_UUID& implementationId,
                                                const std::string& name, const std::string& description,
                                                const Data::TaskRecurrence& recurrence, bool enabled) const {
    auto* second = Core::PtrCast<ZR::Interfaces::ITaskScheduler1>(m_scheduler);
    Core::Ptr<ZR::Interfaces::IScheduledTask> task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return second->CreateRealTimeTask(&tagId, &interfaceId, &implementationId, name.c_str(), description.c_str(),
                                          recurrence.Pattern, recurrence.Amount, recurrence.Repetitions,
                                          recurrence.BitField, recurrence.RangeFrom.GetInterface().GetRaw(),
                                          recurrence.RangeTo.GetInterface().GetRaw(), enabled, task.GetAddressOf(),
                                          error);
    });
    return ScheduledTask(std::move(task));
}

std::vector<ScheduledTask> TaskScheduler::GetScheduledTasks() const {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Checked()->GetScheduledTasks(list.GetAddressOf(), error); });
    return TasksOf(list);
}

std::vector<ScheduledTask> TaskScheduler::GetScheduledTasksOfImplementation(const ::Data::Structures::_UUID& id) const {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Checked()->GetScheduledTasksByImplementationId(&id, list.GetAddressOf(), error);
    });
    return TasksOf(list);
}

void TaskScheduler::DeleteScheduledTasks(const std::vector<ScheduledTask>& tasks) const {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Data_CreateObjectList(list.GetAddressOf());
    for (const ScheduledTask& task : tasks)
        list->Add(Held(task.GetInterface()));
    Core::CallChecked([&](Core::IErrorCode** error) { return Checked()->DeleteScheduledTasks(list.GetRaw(), error); });
}

TaskScheduler OpenTaskScheduler(const std::string& path, bool writable) {
    Core::Ptr<ZR::Interfaces::ITaskScheduler> scheduler;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_OpenTaskSchedulerDatabase(path.c_str(), writable, scheduler.GetAddressOf(), error);
    });
    return TaskScheduler(std::move(scheduler));
}

std::vector<::Data::DateTime> Data::BuildTaskPlan(const TaskRecurrence& recurrence, const ::Data::DateTime& from,
                                                  const ::Data::DateTime& to) {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_BuildTaskPlan(recurrence.Pattern, recurrence.Amount, recurrence.Repetitions, recurrence.BitField,
                                    recurrence.RangeFrom.GetInterface().GetRaw(),
                                    recurrence.RangeTo.GetInterface().GetRaw(), from.GetInterface().GetRaw(),
                                    to.GetInterface().GetRaw(), list.GetAddressOf(), error);
    });
    std::vector<::Data::DateTime> times;
    for (auto& time : Elements<::Data::Interfaces::IDateTime>(list))
        times.emplace_back(std::move(time));
    return times;
}

} // namespace ZR::Api

namespace ZR::Cli {

namespace {

std::string Fields(const ::Data::DateTime& value) {
    ::Data::Interfaces::IDateTime* time = value.operator->();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time->GetYear(), time->GetMonth(), time->GetDay(),
                  time->GetHour(), time->GetMinute(), time->GetSecond());
    return text;
}

} // namespace

std::string FormatShortDateTime(const ::Data::DateTime& value) { return Fields(value); }

std::string FormatDateTimeMilliseconds(const ::Data::DateTime& value) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", value->GetNanosecond() / 1000000);
    return Fields(value) + fraction;
}

std::string FormatLongDateTime(const ::Data::DateTime& value) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%09dZ", value->GetNanosecond());
    return Fields(value) + fraction;
}

std::vector<::Data::Structures::_UUID>
GetImplementationIds(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context) {
    if (context.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IExtensionContext>());
    Core::Ptr<::Data::Interfaces::IVariantList> list;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return context->GetImplementations(list.GetAddressOf(), error); });
    if (list.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IVariantList>());
    std::vector<::Data::Structures::_UUID> ids;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        ::Data::Variant item;
        list->GetAt(i, &item);
        ::Data::Structures::_UUID id{};
        std::memcpy(&id, item.Value, sizeof id);
        ids.push_back(id);
    }
    return ids;
}

Api::Extensions::ExtensionImplementation
GetExtensionImplementation(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context,
                           const ::Data::Structures::_UUID& id) {
    return MakeExtensionImplementation(context, id).Info;
}

std::vector<Api::Extensions::ExtensionImplementation>
GetExtensionImplementations(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context,
                            const std::vector<::Data::Structures::_UUID>& ids) {
    std::vector<Api::Extensions::ExtensionImplementation> list;
    for (const auto& id : ids)
        list.push_back(GetExtensionImplementation(context, id));
    return list;
}

Api::ScheduledTaskExecutionResult ExecuteTaskWithRecord(const Api::ScheduledTask& task,
                                                        const std::function<void()>& body) {
    const ::Data::DateTime start = ::Data::DateTime::Now();
    Core::Ptr<Core::IErrorCode> error;
    try {
        body();
    } catch (const std::exception& e) {
        error = Core::MakeError(Core::ErrorCodeStandard, e.what());
    } catch (...) {
        error = Core::MakeError(Core::ErrorCodeUncaught, "Unknown error occured during task invocation");
    }
    const ::Data::DateTime end = ::Data::DateTime::Now();
    return task.AddExecutionResult(start, end, error.GetRaw());
}

bool IsTaskDue(const ::Data::DateTime& now, const Api::ScheduledTask& task) {
    if (task.IsRealTime())
        return false;
    const Api::ScheduledTaskExecutionResult last = task.GetLastExecutionResult();
    if (last.IsEmpty())
        return true;
    const ::Data::DateTime next = last.GetNextScheduledRun();
    return now->CompareTo(next.GetInterface().GetRaw()) >= 0;
}

std::vector<Api::ScheduledTask> GetDueTasks(const Api::TaskScheduler& scheduler) {
    const ::Data::DateTime now = ::Data::DateTime::Now();
    std::vector<Api::ScheduledTask> due;
    for (const Api::ScheduledTask& task : scheduler.GetScheduledTasks())
        if (task.IsEnabled() && IsTaskDue(now, task))
            due.push_back(task);
    return due;
}

std::vector<Api::ScheduledTask> GetRealTimeTasks(const Api::TaskScheduler& scheduler) {
    std::vector<Api::ScheduledTask> tasks;
    for (const Api::ScheduledTask& task : scheduler.GetScheduledTasks())
        if (task.IsEnabled() && task.IsRealTime())
            tasks.push_back(task);
    return tasks;
}

std::vector<PlanEntry> BuildPlan(const std::vector<Api::ScheduledTask>& tasks, const ::Data::DateTime& from,
                                 const ::Data::DateTime& to) {
    // Keyed by the 100-nanosecond tick count: equal points in time share one entry.
    std::map<std::int64_t, PlanEntry> byTime;
    const std::int64_t first = from->GetTicks();
    auto add = [&](const ::Data::DateTime& time, const Api::ScheduledTask& task) {
        const std::int64_t ticks = time->GetTicks();
        if (ticks <= first)
            return;
        PlanEntry& entry = byTime[ticks];
        if (entry.Time.IsEmpty())
            entry.Time = time;
        entry.Tasks.push_back(task);
    };
    for (const Api::ScheduledTask& task : tasks) {
        if (task.IsRealTime()) {
            for (const ::Data::DateTime& time : Api::Data::BuildTaskPlan(task.GetRecurrence(), from, to))
                add(time, task);
        } else {
            add(task.GetNextRun(), task);
        }
    }
    std::vector<PlanEntry> plan;
    for (auto& [ticks, entry] : byTime)
        plan.push_back(std::move(entry));
    return plan;
}

void AddExtensionLibrary(const Core::Ptr<ZR::Interfaces::IExtensionContext>& context, const std::string& path,
                         Core::Ptr<Platform::Interfaces::IDll>* loaded) {
    if (context.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IExtensionContext>());
    Core::Ptr<Platform::Interfaces::IDll> library;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Platform::Windows::Module::LoadDll(path.c_str(), library.GetAddressOf(), error);
    });
    Core::CallChecked([&](Core::IErrorCode** error) { return context->AddModule(library.GetRaw(), error); });
    if (loaded != nullptr)
        *loaded = library;
}

std::vector<Api::ScheduledTask> GetTasksOfImplementation(const Api::TaskScheduler& scheduler,
                                                         const ::Data::Structures::_UUID& id) {
    return scheduler.GetScheduledTasksOfImplementation(id);
}

void DeleteTasks(const Api::TaskScheduler& scheduler, const std::vector<Api::ScheduledTask>& tasks) {
    scheduler.DeleteScheduledTasks(tasks);
}

Core::Ptr<Core::IErrorCode> GetError(const Api::ScheduledTaskExecutionResult& record) { return record.GetError(); }

namespace {

[[noreturn]] void ParsingFailed() { throw Platform::CommandLine::UsageError("Parsing failed!"); }

template <class T>
T ParseLeading(const std::string& text) {
    T value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    static_cast<void>(end);
    if (error != std::errc())
        ParsingFailed();
    return value;
}

} // namespace

std::uint32_t ParseRunPeriod(const std::string& text) {
    if (text.empty() || text.front() < '0' || text.front() > '9')
        ParsingFailed();
    return ParseLeading<std::uint32_t>(text);
}

std::int64_t ParseSigned64(const std::string& text) { return ParseLeading<std::int64_t>(text); }

std::int32_t ParseSigned32(const std::string& text) { return ParseLeading<std::int32_t>(text); }

::Data::Structures::_UUID ParseTagId(const std::string& text) {
    const std::string rest(Core::UuidTextCore(text));
    // Only the plain 8-4-4-4-12 form is taken from here on.
    bool plain = rest.size() == 36;
    for (std::size_t i = 0; plain && i < rest.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        plain = dash ? rest[i] == '-' : std::isxdigit(static_cast<unsigned char>(rest[i])) != 0;
    }
    if (!plain)
        ParsingFailed();
    return ::Data::Uuid::FromString(rest).GetValue();
}

} // namespace ZR::Cli
