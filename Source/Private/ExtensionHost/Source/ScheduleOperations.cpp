// The schedule and scheduler operations the command tree binds. Until the task-scheduler
// work lands they refuse with the values they were given, so a run never pretends success.
#include "SystemInstanceImpl.h"

#include <Data/Uuid.h>

#include <stdexcept>

namespace ZR::Cli {

using Api::Extensions::ExtensionImplementation;

namespace {

// An absent value prints as the bare word none, while a given one is put in quotes, so a text that
// really is none prints as "none" and the two stay distinct. A given but empty text prints as "".
std::string Shown(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "none"; }

// Required texts go through here, so an empty argument still shows as "" instead of leaving a gap
// between two commas.
std::string Quoted(const std::string& value) { return "\"" + value + "\""; }

// Joins the operation name and its values into one message and throws it as std::runtime_error.
// The operations below have no return statement although they return an integer; that holds only
// because this function never returns. If it could, control would run off their end, which is
// undefined behaviour.
[[noreturn]] void NotAvailable(const std::string& operation, const std::vector<std::string>& values) {
    std::string text = "Scheduling is not available in this build: " + operation + "(";
    // The separator goes before every value but the first, so two values give (a, b) and an empty
    // list gives ().
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i > 0 ? ", " : "") + values[i];
    throw std::runtime_error(text + ")");
}

// The id is printed in its Uuid text form and without quotes, unlike the free texts.
std::string IdOf(const ExtensionImplementation& implementation) { return Data::Uuid(implementation.Id).ToString(); }

} // namespace

std::int32_t SystemInstanceImpl::OnScheduleImplementation(const ExtensionImplementation& implementation,
                                                          const std::string& name, const std::string& description,
                                                          const std::string& tagId, const std::string& runPeriod) {
    NotAvailable("OnScheduleImplementation",
                 {IdOf(implementation), Quoted(name), Quoted(description), Quoted(tagId), Quoted(runPeriod)});
}

// The period kind arrives as a number and prints bare; the period, start, end and calendar fields
// are echoed as received, with no parsing or range check.
std::int32_t SystemInstanceImpl::OnScheduleRealTimeImplementation(
    const ExtensionImplementation& implementation, std::int32_t periodKind, const std::string& name,
    const std::string& description, const std::string& tagId, const std::string& period, const std::string& start,
    const std::string& end, const std::string& weekdays, const std::string& repeats, const std::string& day,
    const std::string& month) {
    NotAvailable("OnScheduleRealTimeImplementation",
                 {IdOf(implementation), std::to_string(periodKind), Quoted(name), Quoted(description), Quoted(tagId),
                  Quoted(period), Quoted(start), Quoted(end), Quoted(weekdays), Quoted(repeats), Quoted(day),
                  Quoted(month)});
}

std::int32_t SystemInstanceImpl::OnUnscheduleImplementation(const ExtensionImplementation& implementation) {
    NotAvailable("OnUnscheduleImplementation", {IdOf(implementation)});
}

// Optional fields use Shown, so the message tells a field that was left out (none) from one given
// as empty ("").
std::int32_t SystemInstanceImpl::OnModifyScheduledTask(const std::string& taskId,
                                                       const std::optional<std::string>& name,
                                                       const std::optional<std::string>& description,
                                                       const std::optional<std::string>& tagId,
                                                       const std::optional<std::string>& runPeriod, bool scheduleNow) {
    NotAvailable("OnModifyScheduledTask", {Quoted(taskId), Shown(name), Shown(description), Shown(tagId),
                                           Shown(runPeriod), scheduleNow ? "true" : "false"});
}

// Here the period type is an optional text, whereas OnScheduleRealTimeImplementation takes its
// period kind as an integer.
std::int32_t SystemInstanceImpl::OnModifyRealTimeTask(
    const std::string& taskId, const std::optional<std::string>& name, const std::optional<std::string>& description,
    const std::optional<std::string>& tagId, const std::optional<std::string>& periodType,
    const std::optional<std::string>& period, const std::optional<std::string>& start,
    const std::optional<std::string>& end, const std::optional<std::string>& weekdays,
    const std::optional<std::string>& repeats, const std::optional<std::string>& day,
    const std::optional<std::string>& month) {
    NotAvailable("OnModifyRealTimeTask",
                 {Quoted(taskId), Shown(name), Shown(description), Shown(tagId), Shown(periodType), Shown(period),
                  Shown(start), Shown(end), Shown(weekdays), Shown(repeats), Shown(day), Shown(month)});
}

std::int32_t SystemInstanceImpl::OnConfigureScheduledImplementation(const std::string& taskId) {
    NotAvailable("OnConfigureScheduledImplementation", {Quoted(taskId)});
}

std::int32_t SystemInstanceImpl::OnRun(bool immediately, const std::string& period, bool keepRunning,
                                       const std::vector<std::int32_t>& taskIds) {
    // The ids are folded into one bracketed value so that they read as a single argument: 3 and 7
    // give [3, 7], and no ids give []. The closing bracket is added in the call below.
    std::string ids = "[";
    for (std::size_t i = 0; i < taskIds.size(); ++i)
        ids += (i > 0 ? ", " : "") + std::to_string(taskIds[i]);
    NotAvailable("OnRun", {immediately ? "true" : "false", Quoted(period), keepRunning ? "true" : "false", ids + "]"});
}

std::int32_t SystemInstanceImpl::PrintScheduledTaskProperties(std::int32_t taskId, bool resolve) {
    NotAvailable("PrintScheduledTaskProperties", {std::to_string(taskId), resolve ? "true" : "false"});
}

// A null implementation is valid and prints as all; the pointer is dereferenced only after the
// null check.
std::int32_t SystemInstanceImpl::PrintScheduledTasks(const ExtensionImplementation* implementation) {
    NotAvailable("PrintScheduledTasks", {implementation != nullptr ? IdOf(*implementation) : std::string("all")});
}

// With no arguments to echo, the message ends in PrintScheduledTaskErrors().
std::int32_t SystemInstanceImpl::PrintScheduledTaskErrors() { NotAvailable("PrintScheduledTaskErrors", {}); }

std::int32_t SystemInstanceImpl::PrintTaskSchedule() { NotAvailable("PrintTaskSchedule", {}); }

} // namespace ZR::Cli
