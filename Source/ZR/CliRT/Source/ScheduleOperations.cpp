// The schedule commands and the listings of the schedule.
#include "PropertyModel.h"
#include "ScheduledTasks.h"
#include "SystemInstanceImpl.h"

#include <Data/Uuid.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <strings.h>

namespace ZR::Cli {

using Api::Extensions::ExtensionImplementation;
namespace Internal = Api::Extensions::Internal;

namespace {

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

std::string UuidText(const Data::Structures::_UUID& id) { return Data::Uuid(id).ToString(); }

std::string Format(const char* format, auto... values) {
    const int size = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, format, values...);
    return text;
}

std::int32_t RunPeriodOf(const std::string& text) {
    const std::uint32_t period = ParseRunPeriod(text);
    // The database keeps the period as a signed 32-bit number.
    if (period > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw Platform::CommandLine::UsageError("Parsing failed!");
    return static_cast<std::int32_t>(period);
}

// A task's properties are stored before it is enabled, so a failure leaves no task to run.
Api::ScheduledTask StoreNewTask(const Api::TaskScheduler& scheduler, const Api::ScheduledTask& task,
                                const Data::Properties& properties) {
    try {
        task.SetProperties(properties);
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            Braces("Set properties to task with ID: {} and TAG_ID: {}", task.GetId(), UuidText(task.GetTagId())));
        task.Update(task.GetName(), task.GetDescription(), task.GetRunPeriodMinutes(), true);
    } catch (...) {
        try {
            scheduler.DeleteScheduledTasks({task});
        } catch (const std::exception&) {
        }
        throw;
    }
    return task;
}

std::int32_t MinutesOf(const Api::Data::TaskRecurrence& recurrence) {
    const std::int64_t amount = recurrence.Amount;
    std::int64_t minutes = 1440;
    switch (recurrence.Pattern) {
    case -3: minutes = amount / 60000; break;
    case -2: minutes = amount / 60; break;
    case -1: minutes = amount; break;
    case 0: minutes = amount * 60; break;
    case 1: minutes = amount * 1440; break;
    case 2: minutes = amount * 10080; break;
    case 3: minutes = amount * 43200; break;
    case 4: minutes = amount * 525600; break;
    default: break;
    }
    if (minutes > std::numeric_limits<std::int32_t>::max() || minutes < 0)
        throw std::runtime_error("The recurrence of the task is too long for a run period in minutes");
    return static_cast<std::int32_t>(minutes);
}

std::int32_t PatternOf(const std::string& text) {
    static const struct {
        const char* name;
        std::int32_t code;
    } patterns[] = {{"Milliseconds", -3}, {"Seconds", -2}, {"Minutes", -1}, {"Hours", 0},
                    {"Days", 1},          {"Weeks", 2},    {"Months", 3},   {"Years", 4}};
    for (const auto& pattern : patterns)
        if (strcasecmp(pattern.name, text.c_str()) == 0)
            return pattern.code;
    throw Platform::CommandLine::UsageError(
        "Unknown period type " + text +
        ". Expected one of Milliseconds, Seconds, Minutes, Hours, Days, Weeks, Months, Years");
}

Data::DateTime DateTimeOf(const std::string& text) { return Data::DateTime::FromIso8601(text); }

// A recurrence runs every Amount units; no other amount can be planned.
std::int32_t AmountOf(const std::string& text) {
    const std::int32_t amount = ParseSigned32(text);
    if (amount < 1)
        throw Platform::CommandLine::UsageError("Period " + text + " is not possible: it must be at least 1");
    return amount;
}

// A weekday mask, day of month or month: 0 (any) up to the largest value.
std::int32_t CalendarField(const std::string& text, const char* option, std::int32_t largest) {
    const std::int32_t value = ParseSigned32(text);
    if (value < 0 || value > largest)
        throw Platform::CommandLine::UsageError(
            Braces("The option {} takes a value from 0 to {}, not {}", option, largest, text));
    return value;
}

} // namespace

std::int32_t SystemInstanceImpl::OnScheduleImplementation(const ExtensionImplementation& implementation,
                                                          const std::string& name, const std::string& description,
                                                          const std::string& tagId, const std::string& runPeriod) {
    EnableLogging();
    const Api::Extensions::Implementation record = MakeExtensionImplementation(m_context, implementation.Id);
    const Data::Properties properties = ReadPropertiesFromConsole(GetStoredImplementationProperties(record));
    const Api::TaskScheduler scheduler = OpenTaskScheduler(true);
    const std::int32_t period = RunPeriodOf(runPeriod);
    const Data::Structures::_UUID tag = ParseTagId(tagId);
    const Api::ScheduledTask task =
        scheduler.CreateScheduledTask(tag, record.Info.InterfaceId, record.Info.Id, name, description, period, false);
    Log(Platform::Logger::LevelInfo, __func__, __LINE__,
        Braces("Created new scheduled task with ID: {} and TAG_ID: {}", task.GetId(), UuidText(tag)));
    StoreNewTask(scheduler, task, properties);
    PrintSuccess(Braces("Task with id {} inserted successfully", task.GetId()));
    return 0;
}

std::int32_t SystemInstanceImpl::OnScheduleRealTimeImplementation(
    const ExtensionImplementation& implementation, std::int32_t periodKind, const std::string& name,
    const std::string& description, const std::string& tagId, const std::string& period, const std::string& start,
    const std::string& end, const std::string& weekdays, const std::string& repeats, const std::string& day,
    const std::string& month) {
    EnableLogging();
    // The calendar fields are checked before anything is asked or stored.
    const std::int32_t weekdayBits = CalendarField(weekdays, "--weekdays", 127);
    std::int32_t dayBits = day.empty() ? 0 : CalendarField(day, "--day", 31);
    std::int32_t monthBits = month.empty() ? 0 : CalendarField(month, "--month", 12);
    // As dateutil's rules: a monthly or yearly task given no day and no weekdays runs on the day it
    // starts, a yearly one given no month either also in the month it starts; not every day.
    if ((periodKind == 3 || periodKind == 4) && dayBits == 0 && weekdayBits == 0) {
        const Data::DateTime first = start.empty() ? Data::DateTime::Now() : DateTimeOf(start);
        dayBits = first->GetDay();
        if (periodKind == 4 && monthBits == 0)
            monthBits = first->GetMonth();
    }
    const Api::Extensions::Implementation record = MakeExtensionImplementation(m_context, implementation.Id);
    const Data::Properties properties = ReadPropertiesFromConsole(GetStoredImplementationProperties(record));
    Api::Data::TaskRecurrence recurrence;
    recurrence.Amount = AmountOf(period);
    recurrence.BitField = weekdayBits | (dayBits << 7) | (monthBits << 12);
    recurrence.Repetitions = repeats.empty() ? 0 : ParseSigned32(repeats);
    if (!start.empty())
        recurrence.RangeFrom = DateTimeOf(start);
    if (!end.empty())
        recurrence.RangeTo = DateTimeOf(end);
    const Api::TaskScheduler scheduler = OpenTaskScheduler(true);
    recurrence.Pattern = periodKind;
    const Data::Structures::_UUID tag = ParseTagId(tagId);
    const Api::ScheduledTask task = scheduler.CreateRealTimeTask(tag, record.Info.InterfaceId, record.Info.Id, name,
                                                                 description, recurrence, false);
    Log(Platform::Logger::LevelInfo, __func__, __LINE__,
        Braces("Created new realtime task with ID: {} and TAG_ID: {}", task.GetId(), UuidText(tag)));
    StoreNewTask(scheduler, task, properties);
    PrintSuccess(Braces("Task with id {} inserted successfully. Next execution will be at {}", task.GetId(),
                        FormatDateTimeMilliseconds(task.GetNextRun())));
    return 0;
}

std::int32_t SystemInstanceImpl::OnUnscheduleImplementation(const ExtensionImplementation& implementation) {
    EnableLogging();
    const Api::TaskScheduler scheduler = OpenTaskScheduler(true);
    const std::vector<Api::ScheduledTask> tasks = GetTasksOfImplementation(scheduler, implementation.Id);
    for (const Api::ScheduledTask& task : tasks)
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            Braces("Task {} with id {} will be removed", task.GetName(), task.GetId()));
    DeleteTasks(scheduler, tasks);
    return 0;
}

std::int32_t SystemInstanceImpl::OnModifyScheduledTask(const std::string& taskId,
                                                       const std::optional<std::string>& name,
                                                       const std::optional<std::string>& description,
                                                       const std::optional<std::string>& tagId,
                                                       const std::optional<std::string>& runPeriod, bool scheduleNow) {
    EnableLogging();
    const std::int64_t id = ParseSigned64(taskId);
    const Api::TaskScheduler scheduler = OpenTaskScheduler(true);
    for (const Api::ScheduledTask& task : scheduler.GetScheduledTasks()) {
        if (task.GetId() != id)
            continue;
        if (name)
            task.Update(*name, task.GetDescription(), task.GetRunPeriodMinutes(), task.IsEnabled());
        if (description)
            task.Update(task.GetName(), *description, task.GetRunPeriodMinutes(), task.IsEnabled());
        if (tagId)
            Log(Platform::Logger::LevelError, __func__, __LINE__, "Change of TagId is not yet supported!");
        if (runPeriod)
            task.Update(task.GetName(), task.GetDescription(), RunPeriodOf(*runPeriod), task.IsEnabled());
        if (scheduleNow) {
            if (!task.GetLastExecutionResult().IsEmpty())
                task.SetNextScheduledRun(Data::DateTime::Now());
        }
        if (task.IsRealTime()) {
            if (!runPeriod) {
                const std::int32_t minutes = MinutesOf(task.GetRecurrence());
                Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                    Braces("Converting realtime recurrence amount to minutes: {}", minutes));
                task.Update(task.GetName(), task.GetDescription(), minutes, task.IsEnabled());
            }
            Log(Platform::Logger::LevelInfo, __func__, __LINE__, "Removing existing recurrence");
            task.RemoveRecurrence();
        }
        Log(Platform::Logger::LevelInfo, __func__, __LINE__, Braces("Task with ID: {} modified", task.GetId()));
        PrintSuccess(Braces("Task with id {} modified successfully", task.GetId()));
    }
    return 0;
}

std::int32_t SystemInstanceImpl::OnModifyRealTimeTask(
    const std::string& taskId, const std::optional<std::string>& name, const std::optional<std::string>& description,
    const std::optional<std::string>& tagId, const std::optional<std::string>& periodType,
    const std::optional<std::string>& period, const std::optional<std::string>& start,
    const std::optional<std::string>& end, const std::optional<std::string>& weekdays,
    const std::optional<std::string>& repeats, const std::optional<std::string>& day,
    const std::optional<std::string>& month) {
    EnableLogging();
    const std::int64_t id = ParseSigned64(taskId);
    // Every text is read before anything changes.
    const std::optional<std::int32_t> pattern =
        periodType ? std::optional<std::int32_t>(PatternOf(*periodType)) : std::nullopt;
    auto number = [](const std::optional<std::string>& text) {
        return text ? std::optional<std::int32_t>(ParseSigned32(*text)) : std::nullopt;
    };
    const std::optional<std::int32_t> amount = period ? std::optional<std::int32_t>(AmountOf(*period)) : std::nullopt;
    auto field = [](const std::optional<std::string>& text, const char* option, std::int32_t largest) {
        return text ? std::optional<std::int32_t>(CalendarField(*text, option, largest)) : std::nullopt;
    };
    const std::optional<std::int32_t> weekdayBits = field(weekdays, "--weekdays", 127);
    const std::optional<std::int32_t> dayBits = field(day, "--day", 31);
    const std::optional<std::int32_t> monthBits = field(month, "--month", 12);
    const std::optional<std::int32_t> repetitions = number(repeats);
    const std::optional<Data::DateTime> from = start ? std::optional<Data::DateTime>(DateTimeOf(*start)) : std::nullopt;
    const std::optional<Data::DateTime> to = end ? std::optional<Data::DateTime>(DateTimeOf(*end)) : std::nullopt;
    const Api::TaskScheduler scheduler = OpenTaskScheduler(true);
    for (const Api::ScheduledTask& task : scheduler.GetScheduledTasks()) {
        if (task.GetId() != id)
            continue;
        Api::Data::TaskRecurrence recurrence;
        if (task.IsRealTime()) {
            recurrence = task.GetRecurrence();
        } else {
            recurrence.Pattern = -1;
            recurrence.Amount = task.GetRunPeriodMinutes();
            recurrence.Repetitions = 0;
            recurrence.BitField = 0;
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                Braces("Task with ID: {} will be converted into realtime task", task.GetId()));
        }
        if (name)
            task.Update(*name, task.GetDescription(), task.GetRunPeriodMinutes(), task.IsEnabled());
        if (description)
            task.Update(task.GetName(), *description, task.GetRunPeriodMinutes(), task.IsEnabled());
        if (tagId)
            Log(Platform::Logger::LevelError, __func__, __LINE__, "Change of TagId is not yet supported!");
        if (amount)
            recurrence.Amount = *amount;
        if (weekdayBits)
            recurrence.BitField = (recurrence.BitField & ~0x7F) | (*weekdayBits & 0x7F);
        if (dayBits)
            recurrence.BitField = (recurrence.BitField & ~(0x1F << 7)) | ((*dayBits & 0x1F) << 7);
        if (monthBits)
            recurrence.BitField = (recurrence.BitField & ~(0xF << 12)) | ((*monthBits & 0xF) << 12);
        if (repetitions)
            recurrence.Repetitions = *repetitions;
        if (from)
            recurrence.RangeFrom = *from;
        if (to)
            recurrence.RangeTo = *to;
        if (pattern)
            recurrence.Pattern = *pattern;
        task.SetRecurrence(recurrence);
        Log(Platform::Logger::LevelInfo, __func__, __LINE__, Braces("Task with ID: {} modified", task.GetId()));
        PrintSuccess(Braces("Task with id {} modified successfully", task.GetId()));
    }
    return 0;
}

std::int32_t SystemInstanceImpl::OnConfigureScheduledImplementation(const std::string& taskId) {
    EnableLogging();
    const std::int64_t id = ParseSigned64(taskId);
    const Api::TaskScheduler scheduler = OpenTaskScheduler(true);
    const std::vector<Api::ScheduledTask> tasks = scheduler.GetScheduledTasks();
    const std::vector<ExtensionImplementation> implementations =
        GetExtensionImplementations(m_context, GetImplementationIds(m_context));
    for (const Api::ScheduledTask& task : tasks) {
        if (task.GetId() != id)
            continue;
        const Data::Uuid implementationId(task.GetImplementationId());
        const auto found =
            std::find_if(implementations.begin(), implementations.end(),
                         [&](const ExtensionImplementation& item) { return Data::Uuid(item.Id) == implementationId; });
        if (found == implementations.end())
            throw std::runtime_error("No element was found that matches given predicate.");
        const Api::Extensions::Implementation record = MakeExtensionImplementation(m_context, found->Id);
        Data::Properties properties = GetStoredImplementationProperties(record);
        const Data::Properties stored = task.GetProperties();
        for (const std::string& property : properties.GetNames()) {
            if (!stored.GetInterface()->Exists(property.c_str()))
                continue;
            const Data::Variant value = Internal::GetCurrentValue(stored, property);
            if (Internal::IsValueSet(value))
                properties.SetValue(property, value);
        }
        const Data::Properties edited = ReadPropertiesFromConsole(properties);
        Log(Platform::Logger::LevelInfo, __func__, __LINE__, Braces("Task with ID: {} modified", task.GetId()));
        task.SetProperties(edited);
        Log(Platform::Logger::LevelInfo, __func__, __LINE__,
            Braces("Set properties to task with ID: {} and TAG_ID: {}", task.GetId(), UuidText(task.GetTagId())));
        PrintSuccess(Braces("Task with id {} modified successfully", task.GetId()));
    }
    return 0;
}

std::int32_t SystemInstanceImpl::PrintScheduledTaskProperties(std::int32_t taskId, bool resolve) {
    EnableLogging();
    const Api::TaskScheduler scheduler = OpenTaskScheduler(false);
    Api::ScheduledTask found;
    for (const Api::ScheduledTask& task : scheduler.GetScheduledTasks())
        if (task.GetId() == taskId) {
            found = task;
            break;
        }
    if (found.GetInterface().IsEmpty())
        throw std::runtime_error(Braces("No scheduled task has the id {}", taskId));
    Data::Properties properties = found.GetProperties();
    Internal::KeepAlive keepAlive;
    if (resolve) {
        Internal::ResolvePropertiesOptions options(false, false);
        options.NotResolvedHandling = Internal::NotResolvedThrow;
        Internal::ResolveProperties(properties, options, true, keepAlive);
    }
    PrintProperties(properties);
    return 0;
}

namespace {

// A folder without a task database has no tasks to list.
bool HasTaskDatabase(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

std::int32_t SystemInstanceImpl::PrintScheduledTasks(const ExtensionImplementation* implementation) {
    const Platform::Console console = GetConsole();
    std::vector<Api::ScheduledTask> tasks;
    if (HasTaskDatabase(m_schedulerDatabasePath)) {
        const Api::TaskScheduler scheduler = OpenTaskScheduler(false);
        tasks = implementation != nullptr ? GetTasksOfImplementation(scheduler, implementation->Id)
                                          : scheduler.GetScheduledTasks();
    }
    console.Write(Format("%-4s %-15s %-36s %-8s %-8s %-20s %s", "Id", "Name", "TagId", "Period", "Enabled", "NextRun",
                         "Description") +
                  "\n");
    for (const Api::ScheduledTask& task : tasks) {
        const Api::ScheduledTaskExecutionResult last = task.GetLastExecutionResult();
        const std::string next = last.IsEmpty() ? "ASAP" : FormatShortDateTime(last.GetNextScheduledRun());
        console.Write(Format("%-4lld %-15s %-36s %-8d %-8s %-20s %s", static_cast<long long>(task.GetId()),
                             task.GetName().c_str(), UuidText(task.GetTagId()).c_str(), task.GetRunPeriodMinutes(),
                             task.IsEnabled() ? "true" : "false", next.c_str(), task.GetDescription().c_str()) +
                      "\n");
    }
    return 0;
}

std::int32_t SystemInstanceImpl::PrintScheduledTaskErrors() {
    const Platform::Console console = GetConsole();
    console.Write(Format("%-4s %-15s %-20s %s", "Id", "Name", "Time", "Error") + "\n");
    if (!HasTaskDatabase(m_schedulerDatabasePath))
        return 0;
    const Api::TaskScheduler scheduler = OpenTaskScheduler(false);
    for (const Api::ScheduledTask& task : scheduler.GetScheduledTasks()) {
        const Api::ScheduledTaskExecutionResult last = task.GetLastExecutionResult();
        if (last.IsEmpty())
            continue;
        const Core::Ptr<Core::IErrorCode> error = GetError(last);
        if (error.IsEmpty())
            continue;
        console.Write(Format("%-4lld %-15s %-20s %s", static_cast<long long>(task.GetId()), task.GetName().c_str(),
                             FormatShortDateTime(last.GetStartTime()).c_str(),
                             std::string(error->GetMessage(), error->GetLength()).c_str()) +
                      "\n");
    }
    return 0;
}

std::int32_t SystemInstanceImpl::PrintTaskSchedule() {
    if (!HasTaskDatabase(m_schedulerDatabasePath))
        return 0;
    const Api::TaskScheduler scheduler = OpenTaskScheduler(false);
    for (const Api::ScheduledTask& task : scheduler.GetScheduledTasks()) {
        const std::string tag = UuidText(task.GetTagId());
        if (task.IsRealTime()) {
            PrintSuccess(Braces("Next scheduled run for {} [{}] ({}) will be at {}", task.GetName(), task.GetId(), tag,
                                FormatLongDateTime(task.GetNextRun())),
                         true);
            continue;
        }
        const Api::ScheduledTaskExecutionResult last = task.GetLastExecutionResult();
        if (last.IsEmpty()) {
            PrintFailure(Braces("First scheduled run for {} [{}] ({}) will be ASAP", task.GetName(), task.GetId(), tag),
                         true);
            continue;
        }
        PrintSuccess(Braces("Next scheduled run for {} [{}] ({}) will be at {}", task.GetName(), task.GetId(), tag,
                            FormatLongDateTime(last.GetNextScheduledRun())),
                     true);
        if (const Core::Ptr<Core::IErrorCode> error = GetError(last); !error.IsEmpty())
            PrintFailure(Braces("Previous scheduled run for {} [{}] ({}) failed with error: {}\n", task.GetId(),
                                task.GetName(), tag, std::string(error->GetMessage(), error->GetLength())),
                         true);
    }
    return 0;
}

} // namespace ZR::Cli
