#include "DatabaseTestSupport.h"

#include <ZR/Data/FilterImpl.h>

#include <ZrTesting/Errors.h>

#include <Data/Properties.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace DatabaseTesting;

// What the callbacks received, in call order.
struct Delivery {
    std::int64_t User;
    std::string Result;
    std::int32_t ErrorCode = -1;
    std::uint32_t Thread;
};
std::mutex g_mutex;
std::vector<Delivery> g_deliveries;
std::unique_ptr<Platform::Threading::AlertableEvent> g_secondDelivery;

void Record(const Data::Structures::_VARIANT* user, const Data::Structures::_VARIANT* result, Core::IErrorCode**) {
    const Data::Variant value(result);
    Delivery delivery{Data::Variant(user).ToInt64(), "", -1, ZRSystem_GetCurrentThreadId()};
    if (value.GetType() == Data::Structures::ValueType::ErrorCode) {
        delivery.Result = std::string(value.ToErrorCode().GetMessage());
        delivery.ErrorCode = value.GetErrorCode()->GetCode();
    } else {
        delivery.Result = value.ToString();
    }
    std::lock_guard lock(g_mutex);
    g_deliveries.push_back(delivery);
    if (g_deliveries.size() == 2)
        g_secondDelivery->Set();
}

void ReportFailure(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT*, Core::IErrorCode** error) {
    *error = Core::MakeError(2, "callback refused the result").Detach();
}

std::vector<Delivery> Deliveries() {
    std::lock_guard lock(g_mutex);
    return g_deliveries;
}

// The final statuses a task told its status callback, counted.
class StatusRecorder final : public Core::impl::ObjectImpl<Platform::Interfaces::IAsyncTaskStatusCallback> {
public:
    void OnFailed(Platform::Interfaces::IAsyncTask*) override { ++Failed; }
    void OnProgress(Platform::Interfaces::IAsyncTask*, std::int32_t) override {}
    void OnCompleted(Platform::Interfaces::IAsyncTask*) override { ++Completed; }
    void OnCancelled(Platform::Interfaces::IAsyncTask*) override { ++Cancelled; }

    std::atomic<int> Failed{0};
    std::atomic<int> Completed{0};
    std::atomic<int> Cancelled{0};

private:
    ~StatusRecorder() override = default;
};

class ConnectionQueue : public ::testing::Test {
protected:
    // The log lines of the test, from its start.
    LogCapture Log;

    void SetUp() override {
        std::lock_guard lock(g_mutex);
        g_deliveries.clear();
        g_secondDelivery = std::make_unique<Platform::Threading::AlertableEvent>();
        Connection = Core::MakeObject<TestConnectionImpl>();
        Connection->_abi_Connect();
    }

    void Queue(const std::string& sql, std::int64_t user, ZR::Interfaces::ResultCallback callback = &Record) {
        const Data::Variant value(user);
        ASSERT_TRUE(Connection->_abi_QueueAsyncWithCallback(nullptr, sql.data(), static_cast<std::int32_t>(sql.size()),
                                                            &value, callback, nullptr));
    }

    void RunAndWait() {
        Platform::Threading::AsyncTask run = Connection->ExecuteAsync();
        ASSERT_TRUE(run.Wait());
    }

    Core::Ptr<TestConnectionImpl> Connection;
};

TEST_F(ConnectionQueue, ItemsRunInOrderOnTheSharedWorker) {
    Queue("one", 1);
    Queue("two", 2);
    Queue("three", 3);
    RunAndWait();

    const std::vector<Delivery> got = Deliveries();
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].User, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(got[i].Thread, Connection->GetWorker()->GetThreadId());
    }
    EXPECT_EQ(got[2].Result, "three");
    EXPECT_STREQ(Connection->GetWorker()->GetName(), "AsyncDatabaseWorkerPool");
    // Every connection shares the one worker, also one made while it is busy.
    Queue("block", 4);
    Platform::Threading::AsyncTask busy = Connection->ExecuteAsync();
    Wait(Connection->Started);
    auto other = Core::MakeObject<TestConnectionImpl>();
    EXPECT_EQ(other->GetWorker().GetRaw(), Connection->GetWorker().GetRaw());
    Connection->Unblock.Set();
    ASSERT_TRUE(busy.Wait());
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelDebug, "",
                                "Work Callback. From Thread ID [" + std::to_string(got[0].Thread) + "]"));
}

TEST_F(ConnectionQueue, AnItemQueuedDuringARunWaitsForTheNextRun) {
    Queue("block", 1);
    Queue("two", 2);
    Platform::Threading::AsyncTask first = Connection->ExecuteAsync();
    Wait(Connection->Started);
    Queue("late", 3);
    Connection->Unblock.Set();
    ASSERT_TRUE(first.Wait());
    EXPECT_EQ(Deliveries().size(), 2u);
    EXPECT_EQ(Connection->GetQueue().Size(), 1u);

    RunAndWait();
    ASSERT_EQ(Deliveries().size(), 3u);
    EXPECT_EQ(Deliveries()[2].Result, "late");
}

// A run cancelled before the worker takes it up ends cancelled, its status callback told so
// once, and its items never run, neither the callback form queued for it nor the task form
// that started a run of its own: the callback hears at once that it was cancelled, the task
// form's task holds no result. An item queued after it waits for the next run. A run
// cancelled while it runs still runs its items.
TEST_F(ConnectionQueue, ARunCancelledBeforeItStartsDropsItsItems) {
    Queue("block", 1);
    Queue("two", 2);
    const Platform::Threading::AsyncTask busy = Connection->ExecuteAsync();
    Wait(Connection->Started);
    busy.Cancel();

    Queue("dropped", 3);
    const Platform::Threading::AsyncTask cancelled = Connection->ExecuteAsync();
    const std::string sql = "three";
    Core::Ptr<Platform::Interfaces::IAsyncTask> handed;
    ASSERT_TRUE(
        Connection->_abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), handed.GetAddressOf(), nullptr));
    const Platform::Threading::AsyncTask taskForm(handed);
    const std::vector<Platform::Threading::AsyncTask> runs{cancelled, taskForm};
    std::vector<Core::Ptr<StatusRecorder>> told;
    for (const Platform::Threading::AsyncTask& run : runs) {
        told.push_back(Core::MakeObject<StatusRecorder>());
        run->SetStatusCallback(told.back().GetRaw());
        run.Cancel();
    }
    Queue("four", 4);
    EXPECT_EQ(Connection->GetQueue().Size(), 1u);
    // Told while the worker is still busy.
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries()[0].User, 3);
    EXPECT_EQ(Deliveries()[0].Result, "Task was cancelled!");
    EXPECT_EQ(Deliveries()[0].ErrorCode, 0);
    Connection->Unblock.Set();
    // The worker takes runs in order: once this one ended, the cancelled ones were reached.
    RunAndWait();

    const std::vector<Delivery> got = Deliveries();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1].User, 1);
    EXPECT_EQ(got[2].User, 2);
    EXPECT_EQ(got[3].User, 4);
    const std::vector<std::string> steps = Connection->Steps.Copy();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1], "two");
    EXPECT_EQ(steps[2], "four");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        EXPECT_TRUE(runs[i].IsCancelled());
        EXPECT_EQ(runs[i].GetStatus(), Platform::Interfaces::Cancelled);
        EXPECT_EQ(told[i]->Cancelled.load(), 1);
        EXPECT_EQ(told[i]->Completed.load() + told[i]->Failed.load(), 0);
    }
    EXPECT_TRUE(Platform::Threading::AsyncTask(handed).GetResult().GetType() == Data::Structures::ValueType::Null);
    EXPECT_EQ(Connection->GetQueue().Size(), 0u);
}

// A cancel that meets the worker taking the run up either comes too late, and the run
// completes with its item, or drops the item, whose callback hears so, and the run ends
// cancelled: the callback is called once either way, and the item never waits for a later
// run.
TEST_F(ConnectionQueue, ACancelRacedAgainstTheWorkersStartRunsTheItemOrEndsCancelled) {
    int completed = 0;
    int cancelled = 0;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t before = Deliveries().size();
        Queue("item", round);
        const Platform::Threading::AsyncTask run = Connection->ExecuteAsync();
        // From at once to 40 microseconds after the post: about when the worker wakes up.
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(round % 40 * 1000);
        while (std::chrono::steady_clock::now() < until) {
        }
        run.Cancel();
        // The worker takes runs in order: once this one ended, the raced one had ended.
        RunAndWait();
        ASSERT_EQ(Deliveries().size(), before + 1);
        const bool ran = Deliveries().back().Result != "Task was cancelled!";
        EXPECT_EQ(Deliveries().back().Result, ran ? "item" : "Task was cancelled!");
        EXPECT_EQ(run.GetStatus(), ran ? Platform::Interfaces::Completed : Platform::Interfaces::Cancelled);
        EXPECT_EQ(Connection->GetQueue().Size(), 0u);
        ++(ran ? completed : cancelled);
    }
    RecordProperty("completed", completed);
    RecordProperty("cancelled", cancelled);
}

TEST_F(ConnectionQueue, AFailedItemReportsAnErrorObjectAndTheNextItemRuns) {
    Queue("fail:no such table: roads", 1);
    Queue("throw", 2);
    Queue("after", 3);
    RunAndWait();

    const std::vector<Delivery> got = Deliveries();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Result, "no such table: roads");
    EXPECT_EQ(got[0].ErrorCode, 0);
    EXPECT_EQ(got[1].Result, "Uncaught exception");
    EXPECT_EQ(got[1].ErrorCode, 0);
    EXPECT_EQ(got[2].Result, "after");
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelError, "Connection", "no such table: roads"));
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelError, "", "Exception: no such table: roads"));
}

TEST_F(ConnectionQueue, AnErrorACallbackReportsIsLogged) {
    Queue("fine", 1, &ReportFailure);
    RunAndWait();
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelError, "Connection", "callback refused the result"));
}

TEST_F(ConnectionQueue, ClearQueueAndDestructionRunNoCallback) {
    Queue("one", 1);
    Queue("two", 2);
    EXPECT_TRUE(Connection->_abi_ClearQueue());
    RunAndWait();
    EXPECT_TRUE(Deliveries().empty());

    Queue("dropped", 3);
    Connection.Reset();
    EXPECT_TRUE(Deliveries().empty());
}

TEST_F(ConnectionQueue, ARunWhileNotConnectedKeepsPendingItemsAndDropsRefusedOnes) {
    Connection->_abi_Disconnect();
    Queue("one", 1);
    const std::string sql = "two";
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_QueueAsync(sql.data(), 3, task.GetAddressOf(), e);
              }),
              "Not connected to the database!");
    EXPECT_TRUE(task.IsEmpty());
    EXPECT_EQ(Connection->_abi_ExecuteAsync(nullptr), nullptr);
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelFatal, "", "Not connected to the database!"));
    // The item reported failed is gone; the one queued for a later run waits.
    EXPECT_EQ(Connection->GetQueue().Size(), 1u);

    // The next run takes the waiting one only: what was reported failed never runs.
    Connection->_abi_Connect();
    RunAndWait();
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Connection->Steps.Copy(), (std::vector<std::string>{"one"}));
}

// A task-form item whose run cannot start is withdrawn alone: what another thread queued
// while the run was being started stays for a later run.
TEST_F(ConnectionQueue, ARefusedRunWithdrawsOnlyItsOwnItem) {
    Connection->_abi_Disconnect();
    Connection->BeforeRun = [this] {
        Connection->BeforeRun = nullptr;
        std::thread other([this] { Queue("other thread", 2); });
        other.join();
    };
    const std::string sql = "mine";
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()),
                                                     task.GetAddressOf(), e);
              }),
              "Not connected to the database!");
    EXPECT_EQ(Connection->GetQueue().Size(), 1u);

    Connection->_abi_Connect();
    RunAndWait();
    EXPECT_EQ(Connection->Steps.Copy(), (std::vector<std::string>{"other thread"}));
    ASSERT_EQ(Deliveries().size(), 1u);
    EXPECT_EQ(Deliveries()[0].User, 2);
}

TEST_F(ConnectionQueue, AnItemDoneBeforeItsTaskIsAttachedStillReachesIt) {
    Connection->HoldAttachUntilWorkDone = true;
    const std::string sql = "signal";
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(
        Connection->_abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(), nullptr));
    Platform::Threading::AsyncTask run(task);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(run.GetResult().ToString(), "signal");
}

TEST_F(ConnectionQueue, TaskFormsHandOutTheRunWithTheItemsResult) {
    const std::string sql = "select 1; and more";
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(Connection->_abi_QueueAsync(sql.data(), 8, task.GetAddressOf(), nullptr));
    Platform::Threading::AsyncTask run(task);
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(run.GetResult().ToString(), "select 1");
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { return Connection->_abi_QueueAsync(nullptr, 0, nullptr, e); }),
              "Pointer of char must not be null!");
    EXPECT_EQ(
        ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { return Connection->_abi_QueueAsync("x", -1, nullptr, e); }),
        "invalid string position");
}

TEST_F(ConnectionQueue, RowOperationsWithoutRowsQueueNothing) {
    Data::ObjectList empty;
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::Ptr<Core::IErrorCode> error;
    Connection->_abi_QueueInsertRowsAsync(nullptr, empty.GetInterface().GetRaw(), task.GetAddressOf(),
                                          error.GetAddressOf());
    Connection->_abi_QueueUpdateRowsAsync(nullptr, nullptr, nullptr, task.GetAddressOf(), error.GetAddressOf());
    Connection->_abi_QueueDeleteRowsAsyncWithCallback(nullptr, empty.GetInterface().GetRaw(), nullptr, &Record,
                                                      error.GetAddressOf());
    Connection->_abi_QueueInsertSpatialRowsAsync(nullptr, empty.GetInterface().GetRaw(), task.GetAddressOf(),
                                                 error.GetAddressOf());
    EXPECT_TRUE(task.IsEmpty());
    EXPECT_TRUE(error.IsEmpty());
    EXPECT_EQ(Connection->GetQueue().Size(), 0u);
    RunAndWait();
    EXPECT_TRUE(Deliveries().empty());
}

// Every row and shape operation, in both forms, with no list and with an empty one.
TEST_F(ConnectionQueue, NoListIsAnEmptyOneForEveryRowAndShapeOperation) {
    using List = const Data::Interfaces::IObjectList*;
    using Task = Platform::Interfaces::IAsyncTask**;
    using Error = Core::IErrorCode**;
    const auto& c = Connection;
    const Data::Variant user(std::int64_t(3));
    const std::vector<std::pair<const char*, std::function<void(List, Task, Error)>>> operations = {
        {"update rows", [&](List l, Task t, Error e) { c->_abi_QueueUpdateRowsAsync(nullptr, l, nullptr, t, e); }},
        {"insert rows", [&](List l, Task t, Error e) { c->_abi_QueueInsertRowsAsync(nullptr, l, t, e); }},
        {"delete rows", [&](List l, Task t, Error e) { c->_abi_QueueDeleteRowsAsync(nullptr, l, t, e); }},
        {"update shapes",
         [&](List l, Task t, Error e) { c->_abi_QueueUpdateSpatialRowsAsync(nullptr, l, nullptr, t, e); }},
        {"insert shapes", [&](List l, Task t, Error e) { c->_abi_QueueInsertSpatialRowsAsync(nullptr, l, t, e); }},
        {"delete shapes", [&](List l, Task t, Error e) { c->_abi_QueueDeleteSpatialRowsAsync(nullptr, l, t, e); }},
        {"update rows, callback",
         [&](List l, Task, Error e) {
             c->_abi_QueueUpdateRowsAsyncWithCallback(nullptr, l, nullptr, &user, &Record, e);
         }},
        {"insert rows, callback",
         [&](List l, Task, Error e) { c->_abi_QueueInsertRowsAsyncWithCallback(nullptr, l, &user, &Record, e); }},
        {"delete rows, callback",
         [&](List l, Task, Error e) { c->_abi_QueueDeleteRowsAsyncWithCallback(nullptr, l, &user, &Record, e); }},
        {"update shapes, callback",
         [&](List l, Task, Error e) {
             c->_abi_QueueUpdateSpatialRowsAsyncWithCallback(nullptr, l, nullptr, &user, &Record, e);
         }},
        {"insert shapes, callback",
         [&](List l, Task, Error e) {
             c->_abi_QueueInsertSpatialRowsAsyncWithCallback(nullptr, l, &user, &Record, e);
         }},
        {"delete shapes, callback",
         [&](List l, Task, Error e) {
             c->_abi_QueueDeleteSpatialRowsAsyncWithCallback(nullptr, l, &user, &Record, e);
         }},
    };
    const Data::ObjectList empty;
    for (const auto& [name, queue] : operations) {
        for (List list : {static_cast<List>(nullptr), static_cast<List>(empty.GetInterface().GetRaw())}) {
            SCOPED_TRACE(std::string(name) + (list == nullptr ? ", no list" : ", empty list"));
            Core::Ptr<Platform::Interfaces::IAsyncTask> task;
            Core::Ptr<Core::IErrorCode> error;
            queue(list, task.GetAddressOf(), error.GetAddressOf());
            EXPECT_TRUE(task.IsEmpty());
            EXPECT_TRUE(error.IsEmpty()) << error->GetMessage();
            EXPECT_EQ(Connection->GetQueue().Size(), 0u);
        }
    }
    RunAndWait();
    EXPECT_TRUE(Deliveries().empty());
    EXPECT_TRUE(Connection->Steps.Copy().empty());
}

TEST_F(ConnectionQueue, TableActionsReachTheOpenedTable) {
    Core::Ptr<Data::Interfaces::ITable> table;
    ASSERT_TRUE(Data_CreateTable(table.GetAddressOf(), nullptr));
    table->AddColumn("id");
    Core::Ptr<Data::Interfaces::IRow> row(table->AddRow());
    Data::ObjectList rows;
    rows.GetInterface()->Add(row.GetRaw());
    rows.GetInterface()->Add(row.GetRaw());
    const Data::Variant user(std::int64_t(9));
    Connection->_abi_QueueInsertRowsAsyncWithCallback(nullptr, rows.GetInterface().GetRaw(), &user, &Record, nullptr);
    Connection->_abi_QueueUpdateRowsAsyncWithCallback(nullptr, rows.GetInterface().GetRaw(), nullptr, &user, &Record,
                                                      nullptr);
    Connection->_abi_QueueDropTableAsyncWithCallback(nullptr, &user, &Record, nullptr);
    // An element that is no row fails its item only.
    Data::ObjectList wrong;
    wrong.GetInterface()->Add(table.GetRaw());
    Connection->_abi_QueueDeleteRowsAsyncWithCallback(nullptr, wrong.GetInterface().GetRaw(), &user, &Record, nullptr);
    RunAndWait();

    EXPECT_EQ(Connection->Steps.Copy(), (std::vector<std::string>{"InsertRows 2", "UpdateRows 2", "DropTable"}));
    const std::vector<Delivery> got = Deliveries();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].Result, "Cannot cast to desired interface: Interface: struct Core::IObject Desired Interface: "
                             "struct Data::Interfaces::IRow");
}

TEST_F(ConnectionQueue, ParametersAreSubstitutedBeforeQueueing) {
    Data::Properties parameters;
    parameters.Register("id", Data::Variant(std::int32_t(5)), "");
    parameters.Register("name", Data::Variant::FromString("O'Brien"), "");
    const std::string sql = "SELECT * FROM t WHERE id = ${id} AND name = ${name} AND note = '${id}'";
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    ASSERT_TRUE(Connection->_abi_QueueParameterizedAsync(sql.data(), static_cast<std::int32_t>(sql.size()),
                                                         parameters.GetInterface().GetRaw(), task.GetAddressOf(),
                                                         nullptr));
    ASSERT_TRUE(Platform::Threading::AsyncTask(task).Wait());
    EXPECT_EQ(Connection->Steps.Copy(),
              (std::vector<std::string>{"SELECT * FROM t WHERE id = 5 AND name = 'O''Brien' AND note = '${id}'"}));

    const std::string missing = "SELECT ${other}";
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_QueueParameterizedAsyncWithCallback(
                      nullptr, missing.data(), static_cast<std::int32_t>(missing.size()),
                      parameters.GetInterface().GetRaw(), nullptr, &Record, e);
              }),
              "Property 'other' does not exists within parameters object. Variable name is ${other}");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_QueueParameterizedAsync(missing.data(), 1, nullptr, nullptr, e);
              }),
              "Pointer of struct Data::Interfaces::IProperties must not be null!");
    EXPECT_EQ(Connection->GetQueue().Size(), 0u);
}

TEST_F(ConnectionQueue, SelectAndCountCheckTheirArguments) {
    Core::Ptr<TestDatabaseImpl> database = Core::MakeObject<TestDatabaseImpl>("db", nullptr);
    auto table = database->NewObject(nullptr, "roads", "roads", ZR::Database::ObjectKindTable);
    auto filter = Core::MakeObject<ZR::Data::impl::FilterImpl>("name", 1, Data::Variant::FromString("x"));
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_QueueCountAsync(nullptr, filter.GetRaw(), nullptr, e);
              }),
              "Pointer of struct ZR::Interfaces::IDatabaseObject must not be null!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_QueueCountAsyncWithCallback(table.GetRaw(), filter.GetRaw(), nullptr, &Record,
                                                                      e);
              }),
              "Filter support is not yet implemented. Set filter to nullptr");
    EXPECT_EQ(Connection->GetQueue().Size(), 0u);

    ASSERT_TRUE(Connection->_abi_QueueSelectAsync(table.GetRaw(), filter.GetRaw(), 10, ZR::Data::Sql::NoLimit, nullptr,
                                                  nullptr));
    ASSERT_TRUE(Connection->_abi_QueueCountAsync(table.GetRaw(), nullptr, nullptr, nullptr));
    RunAndWait();
    EXPECT_EQ(Connection->Steps.Copy(), (std::vector<std::string>{"select roads 10 18446744073709551615", "count"}));
}

TEST_F(ConnectionQueue, SpatialOperationsFailWithoutTheSpatialShare) {
    Data::ObjectList shapes;
    shapes.GetInterface()->Add(Connection.GetRaw());
    const char* expected = "Spatial support does not exist within current implementation. Construct database "
                           "instance via ZR::Api::Spatial::Database namespace for spatial support!";
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  Connection->_abi_QueueInsertSpatialRowsAsync(nullptr, shapes.GetInterface().GetRaw(), nullptr, e);
              }),
              expected);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  Connection->_abi_QueueCreateSpatialTableAsyncWithCallback(nullptr, nullptr, nullptr, &Record, e);
              }),
              expected);
    Core::Ptr<TestDatabaseImpl> database = Core::MakeObject<TestDatabaseImpl>("db", nullptr);
    auto table = database->NewObject(nullptr, "roads", "roads", ZR::Database::ObjectKindTable);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_GetSpatialTableMetadataAsync(table.GetRaw(), nullptr, e);
              }),
              expected);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_QueueSelectSpatialAsync(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr, e);
              }),
              "Pointer of struct ZR::Interfaces::IDatabaseObject must not be null!");
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelFatal,
                                "ZR::Database::impl::ConnectionBaseImpl::QueueSpatialTransactionAsync", expected));
    EXPECT_EQ(Connection->GetQueue().Size(), 0u);
}

TEST_F(ConnectionQueue, PostedCompletionsRunOnTheConnectionsThread) {
    Connection->PostBack = true;
    Queue("fail:broken", 1);
    Queue("fine", 2);
    ASSERT_TRUE(Connection->ExecuteAsync().Wait());
    // The completions wait for this thread's alertable waits.
    EXPECT_TRUE(Deliveries().empty());
    ASSERT_TRUE(Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(
        *g_secondDelivery, Platform::Windows::Threading::ThreadHelpers::Infinite, true, false));
    const std::vector<Delivery> got = Deliveries();
    EXPECT_EQ(got[0].Result, "broken");
    EXPECT_EQ(got[1].Result, "fine");
    EXPECT_EQ(got[0].Thread, ZRSystem_GetCurrentThreadId());
    EXPECT_EQ(got[1].Thread, ZRSystem_GetCurrentThreadId());
}

TEST_F(ConnectionQueue, BoxesMustBeBoxes) {
    Data::ObjectList boxes;
    boxes.GetInterface()->Add(Connection.GetRaw());
    Core::Ptr<TestDatabaseImpl> database = Core::MakeObject<TestDatabaseImpl>("db", nullptr);
    auto table = database->NewObject(nullptr, "roads", "roads", ZR::Database::ObjectKindTable);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_QueueCountSpatialAsync(table.GetRaw(), boxes.GetInterface().GetRaw(), nullptr,
                                                                 nullptr, nullptr, e);
              }),
              "Cannot cast to desired interface: Interface: struct Core::IObject Desired Interface: struct "
              "ZR::Interfaces::IBoundingBox2d");
    Data::ObjectList holes;
    holes.GetInterface()->Add(nullptr);
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  return Connection->_abi_QueueCountSpatialAsync(table.GetRaw(), holes.GetInterface().GetRaw(), nullptr,
                                                                 nullptr, nullptr, e);
              }),
              "Null pointer exception! Interface is not accessible: struct Core::IObject");
}

TEST_F(ConnectionQueue, ARunKeepsItsHandleWhenTheCallerDisconnects) {
    Queue("block", 1);
    Platform::Threading::AsyncTask run = Connection->ExecuteAsync();
    Wait(Connection->Started);
    Connection->_abi_Disconnect();
    // The run's copy keeps the handle it started with.
    EXPECT_EQ(TestHandle::Live.load(), 1);
    Connection->Unblock.Set();
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(Connection->Steps.Copy(), (std::vector<std::string>{"block handle"}));
    EXPECT_EQ(TestHandle::Live.load(), 0);
}

} // namespace
