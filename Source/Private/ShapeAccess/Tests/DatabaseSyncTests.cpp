// What a save through a synchronised layer reports when it is cancelled, and the tables
// without a reference system, on the fixture's PostGIS server (checked with psql) and on
// GeoPackages ogr2ogr writes (checked with ogrinfo, sqlite3 and validate_gpkg).
#include "DatabaseSyncSupport.h"

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>

#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <ZrTesting/PostgresSuite.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ShapeAccessTests;
using ZR::Api::Database::Connection;
using ZR::Api::Database::DatabaseObject;

// Each test starts from the same state: the suite shares one database and one temporary folder,
// while the table edits is made anew with the single row 41 and Db is a newly refreshed object.
class SyncOutcomes : public ZrTesting::PostgresSuite<> {
protected:
    static void SetUpTestSuite() {
        OpenDatabase("zr_syncoutcomes");
        Folder = new ZrTesting::TempFolder();
    }
    static void TearDownTestSuite() {
        // The static function here hides the base class's, and gtest calls only this one, so the
        // base's teardown has to be called by name.
        PostgresSuite::TearDownTestSuite();
        delete Folder;
        Folder = nullptr;
    }
    void SetUpWithDatabase() override {
        // The tests share the database, so the table may be left from an earlier one. The raised
        // message level keeps the notice about a missing table out of the output.
        Psql("SET client_min_messages = warning; DROP TABLE IF EXISTS edits; CREATE TABLE edits (id integer "
             "PRIMARY KEY, name text, geom geometry(Point,3794)); INSERT INTO edits VALUES (41, 'old', "
             "'SRID=3794;POINT(0 0)');");
        Db = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>("sync db",
                                                                         SecureText(Server->ConnectionString()));
        Refresh(*Db);
    }

    // Goes from the first root object of Db to the schema public and then to the table, in the
    // tree that set-up refreshed.
    DatabaseObject Table(const std::string& name) const {
        return DatabaseObject(ChildNamed(ChildNamed(Db->_abi_GetObject(0, nullptr), "public"), name));
    }
    std::string Psql(const std::string& sql) const { return Server->Query(sql); }

    static inline ZrTesting::TempFolder* Folder = nullptr;
    Core::Ptr<ZR::Database::impl::SpatialPgDatabaseImpl> Db;
};

// A save cancelled while the shared worker is busy stores nothing and says so at once; the
// shapes stay modified, and the next save of the same object stores them and reports nothing.
TEST_F(SyncOutcomes, ACancelledSaveIsToldAtOnceAndTheNextSaveStores) {
    // Ids 42 to 290 are 249 rows; with row 41 from set-up the layer holds the 250 shapes counted
    // below.
    Psql("INSERT INTO edits SELECT g, 'n' || g, ST_SetSRID(ST_MakePoint(g, g), 3794) FROM generate_series(42, 290) g;");
    Connection connection = Connect(*Db);
    // The worker and the queue are reached through the implementation class, so the test ends here
    // if the connection is of another kind.
    auto* base = dynamic_cast<ZR::Database::impl::ConnectionBaseImpl*>(connection.GetInterface().GetRaw());
    ASSERT_NE(base, nullptr);
    auto sync = Synchronise(Table("edits"));
    ShapeLayer layer = sync->GetShapeLayer();
    sync->Update(Everything(), {});
    ASSERT_EQ(Impl(layer).GetShapeObjectCount(), 250);
    SetEveryShape(layer, "name", "changed");
    // A fingerprint of all ids and names. The ORDER BY makes it independent of the order in which
    // the server returns rows, so an equal hash later means no name was stored.
    const std::string before = Psql("SELECT md5(string_agg(id || name, ',' ORDER BY id)) FROM edits;");

    // The worker is busy with another connection's run while this save is cancelled.
    Platform::Threading::AlertableEvent started, release;
    // The job holds both events by reference and blocks until release is set. Its wait is bounded
    // at 30 seconds, so the worker is not held for good.
    base->GetWorker()->PostVoid([&] {
        started.Set();
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(release, 30000, false, false);
    });
    // Once started is set the worker is inside the blocking job, so the save queued next cannot
    // begin before it is cancelled.
    ASSERT_TRUE(Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(started, 10000, false, false));
    sync->UploadModified(connection);
    // The 250 edits become three queue entries, and the cancelled save has to report one message
    // for each of them.
    ASSERT_EQ(base->GetQueue().Size(), 3u);
    Platform::Threading::AsyncTask save = connection.ExecuteAsync();
    save.Cancel();
    const auto asked = std::chrono::steady_clock::now();
    // Called while the worker is still blocked. If it waited for the worker, it would take up to
    // the job's 30 seconds and miss the 5-second limit, because release is set only afterwards.
    const std::vector<std::string> failures = sync->CollectWriteFailures(false);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    release.Set();
    ASSERT_TRUE(save.Wait());
    EXPECT_TRUE(save.IsCancelled());
    EXPECT_EQ(failures, std::vector<std::string>(3, "Task was cancelled!"));
    // Nothing of the cancelled save may stay queued, or it would run together with the next save
    // on this connection.
    EXPECT_EQ(sync->GetPendingWrites(), 0);
    EXPECT_EQ(base->GetQueue().Size(), 0u);
    EXPECT_EQ(Psql("SELECT md5(string_agg(id || name, ',' ORDER BY id)) FROM edits;"), before);
    for (std::int32_t i = 0; i < 250; ++i)
        EXPECT_TRUE(Impl(layer).GetShapeObjectAt(static_cast<std::uint64_t>(i))->IsModified()) << i;

    // The same object and connection are used again without touching the shapes: the edits still
    // marked as modified are what gets stored.
    sync->UploadModified(connection);
    connection.ExecuteAsync().WaitProcessingMessages();
    // An empty list also shows that the three cancel messages were handed out once and do not come
    // back with the next save.
    EXPECT_EQ(sync->CollectWriteFailures(false), std::vector<std::string>{});
    EXPECT_EQ(Psql("SELECT count(*) FROM edits WHERE name = 'changed';"), "250\n");
    EXPECT_EQ(Impl(layer).GetShapeObjectCount(), 250);
}

// A GeoPackage table without a reference system, as ogr2ogr writes one from an SRID-0
// table ("Undefined geographic SRS", 0) or from a local system ("Undefined Cartesian SRS",
// -1), opens, shows and saves with no system, as the PostGIS table it came from does: an
// edited row and a new one are stored as they were drawn, in blobs of the column's system.
TEST_F(SyncOutcomes, GeopackageTablesWithoutAReferenceSystemOpenShowAndSave) {
    // The geometry column has no SRID. The six squares span x from 10 to 15 for row 1 up to 60 to
    // 65 for row 6, well apart from the one added later at 100.
    Psql("DROP TABLE IF EXISTS nosrs; CREATE TABLE nosrs (id integer PRIMARY KEY, name text, geom "
         "geometry(Polygon)); INSERT INTO nosrs SELECT g, 'n' || g, ST_MakeEnvelope(g * 10, 0, g * 10 + 5, 5) "
         "FROM generate_series(1, 6) g;");
    // Options are added to the ogr2ogr command, SrsId is what the geometry column must be
    // registered with, and BlobSrs is the same number as the four hex bytes in each blob: -1 in
    // two's complement is FFFFFFFF.
    struct Case {
        const char* Name;
        std::vector<std::string> Options;
        const char* SrsId;
        const char* BlobSrs;
    };
    const std::vector<Case> cases = {
        {"srid0", {}, "0", "00000000"},
        {"local", {"-a_srs", "LOCAL_CS[\"Undefined Cartesian SRS\",UNIT[\"metre\",1]]"}, "-1", "FFFFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = (Folder->Path() / (std::string(c.Name) + ".gpkg")).string();
        // Using id as the feature id and preserving it keeps the ids 1 to 6, which the later
        // checks rely on.
        std::vector<std::string> command = {
            "ogr2ogr",      "-f",   "GPKG",   file,   "PG:" + Server->ConnectionString(),
            "nosrs",        "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom",
            "-preserve_fid"};
        command.insert(command.end(), c.Options.begin(), c.Options.end());
        const auto made = ZrTesting::RunCommand(command, true);
        ASSERT_EQ(made.status, 0) << made.output;
        // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
        // lambda that returns the output.
        const auto sqlite = [&](const std::string& sql) {
            const auto result = ZrTesting::RunSqliteCli(file, sql);
            EXPECT_EQ(result.status, 0) << result.output;
            return result.output;
        };
        // Makes sure ogr2ogr wrote the system this case is about; the same query after the save
        // shows that it was left alone.
        ASSERT_EQ(sqlite("SELECT srs_id FROM gpkg_geometry_columns WHERE table_name = 'nosrs';"),
                  std::string(c.SrsId) + "\n");

        auto database = Core::MakeObject<ZR::Database::impl::GeopackageDatabaseImpl>(c.Name, SecureText(file), false);
        Refresh(*database);
        const DatabaseObject table(
            ChildNamed(database->_abi_GetObject(0, nullptr)->_abi_GetChild(0, nullptr), "nosrs"));
        ASSERT_FALSE(table.IsEmpty());
        EXPECT_TRUE(ZR::Database::Helpers::GetTableCrs(table).IsEmpty());
        // The editors view it from the map's system.
        auto sync = Synchronise(table);
        // Replaces the empty system that Synchronise sets. As the table has none of its own, the
        // layer's source system stays null and coordinates must pass through unchanged.
        sync->SetTransformation(ZR::Spatial::Projection::CrsFromEpsg(3794));
        ShapeLayer layer = sync->GetShapeLayer();
        layer->SetTargetCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
        sync->Update(Everything(), {});
        ASSERT_EQ(Impl(layer).GetShapeObjectCount(), 6);
        EXPECT_EQ(layer->GetSourceCrs(), nullptr);

        const auto renamed = ::Data::Variant::FromString("renamed");
        // The row is found by its id, so the order of shapes in the layer does not matter. Only
        // row 1 is edited; row 2 must keep its name.
        for (std::int32_t i = 0; i < 6; ++i) {
            ShapeObjectImpl* shape = Impl(layer).GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (shape->GetAttributeValue("id").Value.ToInt64() == 1)
                Core::CallChecked([&](Core::IErrorCode** error) {
                    return shape->SetAttributeValueByNameOrAlias("name", &renamed, error);
                });
        }
        ShapeObjectImpl* added = Impl(layer).AddNewShapeObject();
        // The ring is closed: five points for four corners, the last equal to the first.
        const std::vector<ShapeLayerImpl::Point> ring = {
            {100, 0, 0}, {100, 5, 0}, {105, 5, 0}, {105, 0, 0}, {100, 0, 0}};
        added->AddPartPoints(ring.data(), static_cast<std::int32_t>(ring.size()), false);
        // The new shape carries id 0, yet it is expected in the table as 7, the next after the
        // existing 1 to 6.
        const ::Data::Variant none(static_cast<std::int32_t>(0));
        const auto name = ::Data::Variant::FromString("added");
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return added->SetAttributeValueByNameOrAlias("id", &none, error); });
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return added->SetAttributeValueByNameOrAlias("name", &name, error); });

        Connection connection = Connect(*database);
        // The insert and the update go to the same connection, and one ExecuteAsync runs both.
        sync->PostInsert(connection);
        sync->UploadModified(connection);
        connection.ExecuteAsync().WaitProcessingMessages();
        EXPECT_EQ(sync->CollectWriteFailures(false), std::vector<std::string>{});
        // The connection, the layer and the objects behind them are let go before other programs
        // read the file, since an open SQLite connection can hold locks on it.
        connection = Connection();
        sync = nullptr;
        layer = ShapeLayer();
        database = nullptr;

        const auto info = ZrTesting::RunCommand({"ogrinfo", "-ro", "-so", file, "nosrs"}, true);
        ASSERT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find("Feature Count: 7"), std::string::npos) << info.output;
        EXPECT_EQ(sqlite("SELECT srs_id FROM gpkg_geometry_columns WHERE table_name = 'nosrs';"),
                  std::string(c.SrsId) + "\n");
        // In a GeoPackage blob the system's id takes four bytes after the two magic bytes, the
        // version and the flags, so it starts at byte 5. DISTINCT gives a single line only if old,
        // edited and new rows all agree.
        EXPECT_EQ(sqlite("SELECT DISTINCT hex(substr(geom, 5, 4)) FROM nosrs;"), std::string(c.BlobSrs) + "\n");
        EXPECT_EQ(sqlite("SELECT id || ':' || name FROM nosrs WHERE id IN (1, 2, 7) ORDER BY id;"),
                  "1:renamed\n2:n2\n7:added\n");
        // The new row as drawn: no system means no transformation.
        const auto drawn = ZrTesting::RunCommand(
            {"ogrinfo", "-ro", "-q", file, "-sql", "SELECT ST_MinX(geom), ST_MaxY(geom) FROM nosrs WHERE id = 7"},
            true);
        EXPECT_NE(drawn.output.find("= 100"), std::string::npos) << drawn.output;
        // The word valid is printed only if the check returns without raising, so any complaint of
        // the validator changes the output.
        const auto valid = ZrTesting::RunPython("from osgeo_utils.samples import validate_gpkg\n"
                                                "import sys\nvalidate_gpkg.check(sys.argv[1])\nprint('valid')\n",
                                                {file});
        EXPECT_EQ(valid.output, "valid\n") << valid.output;
    }
}

} // namespace
