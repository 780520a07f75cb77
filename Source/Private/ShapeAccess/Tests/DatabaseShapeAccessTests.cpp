// The database geometry helpers, the shape layer synchronisation and the database source
// against the fixture's PostGIS server (checked with psql) and a GeoPackage written by
// ogr2ogr from the same table (checked with sqlite3).
#include "DatabaseShapeAccessSupport.h"
#include "DatabaseSyncSupport.h"

#include <ZR/Database/ConnectionBaseImpl.h>
#include <ZR/Database/Geopackage/Internal/GeopackageDatabaseImpl.h>
#include <ZR/Database/Odbc/Spatial/Internal/SpatialOdbcDatabaseImpl.h>
#include <ZR/Database/Postgres/Spatial/Internal/SpatialPgDatabaseImpl.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseSync.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/DatabaseUtils.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessDatabaseImpl.h>

#include <ZR/Spatial/Projection/Exports.h>

#include <Core/LogRecord.h>
#include <Data/ExportsSecurity.h>
#include <Data/String.h>

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/OdbcDrivers.h>
#include <ZrTesting/PostgresServer.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ShapeAccessTests;
namespace Helpers = ZR::Database::Helpers;
using Helpers::Box;
using Helpers::Crs;
using ZR::Api::Database::Connection;
using ZR::Api::Database::DatabaseObject;
using ZR::Database::impl::ShapeLayerSynchronizationManagerImpl;
using ZR::Database::impl::ShapeLayerSynchronizationObjectImpl;
using ZR::Spatial::Shape::Services::ShapeAccessDatabaseImpl;

// Log lines of one test, "LEVEL|text".
struct LogCapture {
    // The list is emptied before the hook goes in, so a line logged by an earlier test cannot
    // satisfy a Has of this one. The hook that was active is kept for the destructor, so the
    // captured lines are valid for the lifetime of one capture and are wiped by the next.
    LogCapture() {
        Lines().clear();
        m_previous = Platform::Logger::SetLogHook(&Hook);
    }
    // Putting the former hook back ends the capture. The collected lines are left in place, since
    // the next constructor clears them.
    ~LogCapture() { Platform::Logger::SetLogHook(m_previous); }
    // Matches the level exactly and the text as a substring, so callers can name the fixed part of
    // a message and leave out whatever the logger appends to it. The lock allows a line to arrive
    // from another thread during the search.
    static bool Has(int level, const std::string& text) {
        std::lock_guard lock(Mutex());
        for (const auto& [lineLevel, line] : Lines())
            if (lineLevel == level && line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    // The logger takes a plain function pointer, which cannot carry an object, so the lines live
    // in function statics rather than in members. A null message is stored as an empty string,
    // because building a std::string from a null pointer is undefined.
    static void Hook(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
        std::lock_guard lock(Mutex());
        Lines().emplace_back(level, message != nullptr ? message : "");
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    // A function-local static is created on first use, so the hook can run at any moment without
    // depending on the order in which globals are initialised. Its callers take the mutex when
    // they read or append lines; the constructor's clear happens before the hook is installed.
    static std::vector<std::pair<int, std::string>>& Lines() {
        static std::vector<std::pair<int, std::string>> lines;
        return lines;
    }
    Platform::Logger::LogHook m_previous = nullptr;
};

// Sorted, so that a comparison does not depend on the order in which the rows reached the layer.
// Duplicates are kept: a row added twice shows up as a repeated identifier. Shapes not yet stored
// appear as 0 at the front, as in {0, 41}.
std::vector<std::int64_t> Ids(const ShapeLayer& layer, const std::string& identifier = "id") {
    std::vector<std::int64_t> ids;
    ShapeLayerImpl& impl = Impl(layer);
    for (std::int32_t i = 0; i < impl.GetShapeObjectCount(); ++i)
        ids.push_back(
            impl.GetShapeObjectAt(static_cast<std::uint64_t>(i))->GetAttributeValue(identifier).Value.ToInt64());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Reads the one-column output of psql or sqlite3, one number to a line. Blank lines are skipped
// because stoll throws on an empty string, so a query without rows gives an empty vector. The
// result is sorted like that of Ids, which lets the two be compared directly.
std::vector<std::int64_t> ParseIds(const std::string& text) {
    std::vector<std::int64_t> ids;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(std::stoll(line));
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A new shape of the table's layout at a point, with identifier 0.
ShapeObjectImpl* AddPoint(const ShapeLayer& layer, double x, double y, const std::string& name) {
    ShapeObjectImpl* shape = Impl(layer).AddNewShapeObject();
    ShapeLayerImpl::Point point{x, y, 0};
    shape->AddPartPoints(&point, 1, false);
    // Identifier 0 marks a shape as not yet stored. PostInsert takes such shapes and finds their
    // numbers in the database, while UploadAll passes them over.
    const ::Data::Variant id(static_cast<std::int32_t>(0));
    const auto text = ::Data::Variant::FromString(name);
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("id", &id, error); });
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("name", &text, error); });
    return shape;
}

// Searches by attribute because the position of a row in the layer is not tied to its identifier.
// The first match wins, and nullptr comes back when there is none, so callers check the result
// before they use it. The pointer refers to a shape of the layer and is not owned by the caller.
ShapeObjectImpl* ShapeWithId(const ShapeLayer& layer, std::int64_t id) {
    for (std::int32_t i = 0; i < Impl(layer).GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = Impl(layer).GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (shape->GetAttributeValue("id").Value.ToInt64() == id)
            return shape;
    }
    return nullptr;
}

// The names the filter cases cover: LIKE's wildcards, quotes and backslashes in values.
const std::vector<std::string> FilterNames = {"River",  "Riverside", "Rivna",  "rivulet", "Rav",  "R_v1",   "Rxv",
                                              "50%off", "50 off",    "O'Neil", "O'Neill", "a\\b", "a\\\\b", "Riv"};

// One server database, one temporary folder and one GeoPackage serve a whole suite, while the two
// database objects are made anew for each test. Tables a test creates outlive it, which is why
// tests that need their own table usually drop it first and then refresh the database object to
// see it.
class DatabaseShapeAccess : public ZrTesting::PostgresSuite<> {
protected:
    // The tables must be filled before ogr2ogr runs, since the GeoPackage is a copy of trees as it
    // stands at that moment. Name number i becomes the row with id 100 + i, height i.5 and point
    // (1000 + i, 2000): "O'Neil" at index 9 is row 109 at (1009, 2000). Without a server nothing
    // is created.
    static void SetUpTestSuite() {
        if (!OpenDatabase("zr_shapeaccess"))
            return;
        std::string names;
        for (std::size_t i = 0; i < FilterNames.size(); ++i) {
            std::string quoted;
            // A single quote is doubled inside an SQL literal, so O'Neil is written as 'O''Neil'.
            // Backslashes need no treatment, as PostgreSQL takes them literally in ordinary
            // strings under its standard setting.
            for (char c : FilterNames[i])
                quoted += c == '\'' ? std::string("''") : std::string(1, c);
            names += (i == 0 ? "" : ",") + std::string("(") + std::to_string(100 + i) + ", '" + quoted + "', " +
                     std::to_string(i) + ".5, 'SRID=3794;POINT(" + std::to_string(1000 + i) + " 2000)')";
        }
        // Row 1 carries the special cells: no name, no height, a blob that begins with a zero
        // byte, and a point far from the others. The other tables each lack one thing: plain has
        // no geometry, nocrs no SRID, and loose no primary key.
        Server->Query("CREATE TABLE trees (id integer PRIMARY KEY, name text, blob bytea, height float8, geom "
                      "geometry(Point,3794));"
                      "INSERT INTO trees VALUES (1, NULL, '\\x000aff', NULL, 'SRID=3794;POINT(500 600)');"
                      "INSERT INTO trees (id, name, height, geom) VALUES " +
                      names +
                      ";"
                      "CREATE TABLE plain (id integer PRIMARY KEY, name text);"
                      "CREATE TABLE nocrs (id integer PRIMARY KEY, geom geometry(Point));"
                      "INSERT INTO nocrs VALUES (1, 'POINT(1 2)');"
                      "CREATE TABLE loose (id integer, geom geometry(Point,3794));");
        Folder = new ZrTesting::TempFolder();
        Gpkg = (Folder->Path() / "trees.gpkg").string();
        // FID=id together with -preserve_fid makes the id column the feature identifier of the
        // GeoPackage and keeps its values, so row 105 is the same tree in both sources. Without
        // them ogr2ogr could number the features itself, and the checks that share one list of
        // identifiers would not hold.
        const auto made =
            ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", Gpkg, "PG:" + Server->ConnectionString(), "trees", "-lco",
                                   "FID=id", "-lco", "GEOMETRY_NAME=geom", "-preserve_fid"},
                                  true);
        if (made.status != 0)
            ADD_FAILURE() << made.output;
    }
    // The folder pointer is shared by the fixtures derived from this class, and googletest runs
    // this pair of functions once for each of their suites. Resetting it to null leaves nothing
    // dangling for the next one, and deleting null is harmless when no server was found and no
    // folder was made.
    static void TearDownTestSuite() {
        PostgresSuite::TearDownTestSuite();
        delete Folder;
        Folder = nullptr;
    }
    // Refresh loads the object tree that Table and GpkgTable walk. A table created after this
    // point is not found until Refresh is called again, so tests that create one refresh right
    // after the statement. The name given here, "trees db", returns as the first part of the
    // synchronised layers' names.
    void SetUpWithDatabase() override {
        Db = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>("trees db",
                                                                         SecureText(Server->ConnectionString()));
        Refresh(*Db);
        Geo = Core::MakeObject<ZR::Database::impl::GeopackageDatabaseImpl>("trees gpkg", SecureText(Gpkg), false);
        Refresh(*Geo);
    }

    // On PostgreSQL the path runs from the root object through the schema "public" to the table.
    // The object tree is that of the last Refresh, not a fresh look at the server.
    DatabaseObject Table(const std::string& name) const {
        return DatabaseObject(ChildNamed(ChildNamed(Db->_abi_GetObject(0, nullptr), "public"), name));
    }
    // A GeoPackage is addressed by position rather than by schema name: the first child of the
    // root holds the tables.
    DatabaseObject GpkgTable(const std::string& name) const {
        return DatabaseObject(ChildNamed(Geo->_abi_GetObject(0, nullptr)->_abi_GetChild(0, nullptr), name));
    }
    std::string Psql(const std::string& sql) const { return Server->Query(sql); }
    // EXPECT is used here because ASSERT returns from the function without a value and so does not
    // compile in one that returns a string. On failure the caller still receives the tool's
    // output.
    std::string Sqlite(const std::string& sql) const {
        const auto result = ZrTesting::RunSqliteCli(Gpkg, sql);
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }

    static inline ZrTesting::TempFolder* Folder = nullptr;
    static inline std::string Gpkg;
    Core::Ptr<ZR::Database::impl::SpatialPgDatabaseImpl> Db;
    Core::Ptr<ZR::Database::impl::GeopackageDatabaseImpl> Geo;
};

TEST_F(DatabaseShapeAccess, LayersFollowTheirTables) {
    ASSERT_FALSE(Table("trees").IsEmpty());
    // A schema and an empty object are refused with the same message, since neither is a table. A
    // real table without a geometry column gets a message of its own, and the DatabaseTable
    // wrapper makes its own check with a third text.
    ZR_EXPECT_THROW_MESSAGE(Helpers::CreateShapeLayerForTable(Table("trees").GetParent(), 1),
                            "Invalid DatabaseObject!");
    ZR_EXPECT_THROW_MESSAGE(Helpers::CreateShapeLayerForTable(DatabaseObject(), 1), "Invalid DatabaseObject!");
    ZR_EXPECT_THROW_MESSAGE(Helpers::CreateShapeLayerForTable(Table("plain"), 1),
                            "Table does not contain any geometry!");
    ZR_EXPECT_THROW_MESSAGE(ZR::Api::Database::DatabaseTable(Table("trees").GetParent()), "Object is not a table!");

    // Both sources go through the same expectations, so a difference between the PostGIS and the
    // GeoPackage reader fails here. The trace carries the parent's name, which tells which of the
    // two was at work.
    for (const DatabaseObject& table : {Table("trees"), GpkgTable("trees")}) {
        SCOPED_TRACE(table.GetParent().GetName());
        ShapeLayer layer = Helpers::CreateShapeLayerForTable(table, Helpers::GetGeometryType(table));
        EXPECT_EQ(Impl(layer).GetBaseGeometryType(), 1);
        EXPECT_STREQ(layer->GetIdentifierName(), "id");
        EXPECT_STREQ(layer->GetName(), "trees");
        EXPECT_TRUE(layer->ContainsAttribute("name"));
        EXPECT_TRUE(layer->ContainsAttribute("blob"));
        EXPECT_TRUE(layer->ContainsAttribute("height"));
        // The geometry column becomes the shape itself and must not show up a second time as an
        // attribute.
        EXPECT_FALSE(layer->ContainsAttribute("geom"));
        const Crs crs = Helpers::GetTableCrs(table);
        ASSERT_FALSE(crs.IsEmpty());
        EXPECT_EQ(crs->GetSrsId(), 3794);
    }
    // No CRS: an empty one, not an error.
    EXPECT_TRUE(Helpers::GetTableCrs(Table("nocrs")).IsEmpty());
    // Without a primary key there is no identifier attribute.
    EXPECT_STREQ(Helpers::CreateShapeLayerForTable(Table("loose"), 1)->GetIdentifierName(), "");
}

// The asynchronous helpers: a count, and a download that adds each row once.
TEST_F(DatabaseShapeAccess, DownloadsAddEachRowOnce) {
    const DatabaseObject table = Table("trees");
    ShapeLayer target = Helpers::CreateShapeLayerForTable(table, Helpers::GetGeometryType(table));
    target->SetSourceCrs(Helpers::GetTableCrs(table).GetRaw());
    // Row 1 and the 14 names make 15 rows. The number is derived from the list, so a name added to
    // FilterNames does not break the counts below.
    const std::int32_t rows = static_cast<std::int32_t>(1 + FilterNames.size());
    auto counted = Helpers::GetGeometryCountAsync(table, Everything(), Crs(), {});
    counted.WaitProcessingMessages();
    EXPECT_EQ(counted.GetValue(), static_cast<std::uint64_t>(rows));
    // A box around the first row only.
    auto inBox = Helpers::GetGeometryCountAsync(table, Box{{499, 599}, {501, 601}}, Epsg(3794), {});
    inBox.WaitProcessingMessages();
    EXPECT_EQ(inBox.GetValue(), 1u);
    // The same request runs twice into the same layer. The first adds all 15 rows, the second
    // finds their identifiers there already and adds 0, which shows that the result counts added
    // shapes and not rows read.
    for (int expected : {rows, 0}) {
        auto added = Helpers::DownloadGeometryAsync(table, target, Everything(), Crs(), {}, 0, 1000);
        added.WaitProcessingMessages();
        EXPECT_EQ(added.GetValue(), expected);
    }
    EXPECT_EQ(Impl(target).GetShapeObjectCount(), rows);
    // This overload takes no target and returns a new layer. The limit of three decides the size
    // of the result, because the table has more than enough rows.
    auto page = Helpers::DownloadGeometryAsync(table, 2, 3);
    page.WaitProcessingMessages();
    EXPECT_EQ(page.GetValue()->GetShapeObjectCount(), 3);
}

// Downloaded shapes draw in their layer's style (a style given to the layer before the
// download reaches them), not in the random colour of the page they were fetched in.
TEST_F(DatabaseShapeAccess, DownloadedShapesTakeTheirLayersStyle) {
    const DatabaseObject table = Table("trees");
    auto sync = Synchronise(table);
    auto& layer = Impl(sync->GetShapeLayer());
    // The colour has to be set before Update: shapes that kept the style of the page they came in
    // would then differ visibly from the layer's.
    layer.GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Color = {0.5f, 0.5f, 0.5f, 1.0f};
    sync->Update(Everything(), {});
    // Without this check an empty layer would let the loop below pass without comparing a single
    // shape.
    ASSERT_GT(layer.GetShapeObjectCount(), 0);
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        auto* shape = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i));
        EXPECT_FALSE(shape->HasOwnStyle()) << i;
        EXPECT_EQ(shape->GetStyle(), layer.GetStyle()) << i;
    }
}

// NULL cells stay null, the blob keeps its bytes and the layer its CRS, through PostGIS
// and through the GeoPackage ogr2ogr wrote from it.
TEST_F(DatabaseShapeAccess, UpdateReadsNullsBlobsAndTheCrs) {
    for (const DatabaseObject& table : {Table("trees"), GpkgTable("trees")}) {
        SCOPED_TRACE(table.GetParent().GetName());
        auto sync = Synchronise(table);
        ShapeLayer layer = sync->GetShapeLayer();
        sync->Update(Everything(), {});
        // An invalid box selects every row.
        ASSERT_EQ(Impl(layer).GetShapeObjectCount(), static_cast<std::int32_t>(1 + FilterNames.size()));
        // The check for null comes first and ends the test, because the next line dereferences the
        // pointer.
        ASSERT_NE(layer->GetSourceCrs(), nullptr);
        EXPECT_EQ(layer->GetSourceCrs()->GetSrsId(), 3794);
        // The row is looked up by identifier, as neither source promises to deliver row 1 first.
        ShapeObjectImpl* first = nullptr;
        for (std::int32_t i = 0; i < Impl(layer).GetShapeObjectCount(); ++i) {
            ShapeObjectImpl* shape = Impl(layer).GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (shape->GetAttributeValue("id").Value.ToInt64() == 1)
                first = shape;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetAttributeValue("name").Value.GetType(), ::Data::Structures::ValueType::Null);
        EXPECT_EQ(first->GetAttributeValue("height").Value.GetType(), ::Data::Structures::ValueType::Null);
        // The literal '\x000aff' is three bytes. The zero at the front proves that the length
        // comes with the data: a reader that treated the cell as a C string would end up with
        // nothing.
        const ::Data::Variant blob = first->GetAttributeValue("blob").Value;
        ASSERT_EQ(blob.size(), 3u);
        const auto* bytes = static_cast<const unsigned char*>(blob.data());
        EXPECT_EQ(bytes[0], 0x00);
        EXPECT_EQ(bytes[1], 0x0A);
        EXPECT_EQ(bytes[2], 0xFF);
        EXPECT_DOUBLE_EQ(Helpers::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(first)).GetBoundingBox()[0],
                         500.0);
        // The same box again adds nothing: every identifier is there already.
        sync->Update(Everything(), {});
        EXPECT_EQ(Impl(layer).GetShapeObjectCount(), static_cast<std::int32_t>(1 + FilterNames.size()));
    }
}

// Without a primary key rows are told apart by what they hold: a second read adds none
// again (rows equal in everything as often as the table holds them), and a save is refused
// with its reason while the table stays as it was.
TEST_F(DatabaseShapeAccess, TablesWithoutAKeyAddEachRowOnceAndRefuseSaves) {
    // The rows are replaced rather than the table, so the database object still knows it and needs
    // no refresh. Two of the three rows are equal in both columns, which leaves their number as
    // the one thing that tells them apart.
    Psql("DELETE FROM loose; INSERT INTO loose VALUES (1, 'SRID=3794;POINT(0 0)'), (2, 'SRID=3794;POINT(1 1)'), "
         "(2, 'SRID=3794;POINT(1 1)');");
    auto sync = Synchronise(Table("loose"));
    ShapeLayer layer = sync->GetShapeLayer();
    sync->Update(Everything(), {});
    EXPECT_EQ(Impl(layer).GetShapeObjectCount(), 3);
    sync->Update(Everything(), {});
    EXPECT_EQ(Impl(layer).GetShapeObjectCount(), 3);
    // The table now holds the equal row three times and the layer has it twice, so the next read
    // adds exactly one, giving four shapes. Skipping every row that equals a known one would leave
    // three, and adding without comparison would give eight.
    Psql("INSERT INTO loose VALUES (2, 'SRID=3794;POINT(1 1)');");
    sync->Update(Everything(), {});
    EXPECT_EQ(Impl(layer).GetShapeObjectCount(), 4);

    const std::string before = Psql("SELECT id, ST_AsText(geom) FROM loose ORDER BY 1, 2;");
    // The edit and the selection give the upload and the delete something to act on, so their
    // refusal is not merely the result of having no work.
    ShapeObjectImpl* shape = Impl(layer).GetShapeObjectAt(std::uint64_t{0});
    const ::Data::Variant seven(static_cast<std::int32_t>(7));
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("id", &seven, error); });
    Impl(layer).SelectShapeObject(shape, false);
    Connection connection = Connect(*Db);
    sync->PostInsert(connection);
    sync->UploadAll(connection);
    sync->PostDelete(connection);
    connection.ExecuteAsync().WaitProcessingMessages();
    // Insert, upload and delete each report the missing key, hence the same text three times. The
    // selected shape must remain in the layer too, as its row was never deleted.
    EXPECT_EQ(sync->CollectWriteFailures(false), std::vector<std::string>(3, "Table does not contain primary key!"));
    EXPECT_EQ(Psql("SELECT id, ST_AsText(geom) FROM loose ORDER BY 1, 2;"), before);
    EXPECT_EQ(Impl(layer).GetShapeObjectCount(), 4);
}

// A polygon whose second ring lies outside its shell reads as two outer rings: saved into
// the GeoPackage's POLYGON column it stays a POLYGON, as do the rows of its batch, and
// validate_gpkg accepts the file. A line of two parts has no place in a LINESTRING column:
// its row is refused by name and stays modified in the layer, the rest of its batch is
// written, and a later save of the mended shape writes it.
TEST_F(DatabaseShapeAccess, GeopackageRowsKeepTheirColumnsKind) {
    // The second ring of row 1 lies beyond the first, from 20 to 30 against 0 to 10, while rows 2
    // and 3 are ordinary squares in the same batch. PostGIS stores such an invalid polygon without
    // complaint, which allows the odd geometry to reach the GeoPackage.
    Psql("DROP TABLE IF EXISTS rings, lines; CREATE TABLE rings (id integer PRIMARY KEY, name text, geom "
         "geometry(Polygon,3794)); INSERT INTO rings VALUES (1, 'a', 'SRID=3794;POLYGON((0 0,0 10,10 10,10 0,0 0),(20 "
         "20,20 30,30 30,30 20,20 20))'), (2, 'b', 'SRID=3794;POLYGON((40 0,40 10,50 10,50 0,40 0))'), (3, 'c', "
         "'SRID=3794;POLYGON((60 0,60 10,70 10,70 0,60 0))'); CREATE TABLE lines (id integer PRIMARY KEY, name text, "
         "geom geometry(LineString,3794)); INSERT INTO lines VALUES (1, 'a', 'SRID=3794;LINESTRING(0 0,1 1)'), (2, "
         "'b', 'SRID=3794;LINESTRING(5 5,6 6)');");
    const std::string file = (Folder->Path() / "rings.gpkg").string();
    // ogr2ogr is meant to start from a new file, so one of the same name is taken away first.
    // Removing a file that does not exist is not an error for std::filesystem::remove.
    std::filesystem::remove(file);
    const auto made = ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", file, "PG:" + Server->ConnectionString(), "rings",
                                             "lines", "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom", "-preserve_fid"},
                                            true);
    ASSERT_EQ(made.status, 0) << made.output;
    auto database = Core::MakeObject<ZR::Database::impl::GeopackageDatabaseImpl>("rings", SecureText(file), false);
    Refresh(*database);
    const auto tableOf = [&](const char* name) {
        return DatabaseObject(ChildNamed(database->_abi_GetObject(0, nullptr)->_abi_GetChild(0, nullptr), name));
    };
    const auto rename = [](const ShapeLayer& layer) { SetEveryShape(layer, "name", "renamed"); };
    Connection connection = Connect(*database);

    auto rings = Synchronise(tableOf("rings"));
    rings->Update(Everything(), {});
    ASSERT_EQ(Impl(rings->GetShapeLayer()).GetShapeObjectCount(), 3);
    ShapeObjectImpl* twoOuter = ShapeWithId(rings->GetShapeLayer(), 1);
    ASSERT_NE(twoOuter, nullptr);
    ASSERT_EQ(twoOuter->Parts.size(), 2u);
    // As a reader that tells rings by containment reads it: two polygons, which the column of
    // single polygons cannot hold (written as one, the second would be a hole outside the
    // shell), so the row is refused and left as the file holds it.
    twoOuter->Parts[1].Hole = 0;
    ASSERT_TRUE(twoOuter->IsMulti());
    rename(rings->GetShapeLayer());
    rings->UploadAll(connection);
    connection.ExecuteAsync().WaitProcessingMessages();
    // Completions are handled through the message loop and may come after ExecuteAsync has ended.
    // The count of pending writes falls to zero when they have been dealt with, so failures and
    // modified flags are looked at only after this wait.
    ASSERT_TRUE(PumpUntil([&] { return rings->GetPendingWrites() == 0; }));
    EXPECT_EQ(rings->CollectWriteFailures(false),
              std::vector<std::string>{
                  "Row 1 cannot be written: the geometry column is POLYGON and the shape has several parts"});
    const auto info = ZrTesting::RunCommand({"ogrinfo", "-ro", "-al", "-q", file, "rings"}, true);
    std::size_t polygons = 0;
    // The two leading spaces are part of the search text: they keep the word inside "MULTIPOLYGON"
    // from being counted. Searching again from one character past the last hit finds the following
    // geometry.
    for (std::size_t at = info.output.find("  POLYGON (("); at != std::string::npos;
         at = info.output.find("  POLYGON ((", at + 1))
        ++polygons;
    EXPECT_EQ(polygons, 3u) << info.output;
    EXPECT_EQ(info.output.find("MULTIPOLYGON"), std::string::npos) << info.output;
    // Row 1 keeps its old name as well as its geometry: a refused row is left out whole, and the
    // other two rows of the batch carry the new name.
    EXPECT_EQ(ZrTesting::RunSqliteCli(file, "SELECT group_concat(name) FROM rings;").output, "a,renamed,renamed\n");

    auto lines = Synchronise(tableOf("lines"));
    lines->Update(Everything(), {});
    ASSERT_EQ(Impl(lines->GetShapeLayer()).GetShapeObjectCount(), 2);
    ShapeObjectImpl* second = Impl(lines->GetShapeLayer()).GetShapeObjectAt(std::uint64_t{1});
    const ShapeLayerImpl::Point more[] = {{8, 8, 0}, {9, 9, 0}};
    second->AddPartPoints(more, 2, false);
    // Parts were added directly, so the box has to be computed again; it would otherwise still
    // describe the line before the change.
    second->UpdateBoundingBox();
    rename(lines->GetShapeLayer());
    lines->UploadAll(connection);
    connection.ExecuteAsync().WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return lines->GetPendingWrites() == 0; }));
    const std::vector<std::string> failures = lines->CollectWriteFailures(false);
    ASSERT_EQ(failures.size(), 1u);
    // The expected message is built from the identifier the shape really has, not from its
    // position in the layer.
    const std::string id = second->GetAttributeValue("id").Value.ToString();
    EXPECT_NE(failures[0].find("Row " + id + " cannot be written: the geometry column is LINESTRING"),
              std::string::npos)
        << failures[0];
    EXPECT_EQ(
        ZrTesting::RunSqliteCli(file, "SELECT group_concat(name) FROM (SELECT name FROM lines ORDER BY id);").output,
        "renamed,b\n");
    // A refused row must keep its modified mark, since that mark is what brings it into the next
    // save.
    EXPECT_TRUE(second->IsModified());
    // The written row is saved: changed in the file behind the layer's back (by ogrinfo, which
    // has the functions of the file's triggers), it is left so by the next save, which writes
    // the mended row only.
    EXPECT_FALSE(Impl(lines->GetShapeLayer()).GetShapeObjectAt(std::uint64_t{0})->IsModified());
    const auto changed = ZrTesting::RunCommand(
        {"ogrinfo", "-q", file, "-sql", "UPDATE lines SET name = 'elsewhere' WHERE id = 1"}, true);
    ASSERT_EQ(changed.status, 0) << changed.output;
    ASSERT_EQ(ZrTesting::RunSqliteCli(file, "SELECT name FROM lines WHERE id = 1;").output, "elsewhere\n");
    // Taking the added part away makes the shape a single line again. Its name was changed before
    // the refused save and is still waiting, so the next upload carries it without any new edit.
    second->Parts.pop_back();
    second->UpdateBoundingBox();
    lines->UploadAll(connection);
    connection.ExecuteAsync().WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return lines->GetPendingWrites() == 0; }));
    EXPECT_EQ(lines->CollectWriteFailures(false), std::vector<std::string>{});
    EXPECT_FALSE(second->IsModified());
    // Row 1 would read "renamed" again had the second save written it. "elsewhere" therefore shows
    // that a saved row is not sent twice, and "renamed" that the mended one was sent.
    EXPECT_EQ(
        ZrTesting::RunSqliteCli(file, "SELECT group_concat(name) FROM (SELECT name FROM lines ORDER BY id);").output,
        "elsewhere,renamed\n");
    // So is a new line of two parts, named by the identifier it was to take; the new line
    // beside it is written, and the refused one stays in the layer to be saved later.
    auto fresh = Synchronise(tableOf("lines"));
    const ::Data::Variant zero(static_cast<std::int32_t>(0));
    ShapeObjectImpl* added = Impl(fresh->GetShapeLayer()).AddNewShapeObject();
    const ShapeLayerImpl::Point first[] = {{0, 5, 0}, {1, 5, 0}};
    added->AddPartPoints(first, 2, false);
    added->AddPartPoints(more, 2, false);
    added->UpdateBoundingBox();
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return added->SetAttributeValueByNameOrAlias("id", &zero, error); });
    ShapeObjectImpl* single = Impl(fresh->GetShapeLayer()).AddNewShapeObject();
    single->AddPartPoints(first, 2, false);
    single->UpdateBoundingBox();
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return single->SetAttributeValueByNameOrAlias("id", &zero, error); });
    fresh->PostInsert(connection);
    connection.ExecuteAsync().WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return fresh->GetPendingWrites() == 0; }));
    const std::vector<std::string> refused = fresh->CollectWriteFailures(false);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("Row 3 cannot be written: the geometry column is LINESTRING"), std::string::npos)
        << refused[0];
    // The table ended at 2, so the line of two parts was to become 3 and is named so in the
    // message. Since it is left out, the file gives 3 to the single line beside it, which the
    // geometry read by ogrinfo further down confirms.
    EXPECT_EQ(ZrTesting::RunSqliteCli(file, "SELECT group_concat(id) FROM (SELECT id FROM lines ORDER BY id);").output,
              "1,2,3\n");
    // A stored shape leaves the layer and a refused one stays. It keeps identifier 0, so a later
    // insert will treat it as new and find it a number again.
    ASSERT_EQ(Impl(fresh->GetShapeLayer()).GetShapeObjectCount(), 1);
    EXPECT_EQ(Impl(fresh->GetShapeLayer()).GetShapeObjectAt(std::uint64_t{0}), added);
    EXPECT_EQ(added->GetAttributeValue("id").Value.ToInt64(), 0);
    const auto where = ZrTesting::RunCommand({"ogrinfo", "-ro", "-q", file, "lines", "-where", "id = 3"}, true);
    EXPECT_NE(where.output.find("LINESTRING (0 5,1 5)"), std::string::npos) << where.output;

    // The script prints its word after the check has returned. An exception from the check ends it
    // earlier, and the output then holds the error instead, so comparing the output is enough.
    const auto valid = ZrTesting::RunPython("from osgeo_utils.samples import validate_gpkg\n"
                                            "import sys\nvalidate_gpkg.check(sys.argv[1])\nprint('valid')\n",
                                            {file});
    EXPECT_EQ(valid.output, "valid\n");
}

// On PostGIS as well, over libpq and over psqlODBC: a line of two parts is refused by name
// before anything is sent, and the rest of its batch is written, as psql shows. The written
// rows are saved: the next save, of the mended line, writes only its row.
TEST_F(DatabaseShapeAccess, PostgisRowsThatTheirColumnCannotHoldFailAlone) {
    // The ODBC drivers have to be registered before the connection string below can name one. The
    // braces around the driver and the password are ODBC quoting, which lets a value contain
    // spaces or a semicolon.
    ZrTesting::OdbcDrivers::Install();
    const ZrTesting::PostgresServer& server = Server->Server();
    // Both databases are held through the same interface, so the loop body is identical for libpq
    // and ODBC and any difference in behaviour belongs to the kind named by the trace.
    const std::vector<std::pair<std::string, Core::Ptr<ZR::Interfaces::IDatabase>>> kinds = {
        {"libpq", Core::Ptr<ZR::Interfaces::IDatabase>(Db.GetRaw())},
        {"psqlODBC", Core::MakeObject<ZR::Database::impl::SpatialOdbcDatabaseImpl>(
                         "plines db", SecureText("Driver={PostgreSQL Unicode};Server=" + server.Host +
                                                 ";Port=" + server.Port + ";Database=" + Server->Name() +
                                                 ";Uid=" + server.User + ";Pwd={" + server.Password + "}"))}};
    for (const auto& [kind, database] : kinds) {
        SCOPED_TRACE(kind);
        // The table is made again for each kind, otherwise the second one would start from the
        // rows the first has changed.
        Psql("DROP TABLE IF EXISTS plines; CREATE TABLE plines (id integer PRIMARY KEY, name text, geom "
             "geometry(LineString,3794)); INSERT INTO plines VALUES (1, 'a', 'SRID=3794;LINESTRING(0 0,1 1)'), (2, "
             "'b', 'SRID=3794;LINESTRING(5 5,6 6)');");
        // The table is newer than the last refresh of either database, so each has to read its
        // objects again. This goes through the interface, where both the start of the task and its
        // result are checked.
        Core::Ptr<Platform::Interfaces::IAsyncTask> started;
        ASSERT_TRUE(database->_abi_RefreshAsync(started.GetAddressOf(), nullptr));
        Platform::Threading::AsyncTaskWithResultValue<bool> refreshed(
            Platform::Threading::AsyncTask(std::move(started)));
        refreshed.WaitProcessingMessages();
        ASSERT_TRUE(refreshed.GetValue());
        const DatabaseObject table(ChildNamed(ChildNamed(database->_abi_GetObject(0, nullptr), "public"), "plines"));
        ASSERT_FALSE(table.IsEmpty());
        Connection connection = Connect(*database);
        auto lines = Synchronise(table);
        lines->Update(Everything(), {});
        ASSERT_EQ(Impl(lines->GetShapeLayer()).GetShapeObjectCount(), 2);
        ShapeObjectImpl* first = ShapeWithId(lines->GetShapeLayer(), 1);
        ShapeObjectImpl* second = ShapeWithId(lines->GetShapeLayer(), 2);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const ShapeLayerImpl::Point more[] = {{8, 8, 0}, {9, 9, 0}};
        second->AddPartPoints(more, 2, false);
        second->UpdateBoundingBox();
        const auto text = ::Data::Variant::FromString("renamed");
        for (ShapeObjectImpl* shape : {first, second})
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("name", &text, error); });
        // Both shapes are modified and travel in one save. Row 2 now has two parts and cannot go
        // into the LINESTRING column, while row 1 has to arrive regardless.
        lines->UploadModified(connection);
        connection.ExecuteAsync().WaitProcessingMessages();
        ASSERT_TRUE(PumpUntil([&] { return lines->GetPendingWrites() == 0; }));
        const std::vector<std::string> failures = lines->CollectWriteFailures(false);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].find("Row 2 cannot be written: the geometry column is LINESTRING"), std::string::npos)
            << failures[0];
        // Row 2 shows the old name and the old line: the refusal covers the whole row, so the name
        // is not stored without its geometry.
        EXPECT_EQ(Psql("SELECT id, name, ST_AsText(geom) FROM plines ORDER BY id;"),
                  "1|renamed|LINESTRING(0 0,1 1)\n2|b|LINESTRING(5 5,6 6)\n");
        EXPECT_FALSE(first->IsModified());
        EXPECT_TRUE(second->IsModified());
        // Row 1 changes on the server; the mended line's save leaves it as the server has it.
        Psql("UPDATE plines SET name = 'elsewhere' WHERE id = 1;");
        second->Parts.pop_back();
        second->UpdateBoundingBox();
        lines->UploadModified(connection);
        connection.ExecuteAsync().WaitProcessingMessages();
        ASSERT_TRUE(PumpUntil([&] { return lines->GetPendingWrites() == 0; }));
        EXPECT_EQ(lines->CollectWriteFailures(false), std::vector<std::string>{});
        EXPECT_FALSE(second->IsModified());
        EXPECT_EQ(Psql("SELECT id, name, ST_AsText(geom) FROM plines ORDER BY id;"),
                  "1|elsewhere|LINESTRING(0 0,1 1)\n2|renamed|LINESTRING(5 5,6 6)\n");

        auto fresh = Synchronise(table);
        const ::Data::Variant zero(static_cast<std::int32_t>(0));
        const ShapeLayerImpl::Point start[] = {{0, 5, 0}, {1, 5, 0}};
        ShapeObjectImpl* added = Impl(fresh->GetShapeLayer()).AddNewShapeObject();
        added->AddPartPoints(start, 2, false);
        added->AddPartPoints(more, 2, false);
        added->UpdateBoundingBox();
        ShapeObjectImpl* single = Impl(fresh->GetShapeLayer()).AddNewShapeObject();
        single->AddPartPoints(start, 2, false);
        single->UpdateBoundingBox();
        for (ShapeObjectImpl* shape : {added, single})
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("id", &zero, error); });
        fresh->PostInsert(connection);
        connection.ExecuteAsync().WaitProcessingMessages();
        ASSERT_TRUE(PumpUntil([&] { return fresh->GetPendingWrites() == 0; }));
        const std::vector<std::string> refused = fresh->CollectWriteFailures(false);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NE(refused[0].find("Row 3 cannot be written: the geometry column is LINESTRING"), std::string::npos)
            << refused[0];
        // The identifiers continue after 2: the refused line was to be 3 and the single one is
        // stored as 4. Number 3 stays free here, unlike in the GeoPackage, where the stored line
        // takes it.
        EXPECT_EQ(Psql("SELECT id, ST_AsText(geom) FROM plines WHERE id > 2 ORDER BY id;"), "4|LINESTRING(0 5,1 5)\n");
        ASSERT_EQ(Impl(fresh->GetShapeLayer()).GetShapeObjectCount(), 1);
        EXPECT_EQ(Impl(fresh->GetShapeLayer()).GetShapeObjectAt(std::uint64_t{0}), added);
        EXPECT_EQ(added->GetAttributeValue("id").Value.ToInt64(), 0);
    }
}

// The attribute filter is a prefix: the rows psql and sqlite3 select for LIKE with the
// prefix's wildcards escaped.
TEST_F(DatabaseShapeAccess, PrefixFiltersSelectWhatThePeersSelect) {
    // The prefixes hold the characters with a meaning in LIKE or in SQL. No name begins with "%"
    // or "_", so for these two an unescaped wildcard would return named rows where the right
    // answer is none.
    const std::vector<std::string> prefixes = {"Riv", "R_v", "50%", "O'Neil", "a\\", "a\\\\", "%", "_", ""};
    for (const std::string& prefix : prefixes) {
        SCOPED_TRACE(prefix);
        std::string literal;
        // The order of the steps matters. Wildcards in the prefix are escaped first, then "%" is
        // added so that it stays a wildcard, and quotes are doubled last, for the SQL literal
        // alone. "O'Neil" becomes O''Neil% inside the quotes.
        for (char c : Helpers::EscapeLikePattern(prefix) + "%")
            literal += c == '\'' ? std::string("''") : std::string(1, c);
        // The ESCAPE clause is spelled out because SQLite has no escape character for LIKE by
        // default, whereas PostgreSQL uses the backslash.
        const std::string where = "name LIKE '" + literal + "' ESCAPE '\\'";
        const std::vector<std::int64_t> psql = ParseIds(Psql("SELECT id FROM trees WHERE " + where + ";"));
        const std::vector<std::int64_t> sqlite = ParseIds(Sqlite("SELECT id FROM trees WHERE " + where + ";"));
        const Helpers::Filter filter = Helpers::MakePrefixFilter("name", prefix);
        // Each source is compared with its own peer. SQLite's LIKE ignores the case of ASCII
        // letters by default and PostgreSQL's does not, so "Riv" may select "rivulet" in the one
        // and not in the other.
        for (const auto& [table, expected] : {std::pair{Table("trees"), psql}, std::pair{GpkgTable("trees"), sqlite}}) {
            SCOPED_TRACE(table.GetParent().GetName());
            auto sync = Synchronise(table);
            sync->Update(Everything(), filter);
            EXPECT_EQ(Ids(sync->GetShapeLayer()), expected);
        }
        // The queries above build their pattern with the library's own EscapeLikePattern, so an
        // error in it could appear on both sides. Identifiers worked out by hand for three
        // prefixes guard against that: 105 is 100 plus the index of "R_v1" in FilterNames.
        if (prefix == "R_v") {
            EXPECT_EQ(psql, std::vector<std::int64_t>{105}); // "R_v1", not "Rav" or "Rxv"
        }
        if (prefix == "50%") {
            EXPECT_EQ(psql, std::vector<std::int64_t>{107});
        }
        if (prefix == "O'Neil") {
            EXPECT_EQ(psql, (std::vector<std::int64_t>{109, 110}));
        }
    }
    // Without an attribute name there is nothing to compare, so the filter is empty and selects as
    // if none had been given.
    EXPECT_EQ(Helpers::MakePrefixFilter("", "x").IsEmpty(), true);
}

// Each test gets a new table edits with the single row 41, so the next identifiers can be written
// down in advance as 42 and onwards. Dropping the table also removes whatever a previous test has
// added to it, constraints included.
class Inserts : public DatabaseShapeAccess {
protected:
    void SetUpWithDatabase() override {
        DatabaseShapeAccess::SetUpWithDatabase();
        Psql("DROP TABLE IF EXISTS edits; CREATE TABLE edits (id integer PRIMARY KEY, name text, "
             "geom geometry(Point,3794)); INSERT INTO edits VALUES (41, 'old', 'SRID=3794;POINT(0 0)');");
        // The base class has refreshed before the table was created, so its objects have to be
        // read again.
        Refresh(*Db);
    }
};

// MAX 41 and three new shapes: 42, 43, 44 in layer order, stored; after the editor's save
// every saved shape is in the layer once, with its new identifier.
TEST_F(Inserts, NewShapesTakeTheNextIdentifiersInLayerOrder) {
    Connection connection = Connect(*Db);
    auto manager = Core::MakeObject<ShapeLayerSynchronizationManagerImpl>();
    manager->Clear();
    manager->AddObject(Table("edits"));
    auto sync = manager->GetObject(Table("edits"));
    ASSERT_FALSE(sync.IsEmpty());
    // An empty object finds no entry; asking for one is not an error.
    EXPECT_TRUE(manager->GetObject(DatabaseObject()).IsEmpty());
    {
        // The same table of another opened database is another object.
        auto again = Core::MakeObject<ZR::Database::impl::SpatialPgDatabaseImpl>(
            "trees db", SecureText(Server->ConnectionString()));
        // Name, connection and path are the same as those of the first database, so equality of
        // names would find the entry. The manager has to tell the two opened databases apart.
        Refresh(*again);
        EXPECT_TRUE(manager
                        ->GetObject(DatabaseObject(
                            ChildNamed(ChildNamed(again->_abi_GetObject(0, nullptr), "public"), "edits")))
                        .IsEmpty());
    }
    ShapeLayer layer = sync->GetShapeLayer();
    // A synchronised layer is named by the whole path from database object to table, joined by
    // "::", where CreateShapeLayerForTable uses the bare table name. Tables of the same name in
    // two databases therefore give different layer names.
    EXPECT_STREQ(layer->GetName(), ("trees db::" + Server->Name() + "::public::edits").c_str());
    sync->Update(Everything(), {});
    ASSERT_EQ(Ids(layer), std::vector<std::int64_t>{41});
    // The shapes are added in the order a, b, c, and the numbers have to follow it: 41 + 1, 41 + 2
    // and 41 + 3.
    ShapeObjectImpl* a = AddPoint(layer, 1, 1, "a");
    ShapeObjectImpl* b = AddPoint(layer, 2, 2, "b");
    ShapeObjectImpl* c = AddPoint(layer, 3, 3, "c");
    (void)a;
    (void)b;
    (void)c;
    // The editor's save.
    sync->PostInsert(connection);
    sync->UploadAll(connection);
    // ExecuteAsync is not called here: Update runs the posted writes itself before it reads. The
    // stored shapes leave the layer when the insert completes, and the read brings them back with
    // their new identifiers, so none of them appears twice or remains as 0.
    sync->Update(Everything(), {});
    EXPECT_EQ(sync->GetPendingWrites(), 0);
    EXPECT_EQ(Psql("SELECT id || ':' || name FROM edits ORDER BY id;"), "41:old\n42:a\n43:b\n44:c\n");
    EXPECT_EQ(Ids(layer), (std::vector<std::int64_t>{41, 42, 43, 44}));
}

// Names that need quotes reach the server quoted, in the lock and the MAX.
TEST_F(Inserts, OddTableNamesAreQuoted) {
    // The table is called Odd "Trees": a double quote inside a quoted identifier is doubled in SQL
    // and escaped again in C++. The column "Id" is a second trap, as PostgreSQL folds an unquoted
    // name to lower case and would look for id.
    Psql("DROP TABLE IF EXISTS \"Odd \"\"Trees\"\"\"; CREATE TABLE \"Odd \"\"Trees\"\"\" (\"Id\" integer PRIMARY KEY, "
         "name text, geom geometry(Point,3794)); INSERT INTO \"Odd \"\"Trees\"\"\" VALUES (7, 'x', "
         "'SRID=3794;POINT(0 0)');");
    Refresh(*Db);
    const DatabaseObject table = Table("Odd \"Trees\"");
    ASSERT_FALSE(table.IsEmpty());
    Connection connection = Connect(*Db);
    auto sync = Synchronise(table);
    ShapeObjectImpl* shape = Impl(sync->GetShapeLayer()).AddNewShapeObject();
    ShapeLayerImpl::Point point{1, 1, 0};
    shape->AddPartPoints(&point, 1, false);
    const ::Data::Variant zero(static_cast<std::int32_t>(0));
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("Id", &zero, error); });
    sync->PostInsert(connection);
    connection.ExecuteAsync().WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return sync->GetPendingWrites() == 0; }));
    // The new row is 7 + 1, so the MAX was read from the right table and the right column.
    EXPECT_EQ(Psql("SELECT \"Id\" FROM \"Odd \"\"Trees\"\"\" ORDER BY 1;"), "7\n8\n");
}

// Two editors inserting at once both store their rows under distinct identifiers.
TEST_F(Inserts, TwoEditorsInsertingAtOnceBothStoreTheirRows) {
    Connection first = Connect(*Db), second = Connect(*Db);
    // Neither layer is updated from the table, so each holds just its own five new shapes, and an
    // empty layer at the end means that all of them were stored.
    auto one = Synchronise(Table("edits")), two = Synchronise(Table("edits"));
    for (int i = 0; i < 5; ++i) {
        AddPoint(one->GetShapeLayer(), i, 0, "one");
        AddPoint(two->GetShapeLayer(), i, 1, "two");
    }
    one->PostInsert(first);
    two->PostInsert(second);
    // Both runs are started before either is waited for, so that reading the largest identifier
    // and inserting can overlap. Waiting for the first run here would turn the test into two
    // inserts in a row.
    auto runOne = first.ExecuteAsync();
    auto runTwo = second.ExecuteAsync();
    runOne.WaitProcessingMessages();
    runTwo.WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return one->GetPendingWrites() == 0 && two->GetPendingWrites() == 0; }));
    // One row was there and each editor adds five: 11 rows, 11 distinct identifiers and a largest
    // of 41 + 10 = 51. Had both read the same largest value, the primary key would have refused
    // one batch.
    EXPECT_EQ(Psql("SELECT count(*), count(DISTINCT id), max(id) FROM edits;"), "11|11|51\n");
    // The stored shapes left the layers.
    EXPECT_EQ(Impl(one->GetShapeLayer()).GetShapeObjectCount(), 0);
    EXPECT_EQ(Impl(two->GetShapeLayer()).GetShapeObjectCount(), 0);
}

// The same on GeoPackage copies, checked with sqlite3: the next identifiers after the
// largest, and two editors at once.
TEST_F(Inserts, GeopackageInsertsTakeTheNextIdentifiers) {
    const std::string copy = (Folder->Path() / "edits.gpkg").string();
    // The test writes, so it works on a copy. The file shared by the suite has to keep its rows
    // for the tests that compare it with the server.
    std::filesystem::copy_file(Gpkg, copy, std::filesystem::copy_options::overwrite_existing);
    const auto open = [&] {
        auto database = Core::MakeObject<ZR::Database::impl::GeopackageDatabaseImpl>("edits", SecureText(copy), false);
        Refresh(*database);
        return database;
    };
    // Two separate database objects over one file stand for two editors, each with a connection of
    // its own.
    auto first = open(), second = open();
    const auto tableOf = [](ZR::Database::impl::GeopackageDatabaseImpl& database) {
        return DatabaseObject(ChildNamed(database._abi_GetObject(0, nullptr)->_abi_GetChild(0, nullptr), "trees"));
    };
    Connection one = Connect(*first), two = Connect(*second);
    auto a = Synchronise(tableOf(*first)), b = Synchronise(tableOf(*second));
    for (int i = 0; i < 3; ++i) {
        AddPoint(a->GetShapeLayer(), i, 0, "a");
        AddPoint(b->GetShapeLayer(), i, 1, "b");
    }
    a->PostInsert(one);
    b->PostInsert(two);
    auto runOne = one.ExecuteAsync();
    auto runTwo = two.ExecuteAsync();
    runOne.WaitProcessingMessages();
    runTwo.WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return a->GetPendingWrites() == 0 && b->GetPendingWrites() == 0; }));
    // With 14 names the largest identifier is 113 and the new rows start at 114.
    const std::string largest = std::to_string(100 + FilterNames.size() - 1);
    const auto stored = ZrTesting::RunSqliteCli(copy, "SELECT group_concat(id || name, ' ') FROM (SELECT id, name FROM "
                                                      "trees WHERE id > " +
                                                          largest + " ORDER BY id);");
    const std::int64_t next = 100 + static_cast<std::int64_t>(FilterNames.size());
    // For 14 names this is "114a 115a 116a 117b 118b 119b". Each editor's rows form an unbroken
    // run, because reading the largest number and inserting the batch cannot be interleaved with
    // the other editor's.
    EXPECT_EQ(stored.output, std::to_string(next) + "a " + std::to_string(next + 1) + "a " + std::to_string(next + 2) +
                                 "a " + std::to_string(next + 3) + "b " + std::to_string(next + 4) + "b " +
                                 std::to_string(next + 5) + "b\n");
    // GDAL reads the rows written here.
    const auto gdal = ZrTesting::RunCommand({"ogrinfo", "-ro", "-so", copy, "trees"}, true);
    // The 15 rows of the copy and the six inserted ones make 21 features.
    EXPECT_NE(gdal.output.find("Feature Count: " + std::to_string(1 + FilterNames.size() + 6)), std::string::npos)
        << gdal.output;
}

// Writes nothing can run (the connection is closed) do not hold up a read.
TEST_F(Inserts, UpdateDoesNotWaitForWritesThatCannotRun) {
    LogCapture log;
    Connection connection = Connect(*Db);
    auto sync = Synchronise(Table("edits"));
    AddPoint(sync->GetShapeLayer(), 0, 0, "queued");
    sync->PostInsert(connection);
    // The insert is already queued when the connection is closed, so it can never run. Update has
    // to notice this, log it and go on to read, rather than wait for a pending count that will not
    // fall.
    connection->_abi_Disconnect();
    sync->Update(Everything(), {});
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelError, "Failed to run the posted writes"));
    // The table's row arrives, the unsaved shape stays.
    EXPECT_EQ(Ids(sync->GetShapeLayer()), (std::vector<std::int64_t>{0, 41}));
    // A queued item holds its connection: only a cleared queue lets both go.
    auto* queue = dynamic_cast<ZR::Interfaces::IConnection2*>(connection.GetInterface().GetRaw());
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->_abi_ClearQueue());
}

// A failed insert keeps the shapes with identifier 0 and logs.
TEST_F(Inserts, AFailedInsertKeepsTheShapes) {
    LogCapture log;
    Connection connection = Connect(*Db);
    auto sync = Synchronise(Table("edits"));
    ShapeLayer layer = sync->GetShapeLayer();
    AddPoint(layer, 0, 0, "kept");
    // The constraint makes the server itself reject the row, so the failure comes from running the
    // insert and not from a check made beforehand. It accepts the existing row, whose name is
    // 'old'.
    Psql("ALTER TABLE edits ADD CONSTRAINT no_kept CHECK (name <> 'kept');");
    sync->PostInsert(connection);
    connection.ExecuteAsync().WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return sync->GetPendingWrites() == 0; }));
    // The layer was never read from the table, so the list holds the new shape alone. Its 0 shows
    // that a number reserved for a failed insert is not left on the shape, which can thus be
    // inserted again.
    EXPECT_EQ(Ids(layer), std::vector<std::int64_t>{0});
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelError, "Failed to update geometry"));
    EXPECT_EQ(Psql("SELECT count(*) FROM edits;"), "1\n");
}

TEST_F(Inserts, DeletesTakeOnlyTheLayersShapes) {
    Connection connection = Connect(*Db);
    auto sync = Synchronise(Table("edits"));
    ShapeLayer layer = sync->GetShapeLayer();
    sync->Update(Everything(), {});
    ASSERT_EQ(Impl(layer).GetShapeObjectCount(), 1);
    auto other = MakeLayer();
    // The foreign shape carries identifier 41, the same as the stored row. Membership in the layer
    // has to decide, since by its identifier alone the shape would delete a row that it does not
    // stand for.
    ShapeObjectImpl* foreign = AddShape(*other, 41, "x");
    auto* base = dynamic_cast<ZR::Database::impl::ConnectionBaseImpl*>(connection.GetInterface().GetRaw());
    ASSERT_NE(base, nullptr);
    ZR_EXPECT_THROW_MESSAGE(
        Helpers::PostDeleteGeometry(connection, Table("edits"), layer,
                                    {Helpers::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(foreign))}),
        "All objects must belong to the layer in order to be propertly deleted from database!");
    // The refusal comes before anything is queued, so a later run of this connection deletes
    // nothing.
    EXPECT_EQ(base->GetQueue().Size(), 0u);
    // The selected shape goes, from the table and then from the layer.
    Impl(layer).SelectShapeObject(Impl(layer).GetShapeObjectAt(std::uint64_t{0}), false);
    sync->PostDelete(connection);
    connection.ExecuteAsync().WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return sync->GetPendingWrites() == 0; }));
    EXPECT_EQ(Psql("SELECT count(*) FROM edits;"), "0\n");
    EXPECT_EQ(Impl(layer).GetShapeObjectCount(), 0);
}

TEST_F(Inserts, UploadAllSendsBatchesOfAHundred) {
    // Identifiers 42 to 290 are 249 rows, which with row 41 makes 250: two full batches and one of
    // 50.
    Psql("INSERT INTO edits SELECT g, 'n' || g, ST_SetSRID(ST_MakePoint(g, g), 3794) FROM generate_series(42, 290) g;");
    Connection connection = Connect(*Db);
    auto* base = dynamic_cast<ZR::Database::impl::ConnectionBaseImpl*>(connection.GetInterface().GetRaw());
    ASSERT_NE(base, nullptr);
    auto sync = Synchronise(Table("edits"));
    ShapeLayer layer = sync->GetShapeLayer();
    sync->Update(Everything(), {});
    ASSERT_EQ(Impl(layer).GetShapeObjectCount(), 250);
    SetEveryShape(layer, "name", "changed");
    // A shape not yet stored is left to the insert.
    AddPoint(layer, 5, 5, "new");
    sync->UploadAll(connection);
    // One queue item stands for one batch: 100, 100 and 50. The unsaved shape adds nothing to the
    // work, and its name "new" is not among the 250 changed rows counted below.
    EXPECT_EQ(base->GetQueue().Size(), 3u);
    connection.ExecuteAsync().WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return sync->GetPendingWrites() == 0; }));
    EXPECT_EQ(Psql("SELECT count(*) FROM edits WHERE name = 'changed';"), "250\n");
    // The batches' completions change their copies only.
    EXPECT_EQ(Impl(layer).GetShapeObjectCount(), 251);

    // A layer without shapes must not queue an empty batch; the queue was drained by the run
    // above, so its size shows this directly.
    auto empty = Synchronise(Table("edits"));
    empty->UploadAll(connection);
    EXPECT_EQ(base->GetQueue().Size(), 0u);
}

TEST_F(DatabaseShapeAccess, UpdateNeedsATransformationAndReadsTheWholeBox) {
    {
        LogCapture log;
        // The object is made directly and given no transformation, so Update cannot turn the map's
        // box into the table's system. It logs the reason and returns with the layer empty.
        auto sync = Core::MakeObject<ShapeLayerSynchronizationObjectImpl>(Table("trees"));
        sync->Update(Everything(), {});
        EXPECT_TRUE(
            LogCapture::Has(Platform::Logger::LevelError, "Failed to update due transformation is not yet set!"));
        EXPECT_EQ(Impl(sync->GetShapeLayer()).GetShapeObjectCount(), 0);
    }
    // Three points inside the lon/lat box, two of them near corners the box's two
    // corners alone would miss, placed by cs2cs.
    const std::vector<std::pair<double, double>> lonLat = {{14.501, 46.0999}, {14.599, 46.0001}, {14.55, 46.05}};
    std::string values;
    int id = 0;
    for (const auto& [lon, lat] : lonLat) {
        // cs2cs supplies the projected coordinates, independently of the code under test. The
        // format keeps millimetres, far finer than the distance of the points from the box's
        // edges.
        const auto projected =
            ZrTesting::RunCommand({"sh", "-c",
                                   "echo '" + std::to_string(lon) + " " + std::to_string(lat) +
                                       "' | cs2cs +proj=longlat +datum=WGS84 +no_defs +type=crs +to EPSG:3794 -f %.3f"},
                                  false);
        std::istringstream fields(projected.output);
        double x = 0, y = 0;
        fields >> x >> y;
        // If the tool is missing or prints something else, x stays 0 and the test ends here with a
        // clear cause instead of failing later on an empty selection.
        ASSERT_GT(x, 400000.0);
        values += std::string(values.empty() ? "" : ",") + "(" + std::to_string(++id) + ", 'SRID=3794;POINT(" +
                  std::to_string(x) + " " + std::to_string(y) + ")')";
    }
    Psql("DROP TABLE IF EXISTS lonlat; CREATE TABLE lonlat (id integer PRIMARY KEY, geom geometry(Point,3794));"
         "INSERT INTO lonlat VALUES " +
         values + ";");
    Refresh(*Db);
    auto sync = Core::MakeObject<ShapeLayerSynchronizationObjectImpl>(Table("lonlat"));
    // The box of Update is given in the system of the transformation, lon/lat here, while the
    // table is in EPSG:3794, so the box has to be converted before it can select rows.
    sync->SetTransformation(Epsg(4326));
    int called = 0;
    sync->SetCallback([&](ShapeLayer) { ++called; });
    const Box box{{14.5, 46.0}, {14.6, 46.1}};
    sync->Update(box, {});
    EXPECT_EQ(Ids(sync->GetShapeLayer()), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(called, 1);
    // The densified box holds every point; the box around the two corners only one.
    const Box transformed = sync->TransformBox(box);
    EXPECT_GT(transformed.max.y, 106811.0);
    EXPECT_LT(transformed.min.y, 95655.0);
    // The control query builds the box from the two corners alone and finds a single row. This
    // proves that the points were well chosen: with such a box the read above would have missed
    // two of the three.
    EXPECT_EQ(Psql("SELECT count(*) FROM lonlat WHERE ST_Intersects(geom, ST_Transform(ST_SetSRID(ST_MakeBox2D("
                   "ST_Transform(ST_SetSRID(ST_MakePoint(14.5, 46.0), 4326), 3794), "
                   "ST_Transform(ST_SetSRID(ST_MakePoint(14.6, 46.1), 4326), 3794)), 3794), 3794));"),
              "1\n");
}

TEST_F(DatabaseShapeAccess, UpdateLogsAFailedCount) {
    LogCapture log;
    Psql("DROP TABLE IF EXISTS doomed; CREATE TABLE doomed (id integer PRIMARY KEY, geom geometry(Point,3794));");
    Refresh(*Db);
    auto sync = Synchronise(Table("doomed"));
    // The table goes away after the synchronisation object has been made from it, so the first
    // statement of the update, the count, fails. The error has to end in the log, and the callback
    // must stay silent as nothing was read.
    Psql("DROP TABLE doomed;");
    int called = 0;
    sync->SetCallback([&](ShapeLayer) { ++called; });
    sync->Update(Everything(), {});
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelError, "Failed to count the rows of the table"));
    EXPECT_EQ(called, 0);
}

TEST_F(DatabaseShapeAccess, ConnectionQueuesTheLargestIdentifier) {
    Connection connection = Connect(*Db);
    // The table stays empty. MAX over no rows is NULL in SQL, and the callback receives it as 0.
    Psql("DROP TABLE IF EXISTS maxed; CREATE TABLE maxed (id integer PRIMARY KEY, geom geometry(Point,3794));");
    Refresh(*Db);
    std::vector<std::int64_t> seen;
    connection.QueueMaxId(ZR::Api::Database::DatabaseTable(Table("maxed")), [&](std::int64_t m) { seen.push_back(m); });
    connection.QueueMaxId(ZR::Api::Database::DatabaseTable(Table("edits").IsEmpty() ? Table("trees") : Table("trees")),
                          [&](std::int64_t m) { seen.push_back(m); });
    connection.ExecuteAsync().WaitProcessingMessages();
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
    // The values arrive in the order of the queue: 0 for the empty table, then 113 for trees,
    // which is 100 plus the 14 names less one.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 100 + static_cast<std::int64_t>(FilterNames.size()) - 1}));
}

// The database source over a table of 5,000 points in a 100 x 50 grid, and over the
// GeoPackage, whose file a source leaves as it was.
class DatabaseSource : public DatabaseShapeAccess {
protected:
    // Defining the function here hides the one of the base class, so that one has to be called
    // explicitly. Grid point g lies at x = (g - 1) % 100 and y = (g - 1) / 100: number 101 is (0,
    // 1) and number 5000 is (99, 49). The table held has a single row and serves the lock test.
    static void SetUpTestSuite() {
        DatabaseShapeAccess::SetUpTestSuite();
        if (Server == nullptr)
            return;
        Server->Query("CREATE TABLE grid (id integer PRIMARY KEY, name text, geom geometry(Point,3794));"
                      "INSERT INTO grid SELECT g, 'p' || g, ST_SetSRID(ST_MakePoint((g - 1) % 100, (g - 1) / 100), "
                      "3794) FROM generate_series(1, 5000) g;"
                      "CREATE TABLE held (id integer PRIMARY KEY, geom geometry(Point,3794));"
                      "INSERT INTO held VALUES (1, 'SRID=3794;POINT(1 1)');");
    }

    // Element 0 of the bounding box is the smallest x, which for a point is its x. Both bounds are
    // inclusive, so the strip from 0 to 9 covers ten columns of 50 points, 500 in all and more
    // than any limit set in these tests.
    static std::int32_t CountIn(ShapeLayerImpl& layer, double minX, double maxX) {
        std::int32_t count = 0;
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
            const double x = Helpers::ShapeObject(static_cast<ZR::Interfaces::IShapeObject*>(
                                                      layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))))
                                 .GetBoundingBox()[0];
            count += x >= minX && x <= maxX ? 1 : 0;
        }
        return count;
    }
};

TEST_F(DatabaseSource, ConstructionNeedsAKeyedSpatialTable) {
    // A table without a key and one without geometry are refused when the source is made. A good
    // table is accepted without reading it: the count is 0 until a box or a filter is asked for.
    ZR_EXPECT_THROW_MESSAGE(ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(Table("loose"), Everything()),
                            "Table does not contain primary key!");
    ZR_EXPECT_THROW_MESSAGE(ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(Table("plain"), Everything()),
                            "Failed to connect to the database");
    auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(Table("grid"), Everything());
    EXPECT_EQ(access->GetShapeCount(), 0u);
    EXPECT_EQ(Impl(access->GetDisplayLayer()).GetShapeObjectCount(), 0);
}

TEST_F(DatabaseSource, ALoadStopsAtTheShapeLimit) {
    auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(Table("grid"), Everything());
    // The table offers 5000 points, so the limit and not the data ends the load. The callback is
    // expected once for the whole load.
    access->SetShapeLimit(200);
    int updated = 0;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updated; });
    access->FilterGeometry(Everything());
    ASSERT_TRUE(PumpUntil([&] { return !access->IsLoading(); }, 30000));
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(access->GetShapeCount(), 200u);
}

// Three requests while a load runs: one follow-up with the last box, the filter and the
// limit of that moment.
TEST_F(DatabaseSource, RequestsDuringALoadLeaveOneFollowUp) {
    auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(Table("grid"), Everything());
    auto* source = dynamic_cast<ShapeAccessDatabaseImpl*>(access.GetInterface().GetRaw());
    ASSERT_NE(source, nullptr);
    access->SetShapeLimit(200);
    std::vector<std::string> errors;
    access->SetLayerErrorCallback([&](std::string text) { errors.push_back(text); });
    // The first request starts at once with the limit of 200. The second has to wait, and the
    // third takes its place before it can start, so the strip from 20 to 29 is never read.
    access->FilterGeometry(Box{{0, 0}, {9, 49}});
    access->FilterGeometry(Box{{20, 0}, {29, 49}});
    access->SetShapeLimit(30);
    access->FilterGeometry(Box{{40, 0}, {49, 49}});
    ASSERT_TRUE(PumpUntil([&] { return !access->IsLoading(); }, 30000));
    EXPECT_TRUE(errors.empty());
    // Two loads for three requests. The strips then show which ones ran: 200 shapes from the
    // first, none from the replaced request and 30 from the last, under the limit set in between.
    // The display layer keeps the shapes of both loads.
    EXPECT_EQ(source->GetLoadCount(), 2u);
    ShapeLayerImpl& display = Impl(access->GetDisplayLayer());
    EXPECT_EQ(CountIn(display, 0, 9), 200);
    EXPECT_EQ(CountIn(display, 20, 29), 0);
    EXPECT_EQ(CountIn(display, 40, 49), 30);
}

// A cancelled load and its follow-up bring nothing; a request after the cancel runs once
// the cancelled select has ended.
TEST_F(DatabaseSource, ACancelledLoadAndItsFollowUpBringNothing) {
    auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(Table("grid"), Everything());
    auto* source = dynamic_cast<ShapeAccessDatabaseImpl*>(access.GetInterface().GetRaw());
    ASSERT_NE(source, nullptr);
    access->SetShapeLimit(30);
    int updated = 0;
    std::vector<std::string> errors;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updated; });
    access->SetLayerErrorCallback([&](std::string text) { errors.push_back(text); });
    access->FilterGeometry(Box{{0, 0}, {9, 49}});
    access->FilterGeometry(Box{{20, 0}, {29, 49}});
    // The cancel has to drop both the running load and the request waiting behind it. IsLoading is
    // false straight away, although the select may still be ending on the server.
    access->CancelLoad();
    EXPECT_FALSE(access->IsLoading());
    access->FilterGeometry(Box{{40, 0}, {49, 49}});
    ASSERT_TRUE(PumpUntil([&] { return updated == 1; }, 30000));
    // After the expected update the loop is pumped a little longer, so that a late result of the
    // cancelled load would be seen as a second one.
    EXPECT_FALSE(PumpUntil([&] { return updated > 1; }, 500));
    EXPECT_TRUE(errors.empty());
    // The two loads are the cancelled one and the one asked for afterwards; the request dropped by
    // the cancel was never started.
    EXPECT_EQ(source->GetLoadCount(), 2u);
    ShapeLayerImpl& display = Impl(access->GetDisplayLayer());
    EXPECT_EQ(CountIn(display, 0, 9), 0);
    EXPECT_EQ(CountIn(display, 20, 29), 0);
    EXPECT_EQ(CountIn(display, 40, 49), 30);
}

// The cancel of a load stops its select on the server: the statement, waiting for a lock
// another session holds, leaves the server's running statements at once.
TEST_F(DatabaseSource, ACancelStopsTheSelectOnTheServer) {
    auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(Table("held"), Everything());
    int updated = 0;
    std::vector<std::string> errors;
    access->SetLayerUpdatedCallback([&](ShapeLayer) { ++updated; });
    access->SetLayerErrorCallback([&](std::string text) { errors.push_back(text); });
    const auto scalar = [&](const std::string& sql) { return Psql(sql); };
    // Another session holds the table locked, as psql run beside the test.
    pid_t locker = 0;
    {
        // argv stores just a pointer to the characters, so the name needs a variable that lives
        // until the process has been spawned.
        const std::string name = Server->Name();
        const char* argv[] = {"psql",
                              "-X",
                              "-q",
                              "-d",
                              name.c_str(),
                              "-c",
                              "BEGIN; LOCK TABLE held IN ACCESS EXCLUSIVE MODE; SELECT pg_sleep(60); COMMIT;",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets /dev/null for its three standard streams, so that it neither reads the
        // test's input nor mixes its messages into the test's output.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawnp returns the error number itself instead of setting errno, so 0 means that
        // the process exists and locker holds its id.
        const int spawned = posix_spawnp(&locker, "psql", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
    }
    // Ending the server session releases its lock at once, without waiting for the sleep. The
    // query's own text contains the pattern it searches for, so its own session has to be
    // excluded. The result is ignored, as a second call may find nothing to end.
    const auto unlock = [] {
        (void)Server->Run("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE "
                          "'%pg_sleep(60)%' AND pid <> pg_backend_pid();");
    };
    // Cleans up on every way out of the test, a failed ASSERT included. The lock is released
    // before the wait, because waitpid would otherwise block until the sleep of 60 seconds is
    // over; the wait then collects the child. Being declared after the source, it is destroyed
    // first, so the lock is gone when the source is torn down.
    struct Release {
        pid_t pid;
        std::function<void()> unlock;
        ~Release() {
            unlock();
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    } release{locker, unlock};
    // psql starts in its own time. Were the load requested before the lock is granted, it could
    // read the table unhindered, and there would be nothing to cancel.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return scalar("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation WHERE c.relname = "
                          "'held' AND l.mode = 'AccessExclusiveLock' AND l.granted;") == "1\n";
        },
        10000));
    // Counts other sessions of this database that wait for a lock in a statement naming the table.
    // The locking session names it too but is sleeping and not waiting for a lock, so the answer 1
    // means the source's own statement.
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                "wait_event_type = 'Lock' AND query ILIKE '%held%' AND pid <> pg_backend_pid();";
    access->FilterGeometry(Everything());
    ASSERT_TRUE(PumpUntil([&] { return scalar(waiting) == "1\n"; }, 10000));
    const auto cancelled = std::chrono::steady_clock::now();
    access->CancelLoad();
    // The lock is still held at this point, so the waiting statement cannot have ended by itself:
    // the count falls to 0 because the cancel reached the server. It has one second to do so.
    ASSERT_TRUE(PumpUntil([&] { return scalar(waiting) == "0\n"; }, 5000));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    // The cancelled load reports nothing; with the lock gone the same box loads.
    EXPECT_FALSE(PumpUntil([&] { return updated > 0 || !errors.empty(); }, 300));
    EXPECT_FALSE(access->IsLoading());
    unlock();
    access->FilterGeometry(Everything());
    ASSERT_TRUE(PumpUntil([&] { return updated == 1; }, 30000));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(access->GetShapeCount(), 1u);
}

TEST_F(DatabaseSource, TheAttributeFilterSelectsByPrefixAndShowsByContent) {
    for (const DatabaseObject& table : {Table("trees"), GpkgTable("trees")}) {
        SCOPED_TRACE(table.GetParent().GetName());
        auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(table, Everything());
        // Setting the filter is enough to start a load; no box is requested separately.
        access->SetAttributeFilter("name", "Riv");
        ASSERT_TRUE(PumpUntil([&] { return !access->IsLoading(); }, 30000));
        std::set<std::string> names;
        ShapeLayerImpl& display = Impl(access->GetDisplayLayer());
        for (std::int32_t i = 0; i < display.GetShapeObjectCount(); ++i)
            names.insert(
                display.GetShapeObjectAt(static_cast<std::uint64_t>(i))->GetAttributeValue("name").Value.GetString());
        // "Riv" matches itself, as a prefix may be the whole value. "rivulet" is missing from both
        // sources, although SQLite's LIKE ignores ASCII case by default, so what is shown is also
        // decided by comparing the content with its case.
        EXPECT_EQ(names, (std::set<std::string>{"River", "Riverside", "Rivna", "Riv"}));
    }
}

// The filter value reaches PostgreSQL as a bound parameter: under log_statement = all the
// source's statements carry $1 and the server logs the value beside them, never inside.
TEST_F(DatabaseSource, TheFilterValueArrivesBound) {
    Psql("CREATE TABLE bound_trees (id integer PRIMARY KEY, name text, geom geometry(Point,3794));"
         "INSERT INTO bound_trees VALUES (1, 'O''Neil', 'SRID=3794;POINT(1 1)'), (2, 'O''Neill', "
         "'SRID=3794;POINT(2 2)'), (3, 'Oneil', 'SRID=3794;POINT(3 3)'), (4, 'x', 'SRID=3794;POINT(4 4)');");
    // Logging is switched on after the table has been filled. The INSERT names the table and
    // contains 'O''Neil' in its text, so if it were in the log, the search for "Neil" below would
    // find it.
    Server->LogStatements();
    Refresh(*Db);
    // Each value gets a new source, so the shapes found for one filter cannot remain in the
    // display layer of the next. A failed load is told from an empty result by the list of errors.
    const auto names = [&](const std::string& value) {
        auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(Table("bound_trees"), Everything());
        std::vector<std::string> errors;
        access->SetLayerErrorCallback([&](std::string text) { errors.push_back(text); });
        access->SetAttributeFilter("name", value);
        EXPECT_TRUE(PumpUntil([&] { return !access->IsLoading(); }, 30000));
        EXPECT_TRUE(errors.empty());
        std::set<std::string> found;
        ShapeLayerImpl& source = Impl(access->GetDisplayLayer());
        for (std::int32_t i = 0; i < source.GetShapeObjectCount(); ++i)
            found.insert(
                source.GetShapeObjectAt(static_cast<std::uint64_t>(i))->GetAttributeValue("name").Value.GetString());
        return found;
    };
    EXPECT_EQ(names("O'Neil"), (std::set<std::string>{"O'Neil", "O'Neill"}));
    // The quote and the SQL behind it are ordinary characters of a bound value, and no name begins
    // with them. Pasted into the statement, the condition 1=1 would have selected all four rows,
    // "x" among them.
    EXPECT_EQ(names("x' OR 1=1 --"), std::set<std::string>{});

    // A set, because several statements of one load can carry the same parameter. The server
    // writes a value in quotes and doubles those inside it, and the "%" at the end shows that the
    // wildcard travels in the value and not in the statement.
    std::set<std::string> parameters;
    for (const auto& [statement, parameter] : ZrTesting::PostgresDatabase::LoggedStatements("bound_trees")) {
        EXPECT_EQ(statement.find("Neil"), std::string::npos) << statement;
        EXPECT_EQ(statement.find("OR 1=1"), std::string::npos) << statement;
        if (statement.find("LIKE $1") != std::string::npos)
            parameters.insert(parameter);
    }
    EXPECT_EQ(parameters, (std::set<std::string>{"$1 = 'O''Neil%'", "$1 = 'x'' OR 1=1 --%'"}));
}

TEST_F(DatabaseSource, UpdateReadsOnePageAndWarnsOfMore) {
    LogCapture log;
    auto sync = Synchronise(Table("grid"));
    sync->Update(Everything(), {});
    // Update reads a single page of 2000 rows. The rest of the 5000 is reported as a warning that
    // names both numbers, so a cut-off result can be told from a complete one.
    EXPECT_EQ(Impl(sync->GetShapeLayer()).GetShapeObjectCount(), 2000);
    EXPECT_TRUE(LogCapture::Has(Platform::Logger::LevelWarn, "5000 rows match, only the first 2000 are read"));
}

// A failed load reports, frees the source and starts the request that waited for it.
TEST_F(DatabaseSource, AFailedLoadReportsAndRunsThePendingRequest) {
    Psql("DROP TABLE IF EXISTS vanishing; CREATE TABLE vanishing (id integer PRIMARY KEY, geom geometry(Point,3794));"
         "INSERT INTO vanishing VALUES (1, 'SRID=3794;POINT(0 0)');");
    Refresh(*Db);
    auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(Table("vanishing"), Everything());
    auto* source = dynamic_cast<ShapeAccessDatabaseImpl*>(access.GetInterface().GetRaw());
    ASSERT_NE(source, nullptr);
    std::vector<std::string> errors;
    access->SetLayerErrorCallback([&](std::string text) { errors.push_back(text); });
    // The source has been made from an existing table, so it is the load itself that fails. Both
    // requests are sent before the loop is pumped, which leaves the second one waiting while the
    // first fails.
    Psql("DROP TABLE vanishing;");
    access->FilterGeometry(Everything());
    access->FilterGeometry(Box{{0, 0}, {1, 1}});
    // The number of errors belongs to the condition, since the end of the first load alone does
    // not mean that the waiting request has been dealt with. Two failures from two loads show that
    // an error does not discard the request behind it.
    ASSERT_TRUE(PumpUntil([&] { return !access->IsLoading() && errors.size() == 2; }, 30000));
    EXPECT_EQ(source->GetLoadCount(), 2u);
    EXPECT_NE(errors[0].find("vanishing"), std::string::npos) << errors[0];
    // Free again: a new request starts a new load.
    access->FilterGeometry(Everything());
    ASSERT_TRUE(PumpUntil([&] { return !access->IsLoading() && errors.size() == 3; }, 30000));
    EXPECT_EQ(source->GetLoadCount(), 3u);
}

TEST_F(DatabaseSource, TheGeopackageFileStaysAsItWas) {
    // sha256sum prints the digest as 64 hexadecimal digits followed by the file name, and the
    // digits alone are kept. Comparing digests covers every byte of the file, its header included.
    const auto sha = [] { return ZrTesting::RunCommand({"sha256sum", Gpkg}, false).output.substr(0, 64); };
    const std::string before = sha();
    {
        // The source lives in a block of its own, so that it has also been closed when the file is
        // hashed again. A change made on closing would then show.
        auto access = ZR::Spatial::Shape::Services::CreateShapeAccessFromDatabase(GpkgTable("trees"), Everything());
        access->FilterGeometry(Everything());
        ASSERT_TRUE(PumpUntil([&] { return !access->IsLoading(); }, 30000));
        EXPECT_EQ(access->GetShapeCount(), 1 + FilterNames.size());
    }
    EXPECT_EQ(sha(), before);
}

// An editor's save into a table in EPSG:4326 from a map in EPSG:3794, through each kind:
// the layer's shapes hold map coordinates, the table gets its own. The GeoPackage is made
// by ogr2ogr and read back by it into PostGIS, so that psql compares every kind alike.

class Synchronisation : public DatabaseShapeAccess, public ::testing::WithParamInterface<Kind> {
protected:
    // Square g starts at 14.5 + g * 0.001 degrees, is 0.0005 degrees wide and carries the day
    // 2024-05-01 + g, so number 2 spans 14.502 to 14.5025 and has 2024-05-03. The copy
    // squares_before is never edited and serves as the reference. The table has to exist before
    // OpenKind, which is given its name and the file to use.
    void SetUpWithDatabase() override {
        DatabaseShapeAccess::SetUpWithDatabase();
        Psql("DROP TABLE IF EXISTS squares, stored; CREATE TABLE squares (id integer PRIMARY KEY, name text, day date, "
             "geom geometry(Polygon,4326)); INSERT INTO squares SELECT g, 'n' || g, DATE '2024-05-01' + g, "
             "ST_MakeEnvelope(14.5 + g * 0.001, 46.05, 14.5005 + g * 0.001, 46.0505, 4326) FROM "
             "generate_series(1, 5) g; DROP TABLE IF EXISTS squares_before; CREATE TABLE squares_before AS SELECT * "
             "FROM squares;");
        File = (Folder->Path() / "squares.gpkg").string();
        Kinded = OpenKind(GetParam(), *Server, File, {"squares"});
    }

    // The way to the table depends on the kind: a GeoPackage holds its tables below the first
    // child, while both server kinds go through the schema "public".
    DatabaseObject Squares() const {
        const ZR::Interfaces::IDatabaseObject* root = Kinded->_abi_GetObject(0, nullptr);
        if (GetParam() == Kind::Geopackage)
            return DatabaseObject(ChildNamed(root->_abi_GetChild(0, nullptr), "squares"));
        return DatabaseObject(ChildNamed(ChildNamed(root, "public"), "squares"));
    }

    // The table the peers compare: the server's own, or the GeoPackage's as ogr2ogr reads it.
    std::string Stored() {
        // Over libpq and ODBC the edited table is already on the server. A GeoPackage is copied
        // into a table named stored, a snapshot of the moment, so this has to be called after the
        // save. Setup drops stored beforehand, because ogr2ogr does not replace an existing table
        // unless told to.
        if (GetParam() != Kind::Geopackage)
            return "squares";
        const auto copied =
            ZrTesting::RunCommand({"ogr2ogr", "-f", "PostgreSQL", "PG:" + Server->ConnectionString(), File, "squares",
                                   "-nln", "stored", "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom", "-preserve_fid"},
                                  true);
        EXPECT_EQ(copied.status, 0) << copied.output;
        return "stored";
    }

    // A synchronised layer over the table, shown in EPSG:3794, with every row read.
    Core::Ptr<ShapeLayerSynchronizationObjectImpl> InMap() {
        // The layer's target system and the transformation are both set before the read, so that
        // the rows are converted from EPSG:4326 as they arrive and the shapes hold metres of the
        // map.
        auto sync = Core::MakeObject<ShapeLayerSynchronizationObjectImpl>(Squares());
        sync->GetShapeLayer()->SetTargetCrs(Epsg(3794).GetRaw());
        sync->SetTransformation(Epsg(3794));
        sync->Update(Everything(), {});
        return sync;
    }

    Core::Ptr<ZR::Interfaces::IDatabase> Kinded;
    std::string File;
};

// A square of side 50 in the map's system in place of the shape's parts.
void SetSquare(ShapeObjectImpl& shape, double x, double y) {
    // The old parts go first, or the new ring would become a second part. The ring runs clockwise
    // and repeats its first point at the end, as a closed ring must. The box is computed again and
    // the modified mark set by hand, since the geometry is changed here without any attribute
    // edit.
    shape.RemoveAllParts();
    const ShapeLayerImpl::Point ring[] = {{x, y, 0}, {x, y + 50, 0}, {x + 50, y + 50, 0}, {x + 50, y, 0}, {x, y, 0}};
    shape.AddPartPoints(ring, 5, false);
    shape.UpdateBoundingBox();
    shape.SetModified(true);
}

// Writes the same five points as SetSquare, so that PostGIS can transform the very square the
// layer holds; the two have to be changed together. std::to_string keeps six decimals, which loses
// nothing here because the callers pass whole numbers.
std::string SquareEwkt(double x, double y) {
    const auto at = [](double a, double b) { return std::to_string(a) + " " + std::to_string(b); };
    return "SRID=3794;POLYGON((" + at(x, y) + "," + at(x, y + 50) + "," + at(x + 50, y + 50) + "," + at(x + 50, y) +
           "," + at(x, y) + "))";
}

// Each TEST_P of the fixture runs once for libpq, once for ODBC and once for the GeoPackage, and
// KindName supplies the part of the test's name that tells them apart.
INSTANTIATE_TEST_SUITE_P(, Synchronisation, ::testing::Values(Kind::Libpq, Kind::Odbc, Kind::Geopackage), KindName);

TEST_P(Synchronisation, EditsAreWrittenInTheTablesOwnSystem) {
    auto sync = InMap();
    ShapeLayer layer = sync->GetShapeLayer();
    ASSERT_EQ(Ids(layer), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    // The layer holds the map's coordinates.
    ShapeObjectImpl* moved = ShapeWithId(layer, 3);
    ASSERT_NE(moved, nullptr);
    // A longitude would be about 14.5. A value beyond 400000 proves that the read has converted
    // the coordinates, without which the edits below would not test the way back.
    EXPECT_GT(moved->Box.min.x, 400000.0);

    // An attribute edit, a geometry replaced and a new shape, in map coordinates.
    const auto renamed = ::Data::Variant::FromString("renamed");
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ShapeWithId(layer, 2)->SetAttributeValueByNameOrAlias("name", &renamed, error);
    });
    // Rounding down gives whole metres, which SquareEwkt can write without loss. The square moves
    // by 100 to the right, and the new shape goes another 500 further, so the two do not overlap.
    const double x = std::floor(moved->Box.min.x) + 100, y = std::floor(moved->Box.min.y);
    SetSquare(*moved, x, y);
    ShapeObjectImpl* fresh = Impl(layer).AddNewShapeObject();
    SetSquare(*fresh, x + 500, y);
    const ::Data::Variant zero(static_cast<std::int32_t>(0)), name = ::Data::Variant::FromString("new");
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return fresh->SetAttributeValueByNameOrAlias("id", &zero, error); });
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return fresh->SetAttributeValueByNameOrAlias("name", &name, error); });

    Connection connection = Connect(*Kinded);
    // The insert is posted before the upload on the same connection, and Save runs both. The new
    // shape still has identifier 0, so the upload leaves it to the insert.
    sync->PostInsert(connection);
    sync->UploadAll(connection);
    EXPECT_EQ(Save(*sync, connection), std::vector<std::string>{});

    const std::string table = Stored();
    const auto rows = [&](const std::string& from, const std::string& ids) {
        return Psql("SELECT id, name, day, ST_AsText(geom) FROM " + from + " WHERE id IN (" + ids + ") ORDER BY id;");
    };
    // The untouched rows are as they were, cell by cell; the renamed one keeps its square
    // (through the map's system and back).
    EXPECT_EQ(rows(table, "1, 4, 5"), rows("squares_before", "1, 4, 5"));
    // The square has gone through the map's system and back, so it is compared by distance rather
    // than by text. The limit of 1e-12 degrees leaves room for rounding in the last digits and
    // nothing more. The date 2024-05-03 is 2024-05-01 plus 2.
    EXPECT_EQ(Psql("SELECT s.name, s.day, ST_HausdorffDistance(s.geom, b.geom) < 1e-12 FROM " + table +
                   " s JOIN squares_before b USING (id) WHERE id = 2;"),
              "renamed|2024-05-03|t\n");
    // The moved square and the new one in lon/lat, where PostGIS takes the map's squares.
    const auto near = [&](std::int64_t id, double left) {
        return Psql("SELECT ST_SRID(geom), ST_HausdorffDistance(geom, ST_Transform('" + SquareEwkt(left, y) +
                    "'::geometry, 4326)) < 1e-9 FROM " + table + " WHERE id = " + std::to_string(id) + ";");
    };
    EXPECT_EQ(near(3, x), "4326|t\n");
    EXPECT_EQ(near(6, x + 500), "4326|t\n");
    // The new shape's date was never set.
    EXPECT_EQ(Psql("SELECT name, day IS NULL FROM " + table + " WHERE id = 6;"), "new|t\n");
    // Coordinates in metres stored under the SRID of lon/lat would lie far outside this envelope,
    // and so would an exchange of the two axes.
    EXPECT_EQ(Psql("SELECT count(*) FROM " + table + " WHERE NOT geom && ST_MakeEnvelope(14, 45, 15, 47, 4326);"),
              "0\n");
    if (GetParam() == Kind::Geopackage) {
        // The file's extent is in lon/lat too, and sqlite3 sees no invented date.
        const auto info = ZrTesting::RunCommand({"ogrinfo", "-ro", "-so", File, "squares"}, true);
        EXPECT_NE(info.output.find("Extent: (14.50"), std::string::npos) << info.output;
        EXPECT_EQ(ZrTesting::RunSqliteCli(File, "SELECT count(*) FROM squares WHERE day IS NULL;").output, "1\n");
    }
}

// timestamptz cells keep their microseconds through a read and a save of their rows, cell
// by cell; a GeoPackage stores milliseconds only.
TEST_P(Synchronisation, TimestampsKeepTheirMicroseconds) {
    if (GetParam() == Kind::Geopackage)
        GTEST_SKIP() << "GeoPackage date-times hold milliseconds";
    // The fractions are spread down to the last digit: row 1 is 1234568 microseconds after noon,
    // 12:00:01.234568. Row 41 has no time at all, and row 42 lies before 1970 with a single
    // microsecond behind the second, where rounding towards the wrong side would change it.
    Psql("DROP TABLE IF EXISTS stamps; CREATE TABLE stamps (id integer PRIMARY KEY, name text, at timestamptz, geom "
         "geometry(Point,4326)); INSERT INTO stamps SELECT g, 'n' || g, timestamptz '2024-05-01 12:00:00+00' + "
         "(g * 1234567 + g % 7) * interval '1 microsecond', ST_SetSRID(ST_MakePoint(14.5, 46.05), 4326) FROM "
         "generate_series(1, 40) g; INSERT INTO stamps VALUES (41, 'n41', NULL, NULL), (42, 'n42', timestamptz "
         "'1969-07-20 20:17:40.000001+00', NULL);");
    // Kinded was opened before this table existed, so its objects have to be read again.
    Core::Ptr<Platform::Interfaces::IAsyncTask> started;
    ASSERT_TRUE(Kinded->_abi_RefreshAsync(started.GetAddressOf(), nullptr));
    Platform::Threading::AsyncTaskWithResultValue<bool> refreshed(Platform::Threading::AsyncTask(std::move(started)));
    refreshed.WaitProcessingMessages();
    const std::string before = Psql("SELECT id, at FROM stamps ORDER BY id;");
    auto sync = Core::MakeObject<ShapeLayerSynchronizationObjectImpl>(
        DatabaseObject(ChildNamed(ChildNamed(Kinded->_abi_GetObject(0, nullptr), "public"), "stamps")));
    // An empty system leaves the coordinates as the table holds them. It still has to be set, as
    // Update refuses to run without any transformation.
    sync->SetTransformation(Crs());
    sync->Update(Everything(), {});
    ShapeLayer layer = sync->GetShapeLayer();
    // 40 generated rows and the two written by hand. The last two have no geometry, so the invalid
    // box has to bring in rows without one as well.
    ASSERT_EQ(Impl(layer).GetShapeObjectCount(), 42);
    const auto renamed = ::Data::Variant::FromString("renamed");
    // Renaming every shape puts every row into the save, so a time that lost digits in the layer
    // would have its chance to reach the table.
    for (std::int32_t i = 0; i < Impl(layer).GetShapeObjectCount(); ++i)
        Core::CallChecked([&](Core::IErrorCode** error) {
            return Impl(layer)
                .GetShapeObjectAt(static_cast<std::uint64_t>(i))
                ->SetAttributeValueByNameOrAlias("name", &renamed, error);
        });
    Connection connection = Connect(*Kinded);
    sync->UploadAll(connection);
    EXPECT_EQ(Save(*sync, connection), std::vector<std::string>{});
    EXPECT_EQ(Psql("SELECT count(*) FROM stamps WHERE name = 'renamed';"), "42\n");
    // The comparison is by the server's own text, which prints all six digits of the fraction, so
    // a difference of one microsecond fails.
    EXPECT_EQ(Psql("SELECT id, at FROM stamps ORDER BY id;"), before);
}

// Generated rows over three batches, one line in each refused by its LINESTRING column:
// the written rows are saved, and only the refused stay modified. Changed behind the
// layer's back, the saved rows are left so by the next save, which writes the mended
// lines alone.
TEST_P(Synchronisation, OnlyTheRefusedRowsOfABatchStayModified) {
    Psql("DROP TABLE IF EXISTS glines; CREATE TABLE glines (id integer PRIMARY KEY, name text, geom "
         "geometry(LineString,3794)); INSERT INTO glines SELECT g, 'n' || g, ST_SetSRID(ST_MakeLine(ST_MakePoint(g, "
         "0), ST_MakePoint(g, 1)), 3794) FROM generate_series(1, 250) g;");
    if (GetParam() == Kind::Geopackage) {
        // -update adds the new table to the file made by the fixture instead of creating the file
        // again.
        const auto made =
            ZrTesting::RunCommand({"ogr2ogr", "-update", "-f", "GPKG", File, "PG:" + Server->ConnectionString(),
                                   "glines", "-lco", "FID=id", "-lco", "GEOMETRY_NAME=geom", "-preserve_fid"},
                                  true);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    Core::Ptr<Platform::Interfaces::IAsyncTask> started;
    ASSERT_TRUE(Kinded->_abi_RefreshAsync(started.GetAddressOf(), nullptr));
    Platform::Threading::AsyncTaskWithResultValue<bool> refreshed(Platform::Threading::AsyncTask(std::move(started)));
    refreshed.WaitProcessingMessages();
    ASSERT_TRUE(refreshed.GetValue());
    const ZR::Interfaces::IDatabaseObject* root = Kinded->_abi_GetObject(0, nullptr);
    const DatabaseObject table(GetParam() == Kind::Geopackage ? ChildNamed(root->_abi_GetChild(0, nullptr), "glines")
                                                              : ChildNamed(ChildNamed(root, "public"), "glines"));
    ASSERT_FALSE(table.IsEmpty());
    // The ids whose name is or is not the given one, as the table's peer reads them.
    const auto named = [&](const std::string& op, const std::string& name) {
        const std::string sql =
            "SELECT group_concat(id) FROM (SELECT id FROM glines WHERE name " + op + " '" + name + "' ORDER BY id);";
        if (GetParam() == Kind::Geopackage)
            return ZrTesting::RunSqliteCli(File, sql).output;
        return Psql("SELECT string_agg(id::text, ',' ORDER BY id) FROM glines WHERE name " + op + " '" + name + "';");
    };
    // Collects the shapes still waiting to be saved, sorted so that the list can be compared with
    // the refused identifiers whatever the order of the layer.
    const auto modified = [](const ShapeLayer& layer) {
        std::vector<std::int64_t> ids;
        for (std::int32_t i = 0; i < Impl(layer).GetShapeObjectCount(); ++i) {
            ShapeObjectImpl* shape = Impl(layer).GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (shape->IsModified())
                ids.push_back(shape->GetAttributeValue("id").Value.ToInt64());
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };

    auto sync = Synchronise(table);
    sync->Update(Everything(), {});
    ShapeLayer layer = sync->GetShapeLayer();
    ASSERT_EQ(Impl(layer).GetShapeObjectCount(), 250);
    // One identifier from each hundred of the 250 rows: 7, 120 and 249. A refusal that took its
    // whole batch along would therefore show in any of the three.
    const std::vector<std::int64_t> refused = {7, 120, 249};
    const auto renamed = ::Data::Variant::FromString("renamed");
    for (std::int32_t i = 0; i < Impl(layer).GetShapeObjectCount(); ++i)
        Core::CallChecked([&](Core::IErrorCode** error) {
            return Impl(layer)
                .GetShapeObjectAt(static_cast<std::uint64_t>(i))
                ->SetAttributeValueByNameOrAlias("name", &renamed, error);
        });
    const ShapeLayerImpl::Point more[] = {{0, 5, 0}, {1, 5, 0}};
    for (const std::int64_t id : refused) {
        ShapeObjectImpl* shape = ShapeWithId(layer, id);
        ASSERT_NE(shape, nullptr);
        // The second part is what the LINESTRING column cannot hold. The other 247 shapes have a
        // changed name and an unchanged geometry.
        shape->AddPartPoints(more, 2, false);
        shape->UpdateBoundingBox();
    }
    Connection connection = Connect(*Kinded);
    sync->UploadModified(connection);
    // The rows whose geometry changed go in a batch of their own (the others keep theirs as
    // the table holds them): its failure names each.
    const std::vector<std::string> failures = Save(*sync, connection);
    ASSERT_EQ(failures.size(), 1u);
    for (std::size_t k = 0; k < refused.size(); ++k)
        EXPECT_NE(failures[0].find("Row " + std::to_string(refused[k]) +
                                   " cannot be written: the geometry column is LINESTRING"),
                  std::string::npos)
            << failures[0];
    // The table and the layer have to agree: the three refused rows are the ones without the new
    // name, and they are the ones that still count as modified.
    EXPECT_EQ(named("<>", "renamed"), "7,120,249\n");
    EXPECT_EQ(modified(layer), refused);

    // All 250 rows are changed outside, the refused ones included, so after the next save the name
    // alone tells which rows were written: "renamed" by the layer, "elsewhere" by nobody since.
    const std::string outside = "UPDATE glines SET name = 'elsewhere'";
    if (GetParam() == Kind::Geopackage) {
        // ogrinfo has the functions of the file's triggers.
        const auto changed = ZrTesting::RunCommand({"ogrinfo", "-q", File, "-sql", outside}, true);
        ASSERT_EQ(changed.status, 0) << changed.output;
    } else {
        Psql(outside + ";");
    }
    for (const std::int64_t id : refused) {
        ShapeObjectImpl* shape = ShapeWithId(layer, id);
        // The added part was the last one, so removing it restores the line as the table holds it.
        // The new name is still unsaved, which keeps the shape in the next upload.
        shape->Parts.pop_back();
        shape->UpdateBoundingBox();
    }
    sync->UploadModified(connection);
    EXPECT_EQ(Save(*sync, connection), std::vector<std::string>{});
    EXPECT_EQ(modified(layer), std::vector<std::int64_t>{});
    // The two queries together are exact: the mended rows have all been written, and no other row
    // has lost the name it was given outside.
    EXPECT_EQ(named("=", "renamed"), "7,120,249\n");
    EXPECT_EQ(named("<>", "elsewhere"), "7,120,249\n");
}

} // namespace
