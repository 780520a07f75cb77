// The cached layer through its exports: paging against the whole layer loaded at once,
// the added shapes, the queries against the source and the refused operations.

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
using ListPtr = Core::Ptr<Data::Interfaces::IObjectList>;
// Type code handed to AddAttributeHeader for the "value" column. MakePoints fills the column with
// std::int64_t variants and ExpectSameShape reads it back with ToInt64, so the three have to stay
// in step.
constexpr std::int32_t Int64Type = 5;
// Larger than the page sizes 1, 7 and 64 and smaller than 5000, so the default layer is read both
// in many pages and as one page that holds everything.
constexpr int ShapeCount = 1500;

// The multipliers scatter neighbouring positions, so an answer shifted by one index shows up as a
// different point. Position 1 gives 7919 % 1000 = 919, hence 91.9, and 104729 % 997 = 44, hence
// 2.2; position 17 gives (62.3, 37.4). The products are computed in int, which holds them up to
// position 20505.
std::string PointText(int i) {
    // Longitudes 0 to 100, latitudes 0 to 50.
    return "POINT (" + std::to_string(i * 7919 % 1000 / 10.0) + " " + std::to_string(i * 104729 % 997 / 20.0) + ")";
}

// Points with an integer "value" of ten times their position, in EPSG 4326.
LayerPtr MakePoints(int count) {
    LayerPtr layer;
    Core::ErrorCode error;
    EXPECT_TRUE(ZRSpatialShape_CreateShapeLayer(1, layer.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    layer->SetName("points");
    EXPECT_NE(layer->AddAttributeHeader("value", Int64Type, error.GetAddressOf()), nullptr) << error.GetMessage();
    for (int i = 0; i < count; ++i) {
        const std::string text = PointText(i);
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObjectFromWkt(text.c_str(), text.size());
        // Values are unique per position (position 17 holds 170), so a single value identifies a
        // shape in the attribute and filter queries. The cast comes before the multiplication,
        // which therefore runs in 64 bits.
        const Data::Variant value(static_cast<std::int64_t>(i) * 10);
        EXPECT_TRUE(shape->SetAttributeValueByNameOrAlias("value", &value, error.GetAddressOf())) << error.GetMessage();
    }
    return layer;
}

// Gives a null pointer when the EPSG source or the code cannot be created. The EXPECT records a
// failure but does not stop the test, so a caller that depends on the result has to check it.
Core::Ptr<ZR::Interfaces::ICrs> Crs(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::IEpsg> epsg;
    EXPECT_TRUE(ZRSpatialProjection_CreateDefaultEpsg(epsg.GetAddressOf()));
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    if (epsg)
        epsg->CreateCrs(code, crs.GetAddressOf());
    return crs;
}

// Loads the reference that the cached layer is measured against. The suffix test is
// case-sensitive: "points.SHP" correctly falls to the shapefile branch, but a path ending in
// ".GPKG" would go there too, so tests with such a path call the exports directly.
LayerPtr LoadWhole(const std::string& path) {
    LayerPtr layer;
    Core::ErrorCode error;
    const bool loaded = path.ends_with(".gpkg")
                            ? ZRSpatialShape_LoadShapeLayerFromGeopackage(path.c_str(), "points", 0, ~0ull, nullptr,
                                                                          layer.GetAddressOf(), error.GetAddressOf())
                            : ZRSpatialShape_LoadShapeLayerFromShapefile(path.c_str(), 0, ~0ull, nullptr,
                                                                         layer.GetAddressOf(), error.GetAddressOf());
    EXPECT_TRUE(loaded) << error.GetMessage();
    return layer;
}

// A load that fails without a failure argument is recorded by EXPECT, and the null layer still
// comes back, so callers assert on the pointer before using it. As in LoadWhole, an extension in
// capitals is not recognised as a GeoPackage.
LayerPtr LoadCached(const std::string& path, std::uint64_t pageSize, Core::ErrorCode* failure = nullptr) {
    LayerPtr layer;
    Core::ErrorCode error;
    const bool gpkg = std::filesystem::path(path).extension() == ".gpkg";
    const bool loaded = gpkg ? ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(
                                   path.c_str(), "points", pageSize, layer.GetAddressOf(), error.GetAddressOf())
                             : ZRSpatialShape_LoadCachedShapeLayerFromShapefile(
                                   path.c_str(), pageSize, layer.GetAddressOf(), error.GetAddressOf());
    if (failure != nullptr)
        *failure = error;
    else
        EXPECT_TRUE(loaded) << error.GetMessage();
    return layer;
}

// Geometry and the "value" attribute (when both shapes have one) agree.
void ExpectSameShape(ZR::Interfaces::IShapeObject* expected, ZR::Interfaces::IShapeObject* actual, int index) {
    // Two null shapes count as agreement, which lets callers compare indexes outside the layer as
    // well. An ASSERT leaves just this function; loops that call it must look at HasFatalFailure
    // themselves if they want to stop.
    ASSERT_EQ(expected == nullptr, actual == nullptr) << "index " << index;
    if (expected == nullptr)
        return;
    ASSERT_EQ(expected->CountParts(), actual->CountParts()) << "index " << index;
    for (std::int32_t part = 0; part < static_cast<std::int32_t>(expected->CountParts()); ++part) {
        // Point counts are asserted before any coordinate is read, because the loop below indexes
        // both point arrays with the expected count and would run past the end of a shorter one.
        ASSERT_EQ(expected->CountPartPoints(part), actual->CountPartPoints(part)) << "index " << index;
        for (std::uint64_t i = 0; i < expected->CountPartPoints(part); ++i) {
            // EXPECT_DOUBLE_EQ allows a difference of four units in the last place, enough for
            // rounding on the way through a file format or a projection but not for a neighbouring
            // point.
            EXPECT_DOUBLE_EQ(expected->GetPartPointsConst(part)[i].x, actual->GetPartPointsConst(part)[i].x)
                << "index " << index;
            EXPECT_DOUBLE_EQ(expected->GetPartPointsConst(part)[i].y, actual->GetPartPointsConst(part)[i].y)
                << "index " << index;
        }
    }
    Data::Variant want;
    Data::Variant got;
    Core::ErrorCode first;
    Core::ErrorCode second;
    // The second lookup runs when the first succeeds, and a shape without the attribute ends the
    // comparison quietly. Agreement here therefore does not prove that the attribute was loaded.
    if (expected->GetAttributeVariantByNameOrAlias("value", &want, first.GetAddressOf()) &&
        actual->GetAttributeVariantByNameOrAlias("value", &got, second.GetAddressOf())) {
        EXPECT_EQ(want.ToInt64(), got.ToInt64()) << "index " << index;
    }
}

// Writes one generated layer to both formats, so position i means the same point and value in
// either file. Tests that delete or rename files change just their own folder.
struct Files {
    // Must stay the first member: members are initialised in declaration order, and both paths
    // below are built from the folder.
    ZrTesting::TempFolder Folder;
    std::string Geopackage = Folder / "points.gpkg";
    std::string Shapefile = Folder / "points.shp";

    explicit Files(int count = ShapeCount) {
        const LayerPtr layer = MakePoints(count);
        // Set before saving so that the coordinate system travels with the files; the target CRS
        // test reads 4326 back from the GeoPackage. The temporary pointer from Crs lives until the
        // end of this statement.
        layer->SetSourceCrs(Crs(4326).GetRaw());
        Core::ErrorCode error;
        EXPECT_TRUE(ZRSpatialShape_SaveShapeLayerToGeopackage(layer.GetRaw(), Geopackage.c_str(), error.GetAddressOf()))
            << error.GetMessage();
        EXPECT_TRUE(ZRSpatialShape_SaveShapeLayerToShapefile(layer.GetRaw(), Shapefile.c_str(), error.GetAddressOf()))
            << error.GetMessage();
    }
};

// An exception from RunCommand and a non-zero exit status both count as "not installed". The GDAL
// files are then left out of the comparison instead of failing it.
bool HasOgr2Ogr() {
    try {
        return ZrTesting::RunCommand({"ogr2ogr", "--version"}).status == 0;
    } catch (...) {
        return false;
    }
}

// Reads the cached layer in several orders and compares every answer with the whole layer.
void CheckAgainstWhole(const std::string& path, std::uint64_t pageSize, std::uint32_t seed) {
    // Adds the path and page size to each failure message in this scope, including those raised
    // inside ExpectSameShape, which knows just the index.
    SCOPED_TRACE(path + " page size " + std::to_string(pageSize));
    const LayerPtr whole = LoadWhole(path);
    const LayerPtr cached = LoadCached(path, pageSize);
    ASSERT_TRUE(whole && cached);
    // Taken from the whole layer and asserted for the cached one, since the read orders below are
    // derived from it.
    const int count = whole->GetShapeObjectCount();
    ASSERT_EQ(cached->GetShapeObjectCount(), count);
    std::mt19937 random(seed);
    // Every read of a small page reads the file: fewer reads for those.
    const int span = pageSize < 5 ? std::min(count, 60) : count;
    // With 1500 shapes, page size 1 leads to 60 + 60 + 60 + 60 = 240 reads, while page size 7
    // leads to 1500 + 1500 + 250 + 250 = 3500.
    const int jumps = pageSize < 5 ? 60 : 250;
    // Four patterns run one after the other on the same cached layer: forwards, backwards, random
    // jumps and a walk in small steps. The window left by one pattern is the starting state of the
    // next.
    std::vector<int> order;
    for (int i = 0; i < span; ++i)
        order.push_back(i);
    // Backwards from the end: with 1500 shapes and a span of 60 this visits 1499 down to 1440.
    for (int i = count - 1; i >= count - span; --i)
        order.push_back(i);
    // Reaches past both ends on purpose. For 1500 shapes the indexes -2, -1, 1500, 1501 and 1502
    // can occur, and both layers must answer null for them.
    std::uniform_int_distribution<int> anywhere(-2, count + 2);
    for (int i = 0; i < jumps; ++i)
        order.push_back(anywhere(random));
    // Steps of -3 to 4 average 0.5, so the walk creeps forward while often turning back or staying
    // put. That crosses page borders in both directions, which neither the straight runs nor the
    // long jumps do repeatedly.
    std::uniform_int_distribution<int> step(-3, 4);
    int position = count / 2;
    for (int i = 0; i < jumps; ++i) {
        // The clamp lets the walk stand one place outside either end, at -1 or count, and come
        // back from there.
        position = std::clamp(position + step(random), -1, count);
        order.push_back(position);
    }
    for (const int index : order) {
        // Both pointers are used within this call and not kept, because a later read may replace
        // the page that holds the cached shape.
        ExpectSameShape(whole->GetShapeObject(index), cached->GetShapeObject(index), index);
        if (testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace

// Runs the four read orders over each available file and page size. The layouts written by GDAL
// are added when its tool is present, so the reader is not tested solely against files from its
// own writer.
TEST(CachedShapeLayer, ReadsMatchTheWholeLayerInEveryOrder) {
    Files files;
    std::vector<std::string> paths{files.Geopackage, files.Shapefile};
    if (HasOgr2Ogr()) {
        // GDAL's own layout of both formats.
        const std::string gdalGpkg = files.Folder / "gdal.gpkg";
        // A folder, not a file: the layer name given to ogr2ogr becomes the file name inside it,
        // hence the "/points.shp" added below.
        const std::string gdalShp = files.Folder / "gdal";
        ASSERT_EQ(ZrTesting::RunCommand({"ogr2ogr", "-f", "GPKG", "-nln", "points", gdalGpkg, files.Geopackage}).status,
                  0);
        ASSERT_EQ(
            ZrTesting::RunCommand({"ogr2ogr", "-f", "ESRI Shapefile", "-nln", "points", gdalShp, files.Geopackage})
                .status,
            0);
        paths.push_back(gdalGpkg);
        paths.push_back(gdalShp + "/points.shp");
    }
    // Increases with each combination, so the random orders differ between runs of
    // CheckAgainstWhole yet repeat exactly from one test run to the next.
    std::uint32_t seed = 1;
    // With 1500 shapes, size 7 leaves a last page of 2 (214 full pages), size 64 leaves one of 28
    // (23 full pages), and 5000 covers the layer at once.
    for (const std::string& path : paths)
        for (const std::uint64_t pageSize : {1ull, 7ull, 64ull, 5000ull})
            CheckAgainstWhole(path, pageSize, seed++);
}

// Guards against treating a position as a key. After the deletion no key between 400 and 700 is
// left, a gap of 299 that is wider than the largest page size used here, so a page picked by key
// arithmetic would come back short or shifted.
TEST(CachedShapeLayer, KeyGapsAndDeletedRowsNeverShiftShapes) {
    Files files;
    // Rows removed here and there: keys with gaps, read in key order.
    const auto result = ZrTesting::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); "
         "c.execute('DELETE FROM points WHERE fid % 3 = 0 OR (fid > 400 AND fid < 700)'); c.commit()",
         files.Geopackage});
    // Without a successful deletion the keys would have no gaps and the comparisons below would
    // pass without testing anything; the ASSERT_LT on the remaining count serves the same end.
    ASSERT_EQ(result.status, 0);
    const LayerPtr whole = LoadWhole(files.Geopackage);
    ASSERT_TRUE(whole);
    const int remaining = whole->GetShapeObjectCount();
    ASSERT_LT(remaining, ShapeCount);
    for (const std::uint64_t pageSize : {1ull, 9ull, 100ull}) {
        const LayerPtr cached = LoadCached(files.Geopackage, pageSize);
        ASSERT_TRUE(cached);
        // The count is the rows left, not the largest key.
        EXPECT_EQ(cached->GetShapeObjectCount(), remaining);
        // The first index past the remaining rows has to be null, even though rows with larger
        // keys than this number are still in the table.
        EXPECT_EQ(cached->GetShapeObject(remaining), nullptr);
        std::mt19937 random(static_cast<std::uint32_t>(pageSize));
        std::vector<int> order;
        for (int i = 0; i < remaining; ++i)
            order.push_back(i);
        // Jumps stay within the valid range here; they check that a page start is found correctly
        // on either side of the gap without reading up to it first.
        std::uniform_int_distribution<int> anywhere(0, remaining - 1);
        for (int i = 0; i < 200; ++i)
            order.push_back(anywhere(random));
        for (const int index : order) {
            ExpectSameShape(whole->GetShapeObject(index), cached->GetShapeObject(index), index);
            if (HasFatalFailure())
                return;
        }
    }
}

// Refused arguments first, then the border between source and added shapes on a layer of three.
// Messages are compared word for word, so rewording one in the library means changing it here.
TEST(CachedShapeLayer, CreationChecks) {
    Files files(3);
    Core::ErrorCode error;
    LayerPtr layer;
    EXPECT_FALSE(ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(files.Geopackage.c_str(), "points", 0,
                                                                   layer.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "CacheSize param must be greater than 0. This number means how many ShapeObjects "
                                  "are loaded in the memory at once.");
    // A refused load must leave the out-pointer null, so that a caller who tests just the pointer
    // is not misled.
    EXPECT_FALSE(layer);

    // Each case gets its own ErrorCode, so a message left from an earlier refusal cannot satisfy a
    // later check.
    Core::ErrorCode nullPath;
    EXPECT_FALSE(
        ZRSpatialShape_LoadCachedShapeLayerFromShapefile(nullptr, 10, layer.GetAddressOf(), nullPath.GetAddressOf()));
    EXPECT_EQ(nullPath.GetMessage(), "Pointer of char must not be null!");
    Core::ErrorCode nullTable;
    EXPECT_FALSE(ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(files.Geopackage.c_str(), nullptr, 10,
                                                                   layer.GetAddressOf(), nullTable.GetAddressOf()));
    EXPECT_EQ(nullTable.GetMessage(), "Pointer of char must not be null!");
    Core::ErrorCode nullOut;
    EXPECT_FALSE(
        ZRSpatialShape_LoadCachedShapeLayerFromShapefile(files.Shapefile.c_str(), 10, nullptr, nullOut.GetAddressOf()));
    EXPECT_EQ(nullOut.GetMessage(), "Pointer to a pointer of struct ZR::Interfaces::IShapeLayer must not be null! "
                                    "Address of return must be specified!");

    // An empty table name stays a GeoPackage: the file's first table.
    Core::ErrorCode firstTable;
    LayerPtr first;
    ASSERT_TRUE(ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(files.Geopackage.c_str(), "", 10,
                                                                  first.GetAddressOf(), firstTable.GetAddressOf()))
        << firstTable.GetMessage();
    EXPECT_EQ(first->GetShapeObjectCount(), 3);
    EXPECT_NE(first->GetShapeObject(2), nullptr);

    // For a missing file the test asks for some message without fixing its wording.
    Core::ErrorCode missing;
    EXPECT_FALSE(ZRSpatialShape_LoadCachedShapeLayerFromShapefile((files.Folder / "none.shp").c_str(), 10,
                                                                  layer.GetAddressOf(), missing.GetAddressOf()));
    EXPECT_FALSE(missing.GetMessage().empty());

    // A source of three shapes: index 3 is the first added shape.
    const LayerPtr cached = LoadCached(files.Geopackage, 1);
    // Page size 1 makes each source read a page of its own, so the step from index 2 to index 3 is
    // also a step from the file to the added shapes.
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->GetShapeObjectCount(), 3);
    EXPECT_EQ(cached->GetShapeObject(-1), nullptr);
    EXPECT_EQ(cached->GetShapeObject(3), nullptr);
    const std::string text = "POINT (5 5)";
    ZR::Interfaces::IShapeObject* added = cached->CreateShapeObjectFromWkt(text.c_str(), text.size());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(cached->GetShapeObjectCount(), 4);
    // Indexes continue after the source: with three source shapes the first added one answers at
    // 3, and the pointer is the one that CreateShapeObjectFromWkt returned.
    EXPECT_EQ(cached->GetShapeObject(3), added);
    EXPECT_EQ(cached->GetShapeObject(4), nullptr);
    EXPECT_STREQ(cached->GetName(), "points");
    EXPECT_EQ(cached->GetBaseGeometryType(), 1);
}

// Loads a window, removes the files underneath the layer, then checks how each kind of call
// reports that it cannot read. A second part checks paging over a shapefile whose extensions are
// in capitals.
TEST(CachedShapeLayer, FailedFetchesAndUnsupportedNames) {
    Files files(40);
    const LayerPtr cached = LoadCached(files.Shapefile, 10);
    ASSERT_TRUE(cached);
    Core::Ptr<Data::Interfaces::IArray> hits;
    // Done while the files still exist, so that a real earlier answer is available for the
    // out-parameter check further down.
    cached->HitTestBox(0, 0, 100, 100, hits.GetAddressOf());
    ASSERT_TRUE(hits);
    // Fills the window before the files go. The pointer is kept to show later that a failed read
    // leaves this window in place.
    ZR::Interfaces::IShapeObject* first = cached->GetShapeObject(2);
    ASSERT_NE(first, nullptr);
    // std::filesystem::remove returns false for a file that does not exist, so the list may name a
    // companion file that was not written.
    for (const char* extension : {".shp", ".shx", ".dbf", ".prj"})
        std::filesystem::remove(files.Folder / (std::string("points") + extension));
    // The next sequential read fails and gives no shape; the window stays.
    EXPECT_EQ(cached->GetShapeObject(5), nullptr);
    // The same pointer, not just an equal shape: the failed read of index 5 must not have dropped
    // or rebuilt the window. Index 5 itself has to lie outside that window, so a change that loads
    // further ahead from index 2 would break the check above.
    EXPECT_EQ(cached->GetShapeObject(2), first);
    // A jump that cannot be read reaches the caller.
    EXPECT_ANY_THROW(cached->GetShapeObject(30));
    // A query that cannot read the file hands out nothing, not the earlier answer.
    Data::Interfaces::IArray* earlier = hits.Detach();
    cached->HitTestBox(0, 0, 1, 1, &earlier);
    EXPECT_EQ(earlier, nullptr);
    Core::ErrorCode failed;
    ListPtr inBox;
    auto* upper = dynamic_cast<ZR::Interfaces::IShapeLayer2*>(cached.GetRaw());
    ASSERT_NE(upper, nullptr);
    // The same failure shows differently by interface: this call returns false with a message,
    // while GetShapeObjectsInBoundingBox below has no error parameter and answers 0.
    EXPECT_FALSE(upper->GetShapeObjectsInBox(0, 0, 100, 100, inBox.GetAddressOf(), failed.GetAddressOf()));
    EXPECT_FALSE(failed.GetMessage().empty());
    EXPECT_EQ(cached->GetShapeObjectsInBoundingBox(0, 0, 100, 100, inBox.GetAddressOf()), 0u);

    // Extensions in capitals read on past the first page.
    Files capitalFiles(40);
    const std::string base = capitalFiles.Folder / "points";
    // Renames the three files together, since a shapefile's parts are found by base name and
    // extension.
    for (const char* extension : {"shp", "shx", "dbf"}) {
        std::string capital(extension);
        std::transform(capital.begin(), capital.end(), capital.begin(), ::toupper);
        std::filesystem::rename(base + "." + extension, base + "." + capital);
    }
    const LayerPtr whole = LoadWhole(base + ".SHP");
    // Forty shapes at page size 8 need five pages, so the capital extensions must work for later
    // reads too and not just for the opening one.
    const LayerPtr capitals = LoadCached(base + ".SHP", 8);
    ASSERT_TRUE(whole && capitals);
    for (int i = 0; i < 40; ++i)
        ExpectSameShape(whole->GetShapeObject(i), capitals->GetShapeObject(i), i);
}

TEST(CachedShapeLayer, GeopackageExtensionInCapitals) {
    Files files(30);
    const std::string upper = files.Folder / "points.GPKG";
    std::filesystem::rename(files.Geopackage, upper);
    // Calls the exports directly because LoadWhole and LoadCached compare with ".gpkg" in lower
    // case and would send this path to the shapefile loader.
    LayerPtr cached;
    Core::ErrorCode error;
    ASSERT_TRUE(ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(upper.c_str(), "points", 4, cached.GetAddressOf(),
                                                                  error.GetAddressOf()))
        << error.GetMessage();
    LayerPtr reference;
    ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeopackage(upper.c_str(), "points", 0, ~0ull, nullptr,
                                                            reference.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // Backwards from the last shape, so with pages of 4 the first read is already a jump to the
    // end of the file.
    for (int i = 29; i >= 0; --i)
        ExpectSameShape(reference->GetShapeObject(i), cached->GetShapeObject(i), i);
}

// Three threads jump about in 200 shapes with pages of 10, so they keep replacing each other's
// window. The test shows that holding the lock across read and use is enough to work with the
// returned shape.
TEST(CachedShapeLayer, ThreadsTakeTheLayerLockInTurn) {
    Files files(200);
    const LayerPtr whole = LoadWhole(files.Geopackage);
    const LayerPtr cached = LoadCached(files.Geopackage, 10);
    ASSERT_TRUE(whole && cached);
    std::vector<std::thread> readers;
    for (std::uint32_t seed = 1; seed <= 3; ++seed)
        readers.emplace_back([&, seed] {
            // One generator per thread, since std::mt19937 must not be shared without a lock. The
            // seed is captured by value because the loop variable changes while the threads run.
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> anywhere(0, 199);
            for (int i = 0; i < 100; ++i) {
                const int index = anywhere(random);
                // The shape stays valid while the reader holds the layer's lock.
                cached->Lock();
                // Fetching and comparing both happen under the lock: after Unlock another thread
                // may load a page and the shape would no longer be there. A failing ASSERT returns
                // from ExpectSameShape alone, so Unlock is still reached.
                ExpectSameShape(whole->GetShapeObject(index), cached->GetShapeObject(index), index);
                cached->Unlock();
            }
        });
    // Joined before the function ends because the threads hold references to both layers, and
    // destroying a std::thread that is still joinable ends the program.
    for (std::thread& reader : readers)
        reader.join();
}

TEST(CachedShapeLayer, AddedShapesAndRemoveAll) {
    Files files(20);
    const LayerPtr cached = LoadCached(files.Geopackage, 6);
    ASSERT_TRUE(cached);
    // Far outside the generated range of 0 to 100, so this point cannot be mistaken for a source
    // shape.
    const std::string text = "POINT (2000 2000)";
    ZR::Interfaces::IShapeObject* added = cached->CreateShapeObjectFromWkt(text.c_str(), text.size());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(cached->GetShapeObjectCount(), 21);
    EXPECT_EQ(cached->GetShapeObject(20), added);
    EXPECT_TRUE(cached->ContainsShapeObject(added));
    EXPECT_TRUE(cached->ContainsShapeObject(cached->GetShapeObject(3)));
    // The cached layer gives no positions: IndexOf answers -1 for a loaded source shape as well as
    // for an added one, although ContainsShapeObject has just confirmed both. Code that needs an
    // index has to keep the one it read with.
    EXPECT_EQ(cached->IndexOf(cached->GetShapeObject(3)), -1);
    EXPECT_EQ(cached->IndexOf(added), -1);

    // The copy holds the source's shapes and then the added ones.
    LayerPtr copy;
    cached->Clone(true, copy.GetAddressOf());
    ASSERT_TRUE(copy);
    // 20 source shapes plus the added one. The clone has to read the whole source, not just the
    // page of 6 in memory.
    EXPECT_EQ(copy->GetShapeObjectCount(), 21);
    const LayerPtr whole = LoadWhole(files.Geopackage);
    for (int i = 0; i < 20; ++i)
        ExpectSameShape(whole->GetShapeObject(i), copy->GetShapeObject(i), i);
    ExpectSameShape(added, copy->GetShapeObject(20), 20);
    auto* upper = dynamic_cast<ZR::Interfaces::IShapeLayer2*>(cached.GetRaw());
    ASSERT_NE(upper, nullptr);
    LayerPtr empty;
    Core::ErrorCode error;
    // With these three flags false the copy has no shapes but keeps the attribute headers, as the
    // "value" check below confirms.
    ASSERT_TRUE(upper->Copy(false, false, false, empty.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    EXPECT_EQ(empty->GetShapeObjectCount(), 0);
    EXPECT_TRUE(empty->ContainsAttribute("value"));

    // After removing all shapes only new shapes count; the source is not read again.
    cached->ClearShapeObjects();
    EXPECT_EQ(cached->GetShapeObjectCount(), 0);
    EXPECT_EQ(cached->GetShapeObject(0), nullptr);
    ZR::Interfaces::IShapeObject* again = cached->CreateShapeObjectFromWkt(text.c_str(), text.size());
    // The source no longer takes up indexes, so the first new shape answers at 0 and not at 20.
    EXPECT_EQ(cached->GetShapeObject(0), again);
    ListPtr inBox;
    // The box is wide enough to hold each of the 20 source points as well. An answer of 1
    // therefore proves that queries, like indexed reads, leave the source out after the removal.
    EXPECT_EQ(cached->GetShapeObjectsInBoundingBox(-1e6, -1e6, 1e6, 1e6, inBox.GetAddressOf()), 1u);
}

TEST(CachedShapeLayer, QueriesMergeTheSourceWithAddedShapes) {
    Files files(300);
    const LayerPtr whole = LoadWhole(files.Geopackage);
    const LayerPtr cached = LoadCached(files.Geopackage, 16);
    ASSERT_TRUE(whole && cached);
    // Lies inside the rectangle queried next and more than 1.0 away from the point query's target
    // at (62.3, 37.4).
    const std::string text = "POINT (10.5 10.5)";
    ZR::Interfaces::IShapeObject* added = cached->CreateShapeObjectFromWkt(text.c_str(), text.size());
    ASSERT_NE(added, nullptr);

    // A rectangle: the source's shapes in it, then the added shape.
    ListPtr expected;
    const std::uint32_t inSource = whole->GetShapeObjectsInBoundingBox(0, 0, 40, 30, expected.GetAddressOf());
    // An empty source answer would reduce the merge to the added shape alone, so the test insists
    // on at least one hit from the file.
    ASSERT_GT(inSource, 0u);
    ListPtr found;
    // The corners are given in reverse, (40, 30) before (0, 0), and must describe the same
    // rectangle as the reference query.
    EXPECT_EQ(cached->GetShapeObjectsInBoundingBox(40, 30, 0, 0, found.GetAddressOf()), inSource + 1);
    ASSERT_TRUE(found);
    // The list hands out Core::IObject pointers, hence the cast before comparing. Its last place
    // must hold the added shape, which fixes the order as source first.
    EXPECT_EQ(found->GetAt(found->GetCount() - 1), static_cast<Core::IObject*>(added));

    auto* upper = dynamic_cast<ZR::Interfaces::IShapeLayer2*>(cached.GetRaw());
    ASSERT_NE(upper, nullptr);
    ListPtr inBox;
    Core::ErrorCode error;
    ASSERT_TRUE(upper->GetShapeObjectsInBox(0, 0, 40, 30, inBox.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(inBox->GetCount(), inSource + 1);

    // A point query finds a shape within 1.0 of the point.
    ZR::Interfaces::IShapeObject* target = whole->GetShapeObject(17);
    const auto point = target->GetPartPointsConst(0)[0];
    Core::Ptr<Data::Interfaces::IArray> hits;
    cached->HitTestPoint(point.x, point.y, hits.GetAddressOf());
    ASSERT_TRUE(hits);
    // At least one rather than exactly one, because other generated points may also lie within the
    // distance.
    EXPECT_GE(hits->GetCount(), 1u);

    // By attribute value and by filter.
    Core::Ptr<ZR::Interfaces::IAttributeHeader> header(cached->GetAttributeHeader("value"));
    ASSERT_TRUE(header);
    // The value of position 17 (17 * 10), the same shape as the point query's target. Values do
    // not repeat among the source shapes, so exactly one hit is expected.
    const Data::Variant wanted(static_cast<std::int64_t>(170));
    ListPtr byValue;
    EXPECT_EQ(cached->GetShapeObjectsByAttributeValue(header.GetRaw(), &wanted, byValue.GetAddressOf()), 1u);
    ASSERT_TRUE(byValue);
    ExpectSameShape(target, Core::PtrCast<ZR::Interfaces::IShapeObject>(byValue->GetAt(0)), 17);

    Core::Ptr<ZR::Interfaces::IFilter> filter;
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    // The condition matches the values 0 to 90, which are positions 0 to 9.
    ASSERT_TRUE(ZRSpatialShape_CreateFilterFromEcql("value < 100", filter.GetAddressOf(), box.GetAddressOf(),
                                                    crs.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    ListPtr byFilter;
    ASSERT_TRUE(cached->GetShapeObjectsByFilter(filter.GetRaw(), byFilter.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    // Ten source shapes; the added shape's value is 0.
    EXPECT_EQ(byFilter->GetCount(), 11u);

    // An expression of line breaks only: nothing handed out.
    ListPtr none;
    // Success does not promise a list: the call returns true and leaves the out-pointer null, so
    // callers have to test both.
    EXPECT_TRUE(cached->GetShapeObjectsByExpression("\r\n\n", none.GetAddressOf(), error.GetAddressOf()));
    EXPECT_FALSE(none);

    // The extent covers the source and the added shapes; a bad out-parameter fails.
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
    ASSERT_TRUE(cached->GetExtent(extent.GetAddressOf()));
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> wholeExtent;
    ASSERT_TRUE(whole->GetExtent(wholeExtent.GetAddressOf()));
    // The added point (10.5, 10.5) falls between source points (0, 0) and (62.3, 37.4), so it does
    // not widen the extent and the whole layer's box remains the right reference.
    EXPECT_DOUBLE_EQ(extent->GetBox()->min.x, wholeExtent->GetBox()->min.x);
    EXPECT_DOUBLE_EQ(extent->GetBox()->max.y, wholeExtent->GetBox()->max.y);
    EXPECT_EQ(extent->GetBox()->min.z, 0.0);
    // The slot already holds the box owned by extent. The call must refuse it instead of writing
    // over it, and a null address is refused as well.
    ZR::Interfaces::IBoundingBox3d* occupied = extent.GetRaw();
    EXPECT_FALSE(cached->GetExtent(&occupied));
    EXPECT_FALSE(cached->GetExtent(nullptr));
}

// Each query of the upper interface answers what the whole layer answers, followed by
// the added shape's answer.
TEST(CachedShapeLayer, UpperQueriesMatchTheWholeLayer) {
    // The first half compares counts while the cached layer holds source shapes alone; the second
    // adds one shape and expects the polygon and box answers to grow by exactly one.
    Files files(400);
    const LayerPtr whole = LoadWhole(files.Geopackage);
    const LayerPtr cached = LoadCached(files.Geopackage, 25);
    ASSERT_TRUE(whole && cached);
    auto* wholeUpper = dynamic_cast<ZR::Interfaces::IShapeLayer2*>(whole.GetRaw());
    auto* cachedUpper = dynamic_cast<ZR::Interfaces::IShapeLayer2*>(cached.GetRaw());
    ASSERT_TRUE(wholeUpper && cachedUpper);
    // Five points as x, y, z triples, with the last equal to the first to close the ring: a
    // rectangle from (10, 10) to (40, 30). The 5 passed to the query counts points, not numbers.
    const double ring[] = {10, 10, 0, 40, 10, 0, 40, 30, 0, 10, 30, 0, 10, 10, 0};
    // Taken from the whole layer, whose shapes stay loaded; a pointer into a cached page could be
    // gone after the next read. Position 33 is the point (32.7, 22.75), inside the ring.
    const auto* corner = whole->GetShapeObject(33)->GetPartPointsConst(0);
    const double points[] = {corner->x, corner->y, 0.0};

    using ListQuery =
        std::function<bool(ZR::Interfaces::IShapeLayer2*, Data::Interfaces::IObjectList**, Core::IErrorCode**)>;
    // Each entry wraps one call so that the same arguments go to both layers. The generic lambdas
    // are turned into the fixed signature of ListQuery, and the name appears in failure messages.
    const std::vector<std::pair<const char*, ListQuery>> listQueries{
        {"polygon", [&](auto* layer, auto** out,
                        auto** error) { return layer->GetShapeObjectsTouchingPolygon(ring, 5, out, error); }},
        {"points", [&](auto* layer, auto** out,
                       auto** error) { return layer->GetShapeObjectsTouchingPoints(points, 1, out, error); }},
        {"closest", [&](auto* layer, auto** out,
                        auto** error) { return layer->GetClosestShapes(20, 20, 0, 5, 5, 0, out, error); }},
    };
    // Counts of the cached answers in the order of listQueries: 0 polygon, 1 points, 2 closest.
    // Reordering the list above would change what the indexed checks below mean.
    std::vector<std::size_t> before;
    for (const auto& [name, query] : listQueries) {
        ListPtr expected;
        ListPtr found;
        Core::ErrorCode error;
        ASSERT_TRUE(query(wholeUpper, expected.GetAddressOf(), error.GetAddressOf())) << name << error.GetMessage();
        ASSERT_TRUE(query(cachedUpper, found.GetAddressOf(), error.GetAddressOf())) << name << error.GetMessage();
        EXPECT_EQ(found->GetCount(), expected->GetCount()) << name;
        before.push_back(found->GetCount());
    }
    // Two empty answers would agree too, so these checks make sure that the polygon and the point
    // really hit something.
    EXPECT_GT(before[0], 0u);
    EXPECT_GE(before[1], 1u);

    Core::Ptr<Data::Interfaces::IArray> wholeHits;
    Core::Ptr<Data::Interfaces::IArray> cachedHits;
    whole->HitTestBox(10, 10, 40, 30, wholeHits.GetAddressOf());
    cached->HitTestBox(40, 30, 10, 10, cachedHits.GetAddressOf());
    ASSERT_TRUE(wholeHits && cachedHits);
    EXPECT_EQ(cachedHits->GetCount(), wholeHits->GetCount());
    Core::Ptr<Data::Interfaces::IArray> pointHits;
    Core::ErrorCode error;
    ASSERT_TRUE(cachedUpper->HitTestPoints(points, 1, pointHits.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_GE(pointHits->GetCount(), 1u);
    Core::Ptr<Data::Interfaces::IArray> noPoints;
    // No points is a valid query: it succeeds with an empty array, not a null one.
    ASSERT_TRUE(cachedUpper->HitTestPoints(points, 0, noPoints.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(noPoints->GetCount(), 0u);

    Core::Ptr<Data::Interfaces::IArray> closeWhole;
    Core::Ptr<Data::Interfaces::IArray> closeCached;
    ASSERT_TRUE(whole->GetClosestShapeHits(20, 20, 0, 5, 5, 0, closeWhole.GetAddressOf(), error.GetAddressOf()));
    ASSERT_TRUE(cached->GetClosestShapeHits(20, 20, 0, 5, 5, 0, closeCached.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    EXPECT_EQ(closeCached->GetCount(), closeWhole->GetCount());

    // A shape added inside every query region joins each answer at its end.
    const std::string text = "POINT (20 20)";
    // The point (20, 20) lies within both the ring and the hit-test box, so either query must
    // report it in addition to the source's shapes.
    ZR::Interfaces::IShapeObject* added = cached->CreateShapeObjectFromWkt(text.c_str(), text.size());
    ListPtr inPolygon;
    ASSERT_TRUE(cachedUpper->GetShapeObjectsTouchingPolygon(ring, 5, inPolygon.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(inPolygon->GetCount(), before[0] + 1);
    EXPECT_EQ(inPolygon->GetAt(inPolygon->GetCount() - 1), static_cast<Core::IObject*>(added));
    Core::Ptr<Data::Interfaces::IArray> boxHits;
    cached->HitTestBox(10, 10, 40, 30, boxHits.GetAddressOf());
    ASSERT_TRUE(boxHits);
    EXPECT_EQ(boxHits->GetCount(), wholeHits->GetCount() + 1);
    ZR::Interfaces::IShapeObject* last = nullptr;
    // The hits are 48-byte records with the shape pointer at the start, so 48 * (count - 1) is the
    // offset of the last one; with five hits that is 192. The number must follow the record's size
    // if its layout changes. Copying with memcpy avoids reading the pointer through a cast of the
    // raw bytes.
    std::memcpy(&last, static_cast<const std::uint8_t*>(boxHits->GetData()) + 48 * (boxHits->GetCount() - 1),
                sizeof last);
    EXPECT_EQ(last, added);
}

// A target CRS has to reach shapes as their pages load as well as the coordinates of a query, or
// indexed reads and box queries would disagree.
TEST(CachedShapeLayer, TargetCrsAppliesToPagesAndQueries) {
    Files files(50);
    const LayerPtr whole = LoadWhole(files.Geopackage);
    const LayerPtr cached = LoadCached(files.Geopackage, 7);
    ASSERT_TRUE(whole && cached);
    const auto mercator = Crs(3857);
    ASSERT_TRUE(mercator);
    // Both layers get the same target, so the comparison covers projected coordinates and not the
    // stored degrees.
    whole->SetTargetCrs(mercator.GetRaw());
    cached->SetTargetCrs(mercator.GetRaw());
    ASSERT_NE(cached->GetTargetCrs(), nullptr);
    EXPECT_EQ(cached->GetSourceCrs()->GetSrsId(), 4326);
    for (int i = 0; i < 50; ++i)
        ExpectSameShape(whole->GetShapeObject(i), cached->GetShapeObject(i), i);
    // Visits 49, 46 and so on down to 1, going back across the pages of 7 without touching each
    // index.
    for (int i = 49; i >= 0; i -= 3)
        ExpectSameShape(whole->GetShapeObject(i), cached->GetShapeObject(i), i);

    // Query boxes in target coordinates find what the whole layer finds.
    ListPtr expected;
    // The box is in metres: in EPSG 3857 longitude 100 lies near 1.11e7 and latitude 50 near
    // 6.4e6, so the generated points fall within it or on its edge.
    const std::uint32_t count = whole->GetShapeObjectsInBoundingBox(0, 0, 2.0e7, 2.0e7, expected.GetAddressOf());
    ListPtr found;
    EXPECT_EQ(cached->GetShapeObjectsInBoundingBox(0, 0, 2.0e7, 2.0e7, found.GetAddressOf()), count);

    // The source CRS cannot change.
    cached->SetSourceCrs(mercator.GetRaw());
    // SetSourceCrs returns nothing that could signal a refusal, so the test reads the code back to
    // see that the call had no effect.
    EXPECT_EQ(cached->GetSourceCrs()->GetSrsId(), 4326);
}

// With no source shapes, added ones start at index 0, and queries and extent must work from them
// alone.
TEST(CachedShapeLayer, EmptySourceAnswersFromAddedShapes) {
    Files files(0);
    const LayerPtr cached = LoadCached(files.Geopackage, 3);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->GetShapeObjectCount(), 0);
    const std::string text = "POINT (1 2)";
    ZR::Interfaces::IShapeObject* added = cached->CreateShapeObjectFromWkt(text.c_str(), text.size());
    EXPECT_EQ(cached->GetShapeObject(0), added);
    ListPtr inBox;
    EXPECT_EQ(cached->GetShapeObjectsInBoundingBox(0, 0, 5, 5, inBox.GetAddressOf()), 1u);
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
    ASSERT_TRUE(cached->GetExtent(extent.GetAddressOf()));
    // The box shrinks to the single point (1, 2). A zero box contributed by the empty source would
    // pull the minimum to 0 and fail here.
    EXPECT_EQ(extent->GetBox()->min.x, 1.0);
    EXPECT_EQ(extent->GetBox()->max.y, 2.0);
}

// Attempts each kind of change on a cached layer. The wording comes in two forms, "loaded as
// cached" and "loaded as immutable", depending on the call, and both are checked exactly.
TEST(CachedShapeLayer, RefusedChanges) {
    Files files(5);
    const LayerPtr cached = LoadCached(files.Geopackage, 10);
    ASSERT_TRUE(cached);
    // ChangeShapeType has no error parameter and refuses by throwing. The try block is used so
    // that the message can be compared; ADD_FAILURE catches the case where nothing is thrown.
    try {
        cached->ChangeShapeType(3);
        ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Layer points is loaded as cached. Geometry type modifications are not allowed");
    }
    Core::ErrorCode added;
    EXPECT_EQ(cached->AddAttributeHeader("other", Int64Type, added.GetAddressOf()), nullptr);
    EXPECT_EQ(added.GetMessage(),
              "Layer points is loaded as cached. Modifications to data model or geometry are not allowed");
    EXPECT_FALSE(cached->RemoveAttributeHeader("value"));
    // Returns no result, so the refusal is seen by the attribute still being there.
    cached->RemoveAllAttributes();
    EXPECT_TRUE(cached->ContainsAttribute("value"));

    auto* upper = dynamic_cast<ZR::Interfaces::IShapeLayer2*>(cached.GetRaw());
    ASSERT_NE(upper, nullptr);
    Core::ErrorCode renamed;
    EXPECT_FALSE(cached->RenameAttributeHeader("value", "v", renamed.GetAddressOf()));
    EXPECT_EQ(renamed.GetMessage(), "Layer points is loaded as immutable. Modifications are not allowed");
    Core::ErrorCode sorted;
    EXPECT_FALSE(upper->SortShapes("value", false, sorted.GetAddressOf()));
    EXPECT_EQ(sorted.GetMessage(),
              "Layer points is loaded as immutable. Modifications are not allowed. Sorting is not supported");
    Core::ErrorCode indexed;
    EXPECT_FALSE(upper->RebuildSpatialIndex(indexed.GetAddressOf()));
    EXPECT_EQ(indexed.GetMessage(),
              "Layer points is loaded as immutable. Modifications are not allowed. Index cannot be rebuilt");
    // The request is dropped without an error: a cached layer keeps reporting itself as
    // unmodified.
    upper->SetModified(true);
    EXPECT_FALSE(upper->IsModified());
    // Stays 0 although the source holds five shapes, so it cannot stand in for GetShapeObjectCount
    // on a cached layer.
    EXPECT_EQ(upper->GetShapeCounter(), 0u);
}
