// The spatial operations on the fixture's PostGIS server, through the PostgreSQL kind
// (libpq) and through the ODBC kind over psqlODBC, which speaks the same dialect:
// transactions, select, count and metadata through a database the catalogue was read
// from, checked with psql.
#include "../../Tests/DatabaseTestSupport.h"
#include "ServerDialectSupport.h"
#include "ServerKinds.h"

#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Database/Spatial/Internal/SpatialSelect.h>

#include <ZR/Api/Database/Connection.h>
#include <ZR/Api/Database/DatabaseObject.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>

#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>

#include <ZR/Data/Sql/SqlLiteral.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Ecql/Ecql.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresSuite.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <pqxx/pqxx>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ServerDialects;
using ZR::Database::impl::ConnectionBaseImpl;
using ZR::Database::impl::DbLayerBaseImpl;
using ZR::Database::impl::SpatialOdbcDatabaseImpl;
using ZR::Database::impl::SpatialPgDatabaseImpl;
using ZR::Database::impl::TransactionContext;
using DatabaseTesting::ChildNamed;
using DatabaseTesting::ResultErrorText;
using ZR::Interfaces::IDatabaseObject;
using Box = Geometry::BoundingBox<Geometry::Point2<double>>;

// Squares in EPSG:3794 with a name each.
Core::Ptr<ShapeLayerImpl> Squares(const std::vector<std::pair<double, double>>& corners, const char* name = "parcels") {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(0x1003);
    layer->SetName(name);
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    layer->AddAttributeHeader("name", static_cast<std::int32_t>(ValueType::String), nullptr);
    for (const auto& [x, y] : corners) {
        const std::string a = std::to_string(x), b = std::to_string(y), c = std::to_string(x + 10),
                          d = std::to_string(y + 10);
        ShapeObjectImpl* shape =
            layer->AddShapeObjectFromWkt(("POLYGON Z ((" + a + " " + b + " 0, " + a + " " + d + " 0, " + c + " " + d +
                                          " 0, " + c + " " + b + " 0, " + a + " " + b + " 0))")
                                             .c_str());
        EXPECT_NE(shape, nullptr);
        if (shape != nullptr)
            Set(shape, "name", Text("p" + a));
    }
    return layer;
}

// The items' completions, in the order the worker delivered them.
struct Deliveries {
    std::mutex Mutex;
    std::vector<std::string> Order;
    void Add(const std::string& what) {
        std::lock_guard lock(Mutex);
        Order.push_back(what);
    }
};
Deliveries* g_deliveries = nullptr;

void Delivered(const Data::Structures::_VARIANT* user, const Data::Structures::_VARIANT*, Core::IErrorCode**) {
    g_deliveries->Add(Variant(user).ToString());
}

// The kind a test runs through.
using ServerKinds::Kind;

class SpatialPgConnection : public ZrTesting::PostgresSuite<::testing::TestWithParam<Kind>> {
protected:
    static void SetUpTestSuite() {
        if (!OpenDatabase("zr_spatialpg"))
            return;
        ZrTesting::OdbcDrivers::Install();
        Server->Query("CREATE TABLE parcels (gid serial PRIMARY KEY, name text, geom geometry(PolygonZ, 3794));"
                      "CREATE TABLE loose (gid int4, name text, geom geometry(PolygonZ, 3794));"
                      "INSERT INTO loose VALUES (4, 'x', 'SRID=3794;POLYGON Z ((0 0 0, 0 1 0, 1 1 0, 0 0 0))');"
                      "CREATE TABLE plain (id int4 PRIMARY KEY, name text);");
    }
    void SetUpWithDatabase() override {
        // Each test, through either kind, starts from the tables of the suite as made.
        Server->Query("SET client_min_messages = warning; TRUNCATE parcels RESTART IDENTITY; "
                      "DROP TABLE IF EXISTS fresh, kinds, nulls, strip, widths;");
        Db = ServerKinds::SpatialDatabase(GetParam(), *Server, "parcels db");
        ASSERT_NO_FATAL_FAILURE(Refresh());
        ServerKinds::Connect(*Db, Connection);
    }

    void Refresh() { ServerKinds::Refresh(*Db); }

    const IDatabaseObject* Schema() const { return ChildNamed(Db->_abi_GetObject(0, nullptr), "public"); }
    const IDatabaseObject* Table(const std::string& name) const { return ChildNamed(Schema(), name); }

    void Run() { ASSERT_TRUE(Connection->ExecuteAsync().Wait()); }

    // A transaction over an existing table with the action, run at once.
    Variant Transact(const std::string& table, const std::function<void(DbLayerBaseImpl*)>& action) {
        TransactionContext context =
            Connection->QueueSpatialTransactionAsync(nullptr, Table(table), nullptr, Variant(), nullptr, action);
        Run();
        return context.Context->GetResult();
    }

    static std::string Psql(const std::string& sql) { return Server->Query(sql); }

    // Queues the insert of the shapes, drawn in EPSG:3794, into "parcels".
    TransactionContext QueueParcelsInsert(const Core::Ptr<ShapeLayerImpl>& shapes) {
        return Connection->QueueSpatialTransactionAsync(
            nullptr, Table("parcels"), nullptr, Variant(), nullptr, [shapes](DbLayerBaseImpl* layer) {
                layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
                layer->InsertMany(ZR::Database::Helpers::GetShapeObjects(shapes.GetRaw()));
            });
    }

    // Whether the server has as many sessions of the test's database waiting for a lock,
    // asked every 50 ms for at most 10 s.
    static bool SessionsWaitingForALock(const char* count) {
        for (int i = 0; i < 200; ++i) {
            if (Psql("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                     "wait_event_type = 'Lock' AND pid <> pg_backend_pid();") == std::string(count) + "\n")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    Core::Ptr<ZR::Interfaces::IDatabase> Db;
    Core::Ptr<ConnectionBaseImpl> Connection;
};

// No prefix: the suite keeps its name, which the CTest entry filters on.
INSTANTIATE_TEST_SUITE_P(, SpatialPgConnection, ::testing::Values(Kind::Libpq, Kind::Odbc), ServerKinds::KindName);

TEST_P(SpatialPgConnection, TransactionSelectCountAndMetadataOverOneTable) {
    // Three squares inserted through the table's layer, in one transaction.
    auto shapes = Squares({{500000, 100000}, {500100, 100000}, {500300, 100300}});
    const Variant written = Transact("parcels", [&](DbLayerBaseImpl* layer) {
        layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
        layer->InsertMany(ZR::Database::Helpers::GetShapeObjects(shapes.GetRaw()));
    });
    EXPECT_EQ(written.GetType(), ValueType::ErrorCode);
    EXPECT_EQ(written.GetObject(), nullptr) << ResultErrorText(written);
    EXPECT_EQ(Psql("SELECT count(*) || ' ' || ST_SRID(ST_Collect(geom)) FROM parcels;"), "3 3794\n");

    // A box over the first two, in EPSG:3794; the count and the select agree with psql.
    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    const std::vector<Box> boxes{{{499990, 99990}, {500105, 100005}}};
    TransactionContext counted =
        Connection->QueueCountSpatialAsync(Table("parcels"), boxes, crs, None(), Variant(), nullptr);
    TransactionContext selected = Connection->QueueSelectSpatialAsync(Table("parcels"), boxes, crs, None(), 0,
                                                                      ZR::Data::Sql::NoLimit, Variant(), nullptr);
    TransactionContext everything = Connection->QueueCountSpatialAsync(
        Table("parcels"), {}, crs, Compare("name", 1, Text("p500300.000000")), Variant(), nullptr);
    Run();
    EXPECT_EQ(counted.Context->GetResult(), Variant(std::uint64_t(2)));
    EXPECT_EQ(counted.Context->GetResult().GetType(), ValueType::UInt64);
    EXPECT_EQ(everything.Context->GetResult(), Variant(std::uint64_t(1)));
    const Variant layerValue = selected.Context->GetResult();
    ASSERT_EQ(ResultErrorText(layerValue), "");
    auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(layerValue.GetObject());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetShapeObjectCount(), 2);
    EXPECT_STREQ(layer->GetIdentifierName(), "gid");
    EXPECT_STREQ(layer->GetName(), "parcels");

    // The metadata task is delivered after the items queued before it.
    Deliveries deliveries;
    g_deliveries = &deliveries;
    Connection->QueueCountSpatialAsync(Table("parcels"), {}, crs, None(), Variant::FromString("count"), &Delivered);
    Platform::Threading::AsyncTask task = Connection->GetSpatialTableMetadataAsync(Table("parcels"));
    ASSERT_TRUE(task.Wait());
    {
        std::lock_guard lock(deliveries.Mutex);
        EXPECT_EQ(deliveries.Order, std::vector<std::string>{"count"});
    }
    g_deliveries = nullptr;
    auto* metadata = dynamic_cast<ZR::Interfaces::IShapeLayerMetadata*>(task.GetResult().GetObject());
    ASSERT_NE(metadata, nullptr) << ResultErrorText(task.GetResult());
    EXPECT_EQ(metadata->GetFeatureCount(), 3);
    EXPECT_EQ(metadata->GetCrs()->GetSrsId(), 3794);
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
    ASSERT_TRUE(metadata->GetExtent(extent.GetAddressOf()));
    EXPECT_EQ(extent->GetBox()->min.x, 500000);
    EXPECT_EQ(extent->GetBox()->max.y, 100310);
}

// A batch that fails in its third statement leaves the table as it was.
TEST_P(SpatialPgConnection, AFailingThirdStatementRollsTheTransactionBack) {
    const std::string before = Psql("SELECT count(*) FROM parcels;");
    auto shapes = Squares({{510000, 110000}, {510100, 110000}});
    const Variant failed = Transact("parcels", [&](DbLayerBaseImpl* layer) {
        layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
        layer->Insert(shapes->GetShapeObjectAt(0));
        layer->Insert(shapes->GetShapeObjectAt(1));
        layer->CreateIndex("no_such_column");
    });
    EXPECT_NE(ResultErrorText(failed).find("no_such_column"), std::string::npos) << ResultErrorText(failed);
    EXPECT_EQ(Psql("SELECT count(*) FROM parcels;"), before);
    // The connection goes on with the next item.
    const Variant fine = Transact("parcels", [&](DbLayerBaseImpl* layer) {
        layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
        layer->Insert(shapes->GetShapeObjectAt(0));
    });
    EXPECT_EQ(ResultErrorText(fine), "");
    EXPECT_EQ(std::stoi(Psql("SELECT count(*) FROM parcels;")), std::stoi(before) + 1);
}

// Tables made here get a GiST index on their geometry column, as ogr2ogr gives the tables
// it makes: one with rows written in the same transaction, and an empty one made through
// the connection's interface; the planner uses it for a box search.
TEST_P(SpatialPgConnection, CreatedTablesGetAGistIndexAsOgr2ogrGivesItsTables) {
    std::vector<std::pair<double, double>> corners;
    for (int i = 0; i < 50; ++i)
        corners.emplace_back(520000 + 20 * (i % 10), 120000 + 20 * (i / 10));
    auto shapes = Squares(corners, "fresh");
    TransactionContext created = Connection->QueueSpatialTransactionAsync(
        Schema(), nullptr, shapes.GetRaw(), Variant(), nullptr, [](DbLayerBaseImpl* layer) {
            layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
            layer->Create();
            layer->InsertAll();
        });
    auto empty = Squares({}, "widths");
    Core::Ptr<Platform::Interfaces::IAsyncTask> emptyTask;
    Connection->_abi_QueueCreateSpatialTableAsync(Schema(), empty.GetRaw(), emptyTask.GetAddressOf(), nullptr);
    ASSERT_FALSE(emptyTask.IsEmpty());
    Run();
    ASSERT_EQ(ResultErrorText(created.Context->GetResult()), "");
    Platform::Threading::AsyncTask(emptyTask).Wait();
    ASSERT_EQ(ResultErrorText(Platform::Threading::AsyncTask(emptyTask).GetResult()), "");
    ASSERT_EQ(Psql("SELECT count(*) FROM fresh;"), "50\n");
    // The index of the table made without rows is built once it was given rows, or when the
    // connection disconnects.
    Connection->_abi_Disconnect();

    ZrTesting::TempFolder folder;
    const std::string source = folder / "squares.geojson";
    {
        std::ofstream out(source);
        out << R"({"type": "FeatureCollection", "features": [{"type": "Feature", "properties": {"name": "a"}, )"
            << R"("geometry": {"type": "Polygon", "coordinates": [[[0, 0], [1, 0], [1, 1], [0, 0]]]}}]})";
    }
    const auto written =
        ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(), source, "-nln",
                               "kinds", "-a_srs", "EPSG:3794", "-lco", "GEOMETRY_NAME=geom"},
                              true);
    ASSERT_EQ(written.status, 0) << written.output;
    // The index's method and column, without its name and table.
    const auto spatialIndex = [](const std::string& table) {
        return Psql("SELECT regexp_replace(indexdef, '^CREATE INDEX .* ON \\S+ ', '') FROM pg_indexes WHERE "
                    "tablename = '" +
                    table + "' AND indexdef LIKE '%USING gist%';");
    };
    EXPECT_EQ(spatialIndex("kinds"), "USING gist (geom)\n");
    EXPECT_EQ(spatialIndex("fresh"), spatialIndex("kinds"));
    EXPECT_EQ(spatialIndex("widths"), spatialIndex("kinds"));
    const std::string plan = Psql("SET enable_seqscan = off; EXPLAIN SELECT gid FROM fresh WHERE geom && "
                                  "ST_MakeEnvelope(520000, 120000, 520030, 120030, 3794);");
    EXPECT_NE(plan.find("Index"), std::string::npos) << plan;
    EXPECT_EQ(Psql("SELECT count(*) FROM fresh WHERE geom && ST_MakeEnvelope(520000, 120000, 520030, 120030, 3794);"),
              "4\n");
}

// A table made without rows gets its index once over the rows written next, before the
// connection's next item that does more than insert rows into it, however the inserts' runs
// fall (each may end with nothing more queued, as when the writer waits for its reader): the
// same index, by name and definition, as a table made with its rows gets. A run cancelled
// before it starts leaves it owed; a disconnect builds what is still owed.
TEST_P(SpatialPgConnection, TheIndexOfATableMadeEmptyIsBuiltAfterTheRowsWrittenNext) {
    Psql("DROP TABLE IF EXISTS later, closed, ended, made;");
    const auto wait = [](const Core::Ptr<Platform::Interfaces::IAsyncTask>& task) {
        Platform::Threading::AsyncTask(task).Wait();
        return ResultErrorText(Platform::Threading::AsyncTask(task).GetResult());
    };
    const auto createEmpty = [&](const char* name) {
        auto layer = Squares({}, name);
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        Connection->_abi_QueueCreateSpatialTableAsync(Schema(), layer.GetRaw(), task.GetAddressOf(), nullptr);
        ASSERT_FALSE(task.IsEmpty());
        EXPECT_EQ(wait(task), "");
    };
    const auto indexes = [](const char* table) {
        return Psql(std::string("SELECT string_agg(indexdef, '; ') FROM pg_indexes WHERE tablename = '") + table +
                    "' AND indexdef LIKE '%gist%';");
    };
    std::vector<std::pair<double, double>> corners;
    for (int i = 0; i < 300; ++i)
        corners.emplace_back(530000 + 20 * (i % 20), 130000 + 20 * (i / 20));
    createEmpty("later");
    Run();
    Refresh();
    EXPECT_EQ(indexes("later"), "\n");
    // The shapes' layers stay for as long as their shapes are written.
    std::vector<Core::Ptr<ShapeLayerImpl>> layers;
    const auto listOf = [&layers](const std::vector<std::pair<double, double>>& at) {
        const auto& rows = layers.emplace_back(Squares(at, "later"));
        Core::Ptr<Data::Interfaces::IObjectList> shapes;
        Data_CreateObjectList(shapes.GetAddressOf());
        for (std::int32_t i = 0; i < rows->GetShapeObjectCount(); ++i)
            shapes->Add(
                static_cast<ZR::Interfaces::IShapeObject*>(rows->GetShapeObjectAt(static_cast<std::uint64_t>(i))));
        return shapes;
    };
    const Core::Ptr<Data::Interfaces::IObjectList> list = listOf(corners);
    // The insert's run is cancelled before it starts (the shared worker is held busy meanwhile).
    std::promise<void> release;
    Connection->GetWorker()->PostVoid([held = release.get_future().share()] { held.wait(); });
    Core::Ptr<Platform::Interfaces::IAsyncTask> dropped;
    Connection->_abi_QueueInsertSpatialRowsAsync(Table("later"), list.GetRaw(), dropped.GetAddressOf(), nullptr);
    Platform::Threading::AsyncTask(dropped).Cancel();
    release.set_value();
    Platform::Threading::AsyncTask(dropped).Wait();
    Run();
    EXPECT_EQ(Psql("SELECT count(*) FROM later;"), "0\n");
    EXPECT_EQ(indexes("later"), "\n");
    const auto insert = [&](const char* table, const Core::Ptr<Data::Interfaces::IObjectList>& shapes) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> inserted;
        Connection->_abi_QueueInsertSpatialRowsAsync(Table(table), shapes.GetRaw(), inserted.GetAddressOf(), nullptr);
        EXPECT_EQ(wait(inserted), "");
        Run();
    };
    insert("later", list);
    EXPECT_EQ(Psql("SELECT count(*) FROM later;"), "300\n");
    EXPECT_EQ(indexes("later"), "\n");
    std::vector<std::pair<double, double>> further;
    for (int i = 0; i < 200; ++i)
        further.emplace_back(530000 + 20 * (i % 20), 130300 + 20 * (i / 20));
    insert("later", listOf(further));
    EXPECT_EQ(Psql("SELECT count(*) FROM later;"), "500\n");
    EXPECT_EQ(indexes("later"), "\n");
    // The next other item, a read of the table, finds the index there, and the planner takes it.
    const auto query = [&](const std::string& sql) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        EXPECT_TRUE(Connection->_abi_QueueAsync(sql.data(), static_cast<std::int32_t>(sql.size()), task.GetAddressOf(),
                                                nullptr));
        EXPECT_EQ(wait(task), "") << sql;
        std::string text;
        const Data::Table table = Data::Table::FromVariant(Platform::Threading::AsyncTask(task).GetResult());
        for (std::int64_t row = 0; row < table.GetRowCount(); ++row)
            text += table.GetRow(row).GetValueAt(0).ToString() + "\n";
        return text;
    };
    const std::string box = "SELECT count(*) FROM later WHERE geom && ST_MakeEnvelope(530000, 130000, 530050, "
                            "130050, 3794)";
    EXPECT_EQ(query("SELECT (SELECT count(*) FROM pg_indexes WHERE tablename = 'later' AND indexdef LIKE "
                    "'%gist%') || ' ' || (" +
                    box + ")"),
              "1 " + Psql(box + ";"));
    query("SET enable_seqscan = off");
    const std::string plan = query("EXPLAIN " + box);
    query("RESET enable_seqscan");
    EXPECT_NE(plan.find("later_geom_idx"), std::string::npos) << plan;
    EXPECT_EQ(indexes("later"), "CREATE INDEX later_geom_idx ON public.later USING gist (geom)\n");
    auto made = Squares(corners, "made");
    Connection->QueueSpatialTransactionAsync(
        Schema(), nullptr, made.GetRaw(), Variant(), nullptr, [](DbLayerBaseImpl* layer) {
            layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
            layer->Create();
            layer->InsertAll();
        });
    Run();
    EXPECT_EQ(indexes("made"), "CREATE INDEX made_geom_idx ON public.made USING gist (geom)\n");
    EXPECT_EQ(Psql("SET enable_seqscan = off; " + box + ";"), Psql(box + ";"));
    // Owed at the disconnect, with and without rows written: both are built then.
    createEmpty("closed");
    createEmpty("ended");
    Refresh();
    insert("ended", list);
    EXPECT_EQ(indexes("closed"), "\n");
    EXPECT_EQ(indexes("ended"), "\n");
    Connection->_abi_Disconnect();
    EXPECT_EQ(indexes("closed"), "CREATE INDEX closed_geom_idx ON public.closed USING gist (geom)\n");
    EXPECT_EQ(indexes("ended"), "CREATE INDEX ended_geom_idx ON public.ended USING gist (geom)\n");
}

TEST_P(SpatialPgConnection, NewTablesKeysAndTheCallersChecks) {
    // A new table in the schema: the default geometry column "geom", the key "gid".
    auto shapes = Squares({{520000, 120000}}, "fresh");
    TransactionContext created = Connection->QueueSpatialTransactionAsync(
        Schema(), nullptr, shapes.GetRaw(), Variant(), nullptr, [](DbLayerBaseImpl* layer) {
            layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
            layer->Create();
            layer->InsertAll();
        });
    Run();
    EXPECT_EQ(ResultErrorText(created.Context->GetResult()), "");
    EXPECT_EQ(Psql("SELECT f_geometry_column || ' ' || srid FROM geometry_columns WHERE f_table_name = 'fresh';"),
              "geom 3794\n");
    EXPECT_EQ(Psql("SELECT gid || ' ' || name FROM fresh;"), "1 p520000.000000\n");

    // Without a primary key the select reads by "gid"; a row write needs the key.
    TransactionContext selected = Connection->QueueSelectSpatialAsync(Table("loose"), {}, nullptr, None(), 0,
                                                                      ZR::Data::Sql::NoLimit, Variant(), nullptr);
    TransactionContext written = Connection->QueueSpatialTransactionAsync(nullptr, Table("loose"), nullptr, Variant(),
                                                                          nullptr, [](DbLayerBaseImpl*) {});
    Run();
    auto* loose = dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.Context->GetResult().GetObject());
    ASSERT_NE(loose, nullptr) << ResultErrorText(selected.Context->GetResult());
    EXPECT_EQ(loose->GetShapeObjectCount(), 1);
    EXPECT_EQ(ResultErrorText(written.Context->GetResult()), "Table does not contain primary key!");

    // The calling thread's checks; nothing is queued by them.
    for (const IDatabaseObject* wrong : {static_cast<const IDatabaseObject*>(nullptr), Schema()}) {
        EXPECT_EQ(ZrTesting::ErrorOf([&] {
                      Connection->QueueSelectSpatialAsync(wrong, {}, nullptr, None(), 0, 1, Variant(), nullptr);
                  }),
                  "tableObject is not of table type");
        EXPECT_EQ(ZrTesting::ErrorOf(
                      [&] { Connection->QueueCountSpatialAsync(wrong, {}, nullptr, None(), Variant(), nullptr); }),
                  "tableObject is not of table type");
        EXPECT_EQ(ZrTesting::ErrorOf([&] { Connection->GetSpatialTableMetadataAsync(wrong); }),
                  "tableObject is not of table type");
    }
    EXPECT_EQ(ZrTesting::ErrorOf([&] {
                  Connection->QueueSpatialTransactionAsync(nullptr, Table("plain"), nullptr, Variant(), nullptr,
                                                           [](DbLayerBaseImpl*) {});
              }),
              "Table does not contain any geometry!");
    EXPECT_EQ(Connection->GetQueue().Size(), 0u);

    // On a connection that is not connected the metadata item is refused and dropped.
    Connection->_abi_Disconnect();
    EXPECT_EQ(ZrTesting::ErrorOf([&] { Connection->GetSpatialTableMetadataAsync(Table("parcels")); }),
              "Not connected to the database!");
    EXPECT_EQ(Connection->GetQueue().Size(), 0u);
    EXPECT_TRUE(Connection->_abi_ClearQueue());
}

// Every attribute kind with a row of NULLs: the spatial select reads each cell as psql
// does, NULLs as Null, and hands the layer back in the table's CRS.
TEST_P(SpatialPgConnection, SpatialSelectReadsNullsBlobsAndRealsAsPsql) {
    Psql("CREATE TABLE kinds (gid serial PRIMARY KEY, i16 int2, i32 int4, i64 int8, r real, d float8, b bool, "
         "s text, t timestamptz, bl bytea, geom geometry(Polygon, 3794));"
         "INSERT INTO kinds (i16, i32, i64, r, d, b, s, t, bl, geom) VALUES (-7, 2147483647, 9223372036854775807, "
         "3.4028235e+38, -0.5, true, 'O''Brien ${x} č', '2024-05-01 10:00:00+00', '\\x00ff10'::bytea, "
         "'SRID=3794;POLYGON ((0 0, 0 1, 1 1, 0 0))');"
         "INSERT INTO kinds (geom) VALUES ('SRID=3794;POLYGON ((2 2, 2 3, 3 3, 2 2))');"
         "INSERT INTO kinds (bl, geom) VALUES (''::bytea, 'SRID=3794;POLYGON ((4 4, 4 5, 5 5, 4 4))');");
    Refresh();
    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    for (const bool boxed : {false, true}) {
        const std::vector<Box> boxes = boxed ? std::vector<Box>{{{-1, -1}, {10, 10}}} : std::vector<Box>{};
        TransactionContext selected = Connection->QueueSelectSpatialAsync(Table("kinds"), boxes, crs, None(), 0,
                                                                          ZR::Data::Sql::NoLimit, Variant(), nullptr);
        Run();
        auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.Context->GetResult().GetObject());
        ASSERT_NE(layer, nullptr) << ResultErrorText(selected.Context->GetResult());
        ASSERT_EQ(layer->GetShapeObjectCount(), 3);
        ASSERT_NE(layer->GetSourceCrs(), nullptr);
        EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
        const auto cell = [&](std::int32_t row, const char* name) {
            Variant value;
            layer->GetShapeObjectAt(row)->GetAttributeVariantByNameOrAlias(name, &value, nullptr);
            return value;
        };
        // psql's text of the full row, column by column.
        EXPECT_EQ(cell(0, "i16").ToString() + "|" + cell(0, "i32").ToString() + "|" + cell(0, "i64").ToString() + "|" +
                      cell(0, "b").ToString() + "|" + cell(0, "s").ToString() + "\n",
                  Psql("SELECT i16 || '|' || i32 || '|' || i64 || '|' || b || '|' || s FROM kinds WHERE gid = 1;"));
        EXPECT_EQ(cell(0, "r").GetType(), ValueType::Float);
        EXPECT_EQ(cell(0, "r").ToDouble(), static_cast<double>(3.4028235e+38f));
        EXPECT_EQ(cell(0, "d").ToDouble(), -0.5);
        EXPECT_EQ(cell(0, "t").GetType(), ValueType::DateTime);
        const Variant blob = cell(0, "bl");
        ASSERT_EQ(blob.GetType(), ValueType::Array);
        ASSERT_EQ(blob.size(), 3u);
        const auto* bytes = static_cast<const unsigned char*>(blob.data());
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 3), (std::vector<unsigned char>{0x00, 0xff, 0x10}));
        EXPECT_EQ(Psql("SELECT encode(bl, 'hex') FROM kinds WHERE gid = 1;"), "00ff10\n");
        // The row of NULLs: every cell Null, as psql's IS NULL says.
        EXPECT_EQ(Psql("SELECT (i16, i32, i64, r, d, b, s, t, bl) IS NULL FROM kinds WHERE gid = 2;"), "t\n");
        for (const char* name : {"i16", "i32", "i64", "r", "d", "b", "s", "t", "bl"})
            EXPECT_TRUE(::Data::Structures::IsNullOrEmpty(cell(1, name))) << name << " " << cell(1, name).ToString();
        // An empty blob stays an empty blob, not a NULL.
        EXPECT_EQ(cell(2, "bl").GetType(), ValueType::Array);
        EXPECT_EQ(cell(2, "bl").size(), 0u);
    }
}

// ECQL filters over NULL cells select through the spatial select and count what psql
// selects with the same text.
TEST_P(SpatialPgConnection, FiltersOverNullCellsSelectAsPsql) {
    ZrTesting::TempFolder folder;
    const std::string source = folder / "nulls.geojson";
    const std::filesystem::path data = ZrTesting::CaseFolder("Database");
    ASSERT_EQ(ZrTesting::RunCommand({"/usr/bin/python3", (data / "null_layer.py").string(), source}, true).status, 0);
    const auto written =
        ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(), source, "-nln",
                               "nulls", "-a_srs", "EPSG:3794", "-lco", "FID=gid", "-lco", "GEOMETRY_NAME=geom"},
                              true);
    ASSERT_EQ(written.status, 0) << written.output;
    ASSERT_EQ(Psql("SELECT count(*) FROM nulls;"), "200\n");
    Refresh();
    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    const std::vector<Box> everywhere{{{499000, 99000}, {501000, 101000}}};
    auto lines = ZrTesting::ReadCaseFile(data / "null_filters.cases");
    // Negations too: NOT over a NULL cell's comparison stays unknown.
    for (auto& line : ZrTesting::ReadCaseFile(data / "not_filters.cases"))
        lines.push_back(std::move(line));
    for (const auto& line : lines) {
        const std::string& text = line.Fields.at(0);
        const std::string expected = Psql("SELECT count(*) FROM nulls WHERE " + text + ";");
        const auto parsed = ZR::Spatial::Shape::Ecql::CreateFilterFromEcql(text);
        ASSERT_TRUE(parsed.error.IsEmpty()) << line.Where();
        const ZR::Api::Data::Filter filter(parsed.filter);
        for (const bool boxed : {false, true}) {
            const std::vector<Box> boxes = boxed ? everywhere : std::vector<Box>{};
            TransactionContext counted =
                Connection->QueueCountSpatialAsync(Table("nulls"), boxes, crs, filter, Variant(), nullptr);
            TransactionContext selected = Connection->QueueSelectSpatialAsync(
                Table("nulls"), boxes, crs, filter, 0, ZR::Data::Sql::NoLimit, Variant(), nullptr);
            Run();
            EXPECT_EQ(ResultErrorText(counted.Context->GetResult()), "") << line.Where() << " " << text;
            EXPECT_EQ(counted.Context->GetResult().ToString() + "\n", expected) << line.Where() << " " << text;
            auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.Context->GetResult().GetObject());
            ASSERT_NE(layer, nullptr) << line.Where() << " " << ResultErrorText(selected.Context->GetResult());
            EXPECT_EQ(std::to_string(layer->GetShapeObjectCount()) + "\n", expected) << line.Where() << " " << text;
        }
    }
}

// Pages: a count of 0 selects nothing; several boxes give one page of their union in
// key order, each row once.
TEST_P(SpatialPgConnection, PagesOfSeveralBoxesAreOnePageOfTheirUnion) {
    std::vector<std::pair<double, double>> corners;
    for (int i = 0; i < 30; ++i)
        corners.emplace_back(600000 + 20 * i, 200000);
    auto shapes = Squares(corners, "strip");
    TransactionContext created = Connection->QueueSpatialTransactionAsync(
        Schema(), nullptr, shapes.GetRaw(), Variant(), nullptr, [](DbLayerBaseImpl* layer) {
            layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
            layer->Create();
            layer->InsertAll();
        });
    Run();
    ASSERT_EQ(ResultErrorText(created.Context->GetResult()), "");
    Refresh();
    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    // Boxes over gid 1-20 and 11-30 (overlapping on 11-20).
    const std::vector<Box> boxes{{{599995, 199995}, {600385, 200005}}, {{600195, 199995}, {600585, 200005}}};
    const auto gids = [&](std::uint64_t offset, std::uint64_t count) {
        TransactionContext selected =
            Connection->QueueSelectSpatialAsync(Table("strip"), boxes, crs, None(), offset, count, Variant(), nullptr);
        Run();
        auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.Context->GetResult().GetObject());
        std::string text;
        if (layer == nullptr)
            return ResultErrorText(selected.Context->GetResult());
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
            Variant gid;
            layer->GetShapeObjectAt(i)->GetAttributeVariantByNameOrAlias("gid", &gid, nullptr);
            text += (text.empty() ? "" : ",") + gid.ToString();
        }
        return text;
    };
    const auto psql = [&](std::uint64_t offset, std::uint64_t count) {
        std::string text = Psql("SELECT string_agg(gid::text, ',' ORDER BY gid) FROM (SELECT gid FROM strip "
                                "ORDER BY gid LIMIT " +
                                std::to_string(count) + " OFFSET " + std::to_string(offset) + ") page;");
        return text.substr(0, text.size() - 1);
    };
    EXPECT_EQ(gids(0, 10), psql(0, 10));
    EXPECT_EQ(gids(5, 10), psql(5, 10));
    EXPECT_EQ(gids(15, 10), psql(15, 10));
    EXPECT_EQ(gids(25, 10), psql(25, 10));
    EXPECT_EQ(gids(0, ZR::Data::Sql::NoLimit), psql(0, 100));
    EXPECT_EQ(gids(0, 0), "");
    TransactionContext none =
        Connection->QueueSelectSpatialAsync(Table("strip"), {}, crs, None(), 0, 0, Variant(), nullptr);
    Run();
    auto* empty = dynamic_cast<ZR::Interfaces::IShapeLayer*>(none.Context->GetResult().GetObject());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetShapeObjectCount(), 0);
}

// Unsigned integers and bytes get columns that hold every value of theirs: the largest
// of each reach psql as numbers.
TEST_P(SpatialPgConnection, UnsignedAndByteAttributesKeepTheirValues) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    layer->SetName("widths");
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    const std::vector<std::pair<const char*, Variant>> values{{"u16", Variant(std::uint16_t{65535})},
                                                              {"u32", Variant(std::uint32_t{4294967295u})},
                                                              {"u64", Variant(std::uint64_t{18446744073709551615ull})},
                                                              {"by", Variant(std::uint8_t{200})},
                                                              {"sb", Variant(std::int8_t{-100})},
                                                              {"nz", Variant(-0.0)}};
    for (const auto& [name, value] : values)
        layer->AddAttributeHeader(name, static_cast<std::int32_t>(value.GetType()), nullptr);
    ShapeObjectImpl* shape = layer->AddShapeObjectFromWkt("POLYGON ((0 0, 0 1, 1 1, 0 0))");
    ASSERT_NE(shape, nullptr);
    for (const auto& [name, value] : values)
        Set(shape, name, value);
    TransactionContext created = Connection->QueueSpatialTransactionAsync(
        Schema(), nullptr, layer.GetRaw(), Variant(), nullptr, [](DbLayerBaseImpl* written) {
            written->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
            written->Create();
            written->InsertAll();
        });
    Run();
    ASSERT_EQ(ResultErrorText(created.Context->GetResult()), "");
    EXPECT_EQ(Psql("SELECT u16 || '|' || u32 || '|' || u64 || '|' || by || '|' || sb || '|' || nz FROM widths;"),
              "65535|4294967295|18446744073709551615|200|-100|-0\n");
    EXPECT_EQ(Psql("SELECT string_agg(data_type, ',' ORDER BY column_name) FROM information_schema.columns WHERE "
                   "table_name = 'widths' AND column_name IN ('u16', 'u32', 'u64', 'by', 'sb');"),
              "smallint,smallint,integer,bigint,numeric\n");
}

// Names with quotes, semicolons and non-Latin letters are values of their own rows: the
// other rows and tables stay, and the ODBC kind's names travel as quoted literals of one
// logged insert (the PostgreSQL kind's as COPY data, which the log does not show).
TEST_P(SpatialPgConnection, QuotesAndSemicolonsChangeOnlyTheirOwnRow) {
    Psql("INSERT INTO parcels (name, geom) VALUES ('kept', 'SRID=3794;POLYGON Z ((0 0 0, 0 1 0, 1 1 0, 0 0 0))');");
    // Only what the server logs from here on: an earlier run on the same server logged the same.
    const std::uint64_t logStart = ZrTesting::PostgresDatabase::ServerLogSize();
    Server->LogStatements();
    // A new session, so that the database's setting applies to it.
    Connection->_abi_Disconnect();
    Connection->_abi_Connect();
    const std::string marker = GetParam() == Kind::Libpq ? "mk_libpq_" : "mk_odbc_";
    const std::vector<std::string> names{marker + "O'Brien'); DELETE FROM parcels; --",
                                         marker + "a;b\"; DROP TABLE parcels; --", marker + "Čšž ĐŽ 😀 ''"};
    auto shapes = Squares({{530000, 130000}, {530100, 130000}, {530200, 130000}});
    for (std::size_t i = 0; i < names.size(); ++i)
        Set(dynamic_cast<ShapeObjectImpl*>(shapes->GetShapeObjectAt(static_cast<std::int32_t>(i))), "name",
            Text(names[i]));
    const Variant written = Transact("parcels", [&](DbLayerBaseImpl* layer) {
        layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
        layer->InsertMany(ZR::Database::Helpers::GetShapeObjects(shapes.GetRaw()));
    });
    Psql("ALTER DATABASE " + Server->Name() + " RESET log_statement;");
    ASSERT_EQ(ResultErrorText(written), "");
    EXPECT_EQ(Psql("SELECT name FROM parcels ORDER BY gid;"),
              "kept\n" + names[0] + "\n" + names[1] + "\n" + names[2] + "\n");
    if (GetParam() == Kind::Odbc) {
        EXPECT_EQ(ZrTesting::PostgresDatabase::LoggedStatements(marker, logStart).size(), 1u);
        const std::string log = ZrTesting::PostgresDatabase::ServerLog(logStart);
        for (const std::string& name : names)
            EXPECT_NE(log.find(ZR::Data::Sql::QuoteString(name)), std::string::npos) << name;
    }
}

// An insert run of the libpq kind reads the table's columns and first geometry in one
// statement and sends no empty one: each round trip is paid once per queued page.
TEST_P(SpatialPgConnection, AnInsertRunReadsItsTableOnceAndSendsNoEmptyStatement) {
    if (GetParam() != Kind::Libpq)
        return;
    // A table of this database's own name, so that no other test's logged statement counts.
    const std::string table = Server->Name() + "_runs";
    Psql("CREATE TABLE " + table +
         " (gid serial PRIMARY KEY, name text, geom geometry(PolygonZ, 3794));"
         "INSERT INTO " +
         table + " (name, geom) VALUES ('kept', 'SRID=3794;POLYGON Z ((0 0 0, 0 1 0, 1 1 0, 0 0 0))');");
    Refresh();
    const std::uint64_t logStart = ZrTesting::PostgresDatabase::ServerLogSize();
    Server->LogStatements();
    Connection->_abi_Disconnect();
    Connection->_abi_Connect();
    auto shapes = Squares({{530000, 130000}, {530100, 130000}});
    const Variant written = Transact(table, [&](DbLayerBaseImpl* layer) {
        layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
        layer->InsertMany(ZR::Database::Helpers::GetShapeObjects(shapes.GetRaw()));
    });
    Psql("ALTER DATABASE " + Server->Name() + " RESET log_statement;");
    ASSERT_EQ(ResultErrorText(written), "");
    EXPECT_EQ(Psql("SELECT count(*) FROM " + table + ";"), "3\n");
    const auto logged = ZrTesting::PostgresDatabase::LoggedStatements("statement: ", logStart);
    std::size_t firstRows = 0;
    std::size_t copies = 0;
    // Other suites' sessions on the shared server log beside this one.
    const std::string ours = "db=" + Server->Name() + "/";
    for (const auto& [line, parameters] : logged) {
        if (!line.starts_with(ours))
            continue;
        EXPECT_FALSE(line.ends_with("statement: ")) << "an empty statement was sent";
        if (line.find("public." + table + " ORDER BY") != std::string::npos)
            ++firstRows;
        if (line.find("COPY public." + table) != std::string::npos)
            ++copies;
    }
    EXPECT_EQ(copies, 1u);
    EXPECT_EQ(firstRows, 1u);
}

// The server ends the connection's session between two saves: each later save fails
// with a message that the connection to the server was lost, naming the server and the
// database, and the table keeps its rows.
TEST_P(SpatialPgConnection, SavesOnAConnectionTheServerEndedSayTheConnectionWasLost) {
    Psql("INSERT INTO parcels (name, geom) VALUES ('kept', 'SRID=3794;POLYGON Z ((0 0 0, 0 1 0, 1 1 0, 0 0 0))');");
    const std::string before = Psql("SELECT count(*) || ' ' || string_agg(name, ',') FROM parcels;");
    ASSERT_EQ(Psql("SELECT count(pg_terminate_backend(pid)) > 0 FROM pg_stat_activity WHERE datname = "
                   "current_database() AND pid <> pg_backend_pid();"),
              "t\n");
    const ZrTesting::PostgresServer& server = Server->Server();
    const std::string named = "The connection to the database server " + server.Host + ":" + server.Port +
                              " (database \"" + Server->Name() + "\") was lost";
    auto shapes = Squares({{540000, 140000}, {540100, 140000}});
    for (int attempt = 0; attempt < 2; ++attempt) {
        TransactionContext context = Connection->QueueSpatialTransactionAsync(
            nullptr, Table("parcels"), nullptr, Variant(), nullptr, [&](DbLayerBaseImpl* layer) {
                layer->SetInsertGeometryTransform(ZR::Spatial::Projection::CrsFromEpsg(3794));
                layer->InsertMany(ZR::Database::Helpers::GetShapeObjects(shapes.GetRaw()));
            });
        // The run fails, or refuses to start on a connection known to be gone.
        std::string error;
        try {
            Connection->ExecuteAsync().Wait();
            error = ResultErrorText(context.Context->GetResult());
        } catch (const std::exception& e) {
            error = e.what();
            // The refused run leaves its item queued, holding the connection.
            Connection->GetQueue().Clear();
        }
        EXPECT_EQ(error.rfind(named, 0), 0u) << attempt << ": " << error;
        EXPECT_EQ(error.find("client encoding"), std::string::npos) << error;
        EXPECT_EQ(error.find(server.Password), std::string::npos) << error;
    }
    EXPECT_EQ(Psql("SELECT count(*) || ' ' || string_agg(name, ',') FROM parcels;"), before);
}

// The server ends the saving session while the save waits for a lock: the save fails saying
// the connection was lost, and the table holds none of its rows.
TEST_P(SpatialPgConnection, ASaveWhoseConnectionDropsLeavesTheTableAsItWas) {
    Psql("INSERT INTO parcels (name, geom) VALUES ('kept', 'SRID=3794;POLYGON Z ((0 0 0, 0 1 0, 1 1 0, 0 0 0))');");
    const std::string before = Psql("SELECT count(*) || ' ' || string_agg(name, ',') FROM parcels;");
    pqxx::connection holder(Server->ConnectionString());
    pqxx::work held(holder);
    held.exec("LOCK TABLE parcels IN ACCESS EXCLUSIVE MODE;");

    auto shapes = Squares({{540000, 140000}, {540100, 140000}});
    TransactionContext context = QueueParcelsInsert(shapes);
    Platform::Threading::AsyncTask running = Connection->ExecuteAsync();
    pqxx::connection watcher(Server->ConnectionString());
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
        pqxx::nontransaction look(watcher);
        const pqxx::result waiting =
            look.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                      "AND wait_event_type = 'Lock' AND pid <> pg_backend_pid();");
        ended = !waiting.empty() && waiting.at(0).at(0).as<bool>();
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    held.abort();
    ASSERT_TRUE(ended) << "the save never waited for the lock";
    running.Wait();
    const std::string error = ResultErrorText(context.Context->GetResult());
    const ZrTesting::PostgresServer& server = Server->Server();
    EXPECT_EQ(error.rfind("The connection to the database server " + server.Host + ":" + server.Port + " (database \"" +
                              Server->Name() + "\") was lost",
                          0),
              0u)
        << error;
    // psqlODBC hands the server's reason on; libpqxx 6.4 drops the result that holds it.
    if (GetParam() == Kind::Odbc) {
        EXPECT_NE(error.find("terminating connection due to administrator command"), std::string::npos) << error;
    }
    EXPECT_EQ(Psql("SELECT count(*) || ' ' || string_agg(name, ',') FROM parcels;"), before);
}

// A cancel while the save waits for a lock the test holds stops its statement on the server,
// through psqlODBC's SQLCancel as through libpq: the save fails as cancelled and the table
// holds none of its rows once the lock is gone.
TEST_P(SpatialPgConnection, ACancelWhileASaveRunsStoresNothing) {
    Psql("INSERT INTO parcels (name, geom) VALUES ('kept', 'SRID=3794;POLYGON Z ((0 0 0, 0 1 0, 1 1 0, 0 0 0))');");
    const std::string before = Psql("SELECT count(*) || ' ' || string_agg(name, ',') FROM parcels;");
    pqxx::connection holder(Server->ConnectionString());
    pqxx::work held(holder);
    held.exec("LOCK TABLE parcels IN ACCESS EXCLUSIVE MODE;");

    auto shapes = Squares({{540000, 140000}, {540100, 140000}});
    TransactionContext context = QueueParcelsInsert(shapes);
    Platform::Threading::AsyncTask running = Connection->ExecuteAsync();
    ASSERT_TRUE(SessionsWaitingForALock("1")) << "the save never waited for the lock";
    running.Cancel();
    // The statement ends on the server while the lock is still held.
    EXPECT_TRUE(SessionsWaitingForALock("0")) << "the cancel did not stop the statement";
    held.abort();
    running.Wait();
    const std::string error = ResultErrorText(context.Context->GetResult());
    EXPECT_NE(error.find("canceling statement due to user request"), std::string::npos) << error;
    EXPECT_EQ(Psql("SELECT count(*) || ' ' || string_agg(name, ',') FROM parcels;"), before);

    // The connection serves the next save.
    TransactionContext next = QueueParcelsInsert(shapes);
    ASSERT_TRUE(Connection->ExecuteAsync().Wait());
    EXPECT_EQ(ResultErrorText(next.Context->GetResult()), "");
    EXPECT_EQ(Psql("SELECT count(*) FROM parcels;"), "3\n");
}

// A GeoPackage layer's DATE column copied through the public route (the GeoPackage kind's
// select, a created table, an insert) arrives as ogr2ogr makes it: a date column holding the
// same days, read in a session whose zone is west of UTC by a non-hour offset; its DATETIME
// neighbour stays timestamptz at ogr2ogr's instants.
TEST_P(SpatialPgConnection, AGeoPackageDateColumnArrivesAsOgr2ogrMakesIt) {
    for (const char* seed : {"7", "2027"}) {
        SCOPED_TRACE(seed);
        Psql("DROP TABLE IF EXISTS dated, ogrdated;");
        ZrTesting::TempFolder folder;
        const std::string csv = folder / "dated.csv";
        const std::string gpkg = folder / "dated.gpkg";
        const auto generated = ZrTesting::RunCommand({"/usr/bin/python3", "-c", R"py(
import random, sys
r = random.Random(int(sys.argv[2]))
days = ["0001-01-01", "1899-12-31", "1970-01-01", "2024-02-29", "9999-12-31", ""]
days += ["%04d-%02d-%02d" % (r.randint(1, 9999), r.randint(1, 12), r.randint(1, 28)) for _ in range(30)]
with open(sys.argv[1], "w") as out:
    out.write("WKT,name,planted,seen\n")
    for i, day in enumerate(days):
        x, y = r.uniform(400000, 600000), r.uniform(30000, 190000)
        seen = "" if i == 5 else "%04d-%02d-%02dT%02d:%02d:%02dZ" % (
            r.randint(1900, 2100), r.randint(1, 12), r.randint(1, 28), r.randint(0, 23), r.randint(0, 59),
            r.randint(0, 59))
        out.write('"POLYGON((%f %f,%f %f,%f %f,%f %f))",r%02d,%s,%s\n' % (
            x, y, x + 5, y, x + 5, y + 5, x, y, i, day, seen))
)py",
                                                      csv, seed});
        ASSERT_EQ(generated.status, 0) << generated.output;
        const auto written = ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", gpkg, csv, "-nln", "dated", "-a_srs",
                                                    "EPSG:3794", "-nlt", "POLYGON", "-oo", "GEOM_POSSIBLE_NAMES=WKT",
                                                    "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES"},
                                                   true);
        ASSERT_EQ(written.status, 0) << written.output;
        const auto copied = ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(),
                                                   gpkg, "dated", "-nln", "ogrdated", "-lco", "GEOMETRY_NAME=geom"},
                                                  true);
        ASSERT_EQ(copied.status, 0) << copied.output;

        auto source = Core::MakeObject<ZR::Database::impl::GeopackageDatabaseImpl>(
            "in", DatabaseTesting::SecureText(gpkg), false);
        Core::Ptr<Platform::Interfaces::IAsyncTask> refreshed;
        ASSERT_TRUE(source->_abi_RefreshAsync(refreshed.GetAddressOf(), nullptr));
        Platform::Threading::AsyncTaskWithResultValue<bool> refresh(
            Platform::Threading::AsyncTask(std::move(refreshed)));
        refresh.WaitProcessingMessages();
        ASSERT_TRUE(refresh.GetValue());
        const IDatabaseObject* root = source->_abi_GetObject(0, nullptr);
        const IDatabaseObject* layerTable =
            ChildNamed(root != nullptr ? root->_abi_GetChild(0, nullptr) : nullptr, "dated");
        ASSERT_NE(layerTable, nullptr);
        Core::Ptr<ZR::Interfaces::IConnection> made;
        ASSERT_TRUE(source->_abi_CreateConnection(made.GetAddressOf(), nullptr));
        ZR::Api::Database::Connection reader(made);
        reader.Connect();
        auto selected = reader.QueueSelectSpatialAsync(ZR::Api::Database::DatabaseObject(layerTable), nullptr, nullptr,
                                                       nullptr, 0, ~std::uint64_t{0});
        reader.ExecuteAsync().Wait();
        selected.Wait();
        Core::Ptr<ZR::Interfaces::IShapeLayer> layer(
            dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.GetResult().GetObject()));
        ASSERT_FALSE(layer.IsEmpty());

        Core::Ptr<Platform::Interfaces::IAsyncTask> created;
        Connection->_abi_QueueCreateSpatialTableAsync(Schema(), layer.GetRaw(), created.GetAddressOf(), nullptr);
        ASSERT_FALSE(created.IsEmpty());
        Run();
        ASSERT_EQ(ResultErrorText(Platform::Threading::AsyncTask(created).GetResult()), "");
        Refresh();
        Core::Ptr<Data::Interfaces::IObjectList> shapes;
        Data_CreateObjectList(shapes.GetAddressOf());
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
            shapes->Add(layer->GetShapeObjectAt(i));
        Core::Ptr<Platform::Interfaces::IAsyncTask> inserted;
        Connection->_abi_QueueInsertSpatialRowsAsync(Table("dated"), shapes.GetRaw(), inserted.GetAddressOf(), nullptr);
        ASSERT_FALSE(inserted.IsEmpty());
        Run();
        ASSERT_EQ(ResultErrorText(Platform::Threading::AsyncTask(inserted).GetResult()), "");

        const auto types = [](const std::string& table) {
            return Psql("SELECT attname || ' ' || format_type(atttypid, atttypmod) FROM pg_attribute WHERE "
                        "attrelid = '" +
                        table + "'::regclass AND attname IN ('planted', 'seen') ORDER BY attname;");
        };
        EXPECT_EQ(types("dated"), "planted date\nseen timestamp with time zone\n");
        EXPECT_EQ(types("dated"), types("ogrdated"));
        const auto cells = [](const std::string& table) {
            return Psql("SET timezone = 'America/St_Johns'; SELECT name || '|' || coalesce(planted::text, 'NULL') || "
                        "'|' || coalesce(seen::text, 'NULL') FROM " +
                        table + " ORDER BY name;");
        };
        const std::string ours = cells("dated");
        EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), 36) << ours;
        EXPECT_EQ(ours, cells("ogrdated"));
    }
}

} // namespace
