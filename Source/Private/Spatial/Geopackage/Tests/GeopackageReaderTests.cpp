// Reading GeoPackages: box queries through the R-tree, row windows, type mapping and
// failures.
#include "GeopackageTestSupport.h"

#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>

#include <ZrTesting/Exceptions.h>
#include <ZrTesting/TempFolder.h>

#include <Platform/Threading/ParallelFor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

using namespace GeopackageTesting;

namespace {

// The result is a set, so repeated codes collapse. MakeParcels gives each shape its own code,
// which makes the set an exact list of the shapes loaded, but a shape loaded twice shows up only
// in a separate count.
std::set<std::int64_t> Codes(ShapeLayerImpl& layer) {
    std::set<std::int64_t> codes;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
        codes.insert(layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))->GetAttributeValue("code").Value.ToInt64());
    return codes;
}

} // namespace

// The expected result comes from comparing each parcel's box in memory with each query box, so it
// depends neither on the file nor on its index. SQLite keeps R-tree bounds as 32-bit floats
// rounded outward, while the scan compares doubles, so rows that only the rounded bounds let
// through would break the equality.
TEST(GeopackageReader, BoxQueriesEqualABruteForceScan) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "boxes.gpkg";
    auto layer = MakeParcels(3000, 3);
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *layer));
    // The fixed seed makes the 25 queries the same on every run with the same library.
    std::mt19937 random(99);
    // Positions run from 50 below to 50 above the range MakeParcels draws corners from, so a box
    // can hang over the edge of the data or miss it.
    std::uniform_real_distribution<double> position(-50.0, 1050.0), size(0.0, 200.0);
    for (int query = 0; query < 25; ++query) {
        std::vector<Gp::Box2> boxes;
        // Gives 1, 2 and 3 boxes in turn: query 0 has one, query 1 two, query 2 three, query 3 one
        // again.
        const int count = 1 + query % 3;
        for (int b = 0; b < count; ++b) {
            const double x = position(random), y = position(random);
            // Values in a braced list are evaluated left to right, so the width is drawn before
            // the height and the sequence stays reproducible. Sizes are not negative, so min never
            // exceeds max here.
            boxes.push_back({{x, y}, {x + size(random), y + size(random)}});
        }
        // A parcel spanning 5 to 10 on both axes would pass the overlap comparisons against this
        // inverted box, so the scan tests min against max first. The load has to leave the box out
        // too, while still answering the valid one beside it.
        if (query == 0)
            boxes.push_back({{10, 10}, {5, 5}}); // invalid: ignored
        std::set<std::int64_t> expected;
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
            ShapeObjectImpl* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            // The comparisons are inclusive: a parcel that only touches the edge of a box belongs
            // to the result. The boxes are joined by "or", so one hit is enough.
            for (const Gp::Box2& box : boxes)
                if (box.min.x <= box.max.x && box.min.y <= box.max.y && shape->Box.min.x <= box.max.x &&
                    box.min.x <= shape->Box.max.x && shape->Box.min.y <= box.max.y && box.min.y <= shape->Box.max.y)
                    expected.insert(shape->GetAttributeValue("code").Value.ToInt64());
        }
        auto loaded = CreateShapeLayer(0);
        ASSERT_TRUE(io->Load(path, *loaded, 0, Gp::CountAll, boxes, ZR::Api::Data::Filter()));
        EXPECT_EQ(Codes(*loaded), expected) << "query " << query;
        // A parcel lying in two query boxes must be loaded once. The set from Codes would hide a
        // second copy, the object count does not.
        EXPECT_EQ(static_cast<std::size_t>(loaded->GetShapeObjectCount()), expected.size());
    }
}

// A row window counts the rows that exist, not the key values, so gaps left by deleted rows must
// not shift or shorten it.
TEST(GeopackageReader, RowWindowsAndDeletedRows) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "window.gpkg";
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *MakeParcels(10)));
    // Other software deletes rows (the R-tree follows through its delete trigger).
    ASSERT_EQ(ZrTesting::RunCommand({"sqlite3", path, "DELETE FROM parcels WHERE fid IN (3, 7)"}).status, 0);
    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(io->Load(path, *layer));
    EXPECT_EQ(layer->GetShapeObjectCount(), 8);
    // Rows 1, 2, 4, 5, 6, 8, 9 and 10 are left. Skipping two and taking three gives 4, 5 and 6,
    // whereas a window computed from fid values would start at 3. The layer still holds the eight
    // rows of the load before, so a count of 3 also shows that a load replaces the content.
    ASSERT_TRUE(io->Load(path, *layer, 2, 3, {}, ZR::Api::Data::Filter()));
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("fid").Value.ToInt64(), 4);
    EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{2})->GetAttributeValue("fid").Value.ToInt64(), 6);
}

// 9000 rows make four full batches of 2048 and a last one of 808. The test checks that putting the
// batches together again keeps each row in its place with its own values.
TEST(GeopackageReader, LargeLoadsKeepTableOrderValuesAndBoxes) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "large.gpkg";
    constexpr int Count = 9000;
    auto source = MakeParcels(Count, 11);
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *source));
    // NULL geometries and values on both sides of a batch boundary (rows go in batches of 2048).
    std::string edit;
    // The GeoPackage update triggers call ST_ functions that the plain sqlite3 shell does not
    // define, so the UPDATE below would fail while they exist. DROP TRIGGER without IF EXISTS also
    // makes the command fail if the writer names its triggers differently.
    for (const char* trigger : {"update1", "update2", "update3", "update4"})
        edit += std::string("DROP TRIGGER rtree_parcels_geometry_") + trigger + "; ";
    // Row 2048 ends the first batch and 2049 starts the second; 4097 starts the third. Rows 1 and
    // 9000 are the ends of the table.
    edit += "UPDATE parcels SET geometry = NULL WHERE fid IN (1, 2048, 2049, 9000); "
            "UPDATE parcels SET name = NULL, area = NULL WHERE fid IN (2048, 4097)";
    ASSERT_EQ(ZrTesting::RunCommand({"sqlite3", path, edit}).status, 0);
    // Row 2048 is in both sets, so one row arrives with neither a geometry nor a name and area.
    const std::set<std::int64_t> noGeometry = {1, 2048, 2049, 9000}, noValues = {2048, 4097};

    auto layer = CreateShapeLayer(0);
    ASSERT_TRUE(io->Load(path, *layer));
    ASSERT_EQ(layer->GetShapeObjectCount(), Count);
    // Collects the boxes of the source rows that kept their geometry, for the comparison with the
    // layer's extent after the loop.
    Gp::Box2 extent = Gp::Box2::Empty();
    for (int i = 0; i < Count; ++i) {
        ShapeObjectImpl* a = source->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        ShapeObjectImpl* b = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        const std::int64_t fid = i + 1;
        // Stops the test at the first row out of order, since from there on the comparisons would
        // pair different parcels.
        ASSERT_EQ(b->GetAttributeValue("fid").Value.ToInt64(), fid);
        EXPECT_EQ(b->GetAttributeValue("code").Value.ToInt64(), a->GetAttributeValue("code").Value.ToInt64());
        // A NULL column must stay a null value and not turn into a zero or an empty text.
        if (noValues.count(fid) != 0) {
            EXPECT_EQ(b->GetAttributeValue("name").Value.GetType(), ValueType::Null) << fid;
            EXPECT_EQ(b->GetAttributeValue("area").Value.GetType(), ValueType::Null) << fid;
        } else {
            EXPECT_EQ(b->GetAttributeValue("name").Value.GetString(), a->GetAttributeValue("name").Value.GetString());
            EXPECT_EQ(b->GetAttributeValue("area").Value.ToDouble(), a->GetAttributeValue("area").Value.ToDouble());
        }
        // A row with a NULL geometry still becomes a shape object with its attributes, but without
        // parts and without a valid box.
        if (noGeometry.count(fid) != 0) {
            EXPECT_TRUE(b->Parts.empty()) << fid;
            EXPECT_FALSE(b->HasValidBox()) << fid;
            // Skips the extent as well: the source parcel still has its box, but the row in the
            // file no longer contributes one.
            continue;
        }
        ASSERT_EQ(b->Parts.size(), 1u) << fid;
        // Points and boxes are compared exactly, without a tolerance, because the file stores
        // coordinates as doubles and reading them back must not change a bit of their value.
        EXPECT_EQ(b->Parts[0].Points, a->Parts[0].Points) << fid;
        EXPECT_EQ(b->Box.min, a->Box.min) << fid;
        EXPECT_EQ(b->Box.max, a->Box.max) << fid;
        extent.Extend({a->Box.min.x, a->Box.min.y});
        extent.Extend({a->Box.max.x, a->Box.max.y});
    }
    EXPECT_EQ(layer->GetExtent().min, extent.min);
    EXPECT_EQ(layer->GetExtent().max, extent.max);
    // The layer's own index answers box queries like a scan of the shapes.
    const Gp::Box2 box{{200, 300}, {400, 450}};
    // Holds pointers into the layer, so the layer has to outlive it. Comparing sizes also catches
    // a shape that the index reports twice.
    std::vector<ShapeObjectImpl*> found;
    layer->GetShapesInBoundingBox(box, found, false);
    std::size_t expected = 0;
    for (int i = 0; i < Count; ++i)
        expected += layer->GetShapeObjectAt(static_cast<std::uint64_t>(i))->IntersectsBoundingBox(box) ? 1 : 0;
    EXPECT_EQ(found.size(), expected);
    // Without this, an index and a scan that both found nothing would count as agreement.
    EXPECT_GT(expected, 0u);

    // The visit with a callback sees the same rows in the same order.
    auto reader = Core::MakeObject<Gp::impl::GeopackageReaderImpl>(path);
    // The fid expected in the next call. It moves on only inside the callback, so a skipped,
    // repeated or reordered row breaks the comparisons that follow.
    std::int64_t next = 1;
    reader->VisitGeometryTableRows("parcels", 0, Gp::CountAll, {}, ZR::Api::Data::Filter(),
                                   [&](std::int32_t type, std::vector<ShapePart>& parts, const auto& values) {
                                       EXPECT_EQ(values.at("fid").ToInt64(), next);
                                       // A NULL geometry gives no type either.
                                       const bool empty = noGeometry.count(next) != 0;
                                       // 3 is the kind MakeParcels creates its polygon layer with.
                                       EXPECT_EQ(type, empty ? 0 : 3) << next;
                                       EXPECT_EQ(parts.empty(), empty) << next;
                                       // The geometry comes through the type and parts arguments
                                       // and must not appear a second time among the column
                                       // values.
                                       EXPECT_EQ(values.count("geometry"), 0u);
                                       ++next;
                                   });
    // Proves that the callback ran for all 9000 rows; if it had never run, none of its checks
    // could have failed.
    EXPECT_EQ(next, Count + 1);
}

// The callback runs a second statement on the reader's own connection while the visit is still
// under way. The visit has to allow that without deadlock and without losing its place.
TEST(GeopackageReader, CallbacksMayUseTheConnectionDuringAVisit) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "busy.gpkg";
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *MakeParcels(5000)));
    // 40000 rows: far more than the visit decodes ahead of its callback.
    std::string grow = "DROP TRIGGER rtree_parcels_geometry_insert; ";
    // Each pass copies the whole table, so 5000 rows grow to 10000, 20000 and 40000. The INSERT
    // leaves out fid, and SQLite numbers the copies on from the largest key, so fids run from 1 to
    // 40000 without a gap.
    for (int i = 0; i < 3; ++i)
        grow += "INSERT INTO parcels (geometry, code, area, name) SELECT geometry, code, area, name FROM parcels; ";
    ASSERT_EQ(ZrTesting::RunCommand({"sqlite3", path, grow}).status, 0);
    auto reader = Core::MakeObject<Gp::impl::GeopackageReaderImpl>(path);
    std::int64_t sum = 0, rows = 0;
    reader->VisitGeometryTableRows(
        "parcels", 0, Gp::CountAll, {}, ZR::Api::Data::Filter(),
        [&](std::int32_t, std::vector<ShapePart>&, const auto& values) {
            // Only rows 1000, 2000 and so on up to 40000 run the inner query, which makes 40
            // queries spread over the whole visit.
            if (++rows % 1000 != 0)
                return;
            auto query = reader->GetConnection()->CreateStatement("SELECT fid FROM parcels WHERE fid = ?");
            // SQLite numbers statement parameters from 1.
            query->Bind(1, values.at("fid"));
            query->Execute(nullptr, [&](const auto& row) { sum += row.front().Value.ToInt64(); });
        });
    EXPECT_EQ(rows, 40000);
    // Each inner query returns the fid it asked for, so the sum is 1000 * (1 + 2 + ... + 40) =
    // 1000 * 820 = 820000. A lookup that fails to find its row or returns another one changes it.
    EXPECT_EQ(sum, 1000 * (40 * 41 / 2));
}

TEST(GeopackageReader, DeclaredTypesMapToDataTypes) {
    // One declared column type, the data type it must give, and whether the function must report
    // it as a known type. An unknown type still gives a usable result, ByteArray, together with
    // false.
    struct Case {
        const char* Declared;
        std::int32_t Expected;
        bool Standard;
    };
    using DataType = ZR::Api::Spatial::AttributeTypes::DataType;
    // "Text(20)" shows that neither letter case nor a length in brackets matters for a known name.
    // BIGINT and VARCHAR are ordinary SQL names but are not among the known ones, so they fall
    // back to ByteArray.
    const Case cases[] = {{"BOOLEAN", DataType::Boolean, true},
                          {"MEDIUMINT", DataType::Integer, true},
                          {"INT", DataType::Integer, true},
                          {"BIGINT", DataType::ByteArray, false},
                          {"REAL", DataType::Double, true},
                          {"Text(20)", DataType::String, true},
                          {"VARCHAR(20)", DataType::ByteArray, false},
                          {"DATE", DataType::DateTime, true},
                          {"DATETIME", DataType::DateTime, true},
                          {"JSON", DataType::JsonDocument, true},
                          {"BLOB", DataType::ByteArray, true},
                          {"NULL", DataType::ByteArray, false}};
    for (const Case& c : cases) {
        // -1 is the value of none of the cases, so an output the function leaves unset is noticed
        // even when it returns the right flag.
        std::int32_t type = -1;
        EXPECT_EQ(Gp::DataTypeFromDeclaredType(c.Declared, type), c.Standard) << c.Declared;
        EXPECT_EQ(type, c.Expected) << c.Declared;
    }
}

TEST(GeopackageReader, FailuresEmptyTheLayerAndReturnFalse) {
    ZrTesting::TempFolder folder;
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    // The layer starts with three shapes and three columns, so the zero counts below show that a
    // failed load clears both.
    auto layer = MakeParcels(3);
    EXPECT_FALSE(io->Load(folder / "missing.gpkg", *layer));
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_EQ(layer->GetAttributeCount(), 0);
    const std::string text = folder / "notes.txt";
    std::ofstream(text) << "x";
    EXPECT_FALSE(io->Load(text, *layer));
    // Neither path exists, so validity is judged from the path text alone. The extension matches
    // in any letter case, and only on the last component: a folder named "a.gpkg" does not count.
    EXPECT_TRUE(io->IsFileValid("a/b.GPKG"));
    EXPECT_FALSE(io->IsFileValid("a.gpkg/b"));
    // Not a database at all: an error, not a crash.
    const std::string junk = folder / "junk.gpkg";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(junk) << std::string(4096, 'j');
    // Here the load throws, unlike the missing file and the wrong extension above, which return
    // false. Callers have to handle both ways of failing.
    EXPECT_THROW(io->Load(junk, *layer), std::exception);
}

namespace {

// The error lines logged while an instance lives.
class ErrorLines {
public:
    // SetLogHook returns the hook it replaces. That one receives nothing while this instance
    // lives, so expected errors do not reach the test output.
    ErrorLines() { m_previous = Platform::Logger::SetLogHook(&Hook); }
    // Puts back the hook found at construction, so nested instances must end in reverse order, as
    // scopes do.
    ~ErrorLines() { Platform::Logger::SetLogHook(m_previous); }
    // A copy would restore the previous hook a second time, possibly while another one is
    // installed.
    ErrorLines(const ErrorLines&) = delete;
    ErrorLines& operator=(const ErrorLines&) = delete;
    // The hook is a plain function without an instance, so the lines live in a static. They
    // outlast the instance, which lets tests check them after its scope, and they add up over
    // instances, so a test clears them first.
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    // Copies the message text into a string, so nothing depends on how long the logger keeps its
    // buffer.
    static void Hook(std::int32_t level, const char*, const char*, std::int32_t, const char* message) {
        if (level >= Platform::Logger::LevelError)
            Lines().emplace_back(message);
    }
    Platform::Logger::LogHook m_previous = nullptr;
};

} // namespace

TEST(GeopackageReader, ANamedTableThatIsNotThereFails) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "named.gpkg";
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *MakeParcels(4)));
    // An attributes table is no feature table either.
    ASSERT_EQ(
        ZrTesting::RunCommand({"sqlite3", path,
                               "CREATE TABLE notes (id INTEGER PRIMARY KEY, t TEXT); "
                               "INSERT INTO gpkg_contents (table_name, data_type) VALUES ('notes', 'attributes')"})
            .status,
        0);
    // "Parcels" differs from the saved "parcels" only in case and must not match: names are
    // compared exactly.
    for (const char* name : {"nosuch", "Parcels", "notes"}) {
        auto layer = MakeParcels(3);
        layer->SetName(name);
        ErrorLines::Lines().clear();
        {
            const ErrorLines capture;
            EXPECT_FALSE(io->Load(path, *layer)) << name;
        }
        EXPECT_EQ(layer->GetShapeObjectCount(), 0) << name;
        EXPECT_EQ(layer->GetAttributeCount(), 0) << name;
        // Comparing the whole vector demands exactly one error line for each failure, not merely
        // that the right one is among them.
        EXPECT_EQ(ErrorLines::Lines(),
                  std::vector<std::string>{std::string(name) == "notes"
                                               ? "Table notes is an attributes table: it has no geometry to load as "
                                                 "a layer"
                                               : "Table with name " + std::string(name) + " not found in geopackage"});
        // The reason is kept for the caller's message.
        EXPECT_EQ(std::vector<std::string>{io->LoadFailure()}, ErrorLines::Lines()) << name;
    }
    // The same io object has just failed three times, so this also shows that a failure does not
    // stick to later loads.
    auto named = CreateShapeLayer(0);
    named->SetName("parcels");
    EXPECT_TRUE(io->Load(path, *named));
    EXPECT_EQ(io->LoadFailure(), "");
    EXPECT_EQ(named->GetShapeObjectCount(), 4);
    // Without a name the first feature table loads; a file without any gives an empty layer.
    auto first = CreateShapeLayer(0);
    EXPECT_TRUE(io->Load(path, *first));
    EXPECT_EQ(first->GetShapeObjectCount(), 4);
    // Removes only the registration. The parcels table itself stays in the file, and the load must
    // not fall back to it or to the attributes table notes.
    ASSERT_EQ(ZrTesting::RunCommand({"sqlite3", path, "DELETE FROM gpkg_contents WHERE data_type = 'features'"}).status,
              0);
    auto none = CreateShapeLayer(0);
    EXPECT_TRUE(io->Load(path, *none));
    EXPECT_EQ(none->GetShapeObjectCount(), 0);
    // With no table to take a name from, the layer is named after the file without its extension.
    EXPECT_EQ(none->Information().Name, "named");
}

TEST(GeopackageReader, AViewWithoutAKeyIsRefusedByName) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "view.gpkg";
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *MakeParcels(4)));
    // The view is registered in both GeoPackage tables with the data of parcels, so it looks like
    // a feature table in everything but the key. It does have a fid column, but SQLite reports no
    // primary key for columns of a view. The second INSERT has no column list and relies on the
    // column order of gpkg_geometry_columns.
    ASSERT_EQ(ZrTesting::RunCommand(
                  {"sqlite3", path,
                   "CREATE VIEW f AS SELECT * FROM parcels; "
                   "INSERT INTO gpkg_contents (table_name, data_type, srs_id) SELECT 'f', 'features', srs_id "
                   "FROM gpkg_contents WHERE table_name = 'parcels'; "
                   "INSERT INTO gpkg_geometry_columns SELECT 'f', column_name, geometry_type_name, srs_id, z, m "
                   "FROM gpkg_geometry_columns WHERE table_name = 'parcels'"})
                  .status,
              0);
    auto view = CreateShapeLayer(0);
    view->SetName("f");
    ErrorLines::Lines().clear();
    {
        const ErrorLines capture;
        EXPECT_FALSE(io->Load(path, *view));
    }
    EXPECT_EQ(view->GetShapeObjectCount(), 0);
    EXPECT_EQ(ErrorLines::Lines(),
              std::vector<std::string>{"Table f has no primary key (a view?): views without a key cannot be loaded"});
    // The other tables of the file still load.
    auto parcels = CreateShapeLayer(0);
    parcels->SetName("parcels");
    EXPECT_TRUE(io->Load(path, *parcels));
    EXPECT_EQ(parcels->GetShapeObjectCount(), 4);
}

TEST(GeopackageReader, MetadataRefusesAViewWithoutAKeyBeforeCountingIt) {
    // A view over a recursive query whose rows never end: counting them would never return.
    ZrTesting::TempFolder folder;
    const std::string path = folder / "endless.gpkg";
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *MakeParcels(4)));
    // CREATE VIEW only stores the query, so this command ends although the view's rows never do.
    ASSERT_EQ(ZrTesting::RunCommand(
                  {"sqlite3", path,
                   "CREATE VIEW f AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                   "SELECT n.i AS k, parcels.* FROM n, parcels; "
                   "INSERT INTO gpkg_contents (table_name, data_type, srs_id) SELECT 'f', 'features', srs_id "
                   "FROM gpkg_contents WHERE table_name = 'parcels'; "
                   "INSERT INTO gpkg_geometry_columns SELECT 'f', column_name, geometry_type_name, srs_id, z, m "
                   "FROM gpkg_geometry_columns WHERE table_name = 'parcels'"})
                  .status,
              0);
    // GetMetadata reports the refusal by throwing, while Load turns the same case into false. The
    // key has to be checked before the row count is asked for.
    ZR_EXPECT_THROW_MESSAGE(io->GetMetadata(path, "f"),
                            "Table f has no primary key (a view?): views without a key cannot be loaded");
    auto view = CreateShapeLayer(0);
    view->SetName("f");
    EXPECT_FALSE(io->Load(path, *view));
    // The refusal concerns one table: metadata for the others in the same file, row count
    // included, is still available.
    const auto parcels = io->GetMetadata(path, "parcels");
    EXPECT_EQ(parcels->FeatureCount, 4);
}

TEST(GeopackageReader, EveryStepOnAFileIsBoundedByItsSize) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "bounded.gpkg";
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *MakeParcels(40)));
    // Measured before a reader opens the file, so the expected limit uses the size that the reader
    // will find.
    const auto size = static_cast<std::uint64_t>(std::filesystem::file_size(path));
    // The limit is a fixed base plus a share for each byte, so larger files get more work. A file
    // that cannot be measured counts as zero bytes, which leaves the base alone, as the next check
    // shows.
    EXPECT_EQ(Gp::StepLimit(path), Gp::MinStepInstructions + Gp::StepInstructionsPerFileByte * size);
    EXPECT_EQ(Gp::StepLimit(folder / "missing.gpkg"), Gp::MinStepInstructions);
    auto reader = Core::MakeObject<Gp::impl::GeopackageReaderImpl>(path);
    const auto& connection = reader->GetConnection();
    EXPECT_EQ(connection->GetStepLimit(), Gp::StepLimit(path));
    // A statement that grinds without a row is stopped, naming the file.
    try {
        // An aggregate returns its row only after all its input is read, and this input is
        // endless. No row callback ever gets a chance to stop it, so only the instruction limit
        // can.
        connection
            ->CreateStatement("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                              "SELECT count(*) FROM n, parcels")
            ->Execute(nullptr, nullptr);
        // Reached only if Execute returns normally; the expected way out is the exception.
        ADD_FAILURE() << "the endless count was not stopped";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("took more than the limit of"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("bounded.gpkg"), std::string::npos) << error.what();
    }
    // The whole table still loads under the bound, on the reader and through a load.
    EXPECT_EQ(reader->GetTableRowCount("parcels"), 40u);
    auto parcels = CreateShapeLayer(0);
    parcels->SetName("parcels");
    EXPECT_TRUE(io->Load(path, *parcels));
    EXPECT_EQ(parcels->GetShapeObjectCount(), 40);
}

TEST(GeopackageReader, AttributeFiltersNarrowBoxQueries) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "filter.gpkg";
    auto layer = MakeParcels(500, 21);
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *layer));
    // The filter takes its comparison as a plain number; the scan's "code > limit" below is the
    // meaning it has to agree with.
    constexpr std::int32_t Greater = 2;
    // 750000000000, the code of parcel 250. The comparison is strict, so parcels 251 to 499
    // remain, 249 of them. The value does not fit 32 bits, so narrowing it on the way into the
    // query would change the result.
    const std::int64_t limit = 250LL * 3000000000LL;
    ZR::Api::Data::Filter filter(Core::Ptr<ZR::Interfaces::IFilter>(
        Core::MakeObject<ZR::Data::impl::FilterImpl>("code", Greater, Data::Variant(limit))));
    const Gp::Box2 box{{100, 100}, {700, 600}};
    // Runs the filter alone first and then with a box, where a row has to satisfy both conditions.
    for (const bool withBox : {false, true}) {
        std::set<std::int64_t> expected;
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
            ShapeObjectImpl* shape = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            const std::int64_t code = shape->GetAttributeValue("code").Value.ToInt64();
            const bool inBox = shape->Box.min.x <= box.max.x && box.min.x <= shape->Box.max.x &&
                               shape->Box.min.y <= box.max.y && box.min.y <= shape->Box.max.y;
            if (code > limit && (!withBox || inBox))
                expected.insert(code);
        }
        auto loaded = CreateShapeLayer(0);
        ASSERT_TRUE(io->Load(path, *loaded, 0, Gp::CountAll,
                             withBox ? std::vector<Gp::Box2>{box} : std::vector<Gp::Box2>{}, filter));
        EXPECT_EQ(Codes(*loaded), expected) << withBox;
        // An empty expectation would let a filter that rejects every row pass.
        EXPECT_FALSE(expected.empty());
    }
}

TEST(GeopackageReader, FailuresInsideLargeVisitsEndThemCleanly) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "large.gpkg";
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *MakeParcels(9000)));
    auto reader = Core::MakeObject<Gp::impl::GeopackageReaderImpl>(path);
    // The callback fails part way: the failure reaches the caller.
    std::size_t seen = 0;
    EXPECT_THROW(reader->VisitGeometryTableRows("parcels", 0, Gp::CountAll, {}, ZR::Api::Data::Filter(),
                                                [&](std::int32_t, std::vector<ShapePart>&, const auto&) {
                                                    // Row 3000 lies in the second batch, after one batch
                                                    // has gone through whole.
                                                    if (++seen == 3000)
                                                        throw std::runtime_error("stop");
                                                }),
                 std::runtime_error);
    // No callback may follow the one that threw, even if further rows were already decoded.
    EXPECT_EQ(seen, 3000u);
    // A blob cut short far into the table: the rows before it arrive, then its error.
    std::string damage;
    for (const char* trigger : {"update1", "update2", "update3", "update4"})
        damage += std::string("DROP TRIGGER rtree_parcels_geometry_") + trigger + "; ";
    // Four bytes are fewer than the fixed start of a GeoPackage geometry needs, so decoding fails
    // on this row. The update triggers go first for the same reason as in the large load test.
    damage += "UPDATE parcels SET geometry = X'47500003' WHERE fid = 7000";
    // The first reader is still open. In SQLite's default journal mode, a statement left
    // unfinished by the thrown callback could hold a read lock and make this write fail.
    ASSERT_EQ(ZrTesting::RunCommand({"sqlite3", path, damage}).status, 0);
    seen = 0;
    auto again = Core::MakeObject<Gp::impl::GeopackageReaderImpl>(path);
    EXPECT_THROW(again->VisitGeometryTableRows("parcels", 0, Gp::CountAll, {}, ZR::Api::Data::Filter(),
                                               [&](std::int32_t, std::vector<ShapePart>&, const auto&) { ++seen; }),
                 std::exception);
    // Row 7000 sits inside the fourth batch, which covers 6145 to 8192. The 855 good rows before
    // it in that batch must still be delivered, so an error may not discard its whole batch.
    EXPECT_EQ(seen, 6999u);
}

TEST(GeopackageReader, LargeLoadsOnEveryPoolThreadAtOnceFinish) {
    // Loads running inside pool threads, as many as the pool has and more, each with
    // its own pipeline on the same pool: none may wait for a pool thread to come free.
    ZrTesting::TempFolder folder;
    const std::string path = folder / "large.gpkg";
    auto io = Core::MakeObject<Gp::impl::GeopackageIOImpl>();
    ASSERT_TRUE(io->Save(path, *MakeParcels(5000, 3)));
    // Two more than the pool has threads, so the loads alone can occupy the whole pool. A load
    // that blocked until a pool thread was free to decode for it would then wait forever.
    const std::size_t loads = Platform::Threading::SharedThreadPoolSize() + 2;
    // -1 marks a load that returned false. Each load writes only its own element and the vector
    // never grows, so no lock is needed.
    std::vector<std::int32_t> counts(loads, -1);
    Platform::Threading::ParallelFor(loads, static_cast<unsigned>(loads), [&](std::size_t i) {
        // Each load has its own layer and io object; the loads share only the path and the counts.
        auto layer = CreateShapeLayer(0);
        if (Core::MakeObject<Gp::impl::GeopackageIOImpl>()->Load(path, *layer))
            counts[i] = layer->GetShapeObjectCount();
    });
    for (std::size_t i = 0; i < loads; ++i)
        EXPECT_EQ(counts[i], 5000) << i;
}

TEST(GeopackageReader, LayersLoadAndSaveGeopackagesByExtension) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "byname.gpkg";
    // Registration is global to the process: the layer picks its back end by file extension from
    // there, so it must come before SaveToFile and LoadFromFile.
    ZR::Spatial::Shape::Backends::RegisterGeopackageIO();
    auto parcels = MakeParcels(12);
    ASSERT_TRUE(parcels->SaveToFile(path, true).Success);
    auto layer = CreateShapeLayer(0);
    const auto loaded = layer->LoadFromFile(path);
    ASSERT_TRUE(loaded.Success) << loaded.Message;
    EXPECT_EQ(layer->GetShapeObjectCount(), 12);
    // Takes the registration back, so that tests running later do not depend on this one. The
    // result shows that an entry existed, and the load below then fails although the file is still
    // there.
    EXPECT_TRUE(ZR::Spatial::Shape::Backends::UnregisterShapeLayerIO(".gpkg"));
    EXPECT_FALSE(CreateShapeLayer(0)->LoadFromFile(path).Success);
}
