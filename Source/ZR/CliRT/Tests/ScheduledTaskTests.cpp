// The host's layer over the task-scheduler database: wrappers, records, the due test,
// plans and the texts of the schedule commands.
#include "ScheduledTasks.h"

#include <ZR/Data/Exports.h>
#include <ZrTesting/TempFolder.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ZR::Api::ScheduledTask;
using ZR::Api::TaskScheduler;

// Returns the raw struct rather than the Data::Uuid wrapper, because the scheduler calls and the
// interface getters below take and fill plain _UUID values.
Data::Structures::_UUID Id(const char* text) { return Data::Uuid::FromString(text).GetValue(); }

// These three are built from text before main runs, in the order written, after which the tests
// only read them. FirstVersionTask hands out the same values that the other tests pass when they
// create tasks.
const Data::Structures::_UUID Tag = Id("11111111-2222-3333-4444-555555555555");
const Data::Structures::_UUID Iface = Id("90947e57-5455-4913-b4a1-765a11dbd656");
const Data::Structures::_UUID Impl = Id("01234567-89ab-cdef-0123-456789abcdef");

// Makes the database through the exported C function: CallChecked supplies the error slot and the
// lambda fills the smart pointer, which the wrapper then takes. Each test calls this for itself
// and relies on a database without tasks from other tests; DueTasks, for example, compares the
// complete list of due names.
TaskScheduler InMemory() {
    Core::Ptr<ZR::Interfaces::ITaskScheduler> scheduler;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRData_CreateInMemoryTaskSchedulerlDatabase(scheduler.GetAddressOf(), error);
    });
    return TaskScheduler(scheduler);
}

Data::DateTime At(const char* text) { return Data::DateTime::FromIso8601(text); }

// The steps count from RangeFrom, so a start of 00:00:00 gives runs at 00:00:10, 00:00:20 and so
// on. RangeTo stays unset here; NextRuns sets it on its own copy to get a recurrence that has
// ended.
ZR::Api::Data::TaskRecurrence EveryTenSeconds(const char* from) {
    ZR::Api::Data::TaskRecurrence recurrence;
    recurrence.Pattern = -2;
    recurrence.Amount = 10;
    recurrence.RangeFrom = At(from);
    return recurrence;
}

// Turns a throw into text that can be compared. A call that does not throw gives "no error", so a
// missing exception fails the comparison instead of passing unnoticed. Exceptions not derived from
// std::exception pass through to the test framework.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// A task of the first interface version only, that never ran.
class FirstVersionTask final : public Core::impl::ObjectImpl<ZR::Interfaces::IScheduledTask> {
public:
    // Assignment binds tighter than the comma, so this stores the id first and then returns true,
    // the success answer. The other id getters use the same form.
    bool GetInterfaceId(Data::Structures::_UUID* out, Core::IErrorCode**) override { return *out = Iface, true; }
    bool GetImplementationId(Data::Structures::_UUID* out, Core::IErrorCode**) override { return *out = Impl, true; }
    std::int64_t GetScheduledTaskId() override { return 9; }
    bool GetTagId(Data::Structures::_UUID* out, Core::IErrorCode**) override { return *out = Tag, true; }
    const char* GetName() override { return "old"; }
    const char* GetDescription() override { return ""; }
    // The half hour behind the lower bound of 29 minutes in the test below.
    std::uint32_t GetRunPeriodMinutes() override { return 30; }
    bool IsEnabled() override { return true; }
    bool Update(const char*, const char*, std::uint32_t, bool, Core::IErrorCode**) override { return true; }
    bool GetProperties(Data::Interfaces::IProperties**, Core::IErrorCode**) override { return true; }
    bool SetProperties(Data::Interfaces::IProperties*, Core::IErrorCode**) override { return true; }
    bool AddExecutionResult(Data::Interfaces::IDateTime*, Data::Interfaces::IDateTime*, Core::IErrorCode*,
                            ZR::Interfaces::IScheduledTaskExecutionResult**, Core::IErrorCode**) override {
        return true;
    }
    // Reports success but leaves the output pointer untouched, which is how this task says that it
    // has no last run. The due test below depends on that.
    bool GetLastExecutionResult(ZR::Interfaces::IScheduledTaskExecutionResult**, Core::IErrorCode**) override {
        return true;
    }
    bool GetExecutionResults(Data::Interfaces::IObjectList**, Core::IErrorCode**) override { return true; }
    bool DeleteExecutionResults(Core::IErrorCode**) override { return true; }
    bool UpdateNextScheduledRun(Data::Interfaces::IDateTime*, Core::IErrorCode**) override { return true; }
};

// A task without the second interface must still work wherever a basic task will do: it answers
// that it is not real-time instead of throwing, and it is due because it never ran. Only the
// recurrence calls need the newer interface, and they fail with the cast message.
TEST(ScheduledTasks, FirstVersionTasksAreBasicTasks) {
    const ScheduledTask task(Core::MakeObject<FirstVersionTask>());
    EXPECT_FALSE(task.IsRealTime());
    EXPECT_TRUE(ZR::Cli::IsTaskDue(Data::DateTime::Now(), task));
    // Built from the type names at run time, since their spelling can depend on the compiler.
    const std::string cast =
        "Cannot cast to desired interface: Interface: " + Core::TypeName<ZR::Interfaces::IScheduledTask>() +
        " Desired Interface: " + Core::TypeName<ZR::Interfaces::IScheduledTask1>();
    EXPECT_EQ(MessageOf([&] { task.GetRecurrence(); }), cast);
    EXPECT_EQ(MessageOf([&] { task.SetRecurrence({}); }), cast);
    // The next run is expected one period of 30 minutes from now. Comparing with 29 minutes leaves
    // a minute of slack for the time between the two clock readings.
    Data::DateTime earliest = Data::DateTime::Now();
    earliest->AddMinutes(29);
    EXPECT_GT(task.GetNextRun()->CompareTo(earliest.GetInterface().GetRaw()), 0);
}

TEST(ScheduledTasks, DateTimeTexts) {
    Data::DateTime time = At("2024-03-05T07:08:09Z");
    time->SetNanosecond(123456789);
    EXPECT_EQ(ZR::Cli::FormatDateTimeMilliseconds(time), "2024-03-05T07:08:09.123Z");
    EXPECT_EQ(ZR::Cli::FormatShortDateTime(time), "2024-03-05T07:08:09");
    // The long form has nine digits of whatever fraction the date-time keeps.
    EXPECT_EQ(ZR::Cli::FormatLongDateTime(time).substr(0, 23), "2024-03-05T07:08:09.123");
    // 19 characters up to the seconds, the point, nine digits and one closing character make 30.
    // The check above stops at 23, the third digit, because the later digits may be lost in
    // storage.
    EXPECT_EQ(ZR::Cli::FormatLongDateTime(time).size(), 30u);
}

// An exception in the body must end up in the record and not reach the caller. A standard
// exception gives code 2 with its own message, anything else code 1 with a fixed text, and a body
// that returns normally leaves the error empty.
TEST(ScheduledTasks, ExecutionRecordsCarryTheBodysError) {
    const TaskScheduler scheduler = InMemory();
    // The period of 120 minutes is deliberately longer than the hour checked below; with a period
    // under an hour, the early retry could not be told from the normal schedule.
    const ScheduledTask task = scheduler.CreateScheduledTask(Tag, Iface, Impl, "t", "", 120, true);
    const auto plain = ZR::Cli::ExecuteTaskWithRecord(task, [] {});
    EXPECT_TRUE(ZR::Cli::GetError(plain).IsEmpty());
    const auto standard = ZR::Cli::ExecuteTaskWithRecord(task, [] { throw std::invalid_argument("bad value"); });
    const Core::Ptr<Core::IErrorCode> error = ZR::Cli::GetError(standard);
    ASSERT_FALSE(error.IsEmpty());
    EXPECT_EQ(error->GetCode(), 2);
    EXPECT_STREQ(error->GetMessage(), "bad value");
    // An int has no message to take over, so this reaches the fallback. The expected text is
    // compared letter by letter, spelling included.
    const auto other = ZR::Cli::ExecuteTaskWithRecord(task, [] { throw 42; });
    EXPECT_EQ(ZR::Cli::GetError(other)->GetCode(), 1);
    EXPECT_STREQ(ZR::Cli::GetError(other)->GetMessage(), "Unknown error occured during task invocation");
    // After a failure the task is due again within the hour, not after its two-hour period.
    Data::DateTime latest = Data::DateTime::Now();
    // Read after the failed run, so a retry set up to 60 minutes after that run still lies before
    // this limit, while the normal 120 minutes would lie beyond it.
    latest->AddMinutes(61);
    EXPECT_LT(other.GetNextScheduledRun()->CompareTo(latest.GetInterface().GetRaw()), 0);
    // Three records exist by now, and the last one written must be the one returned. Ids are
    // compared because the two wrappers need not hold the same object.
    EXPECT_EQ(task.GetLastExecutionResult().GetInterface()->GetExecutionResultId(),
              other.GetInterface()->GetExecutionResultId());
}

// Four tasks cover the cases: never run, run a moment ago, disabled, and real-time. The two runs
// must come before the clock is read, so that their next runs are set when the due test asks.
TEST(ScheduledTasks, DueTasks) {
    const TaskScheduler scheduler = InMemory();
    const ScheduledTask fresh = scheduler.CreateScheduledTask(Tag, Iface, Impl, "fresh", "", 10, true);
    const ScheduledTask later = scheduler.CreateScheduledTask(Tag, Iface, Impl, "later", "", 10, true);
    const ScheduledTask off = scheduler.CreateScheduledTask(Tag, Iface, Impl, "off", "", 10, false);
    const ScheduledTask timed =
        scheduler.CreateRealTimeTask(Tag, Iface, Impl, "timed", "", EveryTenSeconds("2024-01-01T00:00:00Z"), true);
    ZR::Cli::ExecuteTaskWithRecord(later, [] {});
    ZR::Cli::ExecuteTaskWithRecord(timed, [] {});
    const Data::DateTime now = Data::DateTime::Now();
    EXPECT_TRUE(ZR::Cli::IsTaskDue(now, fresh));
    EXPECT_FALSE(ZR::Cli::IsTaskDue(now, later));
    EXPECT_FALSE(ZR::Cli::IsTaskDue(now, timed));
    // A next run that is exactly now is due.
    later.SetNextScheduledRun(now);
    // The comparison has to include equality, so the same value of now is used on both sides; a
    // second clock reading would already be later and would not test the boundary.
    EXPECT_TRUE(ZR::Cli::IsTaskDue(now, later));
    std::vector<std::string> due;
    // GetDueTasks takes no time from the test. The task moved to now above stays due at any later
    // moment, so both names are expected, while the disabled and the real-time task are left out.
    for (const ScheduledTask& task : ZR::Cli::GetDueTasks(scheduler))
        due.push_back(task.GetName());
    EXPECT_EQ(due, (std::vector<std::string>{"fresh", "later"}));
    // Stops the test if the count is wrong, because the next line indexes the first element.
    ASSERT_EQ(ZR::Cli::GetRealTimeTasks(scheduler).size(), 1u);
    EXPECT_EQ(ZR::Cli::GetRealTimeTasks(scheduler)[0].GetName(), "timed");
}

// Runs of different tasks at the same instant must share one plan entry, and a window excludes its
// start but includes its end. That lets consecutive windows be joined without a run being lost or
// planned twice.
TEST(ScheduledTasks, PlansShareTimesAndStartAfterTheWindowStart) {
    const TaskScheduler scheduler = InMemory();
    const ScheduledTask a =
        scheduler.CreateRealTimeTask(Tag, Iface, Impl, "a", "", EveryTenSeconds("2024-01-01T00:00:00Z"), true);
    // Same start as the first task, so every second run of this one falls on a multiple of ten
    // seconds and coincides with it.
    ZR::Api::Data::TaskRecurrence everyFive = EveryTenSeconds("2024-01-01T00:00:00Z");
    everyFive.Amount = 5;
    const ScheduledTask b = scheduler.CreateRealTimeTask(Tag, Iface, Impl, "b", "", everyFive, true);
    // In these 20 seconds the five-second task runs at 5, 10, 15 and 20 and the ten-second task at
    // 10 and 20. That makes four entries, two of them with both names.
    const auto plan = ZR::Cli::BuildPlan({a, b}, At("2024-01-01T00:00:00Z"), At("2024-01-01T00:00:20Z"));
    std::vector<std::string> entries;
    for (const ZR::Cli::PlanEntry& entry : plan) {
        std::string names;
        for (const ScheduledTask& task : entry.Tasks)
            names += task.GetName();
        entries.push_back(ZR::Cli::FormatShortDateTime(entry.Time) + " " + names);
    }
    // The window's start was planned before: only its end is in the plan.
    EXPECT_EQ(entries, (std::vector<std::string>{"2024-01-01T00:00:05 b", "2024-01-01T00:00:10 ab",
                                                 "2024-01-01T00:00:15 b", "2024-01-01T00:00:20 ab"}));
    // Continues from the last planned time, 00:00:20. As the start is excluded, that run does not
    // come again and the first entry is 00:00:25.
    const auto next = ZR::Cli::BuildPlan({a, b}, plan.back().Time, At("2024-01-01T00:00:30Z"));
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(ZR::Cli::FormatShortDateTime(next.front().Time), "2024-01-01T00:00:25");
}

// Covers a basic task that never ran, a recurrence whose range is over, and one with very many
// runs in a day.
TEST(ScheduledTasks, NextRuns) {
    const TaskScheduler scheduler = InMemory();
    const ScheduledTask basic = scheduler.CreateScheduledTask(Tag, Iface, Impl, "basic", "", 30, true);
    // The clock is read before and after the call, so the result must lie between the two readings
    // plus 30 minutes, however slowly the test runs.
    Data::DateTime earliest = Data::DateTime::Now();
    earliest->AddMinutes(30);
    const Data::DateTime next = basic.GetNextRun();
    Data::DateTime latest = Data::DateTime::Now();
    latest->AddMinutes(30);
    EXPECT_GE(next->CompareTo(earliest.GetInterface().GetRaw()), 0);
    EXPECT_LE(next->CompareTo(latest.GetInterface().GetRaw()), 0);

    ZR::Api::Data::TaskRecurrence ended = EveryTenSeconds("2020-01-01T00:00:00Z");
    ended.RangeTo = At("2020-02-01T00:00:00Z");
    const ScheduledTask over = scheduler.CreateRealTimeTask(Tag, Iface, Impl, "over", "", ended, true);
    // With no run left, the next run is the maximum date-time and not an empty value, so
    // comparisons with it still work and it sorts after real times.
    Core::Ptr<Data::Interfaces::IDateTime> maximum;
    Data_CreateMaximumDateTime(maximum.GetAddressOf());
    EXPECT_EQ(over.GetNextRun()->CompareTo(maximum.GetRaw()), 0);
    const ZR::Api::Data::TaskRecurrence read = over.GetRecurrence();
    EXPECT_EQ(read.Pattern, -2);
    EXPECT_EQ(read.Amount, 10);
    EXPECT_EQ(ZR::Cli::FormatShortDateTime(read.RangeTo), "2020-02-01T00:00:00");

    // Milliseconds held back to one day of the month: more runs that day than one plan holds.
    ZR::Api::Data::TaskRecurrence fine;
    fine.Pattern = -3;
    fine.Amount = 1;
    // Puts 5 into the bits from the seventh up, 640 in all; the check below expects the fifth day.
    // A run each millisecond means 86,400,000 in one day, yet the next run must still be found.
    fine.BitField = 5 << 7;
    const ScheduledTask fast = scheduler.CreateRealTimeTask(Tag, Iface, Impl, "fast", "", fine, true);
    EXPECT_EQ(fast.GetNextRun()->GetDay(), 5);
}

// The order of the three opens matters. Without permission to create, a missing file is an error;
// the second call creates it, and only therefore can the third open it.
TEST(ScheduledTasks, OpeningAndEmptyWrappers) {
    ZrTesting::TempFolder folder;
    const std::string path = (folder.Path() / "TaskScheduler.db").string();
    EXPECT_EQ(MessageOf([&] { ZR::Api::OpenTaskScheduler(path, false); }), "File does not exists " + path);
    EXPECT_TRUE(ZR::Api::OpenTaskScheduler(path, true).GetScheduledTasks().empty());
    EXPECT_TRUE(ZR::Api::OpenTaskScheduler(path, false).GetScheduledTasks().empty());
    // A default-constructed wrapper holds no interface. Calling through it must give an exception
    // that names the interface instead of following a null pointer.
    EXPECT_EQ(MessageOf([] { ScheduledTask().GetId(); }), "Null pointer exception! Interface is not accessible: " +
                                                              Core::TypeName<ZR::Interfaces::IScheduledTask>());
    EXPECT_EQ(MessageOf([] { TaskScheduler().GetScheduledTasks(); }),
              "Null pointer exception! Interface is not accessible: " +
                  Core::TypeName<ZR::Interfaces::ITaskScheduler>());
}

// Numbers are read from the front of the text and whatever follows the digits is ignored, so
// "15abc" is 15. A text that does not start with a number, or a value outside the type's range, is
// refused.
TEST(ScheduledTasks, CommandTexts) {
    EXPECT_EQ(ZR::Cli::ParseRunPeriod("15abc"), 15u);
    EXPECT_EQ(ZR::Cli::ParseRunPeriod("4294967295"), 4294967295u);
    EXPECT_EQ(ZR::Cli::ParseSigned32("-7x"), -7);
    // This is 2^32 + 10: cut to 32 bits it would quietly become 10. The 32-bit parser below must
    // refuse the same text.
    EXPECT_EQ(ZR::Cli::ParseSigned64("4294967306"), 4294967306);
    // "-1" must not wrap round to 4294967295, and "4294967296" is one more than 32 bits can hold.
    for (const char* text : {"-1", "x1", "", "4294967296"})
        EXPECT_EQ(MessageOf([&] { ZR::Cli::ParseRunPeriod(text); }), "Parsing failed!") << text;
    // 2147483648 is one above the signed maximum. A leading blank is refused too, unlike in
    // ParseTagId.
    for (const char* text : {"4294967306", "2147483648", "a", " 1"})
        EXPECT_EQ(MessageOf([&] { ZR::Cli::ParseSigned32(text); }), "Parsing failed!") << text;
    const Data::Uuid plain(ZR::Cli::ParseTagId("11111111-2222-3333-4444-555555555555"));
    // Outer blanks and braces are accepted, and so is the urn:uuid: prefix, but not the prefix and
    // braces together, as the refusals below show.
    EXPECT_EQ(Data::Uuid(ZR::Cli::ParseTagId(" {11111111-2222-3333-4444-555555555555} ")), plain);
    EXPECT_EQ(Data::Uuid(ZR::Cli::ParseTagId("urn:uuid:11111111-2222-3333-4444-555555555555")), plain);
    for (const char* text :
         {"urn:uuid:{11111111-2222-3333-4444-555555555555}", "nope", "", "11111111-2222-3333-4444-55555555555g"})
        EXPECT_EQ(MessageOf([&] { ZR::Cli::ParseTagId(text); }), "Parsing failed!") << text;
    // Placeholders are filled from left to right, and arguments of different types can be mixed.
    EXPECT_EQ(ZR::Cli::Braces("a {} b {} c", 1, "x"), "a 1 b x c");
}

} // namespace
