// When a connection of the server kinds (libpq, ODBC over psqlODBC) is torn down: the index owed
// to a table it created empty is built, and the connection closed, on the side of the caller
// who drops it or disconnects it, never by the worker after a run's task has told the caller
// it was over. The worker is held at the run's completion (a status callback that waits), so
// that what the worker still does then is seen.
#include "../../Tests/DatabaseTestSupport.h"
#include "ServerDialectSupport.h"
#include "ServerKinds.h"

#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>
#include <Platform/Threading/Threading.h>

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresSuite.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace {

using namespace ServerDialects;
using DatabaseTesting::ChildNamed;
using DatabaseTesting::ResultErrorText;
using ZR::Database::impl::ConnectionBaseImpl;
using ZR::Interfaces::IDatabaseObject;

// Holds the worker inside the task's completion until Let, at most 20 s.
class HeldCompletion final : public Core::impl::ObjectImpl<Platform::Interfaces::IAsyncTaskStatusCallback> {
public:
    void OnFailed(Platform::Interfaces::IAsyncTask*) override { Hold(); }
    void OnProgress(Platform::Interfaces::IAsyncTask*, std::int32_t) override {}
    void OnCompleted(Platform::Interfaces::IAsyncTask*) override { Hold(); }
    void OnCancelled(Platform::Interfaces::IAsyncTask*) override { Hold(); }
    void Let() { m_release.set_value(); }

private:
    void Hold() { m_released.wait_for(std::chrono::seconds(20)); }
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
};

using ServerKinds::Kind;

class ConnectionTeardown : public ZrTesting::PostgresSuite<::testing::TestWithParam<Kind>> {
protected:
    static void SetUpTestSuite() {
        if (OpenDatabase("zr_teardown"))
            ZrTesting::OdbcDrivers::Install();
    }
    void SetUpWithDatabase() override {
        Server->Query("SET client_min_messages = warning; DROP TABLE IF EXISTS owed;");
        Db = ServerKinds::SpatialDatabase(GetParam(), *Server, "teardown db");
        ASSERT_NO_FATAL_FAILURE(Refresh());
        ASSERT_NO_FATAL_FAILURE(ServerKinds::Connect(*Db, Connection));
        Worker = Connection->GetWorker();
        // "owed": created empty through the connection, so its index waits for the rows.
        Layer = Squares("owed", 200);
        auto empty = Squares("owed", 0);
        Core::Ptr<Platform::Interfaces::IAsyncTask> created;
        Connection->_abi_QueueCreateSpatialTableAsync(ChildNamed(Db->_abi_GetObject(0, nullptr), "public"),
                                                      empty.GetRaw(), created.GetAddressOf(), nullptr);
        ASSERT_FALSE(created.IsEmpty());
        Platform::Threading::AsyncTask(created).Wait();
        ASSERT_EQ(ResultErrorText(Platform::Threading::AsyncTask(created).GetResult()), "");
        ASSERT_NO_FATAL_FAILURE(Refresh());
        ASSERT_EQ(Index(), "\n");
    }
    void TearDown() override {
        // Whatever a failed test left on the worker ends before the next test.
        if (!Worker.IsEmpty())
            Worker->PostVoid([] {}).Wait();
    }

    void Refresh() { ServerKinds::Refresh(*Db); }

    static Core::Ptr<ShapeLayerImpl> Squares(const char* name, int count) {
        auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1003);
        layer->SetName(name);
        layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
        layer->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
        for (int i = 0; i < count; ++i) {
            const std::string a = std::to_string(530000 + 20 * (i % 20)), b = std::to_string(130000 + 20 * (i / 20)),
                              c = std::to_string(530010 + 20 * (i % 20)), d = std::to_string(130010 + 20 * (i / 20));
            ShapeObjectImpl* shape =
                layer->AddShapeObjectFromWkt(("POLYGON Z ((" + a + " " + b + " 0, " + a + " " + d + " 0, " + c + " " +
                                              d + " 0, " + c + " " + b + " 0, " + a + " " + b + " 0))")
                                                 .c_str());
            if (shape != nullptr)
                Set(shape, "name", Text("p" + std::to_string(i)));
        }
        return layer;
    }

    static std::string Index() {
        return Server->Query("SELECT string_agg(indexdef, '; ') FROM pg_indexes WHERE tablename = 'owed' AND "
                             "indexdef LIKE '%gist%';");
    }
    static std::string Rows() { return Server->Query("SELECT count(*) FROM owed;"); }

    // The insert of the layer's rows, queued and its run started while the worker is held busy,
    // so that the completion is held before the run can end.
    Platform::Threading::AsyncTask HeldInsert(const Core::Ptr<HeldCompletion>& completion) {
        std::promise<void> busy;
        Worker->PostVoid([held = busy.get_future().share()] { held.wait(); });
        Core::Ptr<Data::Interfaces::IObjectList> shapes;
        Data_CreateObjectList(shapes.GetAddressOf());
        for (std::int32_t i = 0; i < Layer->GetShapeObjectCount(); ++i)
            shapes->Add(
                static_cast<ZR::Interfaces::IShapeObject*>(Layer->GetShapeObjectAt(static_cast<std::uint64_t>(i))));
        Core::Ptr<Platform::Interfaces::IAsyncTask> inserted;
        Connection->_abi_QueueInsertSpatialRowsAsync(
            ChildNamed(ChildNamed(Db->_abi_GetObject(0, nullptr), "public"), "owed"), shapes.GetRaw(),
            inserted.GetAddressOf(), nullptr);
        EXPECT_FALSE(inserted.IsEmpty());
        if (completion)
            inserted->SetStatusCallback(completion.GetRaw());
        busy.set_value();
        return Platform::Threading::AsyncTask(inserted);
    }

    static bool CompletedWithin20s(const Platform::Threading::AsyncTask& task) {
        for (int i = 0; i < 2000 && !task.GetInterface()->IsCompleted(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return task.GetInterface()->IsCompleted();
    }

    Core::Ptr<ZR::Interfaces::IDatabase> Db;
    Core::Ptr<ConnectionBaseImpl> Connection;
    Platform::Threading::ThreadWorker Worker;
    Core::Ptr<ShapeLayerImpl> Layer;
};

INSTANTIATE_TEST_SUITE_P(, ConnectionTeardown, ::testing::Values(Kind::Libpq, Kind::Odbc), ServerKinds::KindName);

// The caller waits for the run and then lets the connection go: its release is the last, and
// the index is there when the release returns, while the worker is still inside the completion.
TEST_P(ConnectionTeardown, ACallerWhoWaitedForTheRunReleasesTheConnectionLast) {
    auto completion = Core::MakeObject<HeldCompletion>();
    const Platform::Threading::AsyncTask insert = HeldInsert(completion);
    ASSERT_TRUE(CompletedWithin20s(insert));
    EXPECT_EQ(ResultErrorText(insert.GetResult()), "");
    Connection.Reset();
    EXPECT_EQ(Index(), "CREATE INDEX owed_geom_idx ON public.owed USING gist (geom)\n");
    completion->Let();
    insert.Wait();
    EXPECT_EQ(Rows(), "200\n");
}

// The caller lets the connection go while its run is queued: the run holds it to the end, and
// the teardown is over before the run's task completes.
TEST_P(ConnectionTeardown, AConnectionDroppedWhileItsRunIsQueuedIsTornDownBeforeTheRunCompletes) {
    auto completion = Core::MakeObject<HeldCompletion>();
    const Platform::Threading::AsyncTask insert = HeldInsert(completion);
    Connection.Reset();
    ASSERT_TRUE(CompletedWithin20s(insert));
    EXPECT_EQ(ResultErrorText(insert.GetResult()), "");
    EXPECT_EQ(Rows(), "200\n");
    EXPECT_EQ(Index(), "CREATE INDEX owed_geom_idx ON public.owed USING gist (geom)\n");
    completion->Let();
    insert.Wait();
}

// A run cancelled before the worker took it up holds the connection no longer: the caller's
// release is the last, while the worker is still busy with what came before.
TEST_P(ConnectionTeardown, ARunCancelledBeforeItStartsLeavesTheTeardownToTheCaller) {
    std::promise<void> busy;
    Worker->PostVoid([held = busy.get_future().share()] { held.wait(); });
    const Platform::Threading::AsyncTask insert = HeldInsert(nullptr);
    insert.Cancel();
    insert.Wait();
    Connection.Reset();
    // Nothing was written: the index is built over the empty table.
    EXPECT_EQ(Index(), "CREATE INDEX owed_geom_idx ON public.owed USING gist (geom)\n");
    busy.set_value();
    EXPECT_EQ(Rows(), "0\n");
}

// A disconnect while a run of the connection is queued waits for the run: its rows are stored,
// and the index is built over them before the connection closes.
TEST_P(ConnectionTeardown, ADisconnectWaitsForTheRunUnderWay) {
    std::promise<void> busy;
    Worker->PostVoid([held = busy.get_future().share()] { held.wait(); });
    const Platform::Threading::AsyncTask insert = HeldInsert(nullptr);
    std::thread later([&busy] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        busy.set_value();
    });
    Connection->_abi_Disconnect();
    // The run's rows are in when the disconnect returns (its task completes a moment later).
    const std::string rows = Rows();
    later.join();
    insert.Wait();
    EXPECT_EQ(rows, "200\n");
    EXPECT_FALSE(Connection->_abi_IsConnected());
    EXPECT_EQ(ResultErrorText(insert.GetResult()), "");
    EXPECT_EQ(Index(), "CREATE INDEX owed_geom_idx ON public.owed USING gist (geom)\n");
}

} // namespace
