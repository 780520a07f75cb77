// Loading GeoPackage tables through the exports: a table name that is not in the
// file is a failure with the path and the name, not an empty layer.
#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// Two named points; the counts of 2 expected further down come from here. The line breaks in the
// raw string are plain JSON white space.
const char* const Points = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"a"},"geometry":{"type":"Point","coordinates":[1,2]}},
{"type":"Feature","properties":{"name":"b"},"geometry":{"type":"Point","coordinates":[3,4]}}]})";

TEST(ShapeExportGeopackageLoad, AMissingTableFailsWithPathAndName) {
    ZrTesting::TempFolder folder;
    const std::string gpkg = (folder.Path() / "points.gpkg").string();
    LayerPtr layer;
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(Points, 0, ~0ull, nullptr, layer.GetAddressOf(),
                                                                error.GetAddressOf()))
        << error.GetMessage();
    // The layer name becomes the table name in the file, so it has to be set before saving for the
    // later load of "points" to find it.
    layer->SetName("points");
    ASSERT_TRUE(ZRSpatialShape_SaveShapeLayerToGeopackage(layer.GetRaw(), gpkg.c_str(), error.GetAddressOf()))
        << error.GetMessage();

    // Shared by all the loads that must fail. It has to remain null throughout, since none of them
    // may hand out a layer.
    LayerPtr missing;
    Core::ErrorCode failed;
    EXPECT_FALSE(ZRSpatialShape_LoadShapeLayerFromGeopackage(gpkg.c_str(), "roads", 0, ~0ull, nullptr,
                                                             missing.GetAddressOf(), failed.GetAddressOf()));
    // The whole text is compared: a fixed beginning, the path, the table name in brackets and then
    // the reason. A change of wording in the export has to be followed here.
    EXPECT_EQ(failed.GetMessage(), "Failed to load file or table data from geopackage: " + gpkg +
                                       " (roads): Table with name roads not found in geopackage");
    EXPECT_TRUE(missing.IsEmpty());

    // Tables that are there but cannot be layers say why.
    ASSERT_EQ(ZrTesting::RunCommand(
                  {"sqlite3", gpkg,
                   "CREATE TABLE attronly (id INTEGER PRIMARY KEY, t TEXT); "
                   "INSERT INTO gpkg_contents (table_name, data_type) VALUES ('attronly', 'attributes'); "
                   "CREATE VIEW v AS SELECT * FROM points; "
                   "INSERT INTO gpkg_contents (table_name, data_type, srs_id) SELECT 'v', 'features', srs_id "
                   "FROM gpkg_contents WHERE table_name = 'points'; "
                   "INSERT INTO gpkg_geometry_columns SELECT 'v', column_name, geometry_type_name, srs_id, z, m "
                   "FROM gpkg_geometry_columns WHERE table_name = 'points'"})
                  .status,
              0);
    // attronly has a key but is listed as an attributes table and has no row in
    // gpkg_geometry_columns. The view v copies both catalogue rows of points, so it passes for a
    // feature table up to the point where its primary key is looked for.
    const struct {
        const char* table;
        const char* reason;
    } refused[] = {
        {"attronly", "Table attronly is an attributes table: it has no geometry to load as a layer"},
        {"v", "Table v has no primary key (a view?): views without a key cannot be loaded"},
    };
    // Each case gets its own error object, so the text compared cannot stem from an earlier
    // failure.
    for (const auto& c : refused) {
        Core::ErrorCode why;
        EXPECT_FALSE(ZRSpatialShape_LoadShapeLayerFromGeopackage(gpkg.c_str(), c.table, 0, ~0ull, nullptr,
                                                                 missing.GetAddressOf(), why.GetAddressOf()));
        EXPECT_EQ(why.GetMessage(),
                  "Failed to load file or table data from geopackage: " + gpkg + " (" + c.table + "): " + c.reason);
    }

    // The good table still loads after the refused ones and after the direct changes to the
    // catalogue, so the failures above come from the tables and not from a damaged file.
    LayerPtr found;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeopackage(gpkg.c_str(), "points", 0, ~0ull, nullptr,
                                                            found.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(found->GetShapeObjectCount(), 2);
}

TEST(ShapeExportGeopackageLoad, MetadataOfTheFirstEntryWhenNoTableIsNamed) {
    ZrTesting::TempFolder folder;
    const std::string gpkg = (folder.Path() / "points.gpkg").string();
    LayerPtr layer;
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(Points, 0, ~0ull, nullptr, layer.GetAddressOf(),
                                                                error.GetAddressOf()))
        << error.GetMessage();
    layer->SetName("points");
    ASSERT_TRUE(ZRSpatialShape_SaveShapeLayerToGeopackage(layer.GetRaw(), gpkg.c_str(), error.GetAddressOf()))
        << error.GetMessage();

    // The file holds a single table, so its first catalogue entry is also the one asked for by
    // name, and both results must report the same two features.
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> named, first;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerMetadataFromGeopackage(gpkg.c_str(), "points", named.GetAddressOf(),
                                                                    error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerMetadataFromGeopackage(gpkg.c_str(), "", first.GetAddressOf(),
                                                                    error.GetAddressOf()))
        << error.GetMessage();
    // GetName gives a C string, so the texts are compared and not the addresses.
    EXPECT_STREQ(first->GetName(), "points");
    EXPECT_EQ(first->GetFeatureCount(), 2);
    EXPECT_EQ(named->GetFeatureCount(), 2);

    // A GeoPackage without any catalogue entry.
    const std::string empty = (folder.Path() / "empty.gpkg").string();
    // The script creates gpkg_contents but inserts no row, so the file has a catalogue with
    // nothing in it. The path is handed over as sys.argv[1] and needs no quoting inside the
    // script.
    const auto made = ZrTesting::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute('PRAGMA application_id=1196444487'); "
         "c.execute('CREATE TABLE gpkg_contents (table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, "
         "identifier TEXT, description TEXT, last_change DATETIME, min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, "
         "max_y DOUBLE, srs_id INTEGER)'); c.commit()",
         empty});
    // Without the file the next call would fail for another reason, so the test stops here if the
    // script did not run through.
    ASSERT_EQ(made.status, 0);
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> none;
    Core::ErrorCode failed;
    // With no rows there is no first entry to take, and the call has to report that as an error
    // and not hand out empty metadata.
    EXPECT_FALSE(ZRSpatialShape_LoadShapeLayerMetadataFromGeopackage(empty.c_str(), "", none.GetAddressOf(),
                                                                     failed.GetAddressOf()));
    // The text stands alone, without the path and table name that the failed table loads above put
    // around their reason.
    EXPECT_EQ(std::string(failed.GetMessage()), "invalid vector subscript");
}

} // namespace
