/*
 * Exercises the ZRSpatialShape exports from the caller's side: creating, loading, filtering,
 * processing, indexing and saving shape layers. The calls return a bool and hand objects back
 * through out-parameters that have to be empty on entry, with the error object as the last
 * argument. Most data starts as one short GeoJSON text, becomes a layer, and goes through a saver
 * and its matching loader, where shape counts show whether anything was lost. GDAL command line
 * tools act as a second opinion on the files, both as reader and as writer. Tests share only the
 * sample text and two helpers, so they can run in any order.
 */
#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/JsonDocument.h>
#include <Data/ObjectList.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// Many expected numbers below come from this text: three features, all points, with heights 3.5,
// 5.5 and 7.5. The filter "height > 4" therefore keeps two of them. Adding a feature or changing a
// height means adjusting those counts too.
const char* const GeoJsonText = R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"a","height":3.5},"geometry":{"type":"Point","coordinates":[1,2]}},
{"type":"Feature","properties":{"name":"b","height":5.5},"geometry":{"type":"Point","coordinates":[3,4]}},
{"type":"Feature","properties":{"name":"c","height":7.5},"geometry":{"type":"Point","coordinates":[10,10]}}]})";

// Loads GeoJSON text with nothing filtered out: the full range of features and a null box list. It
// uses EXPECT because the ASSERT macros of GoogleTest only compile in functions returning void, so
// a failed load is recorded and the function still returns the pointer as the call left it.
LayerPtr LoadText(const char* text = GeoJsonText) {
    LayerPtr layer;
    Core::ErrorCode error;
    EXPECT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(text, 0, ~0ull, nullptr, layer.GetAddressOf(),
                                                                error.GetAddressOf()))
        << error.GetMessage();
    return layer;
}

// Builds the interface name as the error messages spell it, so "IShapeLayer" becomes "struct
// ZR::Interfaces::IShapeLayer". The tests compare whole messages, which makes the leading "struct
// " part of the expected text.
std::string LayerType(const std::string& type) { return "struct ZR::Interfaces::" + type; }

// Covers the two ways an out-parameter can be unusable: no address at all, and an address whose
// pointer is already set. Each has its own message.
TEST(ShapeExportFrame, OutParameterChecks) {
    Core::ErrorCode error;
    // The address itself is null here, so there is nowhere to put a layer. The error argument is
    // still served, which is how the caller learns the reason.
    EXPECT_FALSE(ZRSpatialShape_CreateShapeLayer(3, nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_EQ(error.GetMessage(), "Pointer to a pointer of " + LayerType("IShapeLayer") +
                                      " must not be null! Address of return must be specified!");

    LayerPtr existing;
    ASSERT_TRUE(ZRSpatialShape_CreateShapeLayer(3, existing.GetAddressOf(), nullptr));
    // A raw copy of the pointer stands in for a caller's used variable. The smart pointer keeps
    // the layer, so the refused call can be checked for leaving the slot alone without putting the
    // layer's lifetime at risk.
    ZR::Interfaces::IShapeLayer* slot = existing.GetRaw();
    Core::ErrorCode second;
    EXPECT_FALSE(ZRSpatialShape_CreateShapeLayer(3, &slot, second.GetAddressOf()));
    EXPECT_EQ(second.GetMessage(),
              "Pointer of " + LayerType("IShapeLayer") + " must be null in order to avoid memory leaks!");
    EXPECT_EQ(slot, existing.GetRaw());
}

// The first failure is the one that stays: an error slot that already holds an object is not
// replaced by a later failing call.
TEST(ShapeExportFrame, ErrorOnlyIntoEmptyOutParameter) {
    Core::ErrorCode first;
    EXPECT_FALSE(ZRSpatialShape_SaveShapeLayerToKml(nullptr, nullptr, first.GetAddressOf()));
    Core::IErrorCode* before = first.GetInterface().GetRaw();
    Core::IErrorCode* slot = before;
    // This call fails as well, but slot already points at the first error. The call must neither
    // overwrite it nor refuse to return false because of it.
    EXPECT_FALSE(ZRSpatialShape_LoadShapeLayerFromGml(nullptr, nullptr, &slot));
    EXPECT_EQ(slot, before);
    // A null error out-parameter: only the result tells.
    EXPECT_FALSE(ZRSpatialShape_CreateShapeLayer(0, nullptr, nullptr));
}

// Goes through the four KML and GML exports in one loop, which compiles only while they share the
// signature given by the alias.
TEST(ShapeExportFrame, KmlAndGmlAreNotImplemented) {
    using Export = bool (*)(void*, void*, Core::IErrorCode**);
    // Gives the loop a non-null address that is not a layer, a string or an out-parameter. The
    // stubs may not dereference their arguments, or they would misread this int.
    int dummy = 0;
    for (Export call : {&ZRSpatialShape_LoadShapeLayerFromKml, &ZRSpatialShape_LoadShapeLayerFromGml,
                        &ZRSpatialShape_SaveShapeLayerToKml, &ZRSpatialShape_SaveShapeLayerToGml}) {
        // Null and non-null arguments have to give the same answer, so "Not implemented!" comes
        // ahead of any complaint about a null pointer.
        for (void* argument : {static_cast<void*>(nullptr), static_cast<void*>(&dummy)}) {
            Core::ErrorCode error;
            EXPECT_FALSE(call(argument, argument, error.GetAddressOf()));
            EXPECT_EQ(error.GetCode(), 2);
            EXPECT_EQ(error.GetMessage(), "Not implemented!");
        }
    }
}

TEST(ShapeExportObjects, LayersPartsAndStyles) {
    // The geometry type code is kept as passed in, including 0 and 4099, and a new layer starts
    // without shapes.
    for (std::int32_t code : {0, 1, 6, 4099}) {
        LayerPtr layer;
        ASSERT_TRUE(ZRSpatialShape_CreateShapeLayer(code, layer.GetAddressOf(), nullptr));
        EXPECT_EQ(layer->GetGeometryType(), code);
        EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    }

    Core::Ptr<ZR::Interfaces::IShapePart> part;
    EXPECT_TRUE(ZRSpatialShape_CreateShapePart(part.GetAddressOf(), nullptr));
    EXPECT_FALSE(part.IsEmpty());

    Core::Ptr<ZR::Interfaces::IShapeStyle> first;
    // Two separate pointers are needed, since a second call into the first one would be refused as
    // already set.
    Core::Ptr<ZR::Interfaces::IShapeStyle> second;
    ASSERT_TRUE(ZRSpatialShape_CreateStyle(first.GetAddressOf(), nullptr));
    ASSERT_TRUE(ZRSpatialShape_CreateStyle(second.GetAddressOf(), nullptr));
    EXPECT_FALSE(first.IsEmpty());
    EXPECT_FALSE(second.IsEmpty());
}

// A failed creation must not leave a half-built layer behind: the out-parameter is still empty
// after the error.
TEST(ShapeExportObjects, NullSchemaFailsAndLeavesNoLayer) {
    LayerPtr layer;
    Core::ErrorCode error;
    EXPECT_FALSE(ZRSpatialShape_CreateShapeLayerFromSchema(3, nullptr, layer.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetCode(), 2);
    EXPECT_TRUE(layer.IsEmpty());
}

TEST(ShapeExportLoad, ArgumentMessages) {
    LayerPtr layer;
    Core::ErrorCode error;
    // The table name is checked before the out-parameter.
    EXPECT_FALSE(
        ZRSpatialShape_LoadShapeLayerFromGeopackage("x.gpkg", nullptr, 0, 1, nullptr, nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of char must not be null!");

    // Every expected failure gets its own error object, because one that is already filled would
    // keep the earlier message and the comparison would test the wrong call.
    Core::ErrorCode missing;
    EXPECT_FALSE(ZRSpatialShape_LoadShapeLayerFromGeoJson("/nonexistent/roads.geojson", 0, ~0ull, nullptr,
                                                          layer.GetAddressOf(), missing.GetAddressOf()));
    EXPECT_EQ(missing.GetMessage(), "Failed to load file or table data from geojson file: /nonexistent/roads.geojson");
    // The same layer pointer is passed to the next failing load, which works because a failed load
    // leaves it empty.
    EXPECT_TRUE(layer.IsEmpty());

    Core::ErrorCode shapefile;
    EXPECT_FALSE(ZRSpatialShape_LoadShapeLayerFromShapefile("/nonexistent/roads.shp", 0, ~0ull, nullptr,
                                                            layer.GetAddressOf(), shapefile.GetAddressOf()));
    // Only the code is checked here, so the wording of the shapefile message can change without
    // breaking this test.
    EXPECT_EQ(shapefile.GetCode(), 2);

    Core::ErrorCode saver;
    EXPECT_FALSE(ZRSpatialShape_SaveShapeLayerToShapefile(nullptr, nullptr, saver.GetAddressOf()));
    EXPECT_EQ(saver.GetMessage(), "Pointer of " + LayerType("IShapeLayer") + " must not be null!");
}

TEST(ShapeExportLoad, GeoJsonTextWindowAndBoxes) {
    EXPECT_EQ(LoadText()->GetShapeObjectCount(), 3);

    // The two numbers after the text narrow the read: 0 and ~0ull, as in LoadText, give all three
    // features, while 1 and 1 give a single one.
    LayerPtr window;
    ASSERT_TRUE(
        ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(GeoJsonText, 1, 1, nullptr, window.GetAddressOf(), nullptr));
    EXPECT_EQ(window->GetShapeObjectCount(), 1);

    // An empty box list selects nothing spatially.
    ::Data::ObjectList empty;
    // The result matches the null box list that LoadText passes, so a caller may use either form
    // to ask for no spatial filter.
    LayerPtr all;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(GeoJsonText, 0, ~0ull, empty.GetInterface().GetRaw(),
                                                                all.GetAddressOf(), nullptr));
    EXPECT_EQ(all->GetShapeObjectCount(), 3);
}

// Each saver writes a file that its loader reads back with the same shapes; the
// GeoPackage also opens in GDAL with the same feature count.
TEST(ShapeExportSave, RoundTripsThroughFiles) {
    ZrTesting::TempFolder folder;
    const LayerPtr layer = LoadText();
    // The layer name becomes the GeoPackage table name. The later load, the table listing and the
    // ogrinfo call all look for "points", so this has to be set before saving.
    layer->SetName("points");

    const std::string gpkg = (folder.Path() / "points.gpkg").string();
    const std::string shp = (folder.Path() / "points.shp").string();
    const std::string json = (folder.Path() / "points.geojson").string();
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShape_SaveShapeLayerToGeopackage(layer.GetRaw(), gpkg.c_str(), error.GetAddressOf()))
        << error.GetMessage();
    // Geometry only: text columns read from GeoJSON are not written to dBASE yet.
    const LayerPtr plain = LoadText(R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[1,2]}},
{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[3,4]}},
{"type":"Feature","properties":{},"geometry":{"type":"Point","coordinates":[10,10]}}]})");
    ASSERT_TRUE(ZRSpatialShape_SaveShapeLayerToShapefile(plain.GetRaw(), shp.c_str(), error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_TRUE(ZRSpatialShape_SaveShapeLayerToGeoJson(layer.GetRaw(), json.c_str(), error.GetAddressOf()))
        << error.GetMessage();

    // Each load below gets a fresh pointer, as an out-parameter that is already set would make the
    // call fail.
    LayerPtr fromGpkg;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeopackage(gpkg.c_str(), "points", 0, ~0ull, nullptr,
                                                            fromGpkg.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(fromGpkg->GetShapeObjectCount(), 3);
    LayerPtr fromShp;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromShapefile(shp.c_str(), 0, ~0ull, nullptr, fromShp.GetAddressOf(),
                                                           error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(fromShp->GetShapeObjectCount(), 3);
    LayerPtr fromJson;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeoJson(json.c_str(), 0, ~0ull, nullptr, fromJson.GetAddressOf(),
                                                         error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(fromJson->GetShapeObjectCount(), 3);

    // Attribute filters of the file forms.
    Core::Ptr<ZR::Interfaces::IFilter> filter;
    // The parser has separate outputs for a box and a coordinate system and wants an address for
    // each. "height > 4" names neither, and only the attribute filter is used afterwards.
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    ASSERT_TRUE(ZRSpatialShape_CreateFilterFromEcql("height > 4", filter.GetAddressOf(), box.GetAddressOf(),
                                                    crs.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    LayerPtr filteredJson;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeoJson2(json.c_str(), 0, ~0ull, nullptr, filter.GetRaw(),
                                                          filteredJson.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // Of the heights 3.5, 5.5 and 7.5 the last two pass. They are read back from the saved file,
    // so this also shows that the column survived as a number that can be compared.
    EXPECT_EQ(filteredJson->GetShapeObjectCount(), 2);
    // Reuses the filter object from the GeoJSON load, so a load may not use it up. This has to run
    // before the append below: with the rows doubled, the same filter would match four shapes
    // instead of two.
    LayerPtr filteredGpkg;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeopackage2(gpkg.c_str(), "points", 0, ~0ull, nullptr, filter.GetRaw(),
                                                             filteredGpkg.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(filteredGpkg->GetShapeObjectCount(), 2);

    // Appending doubles the table.
    ASSERT_TRUE(ZRSpatialShape_AppendShapeLayerToGeopackage(layer.GetRaw(), gpkg.c_str(), error.GetAddressOf()))
        << error.GetMessage();
    // The list still holds one name after the append, which shows that the rows went into the
    // existing table and not into a second one.
    Core::Ptr<Data::Interfaces::IObjectList> tables;
    ASSERT_TRUE(ZRSpatialShape_ListGeopackageLayers(gpkg.c_str(), tables.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(::Data::ObjectList(tables).ToStringVector(), std::vector<std::string>{"points"});

    // Needs GDAL's ogrinfo on the machine. The flags open the file read-only and print just a
    // summary, whose count must be 6: three rows from the save and three from the append.
    const auto info = ZrTesting::RunCommand({"ogrinfo", "-ro", "-so", gpkg, "points"});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("Feature Count: 6"), std::string::npos) << info.output;
}

// Same round trip as through a file, but the GeoPackage travels as a byte array in memory.
TEST(ShapeExportSave, GeopackageImageRoundTrip) {
    const LayerPtr layer = LoadText();
    layer->SetName("points");
    Core::Ptr<Data::Interfaces::IArray> image;
    Core::ErrorCode error;
    ASSERT_TRUE(
        ZRSpatialShape_SaveShapeLayerToGeopackageBlob(layer.GetRaw(), image.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // Stops the test on an empty image, since the load that follows would have nothing to read.
    ASSERT_GT(image->GetSize(), 0u);

    LayerPtr loaded;
    // The null after the image takes the place where the file loader gets its table name. The
    // image holds one table, and the layer still comes back under the name "points".
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeopackageBlob(image.GetRaw(), nullptr, 0, ~0ull, nullptr, nullptr,
                                                                loaded.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(loaded->GetShapeObjectCount(), 3);
    EXPECT_STREQ(loaded->GetName(), "points");
    // The table's key column comes back as an attribute besides the layer's own.
    EXPECT_GE(loaded->GetAttributeCount(), layer->GetAttributeCount());

    // An out-parameter already set: found after the work, the old array untouched.
    Data::Interfaces::IArray* slot = image.GetRaw();
    Core::ErrorCode second;
    EXPECT_FALSE(ZRSpatialShape_SaveShapeLayerToGeopackageBlob(layer.GetRaw(), &slot, second.GetAddressOf()));
    EXPECT_EQ(second.GetMessage(),
              "Pointer of struct Data::Interfaces::IArray must be null in order to avoid memory leaks!");
    EXPECT_EQ(slot, image.GetRaw());
}

TEST(ShapeExportSave, GeoJsonDocuments) {
    const LayerPtr layer = LoadText();
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    Core::ErrorCode error;
    ASSERT_TRUE(
        ZRSpatialShape_SaveShapeLayerToGeoJsonDocument(layer.GetRaw(), document.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // The temporary string from GetCompactText lives until the end of this full statement, so the
    // pointer from c_str stays valid during the load.
    LayerPtr reread = LoadText(::Data::JsonDocument(document).GetCompactText().c_str());
    EXPECT_EQ(reread->GetShapeObjectCount(), 3);

    // The two lines are chosen so that neither one alone has the expected box: the smallest x, 0,
    // comes from the first, while the smallest y, -2, and both maxima, 6 and 3, come from the
    // second.
    const LayerPtr lines = LoadText(R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[0,0],[1,1]]}},
{"type":"Feature","properties":{},"geometry":{"type":"LineString","coordinates":[[5,-2],[6,3]]}}]})");
    ::Data::ObjectList shapes;
    // Copies the layer's shapes into a plain object list, because this export takes loose shapes
    // and not a layer. The box in the result therefore has to be computed from the shapes
    // themselves.
    for (std::int32_t i = 0; i < lines->GetShapeObjectCount(); ++i)
        shapes.GetInterface()->Add(lines->GetShapeObject(i));
    Core::Ptr<Data::Interfaces::IJsonDocument> collection;
    ASSERT_TRUE(ZRSpatialShape_SaveShapeObjectsToGeoJsonFeatureCollection(
        shapes.GetInterface().GetRaw(), collection.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    const std::string text = ::Data::JsonDocument(collection).GetCompactText();
    // The order is min x, min y, max x, max y, merged over (0,0)-(1,1) and (5,-2)-(6,3). The text
    // is searched and not compared whole, so other members may be added.
    EXPECT_NE(text.find(R"("bbox":[0,-2,6,3])"), std::string::npos) << text;
    EXPECT_EQ(LoadText(text.c_str())->GetShapeObjectCount(), 2);

    // No shapes: no box of infinities.
    ::Data::ObjectList none;
    Core::Ptr<Data::Interfaces::IJsonDocument> empty;
    ASSERT_TRUE(ZRSpatialShape_SaveShapeObjectsToGeoJsonFeatureCollection(none.GetInterface().GetRaw(),
                                                                          empty.GetAddressOf(), nullptr));
    // Whole-text comparison: an empty list still gives a valid collection, and the "bbox" member
    // is left out altogether.
    EXPECT_EQ(::Data::JsonDocument(empty).GetCompactText(), R"({"type":"FeatureCollection","features":[]})");
}

TEST(ShapeExportLoad, GeoJsonHeaders) {
    ZrTesting::TempFolder folder;
    // The double extension is deliberate input: only the last part is cut off when the layer name
    // is taken from the file, leaving "roads.geo".
    const auto plain = folder.Path() / "roads.geo.json";
    const auto marked = folder.Path() / "marked.json";
    {
        // Both streams are temporaries that close at the end of their statement, so the data is on
        // disk before the first read. Binary mode keeps the bytes exactly as written.
        std::ofstream(plain, std::ios::binary) << GeoJsonText;
        // The three leading bytes are the UTF-8 byte order mark, which is not part of JSON. The
        // reader has to skip it and still find the same three features.
        std::ofstream(marked, std::ios::binary) << "\xEF\xBB\xBF" << GeoJsonText;
    }
    using Metadata = Core::Ptr<ZR::Interfaces::IShapeLayerMetadata>;
    Metadata fromFile;
    Metadata fromMarked;
    Metadata fromText;
    Core::ErrorCode error;
    ASSERT_TRUE(
        ZRSpatialShape_LoadShapeLayerMetadataFromGeoJson(plain.c_str(), fromFile.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerMetadataFromGeoJson(marked.c_str(), fromMarked.GetAddressOf(),
                                                                 error.GetAddressOf()))
        << error.GetMessage();
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerMetadataFromGeoJsonContent(GeoJsonText, fromText.GetAddressOf(),
                                                                        error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_STREQ(fromFile->GetName(), "roads.geo");
    // The same header must come out whether the source is a file, a file with the mark, or text in
    // memory. Names are left out of the loop, being checked for the first file only.
    for (const Metadata& metadata : {fromFile, fromMarked, fromText}) {
        EXPECT_EQ(metadata->GetFeatureCount(), 3);
        EXPECT_EQ(metadata->GetGeometryType(), 1);
    }

    Metadata missing;
    Core::ErrorCode failure;
    EXPECT_FALSE(ZRSpatialShape_LoadShapeLayerMetadataFromGeoJson("/nonexistent/a.json", missing.GetAddressOf(),
                                                                  failure.GetAddressOf()));
    EXPECT_EQ(failure.GetCode(), 2);
    EXPECT_EQ(failure.GetMessage(), "Bad optional access");
}

TEST(ShapeExportFilter, EcqlSelectionAndFilters) {
    const LayerPtr layer = LoadText();
    Core::Ptr<Data::Interfaces::IObjectList> selected;
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShape_FilterShapeLayerByEcql(layer.GetRaw(), "height > 4", selected.GetAddressOf(),
                                                      error.GetAddressOf()))
        << error.GetMessage();
    // Heights 5.5 and 7.5 match. The result is a list of objects, not a new layer.
    EXPECT_EQ(selected->GetCount(), 2u);

    Core::Ptr<Data::Interfaces::IObjectList> none;
    Core::ErrorCode empty;
    // An empty expression is an error and does not mean "select everything"; the list pointer
    // stays empty.
    EXPECT_FALSE(ZRSpatialShape_FilterShapeLayerByEcql(layer.GetRaw(), "", none.GetAddressOf(), empty.GetAddressOf()));
    EXPECT_EQ(empty.GetCode(), 2);
    EXPECT_TRUE(none.IsEmpty());

    Core::Ptr<ZR::Interfaces::IFilter> filter;
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    // The BBOX term is split off into its own output, while the height condition goes into the
    // filter. A caller therefore has to use both to get the whole expression.
    ASSERT_TRUE(ZRSpatialShape_CreateFilterFromEcql("BBOX(geom, 1, 2, 3, 4) AND height > 4", filter.GetAddressOf(),
                                                    box.GetAddressOf(), crs.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_FALSE(filter.IsEmpty());
    // ASSERT guards the dereferences that follow. The four BBOX numbers run min x, min y, max x,
    // max y, so 1 lands in min.x and 4 in max.y.
    ASSERT_FALSE(box.IsEmpty());
    EXPECT_DOUBLE_EQ(box->GetBox()->min.x, 1.0);
    EXPECT_DOUBLE_EQ(box->GetBox()->max.y, 4.0);

    // Blanks in front and a line break at the end must not disturb the expression parser.
    Core::Ptr<ZR::Interfaces::IFilter> rule;
    ASSERT_TRUE(
        ZRSpatialShape_CreateFilterFromExpression("  height > 4\r\n", rule.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_FALSE(rule.IsEmpty());
    Core::ErrorCode unbalanced;
    Core::Ptr<ZR::Interfaces::IFilter> broken;
    // An unclosed parenthesis is rejected, and no partly built filter reaches the caller.
    EXPECT_FALSE(
        ZRSpatialShape_CreateFilterFromExpression("(height > 4", broken.GetAddressOf(), unbalanced.GetAddressOf()));
    EXPECT_EQ(unbalanced.GetCode(), 2);
    EXPECT_TRUE(broken.IsEmpty());

    Core::ErrorCode missing;
    // Every argument except the error is null. The message speaks of char, so the text is checked
    // before the three out-parameters.
    EXPECT_FALSE(ZRSpatialShape_CreateFilterFromEcql(nullptr, nullptr, nullptr, nullptr, missing.GetAddressOf()));
    EXPECT_EQ(missing.GetMessage(), "Pointer of char must not be null!");
}

TEST(ShapeExportFilter, IntersectionOfTwoLayers) {
    LayerPtr grid;
    LayerPtr shifted;
    // With a cell size of 10, each 10 by 10 area gives exactly one cell. The squares 0 to 10 and 5
    // to 15 overlap from 5 to 10 on both axes, so the intersection is a single shape.
    ASSERT_TRUE(ZRSpatialShape_CreateProcessingGrid(0, 0, 10, 10, 10, 1, false, grid.GetAddressOf(), nullptr));
    ASSERT_TRUE(ZRSpatialShape_CreateProcessingGrid(5, 5, 15, 15, 10, 1, false, shifted.GetAddressOf(), nullptr));
    LayerPtr result;
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShape_IntersectShapeLayers(grid.GetRaw(), shifted.GetRaw(), result.GetAddressOf(),
                                                    error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(result->GetShapeObjectCount(), 1);

    Core::ErrorCode missing;
    LayerPtr none;
    EXPECT_FALSE(
        ZRSpatialShape_IntersectShapeLayers(grid.GetRaw(), nullptr, none.GetAddressOf(), missing.GetAddressOf()));
    // With two layers of the same type the type name alone would be ambiguous, so this message
    // also names the parameter.
    EXPECT_EQ(missing.GetMessage(), "Pointer of struct ZR::Interfaces::IShapeLayer must not be null! Param layerB");
}

TEST(ShapeExportFilter, ProcessingGridsAndStyleProperties) {
    LayerPtr grid;
    Core::ErrorCode error;
    // Corners in any order.
    ASSERT_TRUE(
        ZRSpatialShape_CreateProcessingGrid(10, 10, 0, 0, 5, 1, false, grid.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // The area measures 10 by 10 and the cells 5 by 5, which gives 2 * 2 = 4 cells. Passing the
    // larger corner first must not change that.
    EXPECT_EQ(grid->GetShapeObjectCount(), 4);
    EXPECT_EQ(grid->GetGeometryType(), 4099);

    LayerPtr covered;
    ASSERT_TRUE(ZRSpatialShape_CreateProcessingGridFromPolygonLayer(grid.GetRaw(), 5, 1, true, covered.GetAddressOf(),
                                                                    error.GetAddressOf()))
        << error.GetMessage();
    // Every cell over the grid's own polygons is kept; cells on its edges may touch them.
    EXPECT_GE(covered->GetShapeObjectCount(), 4);

    // Taken before any style columns exist, so the count after clearing can be compared with it.
    // The order matters: insert adds the columns, apply runs while they are present, and clear
    // removes just what insert added.
    const std::int32_t before = grid->GetAttributeCount();
    ASSERT_TRUE(ZRSpatialShape_InsertStyleProperties(grid.GetRaw(), error.GetAddressOf())) << error.GetMessage();
    EXPECT_GT(grid->GetAttributeCount(), before);
    ASSERT_TRUE(ZRSpatialShape_ApplyStyleProperties(grid.GetRaw(), error.GetAddressOf())) << error.GetMessage();
    ASSERT_TRUE(ZRSpatialShape_ClearStyleProperties(grid.GetRaw(), error.GetAddressOf())) << error.GetMessage();
    EXPECT_EQ(grid->GetAttributeCount(), before);
    // With no error argument, the false result is the only sign that the layer was null.
    EXPECT_FALSE(ZRSpatialShape_ApplyStyleProperties(nullptr, nullptr));
}

// Files GDAL writes load through the exports with their features.
TEST(ShapeExportLoad, GdalFilesLoad) {
    ZrTesting::TempFolder folder;
    const std::string source = (folder.Path() / "source.geojson").string();
    // The stream closes at the end of this statement, so ogr2ogr finds the complete file.
    std::ofstream(source, std::ios::binary) << GeoJsonText;
    const std::string gpkg = (folder.Path() / "gdal.gpkg").string();
    const std::string shp = (folder.Path() / "gdal.shp").string();
    // The option -nln sets the table name to "places", which differs from the file names. The
    // checks below thus prove that the name is read from the table.
    ASSERT_EQ(ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", "-nln", "places", gpkg, source}).status, 0);
    ASSERT_EQ(ZrTesting::RunCommand({"ogr2ogr", "-f", "ESRI Shapefile", shp, source}).status, 0);

    Core::ErrorCode error;
    Core::Ptr<Data::Interfaces::IObjectList> tables;
    ASSERT_TRUE(ZRSpatialShape_ListGeopackageLayers(gpkg.c_str(), tables.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(::Data::ObjectList(tables).ToStringVector(), std::vector<std::string>{"places"});
    LayerPtr fromGpkg;
    // The values 1 and 2 leave two of the three rows.
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeopackage(gpkg.c_str(), "places", 1, 2, nullptr,
                                                            fromGpkg.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(fromGpkg->GetShapeObjectCount(), 2);
    LayerPtr fromShp;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromShapefile(shp.c_str(), 0, ~0ull, nullptr, fromShp.GetAddressOf(),
                                                           error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(fromShp->GetShapeObjectCount(), 3);
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> header;
    ASSERT_TRUE(
        ZRSpatialShape_LoadShapeLayerMetadataFromShapefile(shp.c_str(), header.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(header->GetFeatureCount(), 3);
    Core::Ptr<ZR::Interfaces::IShapeLayerMetadata> tableHeader;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerMetadataFromGeopackage(gpkg.c_str(), "places", tableHeader.GetAddressOf(),
                                                                    error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(tableHeader->GetFeatureCount(), 3);
    // The mask keeps the low twelve bits, so both 1 and 4097 would pass. The test accepts a point
    // type with or without higher bits set.
    EXPECT_EQ(tableHeader->GetGeometryType() & 0xFFF, 1);
    EXPECT_STREQ(tableHeader->GetName(), "places");
}

TEST(ShapeExportTables, ArgumentChecks) {
    LayerPtr layer;
    Core::ErrorCode error;
    EXPECT_FALSE(
        ZRSpatialShape_LoadShapeLayerFromXYTable(nullptr, "x", "y", 4326, layer.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of struct Data::Interfaces::ITable must not be null!");

    Core::ErrorCode missing;
    ::Data::ObjectList names = ::Data::ObjectList::FromStrings({"name"});
    // The attribute list is valid, so the missing file is the only thing wrong and its path has to
    // appear in the message.
    EXPECT_FALSE(ZRSpatialShape_CreateIndexOnGeopackage("/nonexistent/a.gpkg", "points", names.GetInterface().GetRaw(),
                                                        missing.GetAddressOf()));
    EXPECT_EQ(missing.GetMessage(), "Geopackage file /nonexistent/a.gpkg does not exists");
}

// Indexes made through the exports pass GDAL's GeoPackage validation, also when made
// a second time.
TEST(ShapeExportTables, GeopackageIndexesValidate) {
    ZrTesting::TempFolder folder;
    const LayerPtr layer = LoadText();
    layer->SetName("points");
    const std::string gpkg = (folder.Path() / "indexed.gpkg").string();
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShape_SaveShapeLayerToGeopackage(layer.GetRaw(), gpkg.c_str(), error.GetAddressOf()))
        << error.GetMessage();
    ::Data::ObjectList names = ::Data::ObjectList::FromStrings({"name", "height"});
    ::Data::ObjectList none;
    Core::ErrorCode empty;
    // The file and table exist here, which leaves the empty attribute list as the sole cause of
    // the failure.
    EXPECT_FALSE(ZRSpatialShape_CreateIndexOnGeopackage(gpkg.c_str(), "points", none.GetInterface().GetRaw(),
                                                        empty.GetAddressOf()));
    EXPECT_EQ(empty.GetMessage(), "At least 1 attribute must be passed via the attributes argument!");
    // The second pass meets the indexes of the first one, and both calls have to succeed again.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(ZRSpatialShape_CreateIndexOnGeopackage(gpkg.c_str(), "points", names.GetInterface().GetRaw(),
                                                           error.GetAddressOf()))
            << error.GetMessage();
        ASSERT_TRUE(ZRSpatialShape_CreateSpatialIndexOnGeopackage(gpkg.c_str(), "points", 1, error.GetAddressOf()))
            << error.GetMessage();
    }
    // Depends on a fixed interpreter path and on the validation script installed with GDAL's
    // Python tools. The output is attached to the check, as it lists what the validator objected
    // to.
    const auto validation = ZrTesting::RunCommand(
        {"/usr/bin/python3", "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py", gpkg});
    EXPECT_EQ(validation.status, 0) << validation.output;
    const auto info = ZrTesting::RunCommand({"ogrinfo", "-ro", "-so", gpkg, "points"});
    // Indexing must leave the rows alone: the three saved features are still counted.
    EXPECT_NE(info.output.find("Feature Count: 3"), std::string::npos) << info.output;
}

} // namespace

namespace {

// The library's setup installs the GeoJSON writer behind the shapes' GeoJSON text.
TEST(ShapeExportFrame, ShapesOfExportedLayersGiveTheirGeoJson) {
    LayerPtr layer;
    ASSERT_TRUE(ZRSpatialShape_CreateShapeLayer(1, layer.GetAddressOf(), nullptr));
    const char* wkt = "POINT(1 2)";
    // The text length is passed separately, without the terminating zero. The shape is held as a
    // raw pointer, while the layer stays in scope until the test ends.
    ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObjectFromWkt(wkt, std::strlen(wkt));
    ASSERT_NE(shape, nullptr);
    Core::Ptr<::Data::Interfaces::IJsonDocument> feature;
    ASSERT_TRUE(shape->GetGeoJson(feature.GetAddressOf()));
    Core::Ptr<::Data::Interfaces::IString> text(feature->GetText());
    // Builds the string from pointer and length, so it does not rely on a terminator. The quotes
    // in the search text keep "MultiPoint" from matching.
    EXPECT_NE(std::string(text->GetUtf8(), text->GetLength()).find("\"Point\""), std::string::npos);
}

} // namespace
