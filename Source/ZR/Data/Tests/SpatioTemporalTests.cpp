// The spatio-temporal database through the library's exports, checked against the
// sqlite3 shell.
// The service's headers name ::Data unqualified: they come first.
#include <ZR/Core/Exports.h>
#include <ZR/Interfaces/IDirectDatabaseAccessServices.h>

#include <ZR/Data/Exports.h>

#include <ZrTesting/DdaServer.h>
#include <ZrTesting/DdaTestSupport.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ObjectList.h>
#include <Data/Table.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ZrTesting::ErrorCodeOf;
using Database = Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase3>;
using Row = Core::Ptr<Data::Interfaces::IRow>;

std::string Shell(const std::string& file, const std::string& sql) {
    const auto result = ZrTesting::RunSqliteCli(file, sql);
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

std::string Sha256(const std::string& file) { return ZrTesting::RunCommand({"sha256sum", file}).output.substr(0, 64); }

Database Open(const std::string& path, bool writable) {
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> db;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(ZRData_OpenSpatioTemporalDatabase(path.c_str(), writable, db.GetAddressOf(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    return db ? db.Cast<ZR::Interfaces::ISpatioTemporalDatabase3>() : nullptr;
}

std::string OpenError(const std::string& path, bool writable) {
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> db;
    const std::string message = ErrorCodeOf([&](Core::IErrorCode** error) {
        ZRData_OpenSpatioTemporalDatabase(path.c_str(), writable, db.GetAddressOf(), error);
    });
    EXPECT_TRUE(db.IsEmpty());
    return message;
}

Data::DateTime At(const char* text) { return Data::DateTime::FromIso8601(text); }

Data::Variant Cell(const Row& row, const char* name) {
    Data::Variant value;
    EXPECT_TRUE(row->GetValueByName(name, &value, nullptr)) << name;
    return value;
}

void Set(const Row& row, const char* name, const Data::Variant& value) {
    EXPECT_TRUE(row->SetValueByName(name, &value, nullptr)) << name;
}

std::int64_t Id(const Row& row, const char* key) { return Cell(row, key).ToInt64(); }

Row Object(ZR::Interfaces::ISpatioTemporalDatabase3& db, const char* identifier, const char* name = "name") {
    Row row;
    EXPECT_TRUE(db.GetOrAddObject(identifier, name, "", nullptr, row.GetAddressOf(), nullptr));
    return row;
}

Row Property(ZR::Interfaces::ISpatioTemporalDatabase3& db, const char* name) {
    Row row;
    EXPECT_TRUE(db.GetOrAddProperty(name, "description", nullptr, row.GetAddressOf(), nullptr));
    return row;
}

Row Stream(ZR::Interfaces::ISpatioTemporalDatabase3& db, const Row& object, const Row& property,
           const char* identifier) {
    Row row;
    EXPECT_TRUE(db.GetOrAddDatastream(Id(object, "ObjectId"), Id(property, "PropertyId"), identifier, "stream",
                                      "source", "m", "type", "", nullptr, row.GetAddressOf(), nullptr));
    return row;
}

Row Location(ZR::Interfaces::ISpatioTemporalDatabase3& db, double x, double y, double z) {
    Row row;
    EXPECT_TRUE(db.GetOrAddLocation(x, y, z, row.GetAddressOf(), nullptr));
    return row;
}

void Observe(ZR::Interfaces::ISpatioTemporalDatabase3& db, const Row& stream, const char* time, double value,
             const Row& location) {
    EXPECT_TRUE(
        db.AddObservation(stream.GetRaw(), At(time).GetInterface().GetRaw(), value, location.GetRaw(), nullptr));
}

void Save(ZR::Interfaces::ISpatioTemporalDatabase3& db) {
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(db.SaveChanges(error.GetAddressOf())) << (error ? error->GetMessage() : "");
}

Data::Table Observations(ZR::Interfaces::ISpatioTemporalDatabase3& db, const Row& stream) {
    Core::Ptr<Data::Interfaces::ITable> table;
    EXPECT_TRUE(db.GetObservations(stream.GetRaw(), nullptr, nullptr, nullptr, table.GetAddressOf(), nullptr));
    return Data::Table(table);
}

std::vector<std::int64_t> Column(const Data::Table& table, const char* name) {
    std::vector<std::int64_t> values;
    for (const auto& row : table.GetRows())
        values.push_back(Cell(row, name).ToInt64());
    return values;
}

class SpatioTemporal : public ::testing::Test {
protected:
    ZrTesting::TempFolder folder;
    std::string file = folder / "store.sqlite";
};

// --- Schema and opening ----------------------------------------------------------------

TEST_F(SpatioTemporal, NewFileGetsSixTablesWalAndIdentifiersFromOne) {
    Database db = Open(file, true);
    ASSERT_TRUE(db);
    EXPECT_EQ(Shell(file, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"),
              "Datastreams\nLocations\nObjectLocations\nObjects\nObservations\nProperties\n");
    EXPECT_EQ(Shell(file, "PRAGMA journal_mode;"), "wal\n");
    EXPECT_EQ(Shell(file, "SELECT \"notnull\", pk FROM pragma_table_info('Datastreams') WHERE name IN "
                          "('DatastreamId', 'StreamSource', 'DateTimeTo', 'Inserted') ORDER BY cid;"),
              "1|1\n0|0\n0|0\n1|0\n");

    Row object = Object(*db, "tower-1");
    Row property = Property(*db, "height");
    Row stream = Stream(*db, object, property, "s");
    Row location = Location(*db, 14.5, 46.0, 300.0);
    Observe(*db, stream, "2024-05-01T10:00:00Z", 1.5, location);
    EXPECT_FALSE(db->IsReadOnly());
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT ObjectId FROM Objects; SELECT PropertyId FROM Properties; SELECT DatastreamId "
                          "FROM Datastreams; SELECT LocationId FROM Locations; SELECT ObservationId FROM "
                          "Observations;"),
              "1\n1\n1\n1\n1\n");
    Core::Ptr<Core::IErrorCode> error;
    bool found = false;
    EXPECT_TRUE(ZRData_IsSpatioTemporalDatabase(file.c_str(), nullptr, error.GetAddressOf()) == false);
    EXPECT_EQ(std::string(error->GetMessage()),
              "Pointer to a pointer of struct ZR::Interfaces::ISpatioTemporalDatabase must not be null! Address of "
              "return must be specified!");
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> unused;
    found = ZRData_IsSpatioTemporalDatabase(file.c_str(), unused.GetAddressOf(), nullptr);
    EXPECT_TRUE(found);
    EXPECT_TRUE(unused.IsEmpty());
}

TEST_F(SpatioTemporal, CountersContinueAfterTheLargestStoredKey) {
    Open(file, true);
    Shell(file, "INSERT INTO Objects VALUES (3, 'a', 'A', NULL, NULL, '2024-01-01T00:00:00Z', "
                "'2024-01-01T00:00:00Z'), (7, 'b', 'B', NULL, NULL, '2024-01-01T00:00:00Z', "
                "'2024-01-01T00:00:00Z');"
                "INSERT INTO Properties VALUES (4.0, 'p', NULL, NULL, '2024-01-01T00:00:00Z', "
                "'2024-01-01T00:00:00Z');"
                "INSERT INTO Locations VALUES (41, 1, 2, 3, 0); INSERT INTO Observations VALUES (90, 1, 41, 0, 1, 0), "
                "(12, 1, 41, 5, 1, 0);");
    Database db = Open(file, true);
    EXPECT_EQ(Id(Object(*db, "c"), "ObjectId"), 8);
    EXPECT_EQ(Id(Property(*db, "q"), "PropertyId"), 5);
    EXPECT_EQ(Id(Location(*db, 9, 9, 9), "LocationId"), 42);
    Row stream = Stream(*db, Object(*db, "a"), Property(*db, "p"), "s");
    EXPECT_EQ(Id(stream, "DatastreamId"), 1);
    Observe(*db, stream, "2024-05-01T10:00:00Z", 2.0, Location(*db, 1, 2, 3));
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT MAX(ObservationId) FROM Observations;"), "91\n");
    // A lookup that finds a row takes no key.
    EXPECT_EQ(Id(Object(*db, "d"), "ObjectId"), 9);
}

TEST_F(SpatioTemporal, ReadOnlyFilesAreNeverChanged) {
    Shell(file,
          "CREATE TABLE Objects (ObjectId INTEGER NOT NULL, ObjectIdentifier TEXT NOT NULL, ObjectName TEXT NOT "
          "NULL, ObjectDescription TEXT NULL, ObjectMetadata JSON NULL, Inserted DATETIME NOT NULL, Updated "
          "DATETIME NOT NULL, PRIMARY KEY (ObjectId));"
          "CREATE TABLE Properties (PropertyId INTEGER, PropertyName TEXT, PropertyDescription TEXT, "
          "PropertyMetadata JSON, Inserted DATETIME, Updated DATETIME);"
          "CREATE TABLE Datastreams (DatastreamId INTEGER, ObjectId INTEGER, PropertyId INTEGER, StreamIdentifier "
          "TEXT, StreamName TEXT, StreamSource TEXT, StreamPropertyUnit TEXT, StreamObservationType TEXT, "
          "StreamDescription TEXT, StreamMetadata JSON, DateTimeFrom DATETIME, DateTimeTo DATETIME, Inserted "
          "DATETIME, Updated DATETIME);"
          "CREATE TABLE Observations (ObservationId INTEGER, DatastreamId INTEGER, LocationId INTEGER, "
          "ObservedTimestamp INTEGER, ObservedValue REAL, Inserted INTEGER);"
          "CREATE TABLE Locations (LocationId INTEGER, Longitude REAL, Latitude REAL, Altitude REAL, Inserted "
          "INTEGER);"
          "INSERT INTO Objects VALUES (1, 'a', 'A', NULL, '{\"k\": 1}', '2024-01-01T00:00:00Z', "
          "'2024-01-01T00:00:00Z');");
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> unused;
    EXPECT_TRUE(ZRData_IsSpatioTemporalDatabase(file.c_str(), unused.GetAddressOf(), nullptr));
    const std::string before = Sha256(file);
    {
        Database db = Open(file, false);
        ASSERT_TRUE(db);
        EXPECT_TRUE(db->IsReadOnly());
        Row object;
        ASSERT_TRUE(db->FindObject("a", object.GetAddressOf(), nullptr));
        ASSERT_TRUE(object);
        EXPECT_TRUE(Cell(object, "Inserted").IsDateTime());
        EXPECT_EQ(Cell(object, "ObjectMetadata").GetType(), Data::Structures::ValueType::JsonDocument);
        EXPECT_TRUE(db->SetObjectLocation(object.GetRaw(), 1, 2, 3, nullptr));
        Row location;
        EXPECT_TRUE(db->GetObjectLocation(object.GetRaw(), location.GetAddressOf(), nullptr));
        EXPECT_TRUE(location);
        Object(*db, "new");
        EXPECT_FALSE(ErrorCodeOf([&](Core::IErrorCode** error) { db->SaveChanges(error); }).empty());
        EXPECT_FALSE(ErrorCodeOf([&](Core::IErrorCode** error) { db->CreateObservationIndex(error); }).empty());
    }
    EXPECT_EQ(Sha256(file), before);
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM sqlite_master WHERE name='ObjectLocations';"), "0\n");

    // A read-only store reads ObjectLocations when the file has it.
    Shell(file, "CREATE TABLE ObjectLocations (ObjectId INTEGER, Longitude REAL, Latitude REAL, Altitude REAL, "
                "Inserted DATETIME, Updated DATETIME); INSERT INTO ObjectLocations VALUES (1, 5, 6, 7, "
                "'2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z');");
    Database db = Open(file, false);
    Row object;
    ASSERT_TRUE(db->GetObjectById(1, object.GetAddressOf(), nullptr));
    Row location;
    ASSERT_TRUE(db->GetObjectLocation(object.GetRaw(), location.GetAddressOf(), nullptr));
    ASSERT_TRUE(location);
    EXPECT_EQ(Cell(location, "Latitude").ToDouble(), 6.0);
}

TEST_F(SpatioTemporal, OpeningChecksPathsAndInMemoryNames) {
    EXPECT_EQ(OpenError(folder / "missing.sqlite", false), "File does not exists " + (folder / "missing.sqlite"));
    EXPECT_EQ(OpenError(folder / "no/such/folder/x.sqlite", true).empty(), false);
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> db;
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) {
                  ZRData_OpenSpatioTemporalDatabase(nullptr, true, db.GetAddressOf(), error);
              }),
              "Pointer of char must not be null!");

    // A shared in-memory database reached by a second, read-only connection.
    const std::string shared = "file:st-shared-test?mode=memory&cache=shared";
    Database writer = Open(shared, true);
    Object(*writer, "one");
    Save(*writer);
    // The ending in capitals skips the file test too (SQLite then reads the names itself).
    const std::string capitals = "file:st-missing?MODE=MEMORY&CACHE=SHARED";
    EXPECT_EQ(OpenError(capitals, false).find("File does not exists"), std::string::npos);
    Database reader = Open(shared, false);
    ASSERT_TRUE(reader);
    Row found;
    EXPECT_TRUE(reader->FindObject("one", found.GetAddressOf(), nullptr));
    EXPECT_TRUE(found);

    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> unused;
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) {
                  EXPECT_FALSE(ZRData_IsSpatioTemporalDatabase(shared.c_str(), unused.GetAddressOf(), error));
              }),
              "File does not exists " + shared);
    std::ofstream(folder / "text.txt") << "not a database at all, just some text that is long enough";
    EXPECT_FALSE(ErrorCodeOf([&](Core::IErrorCode** error) {
                     EXPECT_FALSE(
                         ZRData_IsSpatioTemporalDatabase((folder / "text.txt").c_str(), unused.GetAddressOf(), error));
                 }).empty());
    // Opened for writing, a file that is no database is refused and left as it was.
    const std::string textBefore = Sha256(folder / "text.txt");
    EXPECT_FALSE(OpenError(folder / "text.txt", true).empty());
    EXPECT_EQ(Sha256(folder / "text.txt"), textBefore);
    Shell(folder / "other.sqlite", "CREATE TABLE Objects (a); CREATE TABLE Properties (a);");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) {
                  EXPECT_FALSE(
                      ZRData_IsSpatioTemporalDatabase((folder / "other.sqlite").c_str(), unused.GetAddressOf(), error));
              }),
              "");

    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> memory;
    ASSERT_TRUE(ZRData_CreateInMemorySpatioTemporalDatabase(memory.GetAddressOf(), nullptr));
    Database inMemory = memory.Cast<ZR::Interfaces::ISpatioTemporalDatabase3>();
    Object(*inMemory, "x");
    Save(*inMemory);
    ZR::Interfaces::ISpatioTemporalDatabase* occupied = memory.GetRaw();
    EXPECT_EQ(
        ErrorCodeOf([&](Core::IErrorCode** error) { ZRData_CreateInMemorySpatioTemporalDatabase(&occupied, error); }),
        "Pointer of struct ZR::Interfaces::ISpatioTemporalDatabase must be null in order to avoid memory "
        "leaks!");
}

// --- Saving ----------------------------------------------------------------------------

TEST_F(SpatioTemporal, SaveWritesTablesInOrderInOneTransaction) {
    Database db = Open(file, true);
    const char* tables[] = {"Objects", "ObjectLocations", "Properties", "Datastreams", "Locations", "Observations"};
    std::string triggers = "CREATE TABLE Log (Name TEXT);";
    for (const char* table : tables)
        triggers += std::string("CREATE TRIGGER log_") + table + " AFTER INSERT ON " + table +
                    " BEGIN INSERT INTO Log VALUES ('" + table + "'); END;";
    triggers += "CREATE TRIGGER refuse BEFORE INSERT ON Observations WHEN NEW.ObservedValue = 666 BEGIN SELECT "
                "RAISE(ABORT, 'refused value'); END;";
    Shell(file, triggers);
    db = nullptr;
    db = Open(file, true);

    Row object = Object(*db, "o'; DROP TABLE Objects; --", "");
    Row property = Property(*db, "p%");
    Row stream = Stream(*db, object, property, "s");
    Row location = Location(*db, 1, 2, 3);
    EXPECT_TRUE(db->SetObjectLocation(object.GetRaw(), 4, 5, 6, nullptr));
    Observe(*db, stream, "2024-05-01T10:00:00Z", 666, location);
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) { db->SaveChanges(error); }),
              "SQLite constraint error: refused value");
    // Rolled back whole: nothing of the save reached the file.
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM Log; SELECT count(*) FROM Objects;"), "0\n0\n");

    Shell(file, "DROP TRIGGER refuse;");
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT Name FROM Log ORDER BY rowid;"),
              "Objects\nObjectLocations\nProperties\nDatastreams\nLocations\nObservations\n");
    EXPECT_EQ(Shell(file, "SELECT ObjectIdentifier, quote(ObjectName), quote(ObjectDescription) FROM Objects;"),
              "o'; DROP TABLE Objects; --|''|''\n");
    // A save without changes does no database work.
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM Log;"), "6\n");
}

TEST_F(SpatioTemporal, WrittenChangesAreNotSentAgain) {
    Database db = Open(file, true);
    Row object = Object(*db, "o");
    Row property = Property(*db, "p");
    EXPECT_TRUE(db->SetObjectLocation(object.GetRaw(), 1, 2, 3, nullptr));
    Save(*db);

    // A changed row is written once and then matches the store.
    Set(property, "PropertyDescription", Data::Variant::FromString("changed"));
    Save(*db);
    Shell(file, "UPDATE Properties SET PropertyDescription = 'outside';");
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT PropertyDescription FROM Properties;"), "outside\n");

    // Locations are never updated.
    Row location = Location(*db, 1, 1, 1);
    Save(*db);
    Set(location, "Longitude", Data::Variant(5.0));
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT Longitude FROM Locations;"), "1.0\n");

    // A deletion is done once: the location set again after it stays.
    EXPECT_TRUE(db->DeleteObjectLocation(object.GetRaw(), nullptr));
    Row none;
    EXPECT_TRUE(db->GetObjectLocation(object.GetRaw(), none.GetAddressOf(), nullptr));
    EXPECT_FALSE(none);
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM ObjectLocations;"), "0\n");
    EXPECT_TRUE(db->SetObjectLocation(object.GetRaw(), 7, 8, 9, nullptr));
    EXPECT_TRUE(db->SetObjectLocation(object.GetRaw(), 7, 8, 10, nullptr));
    Save(*db);
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT ObjectId, Longitude, Altitude FROM ObjectLocations;"), "1|7.0|10.0\n");
}

TEST_F(SpatioTemporal, RowsHandedOutStayTheWorkingSetsRowsAfterASave) {
    Database db = Open(file, true);
    Row stored = Object(*db, "stored");
    Save(*db);
    Row fresh = Object(*db, "fresh");
    Row property = Property(*db, "p");
    Row stream = Stream(*db, stored, property, "s");
    Row location = Location(*db, 1, 1, 1);
    Save(*db);

    Set(stored, "ObjectName", Data::Variant::FromString("renamed stored"));
    Set(fresh, "ObjectName", Data::Variant::FromString("renamed fresh"));
    Observe(*db, stream, "2024-06-01T00:00:00Z", 1, location);
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT ObjectName FROM Objects ORDER BY ObjectId; SELECT DateTimeTo FROM Datastreams;"),
              "renamed stored\nrenamed fresh\n2024-06-01T00:00:00.000000000Z\n");
    Row again;
    EXPECT_TRUE(db->FindObject("fresh", again.GetAddressOf(), nullptr));
    EXPECT_EQ(again.GetRaw(), fresh.GetRaw());
}

TEST_F(SpatioTemporal, ExportGivesTheStoredDatabase) {
    Database db = Open(file, true);
    Object(*db, "o");
    Save(*db);
    Object(*db, "unsaved");
    EXPECT_TRUE(db->CanExportDatabase(0));
    EXPECT_FALSE(db->CanExportDatabase(1));
    Core::Ptr<Data::Interfaces::IArray> bytes;
    ASSERT_TRUE(db->ExportDatabase(0, bytes.GetAddressOf(), nullptr));
    const std::string copy = folder / "copy.sqlite";
    std::ofstream(copy, std::ios::binary)
        .write(static_cast<const char*>(bytes->GetData()), static_cast<std::streamsize>(bytes->GetSize()));
    EXPECT_EQ(Shell(copy, "PRAGMA integrity_check; SELECT ObjectIdentifier FROM Objects;"), "ok\no\n");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) {
                  Core::Ptr<Data::Interfaces::IArray> other;
                  db->ExportDatabase(1, other.GetAddressOf(), error);
              }),
              "Database export to choosen format in not yet implemented");
    Data::Interfaces::IArray* occupied = bytes.GetRaw();
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) { db->ExportDatabase(0, &occupied, error); }),
              "Pointer of struct Data::Interfaces::IArray must be null in order to avoid memory leaks!");
}

// --- Lookups and the datastream index --------------------------------------------------

TEST_F(SpatioTemporal, LookupsAreExact) {
    Database db = Open(file, true);
    Row abcd = Object(*db, "abcd");
    Row upper = Object(*db, "ABC");
    Row first = Object(*db, "abcd", "other name");
    EXPECT_EQ(first.GetRaw(), abcd.GetRaw());
    EXPECT_EQ(Cell(first, "ObjectName").ToString(), "name");
    Save(*db);
    Row pattern;
    EXPECT_TRUE(db->FindObject("abc%", pattern.GetAddressOf(), nullptr));
    EXPECT_FALSE(pattern);
    EXPECT_NE(Id(Object(*db, "abc%"), "ObjectId"), Id(abcd, "ObjectId"));
    // An identifier changed through the row is not found under its old text.
    Set(upper, "ObjectIdentifier", Data::Variant::FromString("XYZ"));
    Row old;
    EXPECT_TRUE(db->FindObject("ABC", old.GetAddressOf(), nullptr));
    EXPECT_FALSE(old);
    Set(upper, "ObjectIdentifier", Data::Variant::FromString("ABC"));
    Row height = Property(*db, "Height");
    EXPECT_NE(Property(*db, "height").GetRaw(), height.GetRaw());

    Row location = Location(*db, 14.5, 46.25, 0.1);
    EXPECT_EQ(Location(*db, 14.5, 46.25, 0.1).GetRaw(), location.GetRaw());
    EXPECT_NE(Location(*db, 14.5, 46.25, std::nextafter(0.1, 1.0)).GetRaw(), location.GetRaw());
    Row found;
    EXPECT_TRUE(db->FindLocation(14.5, 46.25, 0.1, found.GetAddressOf(), nullptr));
    EXPECT_EQ(found.GetRaw(), location.GetRaw());

    Row byId;
    EXPECT_TRUE(db->GetLocationById(Id(location, "LocationId"), byId.GetAddressOf(), nullptr));
    EXPECT_EQ(byId.GetRaw(), location.GetRaw());
    Row missing;
    EXPECT_TRUE(db->GetObjectById(999, missing.GetAddressOf(), nullptr));
    EXPECT_FALSE(missing);

    Core::Ptr<Data::Interfaces::IObjectList> list;
    ASSERT_TRUE(db->GetObjects(list.GetAddressOf(), nullptr));
    std::vector<std::string> identifiers;
    for (const auto& row : Data::ObjectList(list).ToVector<Data::Interfaces::IRow>())
        identifiers.push_back(Cell(row, "ObjectIdentifier").ToString());
    EXPECT_EQ(identifiers, (std::vector<std::string>{"abcd", "ABC", "abc%"}));
}

TEST_F(SpatioTemporal, DatastreamIndex) {
    Database db = Open(file, true);
    Row object = Object(*db, "o");
    Row property = Property(*db, "p");
    Row stream = Stream(*db, object, property, "s");
    EXPECT_EQ(Stream(*db, object, property, "s").GetRaw(), stream.GetRaw());
    Row upper = Stream(*db, object, property, "S");
    EXPECT_NE(upper.GetRaw(), stream.GetRaw());
    Save(*db);
    Database reopened = Open(file, true);
    Row stored = Stream(*reopened, object, property, "s");
    EXPECT_EQ(Id(stored, "DatastreamId"), Id(stream, "DatastreamId"));
    EXPECT_EQ(Id(Stream(*reopened, object, property, "t"), "DatastreamId"), 3);

    Core::Ptr<Data::Interfaces::IObjectList> list;
    ASSERT_TRUE(reopened->GetDatastreamsOfObject(Id(object, "ObjectId"), list.GetAddressOf(), nullptr));
    EXPECT_EQ(list->GetCount(), 3u);
    list = nullptr;
    ASSERT_TRUE(reopened->GetDatastreamsOfProperty(77, list.GetAddressOf(), nullptr));
    EXPECT_EQ(list->GetCount(), 0u);

    // A stream whose keys were changed is not where the index holds it.
    Set(stored, "StreamIdentifier", Data::Variant::FromString("renamed"));
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) { reopened->DeleteDatastream(stored.GetRaw(), error); }),
              "Datastream not found in index.");
    Row gone;
    EXPECT_TRUE(reopened->GetDatastreamById(Id(stream, "DatastreamId"), gone.GetAddressOf(), nullptr));
    EXPECT_FALSE(gone);

    Row unsaved = Stream(*reopened, object, property, "u");
    EXPECT_TRUE(reopened->DeleteDatastream(unsaved.GetRaw(), nullptr));
    EXPECT_NE(Stream(*reopened, object, property, "u").GetRaw(), unsaved.GetRaw());
}

TEST_F(SpatioTemporal, ArgumentErrors) {
    Database db = Open(file, true);
    Row object = Object(*db, "o");
    Row row;
    struct Case {
        const char* name;
        std::function<void(Core::IErrorCode**)> call;
        const char* message;
    };
    Row location = Location(*db, 1, 2, 3);
    const std::vector<Case> cases = {
        {"object 0",
         [&](Core::IErrorCode** e) {
             db->GetOrAddDatastream(0, 1, "s", "n", "", "", "", "", nullptr, row.GetAddressOf(), e);
         },
         "ObjectId cannot be null"},
        {"property 0",
         [&](Core::IErrorCode** e) {
             db->GetOrAddDatastream(1, 0, "s", "n", "", "", "", "", nullptr, row.GetAddressOf(), e);
         },
         "PropertyId cannot be null"},
        {"null description",
         [&](Core::IErrorCode** e) {
             db->GetOrAddDatastream(1, 1, "s", "n", "", "", "", nullptr, nullptr, row.GetAddressOf(), e);
         },
         "Pointer of char must not be null!"},
        {"null out", [&](Core::IErrorCode** e) { db->FindObject("o", nullptr, e); },
         "Pointer to a pointer of struct Data::Interfaces::IRow must not be null! Address of return must be "
         "specified!"},
        {"null list",
         [&](Core::IErrorCode** e) {
             Core::Ptr<Data::Interfaces::ITable> table;
             db->GetLatestObservationsOfDatastreams(nullptr, 1, table.GetAddressOf(), e);
         },
         "Pointer of struct Data::Interfaces::IObjectList must not be null!"},
        {"no count",
         [&](Core::IErrorCode** e) {
             Core::Ptr<Data::Interfaces::ITable> table;
             db->GetLatestObservations(object.GetRaw(), nullptr, 0, table.GetAddressOf(), e);
         },
         "nObservations must be a positive value!"},
        {"count of all",
         [&](Core::IErrorCode** e) {
             Core::Ptr<Data::Interfaces::ITable> table;
             db->GetLatestObservations(nullptr, nullptr, 3, table.GetAddressOf(), e);
         },
         "nObservations must be one when requesting observations from all datastreams!"},
        {"null time",
         [&](Core::IErrorCode** e) { db->AddObservation(object.GetRaw(), nullptr, 1, location.GetRaw(), e); },
         "Pointer of struct Data::Interfaces::IDateTime must not be null!"},
        {"null location",
         [&](Core::IErrorCode** e) {
             db->AddObservation(object.GetRaw(), At("2024-01-01T00:00:00Z").GetInterface().GetRaw(), 1, nullptr, e);
         },
         "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IRow"},
        {"NaN value",
         [&](Core::IErrorCode** e) {
             db->AddObservation(object.GetRaw(), At("2024-01-01T00:00:00Z").GetInterface().GetRaw(), std::nan(""),
                                location.GetRaw(), e);
         },
         "Observation value must be a number, not NaN!"},
        {"reserved 1", [&](Core::IErrorCode** e) { db->Reserved1(nullptr, nullptr, e); }, "Function not implemented"},
        {"reserved 2", [&](Core::IErrorCode** e) { db->Reserved2(nullptr, nullptr, nullptr, e); },
         "Function not implemented"},
        {"reserved 3", [&](Core::IErrorCode** e) { db->Reserved3(e); }, "Function not implemented"},
    };
    for (const Case& c : cases) {
        std::int32_t code = 0;
        EXPECT_EQ(ErrorCodeOf(c.call, &code), c.message) << c.name;
        EXPECT_EQ(code, 2) << c.name;
    }
    // Failed observations took no row.
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM Observations;"), "0\n");
}

// --- Observations ----------------------------------------------------------------------

TEST_F(SpatioTemporal, ObservationTimesAreSignedMilliseconds) {
    Database db = Open(file, true);
    Row stream = Stream(*db, Object(*db, "o"), Property(*db, "p"), "s");
    Row location = Location(*db, 0, 0, 0);
    Core::Ptr<Data::Interfaces::IDateTime> fine;
    Data_CreateDateTimeFromPosixTime(1700000000, fine.GetAddressOf());
    fine->AddTicks(9999); // 0.9999 ms
    EXPECT_TRUE(db->AddObservation(stream.GetRaw(), fine.GetRaw(), 1, location.GetRaw(), nullptr));
    Observe(*db, stream, "1969-12-31T23:59:59.500Z", 2, location);
    Observe(*db, stream, "1900-01-01T00:00:00.999Z", 3, location);
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT ObservedTimestamp FROM Observations ORDER BY ObservationId;"),
              "1700000000000\n-500\n-2208988799001\n");
    EXPECT_EQ(Shell(file, "SELECT DateTimeFrom, DateTimeTo FROM Datastreams;"),
              "1900-01-01T00:00:00.999000000Z|2023-11-14T22:13:20.000000000Z\n");

    Core::Ptr<Data::Interfaces::ITable> table;
    ASSERT_TRUE(db->GetObservations(stream.GetRaw(), nullptr, At("1969-12-31T23:59:59.500Z").GetInterface().GetRaw(),
                                    fine.GetRaw(), table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservedTimestamp"), (std::vector<std::int64_t>{1700000000000, -500}));
    table = nullptr;
    ASSERT_TRUE(db->GetObservations(nullptr, nullptr, nullptr, At("1969-12-31T23:59:59.499Z").GetInterface().GetRaw(),
                                    table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservedTimestamp"), (std::vector<std::int64_t>{-2208988799001}));
}

TEST_F(SpatioTemporal, AddObservationIfNewerAndTheStreamsTimeSpan) {
    Database db = Open(file, true);
    Row stream = Stream(*db, Object(*db, "o"), Property(*db, "p"), "s");
    Row location = Location(*db, 0, 0, 0);
    auto ifNewer = [&](const char* time) {
        EXPECT_TRUE(db->AddObservationIfNewer(stream.GetRaw(), At(time).GetInterface().GetRaw(), 1, location.GetRaw(),
                                              nullptr));
    };
    ifNewer("1960-01-01T00:00:00Z");
    ifNewer("2024-01-01T00:00:00Z");
    ifNewer("2024-01-01T00:00:00Z");
    ifNewer("2023-01-01T00:00:00Z");
    Observe(*db, stream, "1950-01-01T00:00:00Z", 1, location);
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM Observations; SELECT DateTimeFrom, DateTimeTo FROM Datastreams;"),
              "3\n1950-01-01T00:00:00.000000000Z|2024-01-01T00:00:00.000000000Z\n");
}

TEST_F(SpatioTemporal, ObservationQueries) {
    Database db = Open(file, true);
    Row object = Object(*db, "o");
    Row property = Property(*db, "p");
    Row a = Stream(*db, object, property, "a");
    Row b = Stream(*db, object, property, "b");
    Row empty = Stream(*db, object, property, "empty");
    Row here = Location(*db, 1, 1, 1);
    Row there = Location(*db, 2, 2, 2);
    Observe(*db, a, "2024-01-01T00:00:00Z", 1, here);
    Observe(*db, a, "2024-01-03T00:00:00Z", 3, there);
    Observe(*db, a, "2024-01-02T00:00:00Z", 2, here);
    Observe(*db, b, "2024-01-05T00:00:00Z", 5, here);
    EXPECT_EQ(Observations(*db, a).GetRowCount(), 0);
    Save(*db);
    EXPECT_TRUE(db->CreateObservationIndex(nullptr));
    EXPECT_TRUE(db->CreateObservationIndex(nullptr));
    EXPECT_EQ(Shell(file, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='Observations';"),
              "Observations_DatastreamIdObservedTimestamp\n");
    EXPECT_TRUE(db->RebuildObservationIndex(nullptr));

    const Data::Table all = Observations(*db, a);
    EXPECT_EQ(all.GetName(), "Observations");
    EXPECT_EQ(Column(all, "ObservedTimestamp").size(), 3u);
    EXPECT_EQ(Column(all, "ObservationId"), (std::vector<std::int64_t>{2, 3, 1}));
    // A result table is the caller's: adding to it changes nothing.
    all.GetInterface()->AddRow();
    EXPECT_EQ(Observations(*db, a).GetRowCount(), 3);

    Core::Ptr<Data::Interfaces::ITable> table;
    ASSERT_TRUE(db->GetLatestObservations(a.GetRaw(), here.GetRaw(), 5, table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservationId"), (std::vector<std::int64_t>{3, 1}));
    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservations(nullptr, nullptr, 1, table.GetAddressOf(), nullptr));
    EXPECT_EQ(Data::Table(table).GetName(), "LatestObservations");
    EXPECT_EQ(Column(Data::Table(table), "ObservationId"), (std::vector<std::int64_t>{2, 4}));
    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservations(nullptr, here.GetRaw(), 1, table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservationId"), (std::vector<std::int64_t>{4}));

    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservationsOfObject(object.GetRaw(), table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservedValue"), (std::vector<std::int64_t>{3, 5}));

    Data::ObjectList streams;
    streams.GetInterface()->Add(b.GetRaw());
    streams.GetInterface()->Add(empty.GetRaw());
    streams.GetInterface()->Add(a.GetRaw());
    table = nullptr;
    ASSERT_TRUE(
        db->GetLatestObservationsOfDatastreams(streams.GetInterface().GetRaw(), 5, table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservationId"), (std::vector<std::int64_t>{4, 2}));
    Data::ObjectList none;
    none.GetInterface()->Add(empty.GetRaw());
    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservationsOfDatastreams(none.GetInterface().GetRaw(), 1, table.GetAddressOf(), nullptr));
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(table->GetColumnCount(), 6);
    EXPECT_EQ(std::string(table->GetName()), "Observations");

    // New streams are not asked of the store.
    Row newObject = Object(*db, "new");
    Stream(*db, newObject, property, "n");
    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservationsOfObject(newObject.GetRaw(), table.GetAddressOf(), nullptr));
    EXPECT_EQ(table->GetColumnCount(), 0);

    // Deleting a stream deletes its stored and its unsaved observations.
    Observe(*db, a, "2024-02-01T00:00:00Z", 9, here);
    Observe(*db, b, "2024-02-01T00:00:00Z", 9, here);
    EXPECT_TRUE(db->DeleteDatastream(a.GetRaw(), nullptr));
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT DatastreamId, count(*) FROM Observations GROUP BY DatastreamId; SELECT "
                          "StreamIdentifier FROM Datastreams ORDER BY 1;"),
              "2|2\nb\nempty\nn\n");
    EXPECT_TRUE(db->DropObservationIndex(nullptr));
    EXPECT_TRUE(db->DropObservationIndex(nullptr));
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='Observations';"), "0\n");
}

} // namespace

// --- Against a model -------------------------------------------------------------------

namespace {

std::string Number(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Random adds, updates, deletions, saves and reopenings through a store that `open`
// opens (again), logged for the Python model, which replays them and compares the
// saved file. Returns the log.
std::string RunModelSteps(std::uint64_t seed, const std::function<Database()>& open) {
    std::mt19937_64 random(seed);
    auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    const std::vector<std::string> identifiers = {"a", "b", "a%", "%b", "c_d", "A"};
    const std::vector<std::string> names = {"temp", "Temp", "hum"};
    const std::vector<std::string> streams = {"s1", "S1", "s2"};
    const std::vector<double> coordinates = {0.0, 0.1, 14.5, -3.25};
    std::ostringstream log;

    Database db = open();
    if (!db)
        return "no database";
    std::vector<Row> held;
    auto rows = [&](auto method) {
        Core::Ptr<Data::Interfaces::IObjectList> list;
        EXPECT_TRUE(((*db).*method)(list.GetAddressOf(), nullptr));
        return Data::ObjectList(list).ToVector<Data::Interfaces::IRow>();
    };
    for (int step = 0; step < 400; ++step) {
        const std::size_t op = pick(100);
        if (op < 10) {
            const std::string& identifier = identifiers[pick(identifiers.size())];
            const std::string name = "n" + std::to_string(step);
            Row object = Object(*db, identifier.c_str(), name.c_str());
            held.push_back(object);
            log << "obj " << Id(object, "ObjectId") << ' ' << identifier << ' ' << name << '\n';
        } else if (op < 16) {
            const std::string& name = names[pick(names.size())];
            log << "prop " << Id(Property(*db, name.c_str()), "PropertyId") << ' ' << name << '\n';
        } else if (op < 26) {
            const auto objects = rows(&ZR::Interfaces::ISpatioTemporalDatabase3::GetObjects);
            const auto properties = rows(&ZR::Interfaces::ISpatioTemporalDatabase3::GetProperties);
            if (objects.empty() || properties.empty())
                continue;
            const Row object = objects[pick(objects.size())];
            const Row property = properties[pick(properties.size())];
            const std::string& identifier = streams[pick(streams.size())];
            Row stream = Stream(*db, object, property, identifier.c_str());
            log << "ds " << Id(stream, "DatastreamId") << ' ' << Id(object, "ObjectId") << ' '
                << Id(property, "PropertyId") << ' ' << identifier << '\n';
        } else if (op < 32) {
            const double x = coordinates[pick(4)], y = coordinates[pick(4)], z = coordinates[pick(4)];
            log << "loc " << Id(Location(*db, x, y, z), "LocationId") << ' ' << Number(x) << ' ' << Number(y) << ' '
                << Number(z) << '\n';
        } else if (op < 70) {
            const auto datastreams = rows(&ZR::Interfaces::ISpatioTemporalDatabase3::GetDatastreams);
            const auto locations = rows(&ZR::Interfaces::ISpatioTemporalDatabase3::GetLocations);
            if (datastreams.empty() || locations.empty())
                continue;
            const Row stream = datastreams[pick(datastreams.size())];
            const Row location = locations[pick(locations.size())];
            // 1950 to 2030, in whole milliseconds.
            const std::int64_t ms = -631152000000 + static_cast<std::int64_t>(random() % 2524608000000ULL);
            const double value = static_cast<double>(static_cast<std::int64_t>(random() % 2000001) - 1000000) / 1000.0;
            Core::Ptr<Data::Interfaces::IDateTime> time;
            Data_CreateDateTimeFromPosixTime(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000), time.GetAddressOf());
            time->AddMilliseconds(static_cast<double>(((ms % 1000) + 1000) % 1000));
            const bool ifNewer = op >= 60;
            if (ifNewer)
                EXPECT_TRUE(
                    db->AddObservationIfNewer(stream.GetRaw(), time.GetRaw(), value, location.GetRaw(), nullptr));
            else
                EXPECT_TRUE(db->AddObservation(stream.GetRaw(), time.GetRaw(), value, location.GetRaw(), nullptr));
            log << (ifNewer ? "obsnew " : "obs ") << Id(stream, "DatastreamId") << ' ' << Id(location, "LocationId")
                << ' ' << ms << ' ' << Number(value) << '\n';
        } else if (op < 80) {
            const auto objects = rows(&ZR::Interfaces::ISpatioTemporalDatabase3::GetObjects);
            if (objects.empty())
                continue;
            const Row object = objects[pick(objects.size())];
            if (op < 76) {
                const double x = coordinates[pick(4)], y = coordinates[pick(4)], z = coordinates[pick(4)];
                EXPECT_TRUE(db->SetObjectLocation(object.GetRaw(), x, y, z, nullptr));
                log << "setloc " << Id(object, "ObjectId") << ' ' << Number(x) << ' ' << Number(y) << ' ' << Number(z)
                    << '\n';
            } else {
                EXPECT_TRUE(db->DeleteObjectLocation(object.GetRaw(), nullptr));
                log << "delloc " << Id(object, "ObjectId") << '\n';
            }
        } else if (op < 84) {
            const auto datastreams = rows(&ZR::Interfaces::ISpatioTemporalDatabase3::GetDatastreams);
            if (datastreams.empty())
                continue;
            const Row stream = datastreams[pick(datastreams.size())];
            EXPECT_TRUE(db->DeleteDatastream(stream.GetRaw(), nullptr));
            log << "delds " << Id(stream, "DatastreamId") << '\n';
        } else if (op < 88) {
            // Rows kept since they were handed out, across saves.
            if (held.empty())
                continue;
            const Row object = held[pick(held.size())];
            const std::string name = "r" + std::to_string(step);
            Set(object, "ObjectName", Data::Variant::FromString(name));
            log << "rename " << Id(object, "ObjectId") << ' ' << name << '\n';
        } else if (op < 91) {
            const auto properties = rows(&ZR::Interfaces::ISpatioTemporalDatabase3::GetProperties);
            if (properties.empty())
                continue;
            const Row property = properties[pick(properties.size())];
            const std::string text = "d" + std::to_string(step);
            Set(property, "PropertyDescription", Data::Variant::FromString(text));
            log << "desc " << Id(property, "PropertyId") << ' ' << text << '\n';
        } else if (op < 98) {
            Save(*db);
            log << "save\n";
        } else {
            held.clear();
            db = nullptr;
            db = open();
            if (!db)
                return "no database";
            log << "reopen\n";
        }
    }
    Save(*db);
    log << "save\n";
    return log.str();
}

// "OK\n" when the file holds what the model makes of the log.
std::string ModelCheck(const ZrTesting::TempFolder& folder, const std::string& log, const std::string& file) {
    const std::string logFile = folder / "operations.txt";
    std::ofstream(logFile) << log;
    const auto result = ZrTesting::RunCommand(
        {"/usr/bin/python3", ZR_SPATIO_TEMPORAL_TEST_DATA "/spatiotemporal_model.py", logFile, file}, true);
    EXPECT_EQ(result.status, 0);
    return result.output;
}

class SpatioTemporalModel : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SpatioTemporalModel, SavedFileMatchesThePythonModel) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "store.sqlite";
    const std::string log = RunModelSteps(GetParam(), [&] { return Open(file, true); });
    EXPECT_EQ(ModelCheck(folder, log, file), "OK\n");
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpatioTemporalModel, ::testing::Values(1u, 2u, 3u, 20261219u));

} // namespace

// --- Through the direct database access service ----------------------------------------

namespace {

using Client = Core::Ptr<ZR::Interfaces::IDirectDatabaseAccessServices>;

// One stand-in service for the suite. Each test makes its databases with the local
// store (the service never creates tables) and lists them in the manifest.
class RemoteSpatioTemporal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<ZrTesting::TempFolder>();
        s_server = std::make_unique<ZrTesting::DdaServer>(ZR_DDA_SERVER_SCRIPT, s_folder->Path());
        if (!s_server->Start())
            s_server.reset();
    }
    static void TearDownTestSuite() {
        s_server.reset();
        s_folder.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(s_server) << "the stand-in service did not start (/usr/bin/python3)";
        s_names.clear();
        s_apiKey.clear();
        WriteManifest();
    }

    static void WriteManifest() {
        std::string json = "{";
        if (!s_apiKey.empty())
            json += "\"apiKey\": \"" + s_apiKey + "\", ";
        json += "\"databases\": [";
        for (std::size_t i = 0; i < s_names.size(); ++i)
            json += std::string(i == 0 ? "" : ", ") + "{\"name\": \"" + s_names[i] + "\", \"file\": \"" + s_names[i] +
                    ".sqlite\"}";
        s_server->WriteManifest(json + "]}");
    }

    // A new server database with the six tables (or those the SQL leaves).
    static std::string NewDatabase(const std::string& name, const std::string& sql = {}) {
        const std::string file = *s_folder / (name + ".sqlite");
        std::filesystem::remove(file);
        { Open(file, true); }
        // Back from the write-ahead log, so that every connection sees one file.
        Shell(file, "PRAGMA journal_mode=DELETE;" + sql);
        s_names.push_back(name);
        WriteManifest();
        return file;
    }

    static std::string Url(const std::string& name) { return s_server->Address() + "/databases/" + name; }

    static Database OpenRemote(const std::string& url, bool writable, Data::Interfaces::ISecureString* key = nullptr) {
        Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> db;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_TRUE(ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService2(url.c_str(), key, writable,
                                                                           db.GetAddressOf(), error.GetAddressOf()))
            << (error ? error->GetMessage() : "");
        return db ? db.Cast<ZR::Interfaces::ISpatioTemporalDatabase3>() : nullptr;
    }

    static std::string RemoteError(const std::string& url, bool writable) {
        Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> db;
        const std::string message = ErrorCodeOf([&](Core::IErrorCode** error) {
            ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService2(url.c_str(), nullptr, writable, db.GetAddressOf(),
                                                                   error);
        });
        EXPECT_TRUE(db.IsEmpty());
        return message;
    }

    static Client Connect() {
        Client client;
        Core::ErrorCode error;
        EXPECT_TRUE(ZRCore_CreateDirectDatabaseAccessServiceClient(s_server->Address().c_str(), client.GetAddressOf(),
                                                                   error.GetAddressOf()))
            << error.GetMessage();
        return client;
    }

    // Requests to the service whose path ends so.
    static std::size_t Count(const std::string& ending) {
        std::size_t count = 0;
        for (const auto& request : s_server->Requests())
            if (request.Path.size() >= ending.size() &&
                request.Path.compare(request.Path.size() - ending.size(), ending.size(), ending) == 0)
                ++count;
        return count;
    }

    inline static std::unique_ptr<ZrTesting::TempFolder> s_folder;
    inline static std::unique_ptr<ZrTesting::DdaServer> s_server;
    inline static std::vector<std::string> s_names;
    inline static std::string s_apiKey;
};

// What both stores must agree on: every column but the times of writing.
std::string Contents(const std::string& file) {
    return Shell(file, "SELECT ObjectId, quote(ObjectIdentifier), quote(ObjectName), quote(ObjectDescription), "
                       "quote(ObjectMetadata) FROM Objects ORDER BY 1;"
                       "SELECT PropertyId, quote(PropertyName), quote(PropertyDescription), quote(PropertyMetadata) "
                       "FROM Properties ORDER BY 1;"
                       "SELECT DatastreamId, ObjectId, PropertyId, quote(StreamIdentifier), quote(StreamName), "
                       "quote(StreamSource), quote(StreamPropertyUnit), quote(StreamObservationType), "
                       "quote(StreamDescription), quote(StreamMetadata), quote(DateTimeFrom), quote(DateTimeTo) FROM "
                       "Datastreams ORDER BY 1;"
                       "SELECT quote(ObservationId), quote(DatastreamId), quote(LocationId), quote(ObservedTimestamp), "
                       "quote(ObservedValue) FROM Observations ORDER BY 1;"
                       "SELECT quote(LocationId), quote(Longitude), quote(Latitude), quote(Altitude) FROM Locations "
                       "ORDER BY 1;"
                       "SELECT quote(ObjectId), quote(Longitude), quote(Latitude), quote(Altitude) FROM "
                       "ObjectLocations ORDER BY 1;");
}

TEST_F(RemoteSpatioTemporal, SameOperationsGiveTheSameDatabaseAsTheLocalStore) {
    for (const std::uint64_t seed : {1u, 2u, 3u, 20261219u}) {
        const std::string name = "model" + std::to_string(seed);
        const std::string remote = NewDatabase(name);
        const std::string remoteLog = RunModelSteps(seed, [&] { return OpenRemote(Url(name), true); });
        ZrTesting::TempFolder folder;
        const std::string local = folder / "local.sqlite";
        const std::string localLog = RunModelSteps(seed, [&] { return Open(local, true); });
        EXPECT_EQ(remoteLog, localLog) << seed;
        EXPECT_EQ(ModelCheck(folder, remoteLog, remote), "OK\n") << seed;
        EXPECT_EQ(Contents(remote), Contents(local)) << seed;
    }
}

TEST_F(RemoteSpatioTemporal, OpeningChecksTheAddress) {
    NewDatabase("st");
    const std::string address = s_server->Address();
    EXPECT_EQ(RemoteError(address + "/databases/st/dda", true),
              "Invalid url provided. This function expects legacy URL with database name included within the "
              "endpoint! You provided: " +
                  address + "/databases/st/dda");
    EXPECT_EQ(RemoteError(address + "/st", true),
              "Url does not contain 'databases' part. You provided: " + address + "/st");
    // User information never reaches the message.
    EXPECT_EQ(RemoteError("http://user:secret@127.0.0.1:1/st", true).find("secret"), std::string::npos);
    // Slashes after the name are dropped.
    Database db = OpenRemote(address + "/databases/st//", true);
    ASSERT_TRUE(db);
    EXPECT_FALSE(db->IsReadOnly());
    EXPECT_NE(RemoteError(Url("unknown"), true).find("Database not found"), std::string::npos);

    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> out;
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) {
                  ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService(nullptr, nullptr, out.GetAddressOf(), error);
              }),
              "Pointer of char must not be null!");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) {
                  ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService3(nullptr, "st", true, out.GetAddressOf(),
                                                                         error);
              }),
              "Pointer of struct ZR::Interfaces::IDirectDatabaseAccessServices must not be null!");

    // Over a client of the caller's, which keeps working after the database is gone.
    Client client = Connect();
    ASSERT_TRUE(ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService3(client.GetRaw(), "st", true, out.GetAddressOf(),
                                                                       nullptr));
    Database third = out.Cast<ZR::Interfaces::ISpatioTemporalDatabase3>();
    Object(*third, "o");
    Save(*third);
    out = nullptr;
    third = nullptr;
    EXPECT_EQ(Shell(*s_folder / "st.sqlite", "SELECT ObjectIdentifier FROM Objects;"), "o\n");
}

TEST_F(RemoteSpatioTemporal, AnswersThatAreNoDatabaseFailTheOpen) {
    NewDatabase("junk");
    const std::string path = "/services/dda/databases/junk/multi/query";
    for (const char* body : {"not a database at all, but long enough to be read as one", ""}) {
        s_server->WriteManifest(R"({"databases": [{"name": "junk", "file": "junk.sqlite"}], "answers": {"POST )" +
                                path + R"(": {"status": 200, "body": ")" + body + R"("}}})");
        EXPECT_FALSE(RemoteError(Url("junk"), false).empty()) << body;
    }
}

TEST_F(RemoteSpatioTemporal, ApiKeyGoesWithEveryRequest) {
    NewDatabase("keyed");
    s_apiKey = "k3y";
    WriteManifest();
    EXPECT_NE(RemoteError(Url("keyed"), true).find("401"), std::string::npos);
    s_server->ClearRequests();
    const auto key = DdaTests::MakeKey("k3y");
    Database db = OpenRemote(Url("keyed"), true, key.GetRaw());
    ASSERT_TRUE(db);
    Object(*db, "o");
    Save(*db);
    const auto requests = s_server->Requests();
    ASSERT_GE(requests.size(), 2u);
    for (const auto& request : requests) {
        std::string sent;
        for (const auto& [name, value] : request.Headers)
            if (name == "x-api-key")
                sent = value;
        EXPECT_EQ(sent, "k3y") << request.Path;
    }
}

TEST_F(RemoteSpatioTemporal, ReadOnlyStoreSendsNoWrite) {
    NewDatabase("ro", "INSERT INTO Objects VALUES (3, 'a', 'A', NULL, NULL, '2024-01-01T00:00:00Z', "
                      "'2024-01-01T00:00:00Z');");
    Core::Ptr<ZR::Interfaces::ISpatioTemporalDatabase> opened;
    ASSERT_TRUE(ZRData_OpenRemoteSpatioTemporalDatabaseFromDdaService(Url("ro").c_str(), nullptr, opened.GetAddressOf(),
                                                                      nullptr));
    Database db = opened.Cast<ZR::Interfaces::ISpatioTemporalDatabase3>();
    EXPECT_TRUE(db->IsReadOnly());
    EXPECT_FALSE(db->CanExportDatabase(0));
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) {
                  Core::Ptr<Data::Interfaces::IArray> bytes;
                  db->ExportDatabase(0, bytes.GetAddressOf(), error);
              }),
              "Database export to choosen format in not yet implemented");
    Row object;
    ASSERT_TRUE(db->FindObject("a", object.GetAddressOf(), nullptr));
    ASSERT_TRUE(object);
    EXPECT_TRUE(Cell(object, "Inserted").IsDateTime());
    EXPECT_EQ(Id(Object(*db, "b"), "ObjectId"), 4);
    s_server->ClearRequests();
    const std::string refused =
        "Database " + s_server->Address() + " was opened as read only! Write operations are not permited";
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) { db->SaveChanges(error); }), refused);
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) { db->CreateObservationIndex(error); }), refused);
    EXPECT_TRUE(s_server->Requests().empty());
}

TEST_F(RemoteSpatioTemporal, TablesMissingAtOpening) {
    NewDatabase("nolocations", "DROP TABLE ObjectLocations;");
    Database db = OpenRemote(Url("nolocations"), true);
    ASSERT_TRUE(db);
    Row object = Object(*db, "o");
    Save(*db);
    EXPECT_TRUE(db->SetObjectLocation(object.GetRaw(), 1, 2, 3, nullptr));
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) { db->SaveChanges(error); }), "Function not implemented");
    // Only a location never stored can be deleted: nothing to send.
    EXPECT_TRUE(db->DeleteObjectLocation(object.GetRaw(), nullptr));
    Save(*db);

    NewDatabase("noproperties", "DROP TABLE Properties;");
    EXPECT_EQ(RemoteError(Url("noproperties"), true), "no such table: Properties");
}

TEST_F(RemoteSpatioTemporal, FailedStatementFailsTheWholeSave) {
    const std::string file = NewDatabase(
        "refusing", "CREATE TRIGGER refuse BEFORE INSERT ON Observations WHEN NEW.ObservedValue = 666 BEGIN SELECT "
                    "RAISE(ABORT, 'refused value'); END;");
    Database db = OpenRemote(Url("refusing"), true);
    ASSERT_TRUE(db);
    Row object = Object(*db, "o'; DROP TABLE Objects; --", "");
    Row stream = Stream(*db, object, Property(*db, "p"), "s");
    Row location = Location(*db, 1, 2, 3);
    EXPECT_TRUE(db->SetObjectLocation(object.GetRaw(), 0.1, -3.25, 1e300, nullptr));
    Observe(*db, stream, "2024-05-01T10:00:00Z", 1, location);
    Observe(*db, stream, "2024-05-02T10:00:00Z", 666, location);
    // Statement 0 opens the transaction, then Objects, ObjectLocations, Properties,
    // Datastreams, Locations and the first observation.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) { db->SaveChanges(error); }),
              "INSERT FAILED (Observations): Row: 7, Message: refused value");
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM Objects; SELECT count(*) FROM Observations;"), "0\n0\n");

    Shell(file, "DROP TRIGGER refuse;");
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT ObjectIdentifier, quote(ObjectName) FROM Objects; SELECT count(*) FROM "
                          "Observations; SELECT quote(Longitude), quote(Latitude), quote(Altitude) FROM "
                          "ObjectLocations;"),
              "o'; DROP TABLE Objects; --|''\n2\n0.1|-3.25|1.0e+300\n");

    // A text with a zero byte has no literal: refused before anything is sent.
    s_server->ClearRequests();
    Set(object, "ObjectName", Data::Variant::FromString(std::string("a\0b", 3)));
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** error) { db->SaveChanges(error); }),
              "Parameter value contains a zero byte and has no text literal!");
    EXPECT_TRUE(s_server->Requests().empty());
}

TEST_F(RemoteSpatioTemporal, DeletionsAreSentOnceAndCountersFollowTheStore) {
    const std::string file =
        NewDatabase("counters", "INSERT INTO Objects VALUES (7, 'a', 'A', NULL, NULL, '2024-01-01T00:00:00Z', "
                                "'2024-01-01T00:00:00Z'); INSERT INTO Locations VALUES (41, 1, 2, 3, 0); INSERT INTO "
                                "Observations VALUES (90, 5, 41, 0, 1, 0);");
    Database db = OpenRemote(Url("counters"), true);
    ASSERT_TRUE(db);
    Row object = Object(*db, "b");
    EXPECT_EQ(Id(object, "ObjectId"), 8);
    EXPECT_EQ(Id(Location(*db, 9, 9, 9), "LocationId"), 42);
    Row stream = Stream(*db, object, Property(*db, "p"), "s");
    Row location = Location(*db, 1, 2, 3);
    EXPECT_EQ(Id(location, "LocationId"), 41);
    Observe(*db, stream, "2024-05-01T10:00:00Z", 1, location);
    Observe(*db, stream, "2024-05-02T10:00:00Z", 2, location);
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT ObservationId FROM Observations ORDER BY 1;"), "90\n91\n92\n");

    EXPECT_TRUE(db->DeleteDatastream(stream.GetRaw(), nullptr));
    Save(*db);
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM Datastreams; SELECT ObservationId FROM Observations;"), "0\n90\n");
    // Nothing left to write: no batch is sent.
    s_server->ClearRequests();
    Save(*db);
    EXPECT_EQ(Count("/multi/exec"), 0u);
}

TEST_F(RemoteSpatioTemporal, ObservationQueries) {
    const std::string file = NewDatabase("queries");
    Database db = OpenRemote(Url("queries"), true);
    ASSERT_TRUE(db);
    Row object = Object(*db, "o");
    Row property = Property(*db, "p");
    Row a = Stream(*db, object, property, "a");
    Row b = Stream(*db, object, property, "b");
    Row empty = Stream(*db, object, property, "empty");
    Row here = Location(*db, 1, 1, 1);
    Row there = Location(*db, 2, 2, 2);
    Observe(*db, a, "2024-01-01T00:00:00Z", 1, here);
    Observe(*db, a, "2024-01-03T00:00:00Z", 3, there);
    Observe(*db, a, "2024-01-02T00:00:00Z", 2, here);
    Observe(*db, b, "2024-01-05T00:00:00Z", 5, here);
    Save(*db);
    EXPECT_TRUE(db->CreateObservationIndex(nullptr));
    EXPECT_TRUE(db->RebuildObservationIndex(nullptr));
    EXPECT_EQ(Shell(file, "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='Observations';"),
              "Observations_DatastreamIdObservedTimestamp\n");

    const Data::Table all = Observations(*db, a);
    EXPECT_EQ(all.GetName(), "Observations");
    EXPECT_EQ(Column(all, "ObservationId"), (std::vector<std::int64_t>{2, 3, 1}));
    Core::Ptr<Data::Interfaces::ITable> table;
    ASSERT_TRUE(db->GetObservations(a.GetRaw(), here.GetRaw(), At("2024-01-01T12:00:00Z").GetInterface().GetRaw(),
                                    nullptr, table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservationId"), (std::vector<std::int64_t>{3}));
    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservations(a.GetRaw(), nullptr, 2, table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservationId"), (std::vector<std::int64_t>{2, 3}));
    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservations(nullptr, nullptr, 1, table.GetAddressOf(), nullptr));
    EXPECT_EQ(Data::Table(table).GetName(), "LatestObservations");
    EXPECT_EQ(Column(Data::Table(table), "ObservationId"), (std::vector<std::int64_t>{2, 4}));
    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservations(nullptr, here.GetRaw(), 1, table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservationId"), (std::vector<std::int64_t>{4}));
    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservationsOfObject(object.GetRaw(), table.GetAddressOf(), nullptr));
    EXPECT_EQ(Column(Data::Table(table), "ObservedValue"), (std::vector<std::int64_t>{3, 5}));

    // The newest of each stream, streams without one left out, 400 streams a query.
    Data::ObjectList streams;
    streams.GetInterface()->Add(b.GetRaw());
    streams.GetInterface()->Add(empty.GetRaw());
    for (int i = 0; i < 399; ++i)
        streams.GetInterface()->Add(a.GetRaw());
    s_server->ClearRequests();
    table = nullptr;
    ASSERT_TRUE(
        db->GetLatestObservationsOfDatastreams(streams.GetInterface().GetRaw(), 1, table.GetAddressOf(), nullptr));
    EXPECT_EQ(Count("/multi/query"), 2u);
    const std::vector<std::int64_t> ids = Column(Data::Table(table), "ObservationId");
    ASSERT_EQ(ids.size(), 400u);
    EXPECT_EQ(ids[0], 4);
    EXPECT_EQ(ids[399], 2);
    Data::ObjectList none;
    none.GetInterface()->Add(empty.GetRaw());
    table = nullptr;
    ASSERT_TRUE(db->GetLatestObservationsOfDatastreams(none.GetInterface().GetRaw(), 1, table.GetAddressOf(), nullptr));
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(table->GetColumnCount(), 6);

    EXPECT_TRUE(db->DropObservationIndex(nullptr));
    EXPECT_EQ(Shell(file, "SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name='Observations';"), "0\n");
}

} // namespace
