// Saving layers into GeoPackages: layout, replacement, appending, failures, and files
// GDAL validates and reads.
#include "GeopackageTestSupport.h"

#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageBackend.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace GeopackageTesting;

namespace {

std::int64_t Count(const Gp::SQLiteConnection& db, const std::string& sql) {
    std::int64_t count = -1;
    db->CreateStatement(sql)->Execute(nullptr, [&](const auto& row) { count = row.front().Value.ToInt64(); });
    return count;
}

} // namespace

TEST(GeopackageWriter, SaveCreatesLayoutAndRoundTrips) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "out.gpkg";
    auto layer = MakeParcels(50);
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    ASSERT_TRUE(io->Save(path, *layer));

    // A separate connection looks at the file itself, so the layout checks do not rely on the back
    // end's own reader.
    auto db = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(path, true);
    EXPECT_EQ(Count(db, "PRAGMA application_id"), 1196444487);
    EXPECT_EQ(Count(db, "PRAGMA user_version"), 10200);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM gpkg_spatial_ref_sys WHERE srs_id IN (-1, 0, 4326)"), 3);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM parcels"), 50);
    // One index entry for each row: saving has to fill the R-tree and not just create it.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM rtree_parcels_geometry"), 50);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM gpkg_extensions WHERE table_name = 'parcels'"), 1);
    // MakeParcels sets no coordinate system, and such a table is registered under 0, one of the
    // three identifiers checked above.
    EXPECT_EQ(Count(db, "SELECT srs_id FROM gpkg_contents WHERE table_name = 'parcels'"), 0);
    // One insert trigger, four update triggers and one delete trigger. With fewer, other programs
    // editing the table would leave the index out of step.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'rtree_parcels%'"), 6);

    auto loaded = CreateShapeLayer(0);
    ASSERT_TRUE(io->Load(path, *loaded));
    EXPECT_EQ(std::string(loaded->GetName()), "parcels");
    EXPECT_EQ(std::string(loaded->GetIdentifierName()), "fid");
    ASSERT_EQ(loaded->GetShapeObjectCount(), 50);
    EXPECT_EQ(loaded->Information().BaseKind, 3);
    for (int i = 0; i < 50; ++i) {
        ShapeObjectImpl* a = layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        ShapeObjectImpl* b = loaded->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        ASSERT_EQ(b->Parts.size(), 1u);
        EXPECT_EQ(b->Parts[0].Points.size(), a->Parts[0].Points.size());
        // Point 2 is the corner opposite the start, (x + s, y + s), so its x depends on both the
        // position and the size.
        EXPECT_EQ(b->Parts[0].Points[2].x, a->Parts[0].Points[2].x);
        EXPECT_EQ(b->GetAttributeValue("code").Value.ToInt64(), a->GetAttributeValue("code").Value.ToInt64());
        EXPECT_EQ(b->GetAttributeValue("area").Value.ToDouble(), a->GetAttributeValue("area").Value.ToDouble());
        EXPECT_EQ(b->GetAttributeValue("name").Value.GetString(), a->GetAttributeValue("name").Value.GetString());
        // The source layer has no fid column. The save adds one and numbers the rows from 1 in
        // layer order.
        EXPECT_EQ(b->GetAttributeValue("fid").Value.ToInt64(), i + 1);
    }
}

TEST(GeopackageWriter, SavingTwiceLeavesOneTableAndOtherTablesAlone) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "twice.gpkg";
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    auto other = MakeParcels(3);
    // In a LIKE pattern the underscore stands for any single character, so "a_b" would match
    // "aXb". The two names show whether a table is ever looked up by pattern instead of by
    // equality.
    other->SetName("a_b");
    auto layer = MakeParcels(10);
    layer->SetName("aXb");
    ASSERT_TRUE(io->Save(path, *other));
    ASSERT_TRUE(io->Save(path, *layer));
    auto smaller = MakeParcels(4, 11);
    smaller->SetName("aXb");
    // The third save replaces the ten rows of "aXb" with four. Rows, index entries and
    // registrations of the old table must go, while "a_b" keeps all of its own.
    ASSERT_TRUE(io->Save(path, *smaller));

    auto db = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(path, true);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM \"aXb\""), 4);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM rtree_aXb_geometry"), 4);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM a_b"), 3);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM rtree_a_b_geometry"), 3);
    for (const char* table : {"gpkg_contents", "gpkg_geometry_columns", "gpkg_extensions"}) {
        SCOPED_TRACE(table);
        // Counts both spellings together, so a second registration under the lower-case name would
        // give 2.
        EXPECT_EQ(Count(db, std::string("SELECT COUNT(*) FROM ") + table +
                                " WHERE table_name = 'aXb' OR "
                                "table_name = 'axb'"),
                  1);
        EXPECT_EQ(Count(db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE table_name = 'a_b'"), 1);
    }
    // Tables are found by their exact names: "a_b" is no pattern that matches "aXb".
    auto loaded = CreateShapeLayer(0);
    loaded->SetName("a_b");
    ASSERT_TRUE(io->Load(path, *loaded));
    EXPECT_EQ(loaded->GetShapeObjectCount(), 3);
    auto reader = Core::MakeObject<Gp::impl::GeopackageReaderImpl>(path);
    EXPECT_EQ(reader->GetGeometryColumns("a_b").size(), 1u);
    // As a pattern "a%" would match both tables; as an exact name it matches neither.
    EXPECT_EQ(reader->GetGeometryColumns("a%").size(), 0u);
}

TEST(GeopackageWriter, AppendWidensTheExtentOrRollsBackWhole) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "append.gpkg";
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    auto first = MakeParcels(10);
    ASSERT_TRUE(io->Append(path, *first)); // a missing file or table: saved
    auto db = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(path, true);
    // Reads the registered extent afresh on each call, as four values, or none if the table is not
    // registered.
    auto extent = [&] {
        std::vector<double> values;
        db->CreateStatement("SELECT min_x, min_y, max_x, max_y FROM gpkg_contents WHERE table_name = 'parcels'")
            ->Execute(nullptr, [&](const auto& row) {
                for (const auto& cell : row)
                    values.push_back(cell.Value.ToDouble());
            });
        return values;
    };
    const auto before = extent();

    auto far = CreateShapeLayer(3);
    far->SetName("parcels");
    // The new layer declares code as a real column although the table has it as an integer. The
    // append goes by attribute name and accepts that.
    for (const char* name : {"code", "area", "name"})
        far->AddHeaderObject(
            name, static_cast<std::int32_t>(std::string(name) == "name" ? ValueType::String : ValueType::Double));
    std::vector<ShapeLayerImpl::Point> ring = {{5000, 5000, 0}, {5010, 5000, 0}, {5010, 5010, 0}, {5000, 5000, 0}};
    far->AddShapeObject(std::span<const ShapeLayerImpl::Point>(ring));
    ASSERT_TRUE(io->Append(path, *far));
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM parcels"), 11);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM rtree_parcels_geometry"), 11);
    const auto after = extent();
    // Checked before the elements are read, since indexing an empty vector is undefined.
    ASSERT_EQ(after.size(), 4u);
    // Parcels reach at most 1020 on either axis, so a triangle from 5000 to 5010 raises both
    // maxima to 5010 and leaves the minima as they were.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], 5010);
    EXPECT_EQ(after[3], 5010);
    EXPECT_EQ(far->GetShapeObjectAt(std::uint64_t{0})->GetAttributeValue("code").Value.ToInt64(), 0);

    // An attribute the table lacks: nothing of the append remains.
    far->AddHeaderObject("missing", static_cast<std::int32_t>(ValueType::Int64));
    // Lies far below the present minima, so an extent updated before the failure and not rolled
    // back would show at once. The layer also still holds the first triangle, whose row must not
    // be added again either.
    ring = {{-9000, -9000, 0}, {-8990, -9000, 0}, {-8990, -8990, 0}, {-9000, -9000, 0}};
    far->AddShapeObject(std::span<const ShapeLayerImpl::Point>(ring));
    EXPECT_FALSE(io->Append(path, *far));
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM parcels"), 11);
    // Row count and extent are both compared, because they live in different tables and must be
    // rolled back together.
    EXPECT_EQ(extent(), after);
}

TEST(GeopackageWriter, FailedSaveLeavesTheOldFileWhole) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "keep.gpkg";
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    ASSERT_TRUE(io->Save(path, *MakeParcels(7)));

    // An FID attribute resolves to the identifier column: repeated values fail the save.
    auto broken = MakeParcels(3);
    // "FID" and the table's "fid" differ only in case, and SQLite column names ignore case, so the
    // attribute supplies the row key. The value 5 given to three shapes then breaks uniqueness at
    // the second row.
    AttributeHeader* fid = broken->AddHeaderObject("FID", static_cast<std::int32_t>(ValueType::Int64));
    for (int i = 0; i < 3; ++i)
        broken->GetShapeObjectAt(static_cast<std::uint64_t>(i))
            ->SetAttributeValue(fid, Data::Variant(std::int64_t{5}), false);
    EXPECT_FALSE(io->Save(path, *broken));
    auto db = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(path, true);
    // The failed save was meant to replace a table of the same name, so the seven old rows, their
    // index entries and the single registration must all have survived.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM parcels"), 7);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM rtree_parcels_geometry"), 7);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM gpkg_contents"), 1);

    // A new file that fails is not left behind, nor is its temporary file.
    const std::string fresh = folder / "fresh.gpkg";
    EXPECT_FALSE(io->Save(fresh, *broken));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        ++files;
    // Only keep.gpkg remains. Counting all entries of the folder also catches leftovers whose
    // names the test does not know.
    EXPECT_EQ(files, 1u);

    // Distinct FID values become the row identifiers.
    for (int i = 0; i < 3; ++i)
        broken->GetShapeObjectAt(static_cast<std::uint64_t>(i))
            ->SetAttributeValue(fid, Data::Variant(std::int64_t{100 + i}), false);
    ASSERT_TRUE(io->Save(fresh, *broken));
    auto written = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(fresh, true);
    EXPECT_EQ(Count(written, "SELECT MIN(fid) FROM parcels"), 100);
    EXPECT_EQ(Count(written, "SELECT COUNT(*) FROM rtree_parcels_geometry WHERE id >= 100"), 3);
}

TEST(GeopackageWriter, IndexesRebuildAndAttributeIndexOnce) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "index.gpkg";
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    ASSERT_TRUE(io->Save(path, *MakeParcels(30)));
    auto writer = Core::MakeObject<Gp::impl::GeopackageWriterImpl>(path);
    // A reference into the writer, so the writer has to outlive every use of it here.
    const auto& db = writer->GetConnection();
    // Turns each index entry into one line of text. Ordering by id makes the result independent of
    // the order in which entries were inserted, so two fills can be compared directly.
    auto rows = [&] {
        std::vector<std::string> out;
        db->CreateStatement("SELECT id, minx, maxx, miny, maxy FROM rtree_parcels_geometry ORDER BY id")
            ->Execute(nullptr, [&](const auto& row) {
                std::string line;
                for (const auto& cell : row)
                    line += std::to_string(cell.Value.ToDouble()) + " ";
                out.push_back(line);
            });
        return out;
    };
    const auto written = rows();
    // Empties the index but leaves the table alone. The fill then has to work out from the stored
    // geometries the same boxes that the save wrote.
    Gp::Execute(db, "DELETE FROM rtree_parcels_geometry");
    writer->FillSpatialIndex("parcels", "fid", "geometry");
    EXPECT_EQ(rows(), written);

    writer->DropSpatialIndex("parcels", "geometry");
    EXPECT_FALSE(db->ContainsTable("rtree_parcels_geometry"));
    // The index table is gone after the drop, so it must be created before it can be filled again.
    writer->CreateSpatialIndex("parcels", "geometry");
    writer->FillSpatialIndex("parcels", "fid", "geometry");
    EXPECT_EQ(rows(), written);
    // Dropping and creating the index must leave one extension entry, neither none nor two.
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM gpkg_extensions WHERE table_name = 'parcels'"), 1);

    writer->CreateAttributeIndex("parcels", {"code", "name"});
    // The same call again must neither fail nor add an index. The name is built from the table and
    // its columns in order, which is how the check below finds it.
    writer->CreateAttributeIndex("parcels", {"code", "name"});
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'parcels_code_name_idx'"),
              1);
}

TEST(GeopackageWriter, SavingIntoFilesThatAreNoGeopackagesFails) {
    ZrTesting::TempFolder folder;
    auto io = ZR::Spatial::Shape::Backends::CreateGeopackageIO();
    auto layer = MakeParcels(3);
    // Not a database: refused, the file unchanged.
    const std::string junk = folder / "junk.gpkg";
    std::ofstream(junk) << std::string(4096, 'j');
    // Saving and appending report the unreadable file by returning false, whereas loading such a
    // file throws.
    EXPECT_FALSE(io->Save(junk, *layer));
    EXPECT_FALSE(io->Append(junk, *layer));
    EXPECT_EQ(std::filesystem::file_size(junk), 4096u);
    // A database without the GeoPackage tables: the save rolls back.
    const std::string plain = folder / "plain.gpkg";
    // This is a valid database, so opening it succeeds and the save can only fail later, once it
    // needs the GeoPackage tables.
    ASSERT_EQ(ZrTesting::RunCommand({"sqlite3", plain, "CREATE TABLE t (a INTEGER)"}).status, 0);
    EXPECT_FALSE(io->Save(plain, *layer));
    auto db = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(plain, true);
    // Only the original table may be left: neither parcels nor any GeoPackage table created along
    // the way.
    EXPECT_EQ(db->GetTables(), std::vector<std::string>{"t"});
}
