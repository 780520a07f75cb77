// The remote kind over a PostgreSQL database of the fixture, which the stand-in service
// reaches through psycopg2: the catalogue names it "Postgres", so its tables are read
// and written in the PostgreSQL dialect and run by the server itself.

// First: its interfaces name ::Data as Data, which a later ZR::Data would hide.
#include <ZR/Core/Exports.h>

#include "DatabaseTestSupport.h"

#include <ZR/Database/Remote/Internal/RemoteDatabaseImpl.h>
#include <ZR/Database/Remote/Spatial/Internal/RemoteDbLayerImpl.h>
#include <ZR/Database/Remote/Spatial/Internal/SpatialRemoteDatabaseImpl.h>
#include <ZR/Database/Spatial/SpatialDialects.h>

#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <ZrTesting/DdaServer.h>
#include <ZrTesting/DdaTestSupport.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using DatabaseTesting::SecureText;
using ZR::Database::impl::SpatialRemoteDatabaseImpl;
using Task = Core::Ptr<Platform::Interfaces::IAsyncTask>;

// Passed by address to the database objects, which call it with the Server part of their
// connection string.
ZR::Database::impl::RemoteDatabaseImpl::Client CreateClient(const std::string& server) {
    ZR::Database::impl::RemoteDatabaseImpl::Client client;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRCore_CreateDirectDatabaseAccessServiceClient(server.c_str(), client.GetAddressOf(), error);
    });
    return client;
}

// Waits for the item's own task and not for that of the run, since the former carries the result.
// An item refused while queueing comes back as a failed outcome with the refusal's text. The
// reference captures in the callers' lambdas hold, because the queue function is called before
// this returns.
DdaTests::Outcome RunItem(ZR::Interfaces::IConnection& connection,
                          const std::function<void(Platform::Interfaces::IAsyncTask**, Core::IErrorCode**)>& queue) {
    Task task;
    Core::ErrorCode error;
    queue(task.GetAddressOf(), error.GetAddressOf());
    if (error)
        return DdaTests::Outcome{{}, std::string(error.GetMessage())};
    Task run;
    connection._abi_ExecuteAsync(run.GetAddressOf());
    return DdaTests::Await(task.GetRaw());
}

// The tests share one database and one service. They leave their changes behind, each working on a
// table of its own: spans is emptied, parcels grows, and ncgeneric and moments are created by the
// tests that use them. A new test should likewise bring its own table, or leave these as the
// others expect them.
class RemotePostgres : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Gives null where no PostgreSQL fixture is available. The setup then ends early and SetUp
        // skips the tests instead of failing them.
        s_database = ZrTesting::PostgresDatabase::Create("zr_remote");
        if (!s_database)
            return;
        // The message level keeps notices out of the output. The geom of spans is a bare geometry
        // without type or reference system, while that of parcels takes only polygons in
        // EPSG:3794, so PostGIS itself refuses a row written in another system. The two parcels
        // get the gids 1 and 2 from the serial column.
        s_database->Query("SET client_min_messages = warning;"
                          "CREATE TABLE spans (id int8 PRIMARY KEY, name varchar(40), height float8, "
                          "props jsonb, geom geometry);"
                          "INSERT INTO spans VALUES (1, 'north', 12.5, '{\"a\": 1}', 'POINT(1 2)'), "
                          "(2, 'south', 3.25, NULL, NULL);"
                          "CREATE TABLE parcels (gid serial PRIMARY KEY, name text, geom geometry(Polygon, 3794));"
                          "INSERT INTO parcels (name, geom) VALUES "
                          "('a', 'SRID=3794;POLYGON((500000 100000, 500000 100010, 500010 100010, 500010 100000, "
                          "500000 100000))'), "
                          "('b', 'SRID=3794;POLYGON((500100 100000, 500100 100010, 500110 100010, 500110 100000, "
                          "500100 100000))');");
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        s_server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, s_folder->Path());
        // The first literal ends with an opening quote and the last begins with the closing one,
        // so the connection string becomes a JSON string as it is, without escaping. It must
        // therefore contain no quote or backslash. No apiKey is listed, which is why the
        // connection strings in these tests carry none.
        s_server->WriteManifest(R"({"databases": [{"name": "pg", "type": "Postgres", "postgres": ")" +
                                s_database->ConnectionString() + R"("}]})");
        // Dropping a server that did not start lets SetUp tell by the pointer alone whether the
        // service runs.
        if (!s_server->Start())
            s_server.reset();
    }
    static void TearDownTestSuite() {
        // The service reaches into the database, so it is stopped first and the database is
        // released last. Resetting a pointer that was never filled does nothing, so this also
        // serves a setup that ended early.
        s_server.reset();
        s_folder.reset();
        s_database.reset();
    }
    void SetUp() override {
        // Has to come before the check of the server: without a database the setup never creates
        // one, and the assertion would turn the intended skip into a failure.
        if (!s_database)
            GTEST_SKIP() << "outside CTest: no PostgreSQL fixture";
        ASSERT_TRUE(s_server) << "the stand-in service did not start (python3-psycopg2)";
        ZR::Database::Spatial::RegisterSpatialDialects();
    }

    static inline std::unique_ptr<ZrTesting::PostgresDatabase> s_database;
    static inline std::unique_ptr<ZrTesting::TempFolder> s_folder;
    static inline std::unique_ptr<ZrTesting::DdaServer> s_server;
};

TEST_F(RemotePostgres, APostgresDatabaseIsReadAndWrittenInItsOwnDialect) {
    auto database = Core::MakeObject<SpatialRemoteDatabaseImpl>(
        "remote", SecureText("Server=" + s_server->Address() + ";Database=pg"), false, &CreateClient);
    Task refresh;
    ASSERT_TRUE(database->_abi_RefreshAsync(refresh.GetAddressOf(), nullptr));
    const DdaTests::Outcome refreshed = DdaTests::Await(refresh.GetRaw());
    ASSERT_TRUE(refreshed.Ok()) << refreshed.Error;
    // The middle part is the schema of the server, here PostgreSQL's default "public".
    const ZR::Interfaces::IDatabaseObject* spans = database->_abi_FindObject("pg::public::spans", true, nullptr);
    ASSERT_NE(spans, nullptr);
    // Two steps up from the table: first the schema, then the database, which carries the type
    // given in the manifest.
    EXPECT_STREQ(spans->GetParent()->GetParent()->_abi_GetProperty("database_type", nullptr), "Postgres");
    EXPECT_STREQ(spans->_abi_GetProperty("table_data_type", nullptr), "Spatial");
    EXPECT_STREQ(spans->_abi_GetChild(0, nullptr)->GetDisplayName(), "id (int8) PRIMARY KEY");
    // Child 3 is props and child 4 geom, in the order of the table definition. The server's jsonb
    // is reported as "json", the same user_type that a JSON column of SQLite gets.
    EXPECT_STREQ(spans->_abi_GetChild(3, nullptr)->_abi_GetProperty("user_type", nullptr), "json");
    EXPECT_STREQ(spans->_abi_GetChild(4, nullptr)->_abi_GetProperty("user_type", nullptr), "geometry");

    Core::Ptr<ZR::Interfaces::IConnection> connection = database->CreateConnection();
    s_server->ClearRequests();
    const DdaTests::Outcome selected = RunItem(*connection, [&](auto** task, auto** error) {
        // Skips one row and takes one. Of the rows 1 north and 2 south this leaves south.
        connection->_abi_QueueSelectAsync(spans, nullptr, 1, 1, task, error);
    });
    ASSERT_TRUE(selected.Ok()) << selected.Error;
    auto* rows = dynamic_cast<Data::Interfaces::ITable*>(selected.Result.GetObject());
    ASSERT_NE(rows, nullptr);
    const auto texts = DdaTests::TableTexts(Core::Ptr<Data::Interfaces::ITable>(rows));
    // The column names count as the first row, so one data row makes two.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1][1], "south");
    // The PostgreSQL dialect's paging went to the server.
    const auto requests = s_server->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().Body.find("LIMIT"), std::string::npos) << requests.back().Body;

    const DdaTests::Outcome count = RunItem(
        *connection, [&](auto** task, auto** error) { connection->_abi_QueueCountAsync(spans, nullptr, task, error); });
    ASSERT_TRUE(count.Ok()) << count.Error;
    EXPECT_EQ(count.Result.ToInt64(), 2);

    // No framing statements for a server database: the delete is the whole batch.
    s_server->ClearRequests();
    const DdaTests::Outcome deleted = RunItem(
        *connection, [&](auto** task, auto** error) { connection->_abi_QueueDeleteAllRowsAsync(spans, task, error); });
    ASSERT_TRUE(deleted.Ok()) << deleted.Error;
    // Only the opening statement is looked for; the row count read below shows that the delete
    // took effect without it.
    EXPECT_EQ(s_server->Requests().back().Body.find("BEGIN TRANSACTION;"), std::string::npos);
    // Asked of the server directly and not through the service, so it sees the delete only if it
    // was committed. The output keeps its final line break.
    EXPECT_EQ(s_database->Query("SELECT count(*) FROM spans"), "0\n");
}

// nc's counties in a geometry(Geometry,4267) column of ogr2ogr (94 POLYGON and 6 MULTIPOLYGON
// rows, the first a POLYGON), one POLYGON row stored again as MULTIPOLYGON: a renamed
// multi-part row, a renamed one-part row and the renamed one-part MULTIPOLYGON row, written
// through the remote kind, keep their kinds, parts and areas, as psql reads them.
TEST_F(RemotePostgres, AGenericColumnKeepsEachRowsOwnKind) {
    // The GEOMETRY type makes the column generic, so it accepts POLYGON and MULTIPOLYGON rows side
    // by side and does not itself force a kind on what is written. The two layer options give the
    // columns the names id and geom, which the table descriptor below relies on.
    const auto loaded = ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + s_database->ConnectionString(),
                                               ZrTesting::RealData("sf/shape/nc.shp").string(), "-nln", "ncgeneric",
                                               "-nlt", "GEOMETRY", "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom"},
                                              true);
    ASSERT_EQ(loaded.status, 0) << loaded.output;
    // A row of one part stored as MULTIPOLYGON.
    const std::string multi = s_database->Query("SELECT min(id) FROM ncgeneric WHERE GeometryType(geom) = 'POLYGON';");
    s_database->Query("UPDATE ncgeneric SET geom = ST_Multi(geom) WHERE id = " + multi + ";");
    // Lists what an update of the name must leave alone: kind, number of parts, area and validity.
    // The name itself is not among the columns, so the renaming cannot change the result. The cast
    // is needed because PostgreSQL rounds to a number of decimals only for numeric.
    const std::string rows =
        "SELECT id, GeometryType(geom), ST_NumGeometries(geom), round(ST_Area(geom)::numeric, 12), "
        "ST_IsValid(geom) FROM ncgeneric ORDER BY id;";
    // Taken after the row was turned into a MULTIPOLYGON, so that the comparison at the end
    // expects this row to stay one.
    const std::string before = s_database->Query(rows);
    auto database = Core::MakeObject<SpatialRemoteDatabaseImpl>(
        "remote", SecureText("Server=" + s_server->Address() + ";Database=pg"), false, &CreateClient);
    Task refresh;
    ASSERT_TRUE(database->_abi_RefreshAsync(refresh.GetAddressOf(), nullptr));
    ASSERT_TRUE(DdaTests::Await(refresh.GetRaw()).Ok());
    Core::Ptr<ZR::Interfaces::IConnection> connection = database->CreateConnection();
    // The concrete type is needed for its client, which the layer below uses directly.
    auto* remote = dynamic_cast<ZR::Database::impl::SpatialRemoteConnectionImpl*>(connection.GetRaw());
    ASSERT_NE(remote, nullptr);
    // Builds the layer without the connection's queue, so loading, updating and executing happen
    // right here in order. The descriptor's four texts are table, schema, geometry column and id
    // column.
    auto layer = Core::MakeObject<ZR::Database::impl::RemoteDbLayerImpl>(
        ZR::Database::DatabaseType::Postgres, ZR::Data::Sql::TableDescriptor{"ncgeneric", "public", "geom", "id"},
        ZR::Api::Services::DirectDatabaseAccessServices(remote->GetClient()), "pg");
    // The range is wider than the 100 rows of the file, so the whole table is loaded.
    layer->LoadRange(0, 1000);
    auto* loadedRows = ZR::Spatial::Shape::AsMemoryLayer(layer->GetShapeLayer().GetRaw());
    ASSERT_NE(loadedRows, nullptr);
    ASSERT_EQ(loadedRows->GetShapeObjectCount(), 100);
    // Plain pointers to shapes that the loaded layer owns; they are valid as long as it is.
    ZR::Spatial::Shape::impl::ShapeObjectImpl *single = nullptr, *several = nullptr;
    for (std::uint64_t i = 0; i < 100; ++i) {
        ZR::Spatial::Shape::impl::ShapeObjectImpl* shape = loadedRows->GetShapeObjectAt(i);
        // A reference to one of the two pointers, chosen by the shape's kind. Assigning through it
        // fills that variable, and the null check keeps the first shape of each kind.
        ZR::Spatial::Shape::impl::ShapeObjectImpl*& slot = shape->IsMulti() ? several : single;
        if (slot == nullptr)
            slot = shape;
    }
    // The row converted above is found by its id, since its shape does not stand out by itself.
    ZR::Spatial::Shape::impl::ShapeObjectImpl* stored = nullptr;
    for (std::uint64_t i = 0; i < 100; ++i)
        if (std::to_string(loadedRows->GetShapeObjectAt(i)->GetIdentifierValue().ToInt64()) + "\n" == multi)
            stored = loadedRows->GetShapeObjectAt(i);
    ASSERT_TRUE(single != nullptr && several != nullptr && stored != nullptr);
    // Its one part makes this shape look like any simple polygon, although the row is stored as a
    // MULTIPOLYGON. The kind to write can thus not be read from IsMulti alone, and this is the
    // case that the comparison below guards.
    ASSERT_FALSE(stored->IsMulti());
    // The first one-part shape may be the converted row itself. It is then updated twice with the
    // same name, which the count at the end allows for.
    for (auto* shape : {single, several, stored}) {
        const Data::Variant name = Data::Variant::FromString("Renamed");
        shape->SetAttributeValueByNameOrAlias("name", &name, nullptr);
        layer->Update(ZR::Database::impl::DbLayerBaseImpl::ShapePtr(shape));
    }
    layer->Execute();
    // Rows that the layer declined to write would be named here, so an empty text rules out that
    // the geometries stayed the same just because nothing was written.
    EXPECT_EQ(layer->RefusedRowsText(), "");
    EXPECT_EQ(s_database->Query(rows), before);
    // Two rows if the first one-part shape and the converted one are the same, otherwise three.
    EXPECT_EQ(s_database->Query("SELECT count(*) FROM ncgeneric WHERE name = 'Renamed';"),
              single == stored ? "2\n" : "3\n");
}

// The spatial operations through the service on PostGIS: the select and count by box,
// the metadata and a transaction's insert, framed as one transaction on the server.
TEST_F(RemotePostgres, SpatialOperationsRunOnPostgis) {
    using ZR::Database::impl::DbLayerBaseImpl;
    using ZR::Database::impl::SpatialRemoteConnectionImpl;
    auto database = Core::MakeObject<SpatialRemoteDatabaseImpl>(
        "remote", SecureText("Server=" + s_server->Address() + ";Database=pg"), false, &CreateClient);
    Task refresh;
    ASSERT_TRUE(database->_abi_RefreshAsync(refresh.GetAddressOf(), nullptr));
    ASSERT_TRUE(DdaTests::Await(refresh.GetRaw()).Ok());
    const ZR::Interfaces::IDatabaseObject* parcels = database->_abi_FindObject("pg::public::parcels", true, nullptr);
    ASSERT_NE(parcels, nullptr);
    Core::Ptr<ZR::Interfaces::IConnection> made = database->CreateConnection();
    auto* connection = dynamic_cast<SpatialRemoteConnectionImpl*>(made.GetRaw());
    ASSERT_NE(connection, nullptr);

    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    // The box runs from 499990, 99990 to 500050, 100050. Parcel a, with x from 500000 to 500010,
    // lies inside it; parcel b starts at x 500100 and lies outside, so both count and select
    // should find one row.
    const std::vector<Geometry::BoundingBox<Geometry::Point2<double>>> boxes{{{499990, 99990}, {500050, 100050}}};
    // The count and the select are both queued before a single run. Their results are read from
    // their contexts only after the wait for that run.
    auto counted = connection->QueueCountSpatialAsync(parcels, boxes, crs, {}, Data::Variant(), nullptr);
    auto selected = connection->QueueSelectSpatialAsync(parcels, boxes, crs, {}, 0, 10, Data::Variant(), nullptr);
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    EXPECT_EQ(counted.Context->GetResult(), Data::Variant(std::uint64_t(1)));
    auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.Context->GetResult().GetObject());
    ASSERT_NE(layer, nullptr) << selected.Context->GetResult().ToString();
    ASSERT_EQ(layer->GetShapeObjectCount(), 1);
    EXPECT_EQ(layer->GetShapeObjectAt(0)->CountParts(), 1u);

    Platform::Threading::AsyncTask task = connection->GetSpatialTableMetadataAsync(parcels);
    ASSERT_TRUE(task.Wait());
    auto* metadata = dynamic_cast<ZR::Interfaces::IShapeLayerMetadata*>(task.GetResult().GetObject());
    ASSERT_NE(metadata, nullptr) << task.GetResult().ToString();
    // The metadata describes the whole table, so both parcels count here and not just the one in
    // the box.
    EXPECT_EQ(metadata->GetFeatureCount(), 2);
    EXPECT_EQ(metadata->GetCrs()->GetSrsId(), 3794);
    // The same number is passed to CreateShapeLayer below for a layer of polygons.
    EXPECT_EQ(metadata->GetGeometryType(), 3);

    // The new shape is already in the table's system, EPSG:3794, so its coordinates need no
    // conversion. It lies outside the box used above.
    auto shapes = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    shapes->SetName("parcels");
    shapes->SetSourceCrs(crs.GetRaw());
    shapes->AddAttributeHeader("name", static_cast<std::int32_t>(Data::Structures::ValueType::String), nullptr);
    ZR::Spatial::Shape::impl::ShapeObjectImpl* shape =
        shapes->AddShapeObjectFromWkt("POLYGON ((500200 100200, 500200 100210, 500210 100210, 500200 100200))");
    ASSERT_NE(shape, nullptr);
    const Data::Variant name = Data::Variant::FromString("c");
    shape->SetAttributeValueByNameOrAlias("name", &name, nullptr);
    s_server->ClearRequests();
    // The function that fills the layer captures shape and crs by reference. Both have to stay
    // alive until the wait below has returned.
    auto written = connection->QueueSpatialTransactionAsync(nullptr, parcels, nullptr, Data::Variant(), nullptr,
                                                            [&](DbLayerBaseImpl* dbLayer) {
                                                                // The geometry column accepts only geometries marked
                                                                // as 3794, so the insert has to carry that system;
                                                                // the query below reads it back with ST_SRID.
                                                                dbLayer->SetInsertGeometryTransform(crs);
                                                                dbLayer->Insert(DbLayerBaseImpl::ShapePtr(shape));
                                                            });
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    const Data::Variant result = written.Context->GetResult();
    // A successful transaction leaves no object in its result. On failure the result's text is
    // printed.
    EXPECT_EQ(result.GetObject(), nullptr) << result.ToString();
    // The serial column gave 1 and 2 to the rows of the setup, so this insert, the first one after
    // them, gets gid 3.
    EXPECT_EQ(s_database->Query("SELECT name || ' ' || ST_SRID(geom) FROM parcels WHERE gid = 3;"), "c 3794\n");
    // Here the batch does open a transaction, unlike the plain delete of all rows on the same
    // server, which is sent without one.
    EXPECT_NE(s_server->Requests().back().Body.find("BEGIN TRANSACTION;"), std::string::npos);

    // Shapes of a map in lon/lat go into the table in its own system, where PostGIS takes them.
    auto lonLat = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    lonLat->SetName("parcels");
    lonLat->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(4326).GetRaw());
    lonLat->AddAttributeHeader("name", static_cast<std::int32_t>(Data::Structures::ValueType::String), nullptr);
    const std::string square = "POLYGON ((14.5 46.05, 14.5 46.051, 14.501 46.051, 14.501 46.05, 14.5 46.05))";
    ZR::Spatial::Shape::impl::ShapeObjectImpl* mapped = lonLat->AddShapeObjectFromWkt(square.c_str());
    ASSERT_NE(mapped, nullptr);
    const Data::Variant other = Data::Variant::FromString("lonlat");
    mapped->SetAttributeValueByNameOrAlias("name", &other, nullptr);
    auto transformed = connection->QueueSpatialTransactionAsync(
        nullptr, parcels, nullptr, Data::Variant(), nullptr, [&](DbLayerBaseImpl* dbLayer) {
            // Names the system that the shapes are in, not the one to write. The layer has to
            // convert from it to the table's 3794, because PostGIS would refuse a geometry marked
            // 4326 in this column.
            dbLayer->SetInsertShapesCrs(ZR::Spatial::Projection::CrsFromEpsg(4326));
            dbLayer->Insert(DbLayerBaseImpl::ShapePtr(mapped));
        });
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    EXPECT_EQ(transformed.Context->GetResult().GetObject(), nullptr) << transformed.Context->GetResult().ToString();
    // PostGIS transforms the same square on its own, and the stored one may differ from it by less
    // than 0.001 in the units of EPSG:3794, which are metres. Joined to a text, the comparison is
    // written as "true" and not as psql's usual "t".
    EXPECT_EQ(s_database->Query("SELECT ST_SRID(geom) || ' ' || (ST_HausdorffDistance(geom, ST_Transform('SRID=4326;" +
                                square + "'::geometry, 3794)) < 0.001) FROM parcels WHERE name = 'lonlat';"),
              "3794 true\n");
}

// Date-times come through the service as text with the session's offset
// ("2019-01-01 05:00:00-03:30"): a spatial select reads each at its instant, equal to
// psql's epoch, where the zoned ones read as NULL before. The database's sessions run in
// a zone with half-hour offsets and summer time, so the texts carry both signs' minutes.
TEST_F(RemotePostgres, DateTimesWithOffsetsReadAtTheirInstant) {
    const std::string name = s_database->Query("SELECT current_database();");
    // The name read above ends in a line break, which substr drops. The new time zone holds for
    // sessions started after this statement. The fixed rows cover an offset with half an hour,
    // milliseconds, NULL and times before 1970. The seed makes the random rows repeatable, and the
    // series from 5 to 300 adds 296 rows to these four.
    s_database->Query("ALTER DATABASE \"" + name.substr(0, name.size() - 1) +
                      "\" SET timezone TO 'America/St_Johns';"
                      "CREATE TABLE moments (id int8 PRIMARY KEY, at timestamptz, local timestamp, "
                      "geom geometry(Point, 3794));"
                      "INSERT INTO moments VALUES "
                      "(1, '2019-01-01 10:00:00-05:30', '2019-01-01 10:00:00', 'SRID=3794;POINT(1 2)'), "
                      "(2, '2020-02-29 23:59:59.125+02', '2020-02-29 23:59:59.125', 'SRID=3794;POINT(3 4)'), "
                      "(3, NULL, NULL, 'SRID=3794;POINT(5 6)'), "
                      "(4, '1969-12-31 23:00:00Z', '1950-01-01 00:00:00', 'SRID=3794;POINT(7 8)');"
                      "SELECT setseed(0.25);"
                      "INSERT INTO moments SELECT i, timestamptz '1950-01-01 00:00:00Z' + random() * interval "
                      "'100 years', timestamp '1950-01-01' + random() * interval '100 years', "
                      "ST_SetSRID(ST_MakePoint(i, i), 3794) FROM generate_series(5, 300) AS i;");
    // psql's readings to the millisecond (the date-time's own precision), in UTC for the zoned column and as written
    // for the other (no "Z": the reading keeps that it has no zone), per row; the empty field is NULL.
    std::map<std::int64_t, std::pair<std::string, std::string>> expected;
    // Converting to UTC in the query makes the expected text independent of the session's own time
    // zone.
    std::istringstream lines(
        s_database->Query("SELECT id, to_char(at AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                          "to_char(local, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS') FROM moments ORDER BY id;"));
    for (std::string line; std::getline(lines, line);) {
        // A line is id, zoned time and local time, parted by "|". For row 3 it is "3||": the bars
        // stand at 1 and 2, so both fields come out empty, which is how NULL is expected.
        const std::size_t first = line.find('|'), second = line.find('|', first + 1);
        expected[std::stoll(line.substr(0, first))] = {line.substr(first + 1, second - first - 1),
                                                       line.substr(second + 1)};
    }
    ASSERT_EQ(expected.size(), 300u);

    auto database = Core::MakeObject<SpatialRemoteDatabaseImpl>(
        "remote", SecureText("Server=" + s_server->Address() + ";Database=pg"), false, &CreateClient);
    Task refresh;
    ASSERT_TRUE(database->_abi_RefreshAsync(refresh.GetAddressOf(), nullptr));
    ASSERT_TRUE(DdaTests::Await(refresh.GetRaw()).Ok());
    const ZR::Interfaces::IDatabaseObject* moments = database->_abi_FindObject("pg::public::moments", true, nullptr);
    ASSERT_NE(moments, nullptr);
    Core::Ptr<ZR::Interfaces::IConnection> made = database->CreateConnection();
    auto* connection = dynamic_cast<ZR::Database::impl::SpatialRemoteConnectionImpl*>(made.GetRaw());
    ASSERT_NE(connection, nullptr);
    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    // The generated points lie at (i, i) with i up to 300 and the fixed ones closer to the origin,
    // so this box takes in all 300 rows. The limit of 1000 below cuts none of them off.
    const std::vector<Geometry::BoundingBox<Geometry::Point2<double>>> boxes{{{0, 0}, {1000, 1000}}};
    auto selected = connection->QueueSelectSpatialAsync(moments, boxes, crs, {}, 0, 1000, Data::Variant(), nullptr);
    ASSERT_TRUE(connection->ExecuteAsync().Wait());
    auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(selected.Context->GetResult().GetObject());
    ASSERT_NE(layer, nullptr) << selected.Context->GetResult().ToString();
    ASSERT_EQ(layer->GetShapeObjectCount(), 300);
    // Brings an attribute into the form of the expected texts. NULL becomes the empty string, as
    // in the query's output. A value of another type, such as a date left as text, gives a message
    // that matches no expectation and shows in the failure what was read.
    const auto instant = [](ZR::Interfaces::IShapeObject& shape, const char* attribute) {
        Data::Variant value;
        shape.GetAttributeVariantByNameOrAlias(attribute, &value, nullptr);
        if (value.GetType() == Data::Structures::ValueType::Null)
            return std::string();
        if (value.GetType() != Data::Structures::ValueType::DateTime)
            return "not a date-time: " + value.ToString();
        return ZR::Spatial::Shape::DateTimeText(*value.GetDateTime(), false, 3);
    };
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject& shape = *layer->GetShapeObjectAt(i);
        Data::Variant id;
        shape.GetAttributeVariantByNameOrAlias("id", &id, nullptr);
        // Rows are matched by id and not by position, so the order of the select does not matter.
        // An id that the query did not list makes at() throw.
        const auto& [at, local] = expected.at(id.ToInt64());
        EXPECT_EQ(instant(shape, "at"), at) << "row " << id.ToInt64();
        EXPECT_EQ(instant(shape, "local"), local) << "row " << id.ToInt64();
    }
    // The texts really carried offsets of both signs with minutes.
    const std::string sent = s_database->Query("SELECT at::text FROM moments WHERE id IN (1, 2) ORDER BY id;");
    // Row 1 was written as 10:00 at -05:30, which is 15:30 UTC and so 12:00 at -03:30. Row 2,
    // 23:59:59.125 at +02, is 21:59:59.125 UTC and so 18:29:59.125. This also shows that the time
    // zone set above is in force for new sessions.
    EXPECT_EQ(sent, "2019-01-01 12:00:00-03:30\n2020-02-29 18:29:59.125-03:30\n");
}

} // namespace
