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

    auto db = Core::MakeObject<ZR::Data::SQLite::impl::SQLiteImpl>(path, true);
    EXPECT_EQ(Count(db, "PRAGMA application_id"), 1196444487);
    EXPECT_EQ(Count(db, "PRAGMA user_version"), 10200);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM gpkg_spatial_ref_sys WHERE srs_id IN (-1, 0, 4326)"), 3);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM parcels"), 50);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM rtree_parcels_geometry"), 50);
    EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM gpkg_extensions WHERE table_name = 'parcels'"), 1);
    EXPECT_EQ(Count(db, "SELECT srs_id FROM gpkg_contents WHERE table_name = 'parcels'"), 0);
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
        EXPECT_EQ(b->Parts[0].Points[2].x, a->Parts[0].Points[2].x);
        EXPECT_EQ(b->GetAttributeValue("code").Value.ToInt64(), a->GetAttributeValue("code").Value.ToInt64());
        EXPECT_EQ(b->GetAttributeValue("area").Value.ToDouble(), a->GetAttributeValue("area").Value.ToDouble());
        EXPECT_EQ(b->GetAttributeValue("name").Value.GetString(), a->GetAttributeValue("name").Value.GetString());
        EXPECT_EQ(b->GetAttributeValue("fid").Value.ToInt64(), i + 1);
    }
}
