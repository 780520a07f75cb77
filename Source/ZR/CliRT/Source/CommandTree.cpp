/*
 * Builds the tree of commands, options and handlers that a command line is matched against.
 * PrepareCli lays out the full root, with one group for each kind of extension and the scheduler
 * commands; PrepareSimpleCli instead makes each implementation a root command that runs itself.
 * Both hand an implementation to SetupImplementationCliOnCommand, which uses SetupInvoke to turn
 * its properties into options. Handlers hold pointers to options and references to the extension
 * lists and read them only when they run, so the lists must be filled before the tree is built and
 * stay unchanged while it is in use.
 */
#include "PropertyModel.h"
#include "SystemInstanceImpl.h"

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

namespace ZR::Cli {

using Api::Extensions::ExtensionImplementation;
using Platform::CommandLine::Argument;
using Platform::CommandLine::Command;
using Platform::CommandLine::Option;
using Platform::CommandLine::OptionType;
namespace Internal = Api::Extensions::Internal;

namespace {

// This text serves as the command name of an implementation and as the key under which its
// configuration is cleared, so a change of its form affects both.
std::string UuidText(const Data::Structures::_UUID& id) { return Data::Uuid(id).ToString(); }

// A task identifier: the whole text is the number.
std::int32_t ParseTaskId(const std::string& text) {
    // The cast to 32 bits relies on the Int32 passed to ParseWholeNumber, which has to keep the
    // number in that range.
    return static_cast<std::int32_t>(Api::Extensions::Internal::ParseWholeNumber(
        text, Data::Structures::ValueType::Int32, "argument ScheduledTaskId"));
}

// Called from handlers, so a missing argument is reported when the command runs, not while the
// tree is built. The reference points into the argument and is good only while that value stays in
// place.
const std::string& RequiredValue(const Argument* argument) {
    if (!argument->value)
        throw Platform::CommandLine::UsageError("argument " + argument->name + " is required");
    return *argument->value;
}

// Keeps "not given" apart from "given as empty": an option left out yields nullopt, while one set
// to an empty text yields an empty string. The commands that modify a task need this difference,
// whereas those that add one use GetValueOr with a default.
std::optional<std::string> ValueIfSet(const Option* option) {
    // The result is dropped here; the call matters only for what GetValueOr itself does with an
    // option that is not single-valued.
    if (option->kind != OptionType::SingleValue)
        option->GetValueOr("");
    return option->isSet ? std::optional<std::string>(option->value) : std::nullopt;
}

std::string NewUuidText() {
    Data::Structures::_UUID id{};
    Data_NewUuid(&id);
    return UuidText(id);
}

// Pointers to options that the command handed out, not owned here. Handlers capture the struct by
// value, which copies the pointers and not the options, so they see what parsing has stored by the
// time they run.
struct TaskIdentity {
    Option* name = nullptr;
    Option* description = nullptr;
    Option* tag = nullptr;
};

// Shared by the basic and realtime forms of both adding and modifying a task, so an option changed
// here changes in all four. No default is applied here; the help texts only describe it and each
// handler decides what an unset option means.
TaskIdentity AddTaskIdentityOptions(Command& command) {
    TaskIdentity identity;
    identity.name = command.AddOption("-n|--name&<SchedluedTaskName>", "Name of the scheduled task. Default is unnamed",
                                      OptionType::SingleValue);
    identity.description =
        command.AddOption("-d|--desc&<SchedluedTaskDesc>", "Description of the scheduled task. Default is underscribed",
                          OptionType::SingleValue);
    identity.tag = command.AddOption(
        "-t|--tagid&<UUID>",
        "Tag Id in form of task group identification. Must be of type UUID. Default is generated automatically",
        OptionType::SingleValue);
    return identity;
}

struct Recurrence {
    Option* period = nullptr;
    Option* start = nullptr;
    Option* end = nullptr;
    Option* weekdays = nullptr;
    Option* repeats = nullptr;
    Option* day = nullptr;
    Option* month = nullptr;
};

// The placeholder and the unit only shape the help of --period: with "PeriodSeconds" and "s" it
// reads "Default value is 1 s". Neither reaches the handler, which learns the unit in another way,
// from a fixed period kind or from --type.
Recurrence AddRecurrenceOptions(Command& command, const std::string& placeholder, const std::string& unit) {
    Recurrence recurrence;
    recurrence.period = command.AddOption(
        "-p|--period&<" + placeholder + ">",
        "Run period on how often implementation should invoke. Default value is 1 " + unit, OptionType::SingleValue);
    recurrence.start = command.AddOption(
        "-s|--start&<DateTime>",
        "Starting date from when task should start executing. Default value is null which means that task is always "
        "scheduled and offseted from 00:00:00.000Z",
        OptionType::SingleValue);
    recurrence.end = command.AddOption("-e|--end&<DateTime>",
                                       "Ending date until when task should execute. After this date task will not be "
                                       "scheduled again. Do not pass this option if you want task to execute forever.",
                                       OptionType::SingleValue);
    // As the help describes the bits, Monday to Friday is 1 + 2 + 4 + 8 + 16 = 31 and the weekend
    // is 32 + 64 = 96. The number travels as text; nothing is parsed or checked here.
    recurrence.weekdays = command.AddOption(
        "-w|--weekdays&<Integer>",
        "On which days in week task is allowed to execute. Pass in number. Each bit represents weekday where Monday is "
        "LSB and Sunday is MSB. Only first 7 bits are used. Use windows calculator to calculate days.",
        OptionType::SingleValue);
    recurrence.repeats = command.AddOption(
        "-r|--repeats&<Integer>",
        "How many times to execute task within a given timeslice. Default scheduler timeslice is 1 minute.",
        OptionType::SingleValue);
    // The empty part before the bar leaves this option and --month without a short form; "-d"
    // already belongs to --desc on the same commands.
    recurrence.day =
        command.AddOption("|--day", "In which day of month its allowed to execute", OptionType::SingleValue);
    recurrence.month =
        command.AddOption("|--month", "In which month of the year its allowed to execute", OptionType::SingleValue);
    return recurrence;
}

// The root command of an implementation in simple mode: its name, blanks as "-", lower case.
std::string SimpleCommandName(const std::string& name) {
    // "Daily Price Import" becomes "daily-price-import". Other characters are kept, and names that
    // differ only in letter case, or in a blank against a dash, map to the same command.
    std::string text = name;
    std::replace(text.begin(), text.end(), ' ', '-');
    return Core::ToLower(text);
}

} // namespace

void SystemInstanceImpl::PrepareCli() {
    m_application.AddCommand("modules", [this](Command& modules) {
        modules.description = "List supported dll modules";
        modules.handler = [this] { return OnListModules(); };
    });
    SetupModuleCli("replicators", m_replicators);
    SetupModuleCli("processors", m_processors);
    SetupModuleCli("monitors", m_monitors);
    SetupModuleCli("controllers", m_controllers);
    PrepareSchedulerCli();
}

// The name is the word typed at the root, and the list has to be one of the instance's own
// vectors: the handlers made below go on referring to it and to its elements after this method has
// returned.
void SystemInstanceImpl::SetupModuleCli(const std::string& name, const std::vector<ExtensionImplementation>& list) {
    // Capturing the reference parameter by reference binds to the vector itself, not to the
    // parameter, so the capture outlives this call.
    m_application.AddCommand(name, [this, &list](Command& kind) {
        kind.description = "Display implementation information and properties about implementation";
        kind.AddCommand("list", [this, &list](Command& listCommand) {
            listCommand.description = "List all implementations";
            listCommand.handler = [this, &list] { return PrintModuleImplementations(list); };
        });
        // The column for the names is the longest name plus one. For names of 5 and 9 characters
        // the width is 10; the padding fills both to 10 and one more blank follows, so both
        // descriptions start after 11 characters. An empty list gives a width of 1 that no command
        // uses.
        std::size_t width = 0;
        for (const ExtensionImplementation& item : list)
            width = std::max(width, item.Name.size());
        ++width;
        // Commands are named by id here, so two implementations with the same name still get
        // separate commands; the readable name goes into the description instead.
        for (const ExtensionImplementation& item : list)
            kind.AddCommand(UuidText(item.Id), [this, &item, width](Command& command) {
                SetupImplementationCliOnCommand(command, item, false, width);
            });
    });
}

void SystemInstanceImpl::PrepareSimpleCli() {
    // The loop runs over pointers on purpose of lifetime: an initializer list of the vectors
    // themselves would hold copies, and the item references captured below would dangle once the
    // loop ended.
    for (const std::vector<ExtensionImplementation>* list :
         {&m_replicators, &m_processors, &m_monitors, &m_controllers})
        for (const ExtensionImplementation& item : *list)
            m_application.AddCommand(SimpleCommandName(item.Name), [this, &item](Command& command) {
                // The width of 0 is never read, because the simple branch returns before the
                // description is padded.
                SetupImplementationCliOnCommand(command, item, true, 0);
            });
}

// In simple mode the command itself is the invocation. Otherwise it becomes a parent whose
// subcommands show, configure, invoke and schedule the implementation. The item is captured by
// reference throughout and must be an element of a member list, not a temporary.
void SystemInstanceImpl::SetupImplementationCliOnCommand(Command& command, const ExtensionImplementation& item,
                                                         bool simple, std::size_t width) {
    if (simple) {
        SetupInvoke(command, item);
        // Has to follow SetupInvoke, which writes its own general description and would overwrite
        // this one.
        command.description = item.Description;
        return;
    }
    // The comparison guards an unsigned subtraction: a width smaller than the name would wrap to a
    // huge count of blanks.
    command.description =
        item.Name + std::string(width > item.Name.size() ? width - item.Name.size() : 0, ' ') + " " + item.Description;
    command.AddCommand("info", [this, &item](Command& info) {
        info.description = "Display implementation information and properties";
        auto* resolve = info.AddOption(
            "-r|--resolve", "Resolve temporary property values such as file paths or web urls", OptionType::Flag);
        // The flag is captured as a pointer and read inside the handler, since it has no value
        // from the command line while the tree is being built.
        info.handler = [this, &item, resolve] { return PrintImplementationInfo(item, resolve->isSet); };
    });
    command.AddCommand("configure", [this, &item](Command& configure) {
        configure.description = "Configure common properties";
        // This command has a handler and a subcommand as well: "configure" alone starts the
        // configuration, while "configure clear" deletes it.
        configure.handler = [this, &item] { return OnConfigureImplementation(item); };
        configure.AddCommand("clear", [this, &item](Command& clear) {
            clear.description = "Delete current configuration from the system";
            clear.handler = [this, &item] {
                EnableLogging();
                // Inputs are kept under the plain id and outputs under the id with "_output"
                // appended, so both keys have to be cleared. An exception from the first leaves
                // the second untouched.
                ClearConfigurration("Input", item, UuidText(item.Id));
                ClearConfigurration("Output", item, UuidText(item.Id) + "_output");
                return 0;
            };
        });
    });
    command.AddCommand("invoke", [this, &item](Command& invoke) { SetupInvoke(invoke, item); });
    command.AddCommand("cli",
                       [](Command& cli) { cli.description = "Print configured cli options for invoke command"; });
    command.AddCommand("schedule", [this, &item](Command& schedule) {
        schedule.description = "Manage implementation schedules";
        schedule.AddCommand("add", [this, &item](Command& add) {
            add.description =
                "Add task to basic or realtime scheduler. Use basic for most tasks and use realtime where "
                "execution must occur at specified time";
            add.AddCommand("basic", [this, &item](Command& basic) {
                const TaskIdentity identity = AddTaskIdentityOptions(basic);
                Option* period = basic.AddOption(
                    "-r|--runperiod&<ValueInMinutes>",
                    "Run period on how often implementation should invoke itself in minutes. Default is 60 (1h)",
                    OptionType::SingleValue);
                // The defaults are applied at run time. NewUuidText is evaluated before GetValueOr
                // is entered, so each run draws a new id and drops it when --tagid was given; two
                // runs without --tagid get different tags.
                basic.handler = [this, &item, identity, period] {
                    return OnScheduleImplementation(item, identity.name->GetValueOr("unnamed"),
                                                    identity.description->GetValueOr(""),
                                                    identity.tag->GetValueOr(NewUuidText()), period->GetValueOr("60"));
                };
            });
            add.AddCommand("realtime", [this, &item](Command& realtime) {
                realtime.description = "Add realtime task. Realtime tasks are executed immediately and in parallel. "
                                       "Same task cannot be executed twice if one execution is already running. ";
                // The kind is the number handed to the scheduling method, the other texts serve
                // only the help. The kinds are not consecutive, as 1 for days is followed by 3 for
                // months, so they cannot be derived from the position in the table.
                const struct {
                    const char* name;
                    std::int32_t kind;
                    const char* placeholder;
                    const char* unit;
                    const char* help;
                } units[] = {
                    {"from-milliseconds", -3, "PeriodMilliseconds", "ms",
                     "Construct realtime task from milliseconds. Warning: Precision above 16 ms is not guaranteed. Use "
                     "this only for really fast processing tasks. Try to avoid implementations that access remote web "
                     "services."},
                    {"from-seconds", -2, "PeriodSeconds", "s",
                     "Construct realtime task from seconds. Use this only for really fast processing tasks. Try to "
                     "avoid implementations that access slow remote web services."},
                    {"from-minutes", -1, "PeriodMinutes", "m",
                     "Construct realtime task from minutes. Suitable for replication tasks from remote web services "
                     "without historical data access."},
                    {"from-hours", 0, "PeriodHours", "h",
                     "Construct realtime task from hours. Suitable for replication tasks from remote web services with "
                     "historical data access where frequent replication is required."},
                    {"from-days", 1, "PeriodDays", "days",
                     "Construct realtime task from days. Suitable for scheduled daily replication tasks Eg: every day "
                     "at midnight or every weekend at 03:00 AM."},
                    {"from-months", 3, "PeriodMonth", "months",
                     "Construct realtime task from months. Suitable for scheduled monthly replication tasks Eg: every "
                     "month on specific day at midnight"},
                    {"from-years", 4, "PeriodYear", "years",
                     "Construct realtime task that runs once per year. Suitable for scheduled yearly replication tasks "
                     "Eg: every year on specific date at midnight"},
                };
                // The row is captured by value because the table is local to this callback and
                // ends with it. Its text pointers stay good, as they point to string literals.
                for (const auto& unit : units)
                    realtime.AddCommand(unit.name, [this, &item, unit](Command& command) {
                        BindScheduleRealTimeTaskCommand(command, item, unit.kind, unit.help, unit.placeholder,
                                                        unit.unit);
                    });
            });
        });
        schedule.AddCommand("clear", [this, &item](Command& clear) {
            clear.description = "Delete all scheduled instances of this implementation";
            clear.handler = [this, &item] { return OnUnscheduleImplementation(item); };
        });
        schedule.AddCommand("list", [this, &item](Command& list) {
            list.description = "List all scheduled instances of this implementation";
            list.handler = [this, &item] { return PrintScheduledTasks(&item); };
        });
    });
}

// Only the period kind tells the seven realtime commands apart at run time. "from-hours -p 6"
// passes kind 0 and period "6"; without -p the period is "1".
void SystemInstanceImpl::BindScheduleRealTimeTaskCommand(Command& command, const ExtensionImplementation& item,
                                                         std::int32_t periodKind, const std::string& help,
                                                         const std::string& placeholder, const std::string& unit) {
    command.description = help;
    const TaskIdentity identity = AddTaskIdentityOptions(command);
    const Recurrence r = AddRecurrenceOptions(command, placeholder, unit);
    command.handler = [this, &item, periodKind, identity, r] {
        // Values are passed on as text. An unset start or end arrives as an empty string, and an
        // unset weekday mask, repeat count, day or month as "0", so the callee cannot tell an
        // explicit 0 from an option left out. Nearly all parameters are strings in a fixed order,
        // and the compiler will not notice two that are swapped.
        return OnScheduleRealTimeImplementation(
            item, periodKind, identity.name->GetValueOr("unnamed"), identity.description->GetValueOr("Real Time Task"),
            identity.tag->GetValueOr(NewUuidText()), r.period->GetValueOr("1"), r.start->GetValueOr(""),
            r.end->GetValueOr(""), r.weekdays->GetValueOr("0"), r.repeats->GetValueOr("0"), r.day->GetValueOr("0"),
            r.month->GetValueOr("0"));
    };
}

// Creates the implementation while the tree is built, only to learn which properties become
// options. The instance ends with the try block; the handler keeps the item and the option table.
// A failure is confined to this one command, so one extension that cannot be loaded does not stop
// the others from being listed.
void SystemInstanceImpl::SetupInvoke(Command& command, const ExtensionImplementation& item) {
    command.description = "Execute implementation";
    try {
        const Api::Extensions::Implementation implementation = MakeExtensionImplementation(m_context, item.Id);
        // Options come from the properties' definitions when the stored values cannot be read;
        // running the command then names the cause.
        Data::Properties inputs;
        Data::Properties outputs;
        try {
            inputs = GetStoredInputProperties(implementation, false);
            outputs = GetStoredOutputProperties(implementation);
        } catch (const std::exception&) {
            // Both sets are taken anew even when only the outputs failed to read, so stored and
            // defined properties are not mixed. An exception from these two calls leaves for the
            // outer handler.
            inputs = Api::Extensions::Internal::GetImplementationInputProperties(implementation);
            outputs = Api::Extensions::Internal::GetImplementationOutputProperties(implementation);
        }
        Internal::OptionTable table;
        Internal::AddPropertyOptions(command, table, inputs, false, "");
        // Outputs get a table of their own first, so that the loop below can adjust their options
        // without touching those of the inputs.
        Internal::OptionTable outputTable;
        Internal::AddPropertyOptions(command, outputTable, outputs, false, "");
        // An output's option names the one target it is stored at, whatever the output's type.
        for (auto& [option, key] : outputTable) {
            option->kind = OptionType::SingleValue;
            // One long name leads to one entry, and the output wins: if an input and an output
            // both have "path", the input's entry is erased before the output's is added. Among
            // outputs of the same name the last one stays. The step sits in the body because erase
            // already returns the next iterator.
            for (auto it = table.begin(); it != table.end();)
                it = it->first->longName == option->longName ? table.erase(it) : std::next(it);
            table.emplace(option, key);
        }
        // The table is copied into the handler, but its keys are still pointers to the command's
        // options, so the values given on the command line are seen when it runs.
        command.handler = [this, &item, table] { return OnInvokeImplementation(item, table); };
    } catch (const std::exception& e) {
        // The first instance is already gone here, so another is made just to ask for its module
        // path. If creating it was what failed, this throws again and is swallowed; the path stays
        // empty and the original error is still logged.
        std::string module;
        try {
            const Api::Extensions::Implementation found = MakeExtensionImplementation(m_context, item.Id);
            module = found.Module ? std::string(found.Module->GetPath()) : std::string();
        } catch (const std::exception&) {
        }
        Platform::Logger::LogRecord(Platform::Logger::LevelError, __func__, __FILE__, __LINE__,
                                    "Failed to initialize implementation %s from module %s due exception: %s",
                                    item.Name.c_str(), module.c_str(), e.what());
        // Running it names the cause; its options are unknown, so no word is refused first.
        command.refuseUnknown = false;
        // The text is copied because the exception ends with this block. The return type is
        // spelled out since a body that only throws would be deduced as void.
        command.handler = [cause = std::string(e.what())]() -> std::int32_t { throw std::runtime_error(cause); };
    }
}

void SystemInstanceImpl::PrepareSchedulerCli() {
    m_application.AddCommand("scheduler", [this](Command& scheduler) {
        scheduler.description = "Modify basic scheduled task information";
        scheduler.AddCommand("list", [this](Command& list) {
            list.description = "List all scheduled instances of this replicator implementation";
            // The null pointer stands for no particular implementation; the list command below an
            // implementation passes its own item to the same method.
            list.handler = [this] { return PrintScheduledTasks(nullptr); };
        });
        scheduler.AddCommand("errors", [this](Command& errors) {
            errors.description = "Show errors from unsuccessful tasks";
            errors.handler = [this] { return PrintScheduledTaskErrors(); };
        });
        scheduler.AddCommand("plan", [this](Command& plan) {
            plan.description = "Print task schedule";
            plan.handler = [this] { return PrintTaskSchedule(); };
        });
        scheduler.AddCommand("set", [this](Command& set) {
            set.description = "Modify scheduled task parameters or convert between basic and realtime tasks";
            set.AddCommand("basic", [this](Command& basic) {
                basic.description = "Modify scheduled task period in minutes. If task is realtime then it will be "
                                    "converted to basic task";
                Argument* id = basic.AddArgument("ScheduledTaskId", "Id of the scheduled task. Run scheduler list to "
                                                                    "see all ids");
                const TaskIdentity identity = AddTaskIdentityOptions(basic);
                Option* period = basic.AddOption("-r|--runperiod&<ValueInMinutes>",
                                                 "Run period on how often replicator should invoke itself in minutes. ",
                                                 OptionType::SingleValue);
                // Short letters belong to one command only: "-s" is --schedule-now here but
                // --start under "set realtime".
                Option* now =
                    basic.AddOption("-s|--schedule-now", "Modify next execution time to 'now' to make task run ASAP. ",
                                    OptionType::Flag);
                // Unset options arrive as nullopt and not as a default, so the callee can tell
                // what the user really asked to change. The id is passed as text, unlike in
                // "properties" and "exec", which parse it in their handlers.
                basic.handler = [this, id, identity, period, now] {
                    return OnModifyScheduledTask(RequiredValue(id), ValueIfSet(identity.name),
                                                 ValueIfSet(identity.description), ValueIfSet(identity.tag),
                                                 ValueIfSet(period), now->isSet);
                };
            });
            set.AddCommand("realtime", [this](Command& realtime) {
                realtime.description =
                    "Modify realtime task schedule. This command will convert basic task to realtime task.";
                Argument* id = realtime.AddArgument("ScheduledTaskId", "Id of the scheduled task. Run scheduler list "
                                                                       "to see all ids");
                const TaskIdentity identity = AddTaskIdentityOptions(realtime);
                // The unit is left empty because it is not fixed here: it depends on what --type
                // is given.
                const Recurrence r = AddRecurrenceOptions(realtime, "Integer", "");
                // Declared after --tagid, so "-t" selects the type.
                Option* type = realtime.AddOption(
                    "-t|--type&<Enum>",
                    "Set realtime period resolution type. [Milliseconds, Seconds, Minutes, Hours, Days, Weeks, Months, "
                    "Years] ",
                    OptionType::SingleValue);
                // The type goes before the period, and as the text the user typed; the commands
                // that add a realtime task pass a number for it instead.
                realtime.handler = [this, id, identity, r, type] {
                    return OnModifyRealTimeTask(RequiredValue(id), ValueIfSet(identity.name),
                                                ValueIfSet(identity.description), ValueIfSet(identity.tag),
                                                ValueIfSet(type), ValueIfSet(r.period), ValueIfSet(r.start),
                                                ValueIfSet(r.end), ValueIfSet(r.weekdays), ValueIfSet(r.repeats),
                                                ValueIfSet(r.day), ValueIfSet(r.month));
                };
            });
        });
        scheduler.AddCommand("properties", [this](Command& properties) {
            properties.description = "Print property values";
            Argument* id = properties.AddArgument("ScheduledTaskId", "Id of the scheduled task. Run scheduler list to "
                                                                     "see all ids");
            Option* resolve = properties.AddOption("-r|--resolve", "Try to resolve properties", OptionType::Flag);
            properties.handler = [this, id, resolve] {
                // Parsing inside the handler means that a malformed id is reported when the
                // command runs, after a missing one has been refused by RequiredValue.
                return PrintScheduledTaskProperties(ParseTaskId(RequiredValue(id)), resolve->isSet);
            };
        });
        scheduler.AddCommand("configure", [this](Command& configure) {
            configure.description = "Reconfigure replicator";
            Argument* id = configure.AddArgument("ScheduledTaskId", "Id of the scheduled task. Run scheduler list to "
                                                                    "see all ids");
            configure.handler = [this, id] { return OnConfigureScheduledImplementation(RequiredValue(id)); };
        });
        scheduler.AddCommand("exec", [this](Command& exec) {
            exec.description = "Execute specified task";
            Argument* id =
                exec.AddArgument("ScheduledTaskId", "Id of the scheduled task. Run scheduler list to see all ids");
            // Shares OnRun with the "run" command: start now, do not repeat, and take only the
            // listed task. "exec 12" becomes OnRun(true, "0", false, {12}); the period is a mere
            // filler for a single pass.
            exec.handler = [this, id] { return OnRun(true, "0", false, {ParseTaskId(RequiredValue(id))}); };
        });
        scheduler.AddCommand("run", [this](Command& run) {
            run.description = "Run scheduled tasks";
            Option* now = run.AddOption("-n|--now",
                                        "If this flag is present then implementation are invoked immediatelly. "
                                        "Otherwise execution time is delayed by 10 minutes by default.",
                                        OptionType::Flag);
            Option* period = run.AddOption("-p|--period",
                                           "Period at which to run through all scheduled replication tasks in minutes. "
                                           "Default is 10 minutes",
                                           OptionType::SingleValue);
            Option* once = run.AddOption("-o|--once",
                                         "Run all scheduled tasks once and stop instead of just running forever. "
                                         "--period has no effect if this flag is active",
                                         OptionType::Flag);
            run.handler = [this, now, period, once] {
                // The third argument means "keep repeating", hence the negated flag. Without
                // options this is OnRun(false, "10", true, {}), and "-n -o" gives OnRun(true,
                // "10", false, {}). The empty list names no particular task, in contrast to
                // "exec".
                return OnRun(now->isSet, period->GetValueOr("10"), !once->isSet, {});
            };
        });
    });
}

} // namespace ZR::Cli
