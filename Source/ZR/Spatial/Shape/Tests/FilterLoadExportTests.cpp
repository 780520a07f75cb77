// Loading through the exports with a filter: spatial conditions select by geometry in
// GeoPackage, Shapefile and GeoJSON files, alone and beside attribute conditions, and
// give what the layer filter and OGR give.
#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;
using Names = std::vector<std::string>;

// 5 x 4 squares of side 0.8 at whole coordinates; "name" sIJ, "n" = 4 i + j.
std::string SquaresJson() {
    // The stream prints six significant digits by default, so the sum 1 + 0.8 goes out as 1.8,
    // without a binary rounding tail.
    std::ostringstream text;
    text << R"({"type":"FeatureCollection","features":[)";
    // The column i runs outside and the row j inside, so the features follow each other as s00,
    // s01 up to s43. Their names are thus already in ascending order, which the check for kept
    // file order relies on. The square s21 gets n = 4 * 2 + 1 = 9.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) {
            const double x = i, y = j, e = 0.8;
            // i + j is 0 for the first square alone, so a comma precedes each later feature. The
            // ring names its first corner again at the end because GeoJSON polygons must be
            // closed.
            text << (i + j == 0 ? "" : ",") << R"({"type":"Feature","properties":{"name":"s)" << i << j << R"(","n":)"
                 << 4 * i + j << R"(},"geometry":{"type":"Polygon","coordinates":[[[)" << x << "," << y << "],["
                 << x + e << "," << y << "],[" << x + e << "," << y + e << "],[" << x << "," << y + e << "],[" << x
                 << "," << y << "]]]}}";
        }
    text << "]}";
    return text.str();
}

// The rectangle cuts column 1 (x 1 to 1.8) and rows 0 and 2, and holds columns 2 and 3 in row 1
// entirely. It meets nine squares, s10 to s32 with j up to 2, and contains s21 and s31. None of
// its edges lies on the edge of a square, so no result depends on how touching boundaries are
// counted.
const std::string Area = "POLYGON((1.5 0.5, 3.9 0.5, 3.9 2.5, 1.5 2.5, 1.5 0.5))";

// A name that cannot be read becomes "?", which equals no expected name, so the comparison in the
// test fails and shows it.
std::string NameOf(ZR::Interfaces::IShapeObject* shape) {
    ::Data::Variant value;
    Core::ErrorCode error;
    if (!shape->GetAttributeVariantByNameOrAlias("name", &value, error.GetAddressOf()))
        return "?";
    return value.ToString();
}

// Works on its own copy, so the caller can still look at the order in which the names were loaded.
Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the order of the layer; callers that compare sets sort the result themselves.
Names NamesOfLayer(ZR::Interfaces::IShapeLayer* layer) {
    Names names;
    for (std::int64_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        names.push_back(NameOf(layer->GetShapeObject(i)));
    return names;
}

// Parsing also gives a bounding box and a CRS, but the tests pass on the filter alone and both are
// released on return. The check is an EXPECT because a gtest ASSERT cannot stand in a function
// that returns a value.
Core::Ptr<ZR::Interfaces::IFilter> FilterOf(const std::string& ecql) {
    Core::Ptr<ZR::Interfaces::IFilter> filter;
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    Core::ErrorCode error;
    EXPECT_TRUE(ZRSpatialShape_CreateFilterFromEcql(ecql.c_str(), filter.GetAddressOf(), box.GetAddressOf(),
                                                    crs.GetAddressOf(), error.GetAddressOf()))
        << ecql << ": " << error.GetMessage();
    return filter;
}

// The names the layer filter selects on the whole layer.
Names SelectedByLayerFilter(ZR::Interfaces::IShapeLayer* layer, const std::string& ecql) {
    Core::Ptr<Data::Interfaces::IObjectList> selected;
    Core::ErrorCode error;
    EXPECT_TRUE(
        ZRSpatialShape_FilterShapeLayerByEcql(layer, ecql.c_str(), selected.GetAddressOf(), error.GetAddressOf()))
        << ecql << ": " << error.GetMessage();
    Names names;
    // A list pointer left null counts as an empty selection. The elements come through a more
    // general interface and are cast to shapes before their name can be read.
    if (!selected.IsEmpty())
        for (std::size_t i = 0; i < selected->GetCount(); ++i)
            names.push_back(NameOf(dynamic_cast<ZR::Interfaces::IShapeObject*>(selected->GetAt(i))));
    return Sorted(names);
}

// OGR's selection: its spatial filter for INTERSECTS, its geometry predicates otherwise.
Names SelectedByOgr(const std::string& path, const std::string& predicate) {
    // The area and the squares are all rectangles parallel to the axes, so OGR's spatial filter
    // picks the same squares whether it compares bounding boxes or exact geometries. WITHIN and
    // DISJOINT need the explicit predicates, since a spatial filter cannot express them.
    const std::string script = R"(
import sys
from osgeo import ogr
ds = ogr.Open(sys.argv[1])
layer = ds.GetLayer(0)
area = ogr.CreateGeometryFromWkt(sys.argv[2])
predicate = sys.argv[3]
if predicate == 'INTERSECTS':
    layer.SetSpatialFilter(area)
names = []
for feature in layer:
    g = feature.GetGeometryRef()
    if predicate == 'WITHIN' and not g.Within(area):
        continue
    if predicate == 'DISJOINT' and not g.Disjoint(area):
        continue
    names.append(feature.GetField('name'))
print(' '.join(sorted(names)))
)";
    // Python puts "-c" into sys.argv[0], so the path, the area and the predicate arrive as
    // arguments 1 to 3, in the order the script reads them.
    const auto run = ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, path, Area, predicate});
    EXPECT_EQ(run.status, 0) << run.output;
    // The script prints the names on one line, separated by blanks and already sorted; an empty
    // selection gives an empty line and so no names.
    std::istringstream words(run.output);
    Names names;
    for (std::string word; words >> word;)
        names.push_back(word);
    return names;
}

// Brings the save and load exports of one file format to common signatures, so each test can run
// the same steps over all formats.
struct Format {
    const char* Name;
    const char* File;
    std::function<bool(ZR::Interfaces::IShapeLayer*, const char*, Core::IErrorCode**)> Save;
    std::function<bool(const char*, ZR::Interfaces::IFilter*, ZR::Interfaces::IShapeLayer**, Core::IErrorCode**)> Load;
};

// Built on the first call and then shared by all tests; the references handed out stay valid for
// the rest of the run.
const std::vector<Format>& Formats() {
    static const std::vector<Format> formats{
        {"GeoPackage", "squares.gpkg", ZRSpatialShape_SaveShapeLayerToGeopackage,
         [](const char* path, ZR::Interfaces::IFilter* filter, ZR::Interfaces::IShapeLayer** out,
            Core::IErrorCode** error) {
             // This format alone needs a table name. It must equal the layer name given in SetUp,
             // under which the layer was saved.
             return ZRSpatialShape_LoadShapeLayerFromGeopackage2(path, "squares", 0, ~0ull, nullptr, filter, out,
                                                                 error);
         }},
        {"Shapefile", "squares.shp", ZRSpatialShape_SaveShapeLayerToShapefile,
         [](const char* path, ZR::Interfaces::IFilter* filter, ZR::Interfaces::IShapeLayer** out,
            Core::IErrorCode** error) {
             return ZRSpatialShape_LoadShapeLayerFromShapefile2(path, 0, ~0ull, nullptr, filter, out, error);
         }},
        {"GeoJSON", "squares.geojson", ZRSpatialShape_SaveShapeLayerToGeoJson,
         [](const char* path, ZR::Interfaces::IFilter* filter, ZR::Interfaces::IShapeLayer** out,
            Core::IErrorCode** error) {
             return ZRSpatialShape_LoadShapeLayerFromGeoJson2(path, 0, ~0ull, nullptr, filter, out, error);
         }},
    };
    return formats;
}

// Writes the same squares into one file per format before each test. m_source stays in memory as
// the reference against which the filtered loads are compared.
class ShapeExportFilteredLoad : public ::testing::Test {
protected:
    void SetUp() override {
        Core::ErrorCode error;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against files
        // that were not written.
        ASSERT_TRUE(ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(SquaresJson().c_str(), 0, ~0ull, nullptr,
                                                                    m_source.GetAddressOf(), error.GetAddressOf()))
            << error.GetMessage();
        // Has to come before the saving loop: the GeoPackage load asks for a table of this name.
        m_source->SetName("squares");
        for (const Format& format : Formats()) {
            const std::string path = PathOf(format);
            ASSERT_TRUE(format.Save(m_source.GetRaw(), path.c_str(), error.GetAddressOf()))
                << format.Name << ": " << error.GetMessage();
        }
    }

    std::string PathOf(const Format& format) const { return (m_folder.Path() / format.File).string(); }

    // The names a filtered load gives, in file order.
    Names Load(const Format& format, ZR::Interfaces::IFilter* filter) const {
        // A failed load is recorded and gives an empty list, so the remaining formats are still
        // tried.
        LayerPtr layer;
        Core::ErrorCode error;
        const std::string path = PathOf(format);
        EXPECT_TRUE(format.Load(path.c_str(), filter, layer.GetAddressOf(), error.GetAddressOf()))
            << format.Name << ": " << error.GetMessage();
        return layer.IsEmpty() ? Names{} : NamesOfLayer(layer.GetRaw());
    }

    ZrTesting::TempFolder m_folder;
    LayerPtr m_source;
};

TEST_F(ShapeExportFilteredLoad, SpatialConditionsSelectAsTheLayerFilterAndOgr) {
    // INTERSECTS has to stay the first case, because the DISJOINT names are worked out from it.
    // The empty list of DISJOINT is only a starting value that the loop fills.
    const std::vector<std::pair<std::string, Names>> cases{
        {"INTERSECTS", {"s10", "s11", "s12", "s20", "s21", "s22", "s30", "s31", "s32"}},
        {"WITHIN", {"s21", "s31"}},
        {"DISJOINT", {}},
    };
    const Names all = Sorted(NamesOfLayer(m_source.GetRaw()));
    for (const auto& [predicate, expected] : cases) {
        const std::string ecql = predicate + "(geom, " + Area + ")";
        Names wanted = expected;
        // Disjoint squares are those that do not intersect: 20 in all less the 9 of the first case
        // leaves 11. set_difference needs both inputs sorted, hence the sorted "all" and the
        // ascending names in the table.
        if (predicate == "DISJOINT") {
            const Names inside = cases.front().second;
            std::set_difference(all.begin(), all.end(), inside.begin(), inside.end(), std::back_inserter(wanted));
        }
        EXPECT_EQ(SelectedByLayerFilter(m_source.GetRaw(), ecql), wanted) << ecql;
        const auto filter = FilterOf(ecql);
        for (const Format& format : Formats()) {
            const Names loaded = Load(format, filter.GetRaw());
            EXPECT_TRUE(std::is_sorted(loaded.begin(), loaded.end())) << format.Name << ": file order kept";
            EXPECT_EQ(Sorted(loaded), wanted) << format.Name << " " << ecql;
            // OGR reads the very file the export wrote, so this checks the saved geometry as well
            // as the expected names.
            EXPECT_EQ(SelectedByOgr(PathOf(format), predicate), wanted) << format.Name << " " << ecql;
        }
    }
}

TEST_F(ShapeExportFilteredLoad, AttributeAndSpatialConditionsTogether) {
    const std::string spatial = "INTERSECTS(geom, " + Area + ")";
    // The values sit on the limits. s22 has n = 10 and fails n > 10, while s23 has 11 but lies
    // outside the area. With n <= 5, s10 (4) and s11 (5) pass the attribute test and fall out
    // because they intersect.
    const std::vector<std::pair<std::string, Names>> cases{
        {"n > 10 AND " + spatial, {"s30", "s31", "s32"}},
        {spatial + " AND n > 10", {"s30", "s31", "s32"}},
        {"n <= 5 AND NOT " + spatial, {"s00", "s01", "s02", "s03"}},
        {"name = 's21' AND WITHIN(geom, " + Area + ")", {"s21"}},
    };
    for (const auto& [ecql, expected] : cases) {
        EXPECT_EQ(SelectedByLayerFilter(m_source.GetRaw(), ecql), expected) << ecql;
        const auto filter = FilterOf(ecql);
        for (const Format& format : Formats())
            EXPECT_EQ(Sorted(Load(format, filter.GetRaw())), expected) << format.Name << " " << ecql;
    }
}

TEST_F(ShapeExportFilteredLoad, FiltersWithoutSpatialConditionsSelectByAttributes) {
    // s40 has n = 4 * 4 + 0 = 16 and so just misses n > 16. The expected names must be in
    // ascending order, as they are compared with sorted lists.
    const std::vector<std::pair<std::string, Names>> cases{
        {"n > 16", {"s41", "s42", "s43"}},
        {"n < 2 OR name = 's43'", {"s00", "s01", "s43"}},
        {"NOT (n > 1)", {"s00", "s01"}},
    };
    for (const auto& [ecql, expected] : cases) {
        EXPECT_EQ(SelectedByLayerFilter(m_source.GetRaw(), ecql), expected) << ecql;
        const auto filter = FilterOf(ecql);
        for (const Format& format : Formats())
            EXPECT_EQ(Sorted(Load(format, filter.GetRaw())), expected) << format.Name << " " << ecql;
    }
}

// Each of the two record tests counts the other kind's conditions as met, so a filter
// that ORs an attribute condition with a spatial one keeps more than it selects; no
// format may lose a record the filter selects (the spatial extent bounds no OR).
TEST_F(ShapeExportFilteredLoad, OrMixedFiltersLoseNoSelectedRecord) {
    const std::string ecql = "n > 16 OR INTERSECTS(geom, " + Area + ")";
    const Names selected = SelectedByLayerFilter(m_source.GetRaw(), ecql);
    // Nine squares meet the area and s41, s42 and s43 have n above 16, with no square in both
    // groups. The size is asserted first because std::includes would accept an empty selection
    // whatever was loaded.
    ASSERT_EQ(selected.size(), 12u);
    const auto filter = FilterOf(ecql);
    Names first;
    for (const Format& format : Formats()) {
        const Names loaded = Sorted(Load(format, filter.GetRaw()));
        // Extra records are allowed here, missing ones are not; std::includes needs both ranges
        // sorted.
        EXPECT_TRUE(std::includes(loaded.begin(), loaded.end(), selected.begin(), selected.end())) << format.Name;
        // The first load that gives names becomes the measure for the others. An empty load cannot
        // slip through, as it already fails the check above.
        if (first.empty())
            first = loaded;
        EXPECT_EQ(loaded, first) << format.Name << ": the formats agree";
    }
}

} // namespace
