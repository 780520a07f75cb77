// The task-scheduler database through the library's exports, checked against the
// sqlite3 shell and, for plans, dateutil's rrule.
#include <ZR/Data/Exports.h>

#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/ObjectList.h>
#include <Data/Properties.h>
#include <Data/String.h>
#include <Data/Uuid.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

namespace {

using ZrTesting::ErrorCodeOf;
using Task = Core::Ptr<ZR::Interfaces::IScheduledTask1>;

// Runs as a separate process with its own connection, so it sees only what the library has
// committed. With -bail the shell stops at the first failing statement and reports it in the exit
// status. Output columns are joined by | and rows end with a newline, which the expected strings
// rely on.
std::string Shell(const std::string& file, const std::string& sql) {
    const auto result = ZrTesting::RunCommand({"sqlite3", "-batch", "-bail", file, sql}, {std::nullopt, true});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// sha256sum prints 64 hex digits before the file name. Comparing two results shows whether the
// main database file changed at all.
std::string Sha256(const std::string& file) { return ZrTesting::RunCommand({"sha256sum", file}).output.substr(0, 64); }

Data::DateTime At(const char* text) { return Data::DateTime::FromIso8601(text); }

Data::Structures::_UUID Id(const char* text) { return Data::Uuid::FromString(text).GetValue(); }

// Rows inserted by hand below spell these ids as text, some in other notations, so a change here
// has to be repeated in those SQL strings.
const Data::Structures::_UUID Tag = Id("11111111-2222-3333-4444-555555555555");
const Data::Structures::_UUID Iface = Id("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
const Data::Structures::_UUID Impl = Id("01234567-89ab-cdef-0123-456789abcdef");

// A failed open records the library's message and returns null, so tests that dereference the
// result at once depend on the open having worked.
Core::Ptr<ZR::Interfaces::ITaskScheduler1> Open(const std::string& path, bool writable) {
    Core::Ptr<ZR::Interfaces::ITaskScheduler> scheduler;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(
        ZRData_OpenTaskSchedulerDatabase(path.c_str(), writable, scheduler.GetAddressOf(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    return scheduler ? scheduler.Cast<ZR::Interfaces::ITaskScheduler1>() : nullptr;
}

// There is no file behind this scheduler, so Shell cannot look into it; tests that inspect rows
// use Open with a path.
Core::Ptr<ZR::Interfaces::ITaskScheduler1> InMemory() {
    Core::Ptr<ZR::Interfaces::ITaskScheduler> scheduler;
    EXPECT_TRUE(ZRData_CreateInMemoryTaskSchedulerlDatabase(scheduler.GetAddressOf(), nullptr));
    return scheduler.Cast<ZR::Interfaces::ITaskScheduler1>();
}

// All tasks made here share the same three ids and are enabled, so tests tell them apart by name,
// period or place in the list.
Task NewTask(ZR::Interfaces::ITaskScheduler1& scheduler, const char* name, std::int32_t period = 10) {
    Core::Ptr<ZR::Interfaces::IScheduledTask> task;
    EXPECT_TRUE(scheduler.CreateScheduledTask(&Tag, &Iface, &Impl, name, "description", period, true,
                                              task.GetAddressOf(), nullptr));
    return task.Cast<ZR::Interfaces::IScheduledTask1>();
}

// Asks the scheduler for a new list on each call, so changes made through Shell show up. Tests
// index the result and expect older rows first.
std::vector<Task> List(ZR::Interfaces::ITaskScheduler1& scheduler) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    EXPECT_TRUE(scheduler.GetScheduledTasks(list.GetAddressOf(), nullptr));
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < list->GetCount(); ++i)
        tasks.push_back(Core::Ptr<Core::IObject>(list->GetAt(i)).Cast<ZR::Interfaces::IScheduledTask1>());
    return tasks;
}

// The first 19 characters are the date and time to the second, as in "2024-01-01T03:00:00". The
// fraction and the zone are cut off, so comparisons ignore them.
std::string Iso(Data::Interfaces::IDateTime* value) {
    return Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(value)).ToIso8601().substr(0, 19);
}

} // namespace

TEST(TaskSchedulerDatabase, WritableOpenCreatesTablesInWalAndReadOnlyChangesNothing) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "tasks.db";
    std::int32_t code = 0;
    Core::Ptr<ZR::Interfaces::ITaskScheduler> none;
    // Opening for reading does not create a database: an absent file is an error with code 2 that
    // names the path.
    EXPECT_EQ(ErrorCodeOf(
                  [&](Core::IErrorCode** e) {
                      return ZRData_OpenTaskSchedulerDatabase(path.c_str(), false, none.GetAddressOf(), e);
                  },
                  &code),
              "File does not exists " + path);
    EXPECT_EQ(code, 2);
    {
        // The scope ends the scheduler before the shell looks at the file. When SQLite's last
        // connection closes, the write-ahead log is folded back into the main file, so the hash
        // taken below covers the new task.
        auto scheduler = Open(path, true);
        NewTask(*scheduler, "one");
    }
    // The name filter leaves out SQLite's own tables, so the list holds just those the library
    // made.
    EXPECT_EQ(Shell(path, "PRAGMA journal_mode; SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                          "'sqlite_%' ORDER BY name;"),
              "wal\nRealTimeTasks\nScheduledTaskExecutionResults\nScheduledTaskProperties2\nScheduledTasks\n");
    const std::string before = Sha256(path);
    {
        auto scheduler = Open(path, false);
        EXPECT_EQ(List(*scheduler).size(), 1u);
    }
    EXPECT_EQ(Sha256(path), before);
}

TEST(TaskSchedulerDatabase, CallerPathIsNeverAnSqliteUri) {
    ZrTesting::TempFolder folder;
    const auto previous = std::filesystem::current_path();
    // The name given to Open is relative, so it lands in the current directory. That setting
    // belongs to the whole process and is put back before the check, whatever the check finds.
    std::filesystem::current_path(folder.Path());
    {
        // Read as a URI, this name would mean a database in memory and no file would appear. A
        // file bearing the full name, question mark included, shows it was taken literally.
        auto scheduler = Open("file:uri.db?mode=memory", true);
        NewTask(*scheduler, "kept");
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::exists(folder / "file:uri.db?mode=memory"));
}

TEST(TaskSchedulerDatabase, MigratesTheOldPropertiesTableInOneTransaction) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "old.db";
    { Open(path, true); }
    // A current database is turned into an old one by swapping its properties table. The row ids 7
    // and 9 leave a gap so that renumbering during migration would show. Leaving WAL mode at the
    // end puts everything into one file, which the hash and the copy below need.
    const std::string oldTable =
        "DROP TABLE ScheduledTaskProperties2; CREATE TABLE ScheduledTaskProperties (ScheduledTaskProperties INTEGER "
        "PRIMARY KEY, ScheduledTaskId INTEGER, PropertyName TEXT, PropertyDescription TEXT, PropertyValueType "
        "INTEGER, PropertyInterfaceType TEXT, PropertyClassType TEXT, PropertyValue BLOB, IsRequired INTEGER, Updated "
        "TEXT);"
        "INSERT INTO ScheduledTasks VALUES (1, 'n', 'd', '11111111-2222-3333-4444-555555555555', "
        "'aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee', '01234567-89ab-cdef-0123-456789abcdef', 5, 1, "
        "'2024-01-01T00:00:00.000000000Z', '2024-01-01T00:00:00.000000000Z');"
        "INSERT INTO ScheduledTaskProperties VALUES (7, 1, 'Host', 'h', 19, 'Data::Interfaces::IString', 'String', "
        "CAST('example.org' AS BLOB), 1, '2024-01-01T00:00:00.000000000Z');"
        "INSERT INTO ScheduledTaskProperties VALUES (9, 1, 'Path', 'p', 19, 'Data::Interfaces::IString', 'String', "
        "CAST('/data' AS BLOB), 0, '2024-01-01T00:00:00.000000000Z');"
        "PRAGMA journal_mode=DELETE;";
    Shell(path, oldTable);

    // Read-only: the ERROR line, the old table read as it is, the file unchanged.
    const std::string before = Sha256(path);
    {
        auto scheduler = Open(path, false);
        ASSERT_TRUE(scheduler);
        auto tasks = List(*scheduler);
        ASSERT_EQ(tasks.size(), 1u);
        // The table of real-time tasks exists but holds no row for this task, so it counts as an
        // ordinary one.
        EXPECT_FALSE(tasks[0]->IsRealTime());
        Core::Ptr<Data::Interfaces::IProperties> properties;
        ASSERT_TRUE(tasks[0]->GetProperties(properties.GetAddressOf(), nullptr));
        EXPECT_EQ(Data::Properties(properties).GetValue("Host").GetString(), "example.org");
    }
    EXPECT_EQ(Sha256(path), before);

    // A row that cannot be copied fails the open and leaves the old table whole.
    const std::string broken = folder / "broken.db";
    // The copy is taken while the file still has the old layout. After the writable open further
    // down it would already be migrated.
    std::filesystem::copy_file(path, broken);
    // The missing property name is what the new table refuses. Rows 7 and 9 are good, so the
    // failure comes with a table that could be partly copied.
    Shell(broken, "INSERT INTO ScheduledTaskProperties VALUES (11, 1, NULL, 'x', 19, 'I', 'C', NULL, 0, 'u');");
    Core::Ptr<ZR::Interfaces::ITaskScheduler> failed;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of SQLite's message open.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_OpenTaskSchedulerDatabase(broken.c_str(), true, failed.GetAddressOf(), e);
              }).rfind("SQLite constraint error: ", 0),
              0u);
    // All three old rows are still there and the new table is not, so its creation was undone
    // together with the copied rows.
    EXPECT_EQ(Shell(broken, "SELECT count(*) FROM ScheduledTaskProperties; SELECT count(*) FROM sqlite_master WHERE "
                            "name='ScheduledTaskProperties2';"),
              "3\n0\n");

    { Open(path, true); }
    // Both rows keep their ids and get no parent, which marks them as top-level properties. The
    // final 0 shows that the old table is gone.
    EXPECT_EQ(Shell(path, "SELECT ScheduledTaskPropertiesId, ifnull(ScheduledTaskPropertiesParentId, 'NULL'), "
                          "PropertyName FROM ScheduledTaskProperties2 ORDER BY 1; SELECT count(*) FROM sqlite_master "
                          "WHERE name='ScheduledTaskProperties';"),
              "7|NULL|Host\n9|NULL|Path\n0\n");
}

TEST(TaskScheduler, TasksFromRowsListingsRecurrenceAndDeletion) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "tasks.db";
    auto scheduler = Open(path, true);
    // The row uses three spellings of an id: a urn prefix, upper case in braces, and blanks around
    // the plain form. The time stamps are not dates, yet the task must still be listed.
    Shell(path,
          "INSERT INTO ScheduledTasks (TagId, InterfaceId, ImplementationId, Name, Description, "
          "RunPeriodMinutes, Enabled, Inserted, Updated) VALUES ('urn:uuid:11111111-2222-3333-4444-555555555555', "
          "'{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}', ' 01234567-89ab-cdef-0123-456789abcdef ', 'row', 'd', 2.9, "
          "1, 'x', 'x')");
    auto tasks = List(*scheduler);
    ASSERT_EQ(tasks.size(), 1u);
    Data::Structures::_UUID id{};
    ASSERT_TRUE(tasks[0]->GetTagId(&id, nullptr));
    EXPECT_TRUE(Data::Uuid(id) == Data::Uuid(Tag));
    ASSERT_TRUE(tasks[0]->GetInterfaceId(&id, nullptr));
    EXPECT_TRUE(Data::Uuid(id) == Data::Uuid(Iface));
    // The stored period of 2.9 is cut to 2, not rounded to 3.
    EXPECT_EQ(tasks[0]->GetRunPeriodMinutes(), 2u);

    // Real-time task: atomic creation, listing with its recurrence.
    Core::Ptr<ZR::Interfaces::IScheduledTask> realTime;
    auto from = At("2024-01-01T03:00:00Z");
    // The four numbers are pattern, amount, repetitions and bits, in the order in which
    // GetRecurrence returns them below. The null after the start date means the recurrence has no
    // end.
    ASSERT_TRUE(scheduler->CreateRealTimeTask(&Tag, &Iface, &Impl, "rt", "d", 1, 2, 0, 1, from.GetInterface().GetRaw(),
                                              nullptr, true, realTime.GetAddressOf(), nullptr));
    // A real-time task reports a period of one minute; when it is due follows from its recurrence.
    EXPECT_EQ(realTime->GetRunPeriodMinutes(), 1u);
    tasks = List(*scheduler);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_FALSE(tasks[0]->IsRealTime());
    ASSERT_TRUE(tasks[1]->IsRealTime());
    int p = 0, a = 0, r = 0, b = 0;
    Core::Ptr<Data::Interfaces::IDateTime> rangeFrom, rangeTo;
    ASSERT_TRUE(tasks[1]->GetRecurrence(&p, &a, &r, &b, rangeFrom.GetAddressOf(), rangeTo.GetAddressOf(), nullptr));
    EXPECT_EQ((std::vector<int>{p, a, r, b}), (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(Iso(rangeFrom.GetRaw()), "2024-01-01T03:00:00");
    // The missing end comes back as no object at all, not as some default date.
    EXPECT_TRUE(rangeTo.IsEmpty());
    ASSERT_TRUE(tasks[1]->SetRecurrence(0, 3, 0, 0, nullptr, nullptr, nullptr));
    // The recurrence is replaced in place: still one row, now with amount 3. A second row would
    // make the count 2.
    EXPECT_EQ(Shell(path, "SELECT count(*), RecurrenceAmount FROM RealTimeTasks;"), "1|3\n");
    Core::Ptr<Data::Interfaces::IDateTime> f2, t2;
    // The first task is not a real-time one, so there is no recurrence to return and the call
    // fails instead of filling in zeros.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return tasks[0]->GetRecurrence(&p, &a, &r, &b, f2.GetAddressOf(), t2.GetAddressOf(), e);
              }),
              "Object is null: struct ZR::Api::Data::TaskRecurrence");

    // Without RealTimeTasks the recurrence row cannot be written: no task row stays.
    Shell(path, "DROP TABLE RealTimeTasks;");
    Core::Ptr<ZR::Interfaces::IScheduledTask> refused;
    EXPECT_FALSE(scheduler->CreateRealTimeTask(&Tag, &Iface, &Impl, "refused", "d", 1, 1, 0, 0, nullptr, nullptr, true,
                                               refused.GetAddressOf(), nullptr));
    // The count stays at 2, so the task row written ahead of the failing recurrence was taken
    // back.
    EXPECT_EQ(Shell(path, "SELECT count(*) FROM ScheduledTasks;"), "2\n");
    tasks = List(*scheduler);
    // With the recurrence table gone, listing still works and the former real-time task is shown
    // as an ordinary one.
    EXPECT_FALSE(tasks[1]->IsRealTime());

    // Deletion is all or nothing.
    Shell(path, "CREATE TRIGGER refuse BEFORE DELETE ON ScheduledTasks WHEN old.Name = 'rt' BEGIN SELECT "
                "RAISE(ABORT, 'refused'); END;");
    // The trigger lets the first task go and aborts at the one named "rt". The count can stay at 2
    // only if the deletion already made is undone.
    Data::ObjectList both;
    both.GetInterface()->Add(tasks[0].GetRaw());
    both.GetInterface()->Add(tasks[1].GetRaw());
    EXPECT_FALSE(scheduler->DeleteScheduledTasks(both.GetInterface().GetRaw(), nullptr));
    // The caller's list is emptied only once the deletion has succeeded. After the refusal it
    // still holds both tasks, so the same list can be passed again below.
    EXPECT_EQ(both.GetCount(), 2u);
    EXPECT_EQ(Shell(path, "SELECT count(*) FROM ScheduledTasks;"), "2\n");
    Shell(path, "DROP TRIGGER refuse;");
    EXPECT_TRUE(scheduler->DeleteScheduledTasks(both.GetInterface().GetRaw(), nullptr));
    EXPECT_EQ(both.GetCount(), 0u);
    EXPECT_EQ(Shell(path, "SELECT count(*) FROM ScheduledTasks;"), "0\n");
}

TEST(ScheduledTask, ExecutionResultsAndUpdate) {
    auto scheduler = InMemory();
    struct Case {
        std::uint32_t period;
        bool failed;
        const char* next;
    };
    // The next run is counted from the end at 10:00, not from the start at 09:00. Success adds the
    // full period: 1440 minutes lead to 10:00 the next day. After a failure the wait is at most an
    // hour, so 1440 gives 11:00 while a period of 30 still gives 10:30. A period of 0 gives the
    // end time itself.
    for (const Case& c : {Case{1440, true, "2024-03-01T11:00:00"}, Case{1440, false, "2024-03-02T10:00:00"},
                          Case{30, true, "2024-03-01T10:30:00"}, Case{0, false, "2024-03-01T10:00:00"}}) {
        auto task = NewTask(*scheduler, "t", static_cast<std::int32_t>(c.period));
        auto start = At("2024-03-01T09:00:00Z"), end = At("2024-03-01T10:00:00Z");
        // The error carries code 0 on purpose: a run counts as failed because an error object was
        // given, whatever its code.
        auto runError = Core::MakeObject<Core::impl::ErrorCodeImpl>(0, "logged with code 0");
        Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult> record;
        ASSERT_TRUE(task->AddExecutionResult(start.GetInterface().GetRaw(), end.GetInterface().GetRaw(),
                                             c.failed ? runError.GetRaw() : nullptr, record.GetAddressOf(), nullptr));
        Core::Ptr<Data::Interfaces::IDateTime> next;
        ASSERT_TRUE(record->GetNextScheduledRun(next.GetAddressOf(), nullptr));
        EXPECT_EQ(Iso(next.GetRaw()), c.next) << c.period;
        Core::Ptr<Core::IErrorCode> stored;
        ASSERT_TRUE(record->GetError(stored.GetAddressOf(), nullptr));
        EXPECT_EQ(stored.IsEmpty(), !c.failed);
    }

    // Newest by end time.
    auto task = NewTask(*scheduler, "order");
    // The second run ends an hour before the first, so after both calls the record handed back is
    // the one that ended at 10:00. AddExecutionResult returns the newest run by end time, which
    // need not be the one just added.
    for (const char* endText : {"2024-03-01T10:00:00Z", "2024-03-01T09:00:00Z"}) {
        auto end = At(endText);
        Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult> record;
        ASSERT_TRUE(task->AddExecutionResult(end.GetInterface().GetRaw(), end.GetInterface().GetRaw(), nullptr,
                                             record.GetAddressOf(), nullptr));
        Core::Ptr<Data::Interfaces::IDateTime> got;
        ASSERT_TRUE(record->GetEndTime(got.GetAddressOf(), nullptr));
        EXPECT_EQ(Iso(got.GetRaw()), "2024-03-01T10:00:00");
    }
    // Of two runs ending in the same instant the one stored last is the newest.
    auto tied = NewTask(*scheduler, "tied");
    auto instant = At("2024-03-01T10:00:00Z");
    auto runError = Core::MakeObject<Core::impl::ErrorCodeImpl>(2, "second run failed");
    // The first run has no error and the second has one, so the error in the returned record tells
    // which of the two was picked.
    Core::IErrorCode* const runs[] = {nullptr, runError.GetRaw()};
    for (Core::IErrorCode* given : runs) {
        Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult> record;
        ASSERT_TRUE(tied->AddExecutionResult(instant.GetInterface().GetRaw(), instant.GetInterface().GetRaw(), given,
                                             record.GetAddressOf(), nullptr));
        Core::Ptr<Core::IErrorCode> stored;
        ASSERT_TRUE(record->GetError(stored.GetAddressOf(), nullptr));
        // If the tie went to the older run, the second pass would find no error here.
        EXPECT_EQ(stored.IsEmpty(), given == nullptr);
    }

    // A real-time run stores its next planned run.
    Core::Ptr<ZR::Interfaces::IScheduledTask> realTime;
    auto from = At("2024-01-01T03:00:00Z");
    ASSERT_TRUE(scheduler->CreateRealTimeTask(&Tag, &Iface, &Impl, "rt", "d", 1, 1, 0, 0, from.GetInterface().GetRaw(),
                                              nullptr, true, realTime.GetAddressOf(), nullptr));
    auto end = At("2024-06-01T10:30:00Z");
    Core::Ptr<ZR::Interfaces::IScheduledTaskExecutionResult> record;
    ASSERT_TRUE(realTime->AddExecutionResult(end.GetInterface().GetRaw(), end.GetInterface().GetRaw(), nullptr,
                                             record.GetAddressOf(), nullptr));
    Core::Ptr<Data::Interfaces::IDateTime> next;
    ASSERT_TRUE(record->GetNextScheduledRun(next.GetAddressOf(), nullptr));
    // The plan runs daily at 03:00. On June 1 that time has passed when the run ends at 10:30, so
    // the next one is June 2 at 03:00, not 24 hours after the end.
    EXPECT_EQ(Iso(next.GetRaw()), "2024-06-02T03:00:00");

    // Update: empty texts are stored; the object follows only a written row.
    EXPECT_TRUE(task->Update("", nullptr, 5, false, nullptr));
    EXPECT_EQ(std::string(task->GetName()), "");
}

TEST(ScheduledTask, PropertiesRoundTripAtEveryDepthAndRefuseCycles) {
    auto scheduler = InMemory();
    auto task = NewTask(*scheduler, "props");
    Data::Properties inner, middle, top;
    // The sets are chained top, middle, inner, with a plain value beside the nested one at the
    // upper two levels. That shows both kinds survive next to each other.
    inner.Register("Depth", Data::Variant(3), "third level");
    // The property is registered with its type names before the value is set. The value refers to
    // the set itself, so the same set can be placed in several parents, which the cycle below
    // makes use of.
    const auto nested = [](Data::Properties& set, const char* name, const Data::Properties& value) {
        set.RegisterProperty(name, "nested set", Data::Structures::ValueType::IObject, "Properties",
                             "Data::Interfaces::IProperties", false);
        set.SetValue(name, Data::Variant(value.GetInterface()));
    };
    nested(middle, "Inner", inner);
    middle.Register("Name", Data::Variant::FromString("middle"), "text");
    nested(top, "Middle", middle);
    top.Register("Count", Data::Variant(7), "number");
    ASSERT_TRUE(task->SetProperties(top.GetInterface().GetRaw(), nullptr));

    Core::Ptr<Data::Interfaces::IProperties> read;
    ASSERT_TRUE(task->GetProperties(read.GetAddressOf(), nullptr));
    Data::Properties back(read);
    EXPECT_EQ(back.GetValue("Count").ToInt32(), 7);
    // A nested set comes back as an object value and has to be cast to the properties interface
    // before its own values can be read.
    Data::Properties middleBack(back.GetValue("Middle").ToObject().Cast<Data::Interfaces::IProperties>());
    EXPECT_EQ(middleBack.GetValue("Name").GetString(), "middle");
    Data::Properties innerBack(middleBack.GetValue("Inner").ToObject().Cast<Data::Interfaces::IProperties>());
    EXPECT_EQ(innerBack.GetValue("Depth").ToInt32(), 3);

    // A set inside itself is refused and the earlier rows stay.
    Data::Properties cyclic;
    // The loop does not include the outermost set: middle holds inner, and inner now holds middle
    // again. A check that compared only with the set being stored would miss it and descend
    // without end.
    nested(cyclic, "Self", middle);
    nested(inner, "Loop", middle);
    EXPECT_NE(ErrorCodeOf([&](Core::IErrorCode** e) { return task->SetProperties(cyclic.GetInterface().GetRaw(), e); }),
              "");
    Core::Ptr<Data::Interfaces::IProperties> kept;
    ASSERT_TRUE(task->GetProperties(kept.GetAddressOf(), nullptr));
    // The refused set has no "Count", so finding 7 shows that the earlier rows were not deleted
    // ahead of the failure.
    EXPECT_EQ(Data::Properties(kept).GetValue("Count").ToInt32(), 7);
    // Break the test's own cycle so that the sets are freed.
    const Data::Variant none;
    inner.GetInterface()->SetRawValue("Loop", &none, nullptr);
}

namespace {

// The length is passed along with the text, so an empty text gives a real, empty secure string.
Data::Variant SecureText(const std::string& text) {
    Core::Ptr<Data::Interfaces::ISecureString> secret;
    EXPECT_TRUE(
        Data_CreateSecureString(Data::String(text.c_str(), text.size()).GetRaw(), secret.GetAddressOf(), nullptr));
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(secret));
}

// A value that came back as some other object yields a marker text, so the comparison fails
// readably instead of crashing on a null pointer.
std::string SecureTextOf(const Data::Variant& value) {
    auto* secret = dynamic_cast<Data::Interfaces::ISecureString*>(value.GetObject());
    if (secret == nullptr)
        return "<not a secure string>";
    Core::Ptr<Data::Interfaces::IString> plain;
    EXPECT_TRUE(secret->GetText(plain.GetAddressOf(), nullptr));
    return plain ? std::string(plain->GetUtf8(), plain->GetLength()) : std::string();
}

// The value type only says "object"; the interface name is what marks the property as secret. The
// query on the stored rows selects by that name.
void RegisterSecret(Data::Properties& set, const char* name, const std::string& text) {
    set.RegisterProperty(name, "secret", Data::Structures::ValueType::IObject, "SecureString",
                         "Data::Interfaces::ISecureString", false);
    set.SetValue(name, SecureText(text));
}

// Upper-case digits match what SQLite's hex() returns, so the two can be compared or searched
// directly.
std::string Hex(std::string_view bytes) {
    std::string hex;
    char digits[3];
    // The bytes are taken as unsigned: a negative char would be widened and printed as FFFFFF..
    // instead of two digits. The buffer holds those two digits and the terminator.
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", c);
        hex += digits;
    }
    return hex;
}

// Points the installation's configuration folder at a folder of the test.
class InstallationConfig {
public:
    // The folder member is built before this body runs, so its path exists by now. The variable
    // applies to the whole process, so the object must be created before the first secret is
    // written or read, and only one should live at a time.
    InstallationConfig() { ::setenv("XDG_CONFIG_HOME", m_folder.Path().c_str(), 1); }
    ~InstallationConfig() { ::unsetenv("XDG_CONFIG_HOME"); }
    std::string KeyFile() const { return m_folder / "Zerith/WorkspaceSecret"; }

private:
    ZrTesting::TempFolder m_folder;
};

// Secrets are opened while the properties are read, so a bad key or value shows as an error of
// GetProperties and not later, when the single value is used.
std::string ReadError(ZR::Interfaces::IScheduledTask1& task) {
    return ErrorCodeOf([&](Core::IErrorCode** e) {
        Core::Ptr<Data::Interfaces::IProperties> read;
        return task.GetProperties(read.GetAddressOf(), e);
    });
}

} // namespace

TEST(ScheduledTask, SecretValuesAreSealedUnderTheInstallationSecret) {
    InstallationConfig config;
    ZrTesting::TempFolder folder;
    const std::string path = folder / "tasks.db";
    const std::string secret = "Pa55word-of-the-mail-server";
    {
        auto scheduler = Open(path, true);
        auto task = NewTask(*scheduler, "sealed");
        Data::Properties top, inner;
        RegisterSecret(top, "Password", secret);
        RegisterSecret(inner, "Token", secret + "-inner");
        // An empty secret is sealed like the others, so the stored cell does not look like a
        // missing value, and it must come back as an empty text.
        RegisterSecret(inner, "Empty", "");
        top.RegisterProperty("Inner", "nested set", Data::Structures::ValueType::IObject, "Properties",
                             "Data::Interfaces::IProperties", false);
        top.SetValue("Inner", Data::Variant(inner.GetInterface()));
        // One call writes both levels, so the secrets in the nested set have to be found and
        // sealed too.
        ASSERT_TRUE(task->SetProperties(top.GetInterface().GetRaw(), nullptr));

        Core::Ptr<Data::Interfaces::IProperties> read;
        ASSERT_TRUE(task->GetProperties(read.GetAddressOf(), nullptr));
        Data::Properties back(read);
        EXPECT_EQ(SecureTextOf(back.GetValue("Password")), secret);
        Data::Properties innerBack(back.GetValue("Inner").ToObject().Cast<Data::Interfaces::IProperties>());
        EXPECT_EQ(SecureTextOf(innerBack.GetValue("Token")), secret + "-inner");
        EXPECT_EQ(SecureTextOf(innerBack.GetValue("Empty")), "");
    }
    // The key was made on first use, readable by the user only.
    struct stat status {};
    ASSERT_EQ(::stat(config.KeyFile().c_str(), &status), 0);
    // The mask keeps the permission bits and drops the file type. 0600 means read and write for
    // the owner and nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The stored cells carry the mark and version 1, and nothing of the text.
    const std::string header = Hex(std::string_view("ZRSeal:\x01", 8));
    // Three rows are expected, in order of name. The empty secret and the one in the nested set
    // carry the same header as the top-level one.
    EXPECT_EQ(Shell(path, "SELECT PropertyName, hex(substr(PropertyValue, 1, 8)) FROM ScheduledTaskProperties2 WHERE "
                          "PropertyInterfaceType LIKE '%ISecureString' ORDER BY PropertyName;"),
              "Empty|" + header + "\nPassword|" + header + "\nToken|" + header + "\n");
    const std::string dump = Shell(path, "SELECT hex(PropertyValue) FROM ScheduledTaskProperties2;");
    // The nested secret begins with the same text, so this one search covers both. The next line
    // looks for a shorter piece, in case only part of the text was left readable.
    EXPECT_EQ(dump.find(Hex(secret)), std::string::npos);
    EXPECT_EQ(dump.find(Hex("Pa55word")), std::string::npos);
    // Looks at the raw file and not just at the value column, so a copy left in another place
    // would be found. grep exits with 1 when nothing matches, so only the printed count is
    // compared.
    const auto bytes = ZrTesting::RunCommand({"grep", "-c", "Pa55word", path});
    EXPECT_EQ(bytes.output, "0\n");

    // A sealed value moved to another property does not open there.
    Shell(path, "UPDATE ScheduledTaskProperties2 SET PropertyValue = (SELECT PropertyValue FROM "
                "ScheduledTaskProperties2 WHERE PropertyName = 'Password') WHERE PropertyName = 'Token';");
    auto scheduler = Open(path, true);
    auto task = List(*scheduler).at(0);
    // The moved value has a valid mark and the right key, yet it fails, and with it the whole
    // read. The seal therefore depends on the property it was made for.
    EXPECT_EQ(ReadError(*task), "A secret property value cannot be opened: it was stored under another installation's "
                                "secret or is damaged!");
}

TEST(ScheduledTask, SecretValuesOfTheOlderKeyedFormAreStillRead) {
    InstallationConfig config;
    ZrTesting::TempFolder folder;
    const std::string path = folder / "old.db";
    { NewTask(*Open(path, true), "legacy"); }
    // The older form: the text padded with zero bytes to the next multiple of 32 above
    // its length, AES-256 (ECB) under the task's tag id and the fixed block.
    const std::string text = "old-form secret";
    // The key is 32 bytes: the 16 bytes of the tag id as they lie in memory, followed by a fixed
    // block of 16 characters. The byte order of the structure matters here, not the order in the
    // printed id.
    std::string key(reinterpret_cast<const char*>(&Tag), sizeof Tag);
    key += "ZR.TaskProperty1";
    std::string padded = text;
    // The text has 15 characters, so the next multiple of 32 is 32 and 17 zero bytes are added.
    // Reading has to strip them again.
    padded.resize(32, '\0');
    const std::string plainFile = folder / "plain.bin";
    {
        std::FILE* file = std::fopen(plainFile.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(padded.data(), 1, padded.size(), file);
        std::fclose(file);
    }
    // Padding is switched off because the text already fills whole blocks; openssl would otherwise
    // append one more. The od and tr steps turn the output into one run of hex digits that fits an
    // SQL blob literal.
    const std::string encrypted = ZrTesting::RunShell("openssl enc -aes-256-ecb -nopad -K " + Hex(key) + " -in '" +
                                                      plainFile + "' | od -An -v -tx1 | tr -d ' \\n'");
    // 32 encrypted bytes make 64 digits. The length is checked because a pipeline reports the
    // status of its last command, so a failing openssl would otherwise go unnoticed.
    ASSERT_EQ(encrypted.size(), 64u) << encrypted;
    // Selecting from the tasks table supplies the id of the one task there, so it need not be
    // known here, and exactly one row is inserted.
    Shell(path, "INSERT INTO ScheduledTaskProperties2 (ScheduledTaskId, PropertyName, PropertyDescription, "
                "PropertyValueType, PropertyInterfaceType, PropertyClassType, PropertyValue, IsRequired, Updated) "
                "SELECT ScheduledTaskId, 'Legacy', 'secret', 17, 'Data::Interfaces::ISecureString', 'SecureString', "
                "X'" +
                    encrypted + "', 0, '2024-01-01T00:00:00.000000000Z' FROM ScheduledTasks;");

    auto scheduler = Open(path, true);
    auto task = List(*scheduler).at(0);
    Core::Ptr<Data::Interfaces::IProperties> read;
    ASSERT_TRUE(task->GetProperties(read.GetAddressOf(), nullptr));
    EXPECT_EQ(SecureTextOf(Data::Properties(read).GetValue("Legacy")), text);
    // Reading the older form needs no installation key and makes none.
    EXPECT_FALSE(std::filesystem::exists(config.KeyFile()));

    // Written back, the value takes the sealed form.
    ASSERT_TRUE(task->SetProperties(read.GetRaw(), nullptr));
    // One line of output means the old row was replaced, not joined by a second one.
    EXPECT_EQ(Shell(path, "SELECT hex(substr(PropertyValue, 1, 8)) FROM ScheduledTaskProperties2;"),
              Hex(std::string_view("ZRSeal:\x01", 8)) + "\n");
    Core::Ptr<Data::Interfaces::IProperties> again;
    ASSERT_TRUE(task->GetProperties(again.GetAddressOf(), nullptr));
    EXPECT_EQ(SecureTextOf(Data::Properties(again).GetValue("Legacy")), text);
}

TEST(ScheduledTask, MissingOrUnsafeKeyFilesAreErrorsNeverPlainText) {
    InstallationConfig config;
    auto scheduler = InMemory();
    auto task = NewTask(*scheduler, "keys");
    Data::Properties first;
    RegisterSecret(first, "Password", "first-secret");
    first.Register("Count", Data::Variant(1), "number");
    // This first write makes the key file, so its mode can be changed next.
    ASSERT_TRUE(task->SetProperties(first.GetInterface().GetRaw(), nullptr));
    const std::string keyFile = config.KeyFile();

    // A key file others can read is refused for writing and reading; the earlier rows stay.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0644), 0);
    const std::string unsafe = "The workspace secret file " + keyFile +
                               " must be a regular file of the current user that no one else can read or write!";
    // The second secret differs from the first, so a write that went through in part would show
    // when the values are read again.
    Data::Properties second;
    RegisterSecret(second, "Password", "second-secret");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { return task->SetProperties(second.GetInterface().GetRaw(), e); }),
              unsafe);
    EXPECT_EQ(ReadError(*task), unsafe);
    // With the mode restored the same key works again, which shows that neither refused call
    // replaced it.
    ASSERT_EQ(::chmod(keyFile.c_str(), 0600), 0);
    Core::Ptr<Data::Interfaces::IProperties> kept;
    ASSERT_TRUE(task->GetProperties(kept.GetAddressOf(), nullptr));
    EXPECT_EQ(SecureTextOf(Data::Properties(kept).GetValue("Password")), "first-secret");
    EXPECT_EQ(Data::Properties(kept).GetValue("Count").ToInt32(), 1);

    // A missing key file is an error on reading: no new key is made in its place.
    const std::string saved = keyFile + ".saved";
    // The file is moved aside, not deleted, because the last good read below needs the same key
    // back.
    std::filesystem::rename(keyFile, saved);
    EXPECT_EQ(ReadError(*task), "The workspace secret file " + keyFile +
                                    " does not exist: secrets stored under it cannot be read without it.");
    EXPECT_FALSE(std::filesystem::exists(keyFile));

    // Another installation's key does not open the value.
    { NewTask(*InMemory(), "other")->SetProperties(second.GetInterface().GetRaw(), nullptr); }
    // Writing a secret made a new key at the same path, although reading just before refused to.
    // That new key now plays the part of another installation.
    ASSERT_TRUE(std::filesystem::exists(keyFile));
    EXPECT_EQ(ReadError(*task), "A secret property value cannot be opened: it was stored under another installation's "
                                "secret or is damaged!");
    // The rename replaces the second key with the first. The value opens again, so the key is
    // taken from the file as it is now and not from an earlier use.
    std::filesystem::rename(saved, keyFile);
    // The pointer is emptied before its address is passed as an out parameter again, so that the
    // call fills a free one.
    kept.Reset();
    ASSERT_TRUE(task->GetProperties(kept.GetAddressOf(), nullptr));
    EXPECT_EQ(SecureTextOf(Data::Properties(kept).GetValue("Password")), "first-secret");

    // A damaged key file is reported as such.
    {
        // Opening for writing empties the file but keeps its mode of 0600. The error that follows
        // is therefore about the content and not about the permissions.
        std::FILE* file = std::fopen(keyFile.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("not a key\n", file);
        std::fclose(file);
    }
    EXPECT_EQ(ReadError(*task), "The workspace secret file " + keyFile +
                                    " is damaged: it does not hold one key. Secrets stored under it cannot be read "
                                    "without it.");
}

namespace {

// Start and end bound the recurrence itself; from and to bound the window the caller asks about. A
// null text becomes an empty DateTime, which for start and end means no bound. Results are
// returned as text to the second.
std::vector<std::string> Plan(std::int32_t pattern, std::int32_t amount, std::int32_t repetitions, std::int32_t bits,
                              const char* start, const char* end, const char* from, const char* to) {
    const auto date = [](const char* text) { return text ? At(text) : Data::DateTime(); };
    auto s = date(start), e = date(end), f = date(from), t = date(to);
    Core::Ptr<Data::Interfaces::IObjectList> list;
    EXPECT_TRUE(ZRData_BuildTaskPlan(pattern, amount, repetitions, bits, s.GetInterface().GetRaw(),
                                     e.GetInterface().GetRaw(), f.GetInterface().GetRaw(), t.GetInterface().GetRaw(),
                                     list.GetAddressOf(), nullptr));
    std::vector<std::string> entries;
    // The list is tested on every pass because a failed call leaves it empty; the recorded failure
    // is then reported without a crash.
    for (std::size_t i = 0; list && i < list->GetCount(); ++i)
        entries.push_back(Iso(dynamic_cast<Data::Interfaces::IDateTime*>(list->GetAt(i))));
    return entries;
}

} // namespace

TEST(TaskPlan, EdgeCases) {
    using V = std::vector<std::string>;
    // A window that ends before it starts is not an error: the plan is empty. The next check holds
    // the same for a recurrence whose end lies before its start.
    EXPECT_EQ(Plan(1, 1, 0, 0, nullptr, nullptr, "2024-01-05T00:00:00Z", "2024-01-01T00:00:00Z"), V{});
    EXPECT_EQ(Plan(1, 1, 0, 0, "2024-01-05T00:00:00Z", "2024-01-01T00:00:00Z", "2024-01-01T00:00:00Z",
                   "2024-02-01T00:00:00Z"),
              V{});
    // Without a start date runs fall on whole multiples of the interval from 00:00:00Z, not in
    // the phase of the window's start.
    EXPECT_EQ(Plan(1, 1, 0, 0, nullptr, nullptr, "2024-01-01T08:00:00Z", "2024-01-04T08:00:00Z"),
              (V{"2024-01-02T00:00:00", "2024-01-03T00:00:00", "2024-01-04T00:00:00"}));
    // Repetitions are counted from the window, not from the start date. The start is five months
    // earlier, yet the single run allowed still falls on June 2, the first 03:00 after the window
    // opens.
    EXPECT_EQ(Plan(1, 1, 1, 0, "2024-01-01T03:00:00Z", nullptr, "2024-06-01T10:30:00Z", "9999-12-31T00:00:00Z"),
              V{"2024-06-02T03:00:00"});
    // The weekday and the two-day step must both fit. June 3 is the first Monday in the window and
    // lies 154 days after January 1, an even number, so the step lands on it.
    EXPECT_EQ(Plan(1, 2, 1, 1, "2024-01-01T03:00:00Z", nullptr, "2024-06-01T10:30:00Z", "9999-12-31T00:00:00Z"),
              V{"2024-06-03T03:00:00"});
    // The step is three hours, counted from midnight: 9:00 is before the window, 12:00 and 15:00
    // are inside, and 18:00 is after it.
    EXPECT_EQ(Plan(0, 3, 0, 0, nullptr, nullptr, "2024-03-05T10:30:00Z", "2024-03-05T16:00:00Z"),
              (V{"2024-03-05T12:00:00", "2024-03-05T15:00:00"}));
    // The step is one minute on whole minutes, so the 11 seconds of the window's start are not
    // carried over. The run at 10:33:00 equals the window's end and is included.
    EXPECT_EQ(Plan(-1, 1, 0, 0, nullptr, nullptr, "2024-03-05T10:30:11Z", "2024-03-05T10:33:00Z"),
              (V{"2024-03-05T10:31:00", "2024-03-05T10:32:00", "2024-03-05T10:33:00"}));
    // Day 31: the month's last day; with Friday, the last Friday.
    EXPECT_EQ(Plan(1, 1, 0, 31 << 7, nullptr, nullptr, "2024-01-15T00:00:00Z", "2024-05-01T00:00:00Z"),
              (V{"2024-01-31T00:00:00", "2024-02-29T00:00:00", "2024-03-31T00:00:00", "2024-04-30T00:00:00"}));
    // The low seven bits are a weekday mask starting with Monday, so 0x10 is Friday. The day of
    // the month starts at bit 7 and the month at bit 12. In January the last Friday is the 26th,
    // although the month ends on the 31st.
    EXPECT_EQ(Plan(1, 1, 0, (31 << 7) | 0x10, nullptr, nullptr, "2024-01-01T00:00:00Z", "2024-04-01T00:00:00Z"),
              (V{"2024-01-26T00:00:00", "2024-02-23T00:00:00", "2024-03-29T00:00:00"}));
    // February 29 yearly, month 14 acting as December.
    EXPECT_EQ(Plan(4, 1, 0, (2 << 12) | (29 << 7), nullptr, nullptr, "2023-01-01T00:00:00Z", "2025-01-01T00:00:00Z"),
              (V{"2023-02-28T00:00:00", "2024-02-29T00:00:00"}));
    // The pattern is daily, but the month and day together leave one date a year, so a window of a
    // whole year gives a single run.
    EXPECT_EQ(Plan(1, 1, 0, (14 << 12) | (25 << 7), nullptr, nullptr, "2024-01-01T00:00:00Z", "2025-01-01T00:00:00Z"),
              V{"2024-12-25T00:00:00"});

    auto f = At("2024-01-01T00:00:00Z");
    Core::Ptr<Data::Interfaces::IObjectList> list;
    // The start of the window is required, unlike the recurrence's own start and end, which are
    // null in this same call.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_BuildTaskPlan(1, 1, 0, 0, nullptr, nullptr, nullptr, f.GetInterface().GetRaw(),
                                              list.GetAddressOf(), e);
              }),
              "Pointer of struct Data::Interfaces::IDateTime must not be null!");
    // An amount of 0 would give a step of no length, so it is refused and no plan is made.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_BuildTaskPlan(1, 0, 0, 0, nullptr, nullptr, f.GetInterface().GetRaw(),
                                              f.GetInterface().GetRaw(), list.GetAddressOf(), e);
              }),
              "Recurrence amount must be at least 1");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  return ZRData_BuildTaskPlan(1, 1, 0, 0, nullptr, nullptr, f.GetInterface().GetRaw(),
                                              f.GetInterface().GetRaw(), nullptr, e);
              }),
              "Pointer to a pointer of struct Data::Interfaces::IObjectList must not be null! Address of return must "
              "be specified!");
}

// Periods, weekday masks, days, months, amounts and windows against dateutil's rrule.
TEST(TaskPlan, MatchesDateutilRrule) {
    std::vector<std::string> cases;
    // The windows cross a leap day with the change of month, the turn of the year by seconds on
    // either side, and a stretch inside one week. Their odd minutes and seconds show whether runs
    // follow the interval or the window.
    const char* windows[][2] = {{"2024-02-26T10:30:00", "2024-03-04T09:15:00"},
                                {"2023-12-30T23:59:30", "2024-01-02T00:00:30"},
                                {"2024-03-05T07:41:11", "2024-03-09T13:02:47"}};
    // A dash stands for no start date. The real start has odd minutes and seconds, so a run that
    // ignores its phase differs from the reference.
    const char* starts[] = {"-", "2024-02-20T03:07:05"};
    for (int pattern : {-1, 0, 1})
        for (int amount : {1, 2, 7})
            for (int bits : {0, 0x01, 0x60, 0x15, 31 << 7, (3 << 12), 10 << 7})
                for (const auto& window : windows)
                    for (const char* start : starts) {
                        if (pattern == -2 && bits != 0x01 && bits != 0)
                            continue;
                        // A limit of three repetitions is set only for amount 2 with no day or
                        // month chosen; the other cases run without a limit, given as 0.
                        const int repetitions = (bits >> 7) == 0 && amount == 2 ? 3 : 0;
                        // Each case is one line of eight fields separated by spaces, in the order
                        // in which they are read back below. The end of the recurrence is always a
                        // dash.
                        cases.push_back(std::to_string(pattern) + " " + std::to_string(amount) + " " +
                                        std::to_string(repetitions) + " " + std::to_string(bits) + " " + start + " - " +
                                        window[0] + " " + window[1]);
                    }
    // The same recurrence as one of the edge cases, with its single repetition and far window end,
    // so that answer is confirmed by the reference as well.
    cases.push_back("1 2 1 1 2024-01-01T03:00:00 - 2024-06-01T10:30:00 2030-01-01T00:00:00");
    std::string input;
    for (const auto& line : cases)
        input += line + "\n";
    // All cases go to the script in one run, and its answers are matched to them by order alone.
    // An empty plan must therefore still take up a line, or all later answers would shift.
    const auto reference =
        ZrTesting::RunCommand({"/usr/bin/python3", ZR_TASK_PLAN_TEST_DATA "/task_plan_reference.py"}, {input, false});
    ASSERT_EQ(reference.status, 0) << reference.output;
    std::istringstream lines(reference.output);
    for (const auto& line : cases) {
        std::string expected;
        std::getline(lines, expected);
        std::istringstream fields(line);
        int p, a, r, b;
        std::string s, e, f, t;
        fields >> p >> a >> r >> b >> s >> e >> f >> t;
        // The reference works on times without a zone, while the library gets them as UTC, so the
        // Z is added only here.
        const std::string sz = s + "Z", fz = f + "Z", tz = t + "Z";
        std::string got;
        // Entries are joined by single spaces, as in the script's output, so an empty plan equals
        // an empty line. The end is passed as null because no case sets one.
        for (const auto& entry : Plan(p, a, r, b, s == "-" ? nullptr : sz.c_str(), nullptr, fz.c_str(), tz.c_str()))
            got += (got.empty() ? "" : " ") + entry;
        EXPECT_EQ(got, expected) << line;
    }
}
