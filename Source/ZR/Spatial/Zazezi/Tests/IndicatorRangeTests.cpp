/*
 * Tests how the indicator database stores value ranges and how it picks the scope for a value at a
 * place. The helpers create rows through the database interface, and the tests link indicator,
 * property, category, region and scope rows with Range and read the results back as plain ids or
 * scope keys. The first test repeats one set of selections on pending, saved and reopened data,
 * while the others place values and points where the region, the bounds or the score decides. The
 * last one writes its random regions and places to files, and a Python script scores the same data
 * independently.
 */
#include "IndicatorTestSupport.h"

#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>

#include <Data/Array.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using namespace IndicatorTesting;
using ZR::Spatial::Shape::Gpkg::Polygon3;
using Ring3 = std::vector<Geometry::Point3<double>>;

// The corners run counter-clockwise from (x0, y0) and the first is repeated at the end, because a
// ring that is not closed counts as area 0. Box(0, 0, 2, 2) gives five points and an area of 4.
Ring3 Box(double x0, double y0, double x1, double y1) {
    return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

// Encodes the polygons, each as an outer ring followed by its holes, as one GeoPackage blob with
// srs id 4326 and wraps the bytes in an array, the form the Geometry column takes.
Data::Variant Blob(const std::vector<Polygon3>& polygons) {
    const auto blob = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance(polygons, 4326);
    Data::Array array;
    array.GetInterface()->Assign(blob.GetData(), 1, blob.GetSize());
    return Data::Variant(array.GetInterface());
}

// AddRegion on the database takes no geometry, so the polygons are written into the Geometry
// column of the new row afterwards.
RowPtr AddRegion(IIndicatorDatabase& database, const std::vector<Polygon3>& polygons) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddRegion(row.GetAddressOf(), e); });
    Set(row, "Geometry", Blob(polygons));
    return row;
}

// The key also serves as the third argument and the colour is the same for each scope, since the
// tests tell scopes apart by key and score alone.
RowPtr AddScope(IIndicatorDatabase& database, const char* key, double score) {
    const ZR::Structures::_COLORF color{1, 0, 0, 1};
    RowPtr row;
    Checked(
        [&](Core::IErrorCode** e) { return database.AddScope(key, score, key, &color, false, row.GetAddressOf(), e); });
    return row;
}

RowPtr AddProperty(IIndicatorDatabase& database, const char* name) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddProperty(name, row.GetAddressOf(), e); });
    return row;
}

RowPtr AddCategory(IIndicatorDatabase& database, const char* name) {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) { return database.AddCategory(-1, name, "", row.GetAddressOf(), e); });
    return row;
}

// An empty category pointer leads to AddRange and a range without a category, otherwise
// AddCategoryRange links the two. Low and high are passed on as given, without ordering them.
RowPtr Range(IIndicatorDatabase& database, const RowPtr& indicator, const RowPtr& property, const RowPtr& category,
             const RowPtr& region, const RowPtr& scope, double low, double high, const char* solution = "s") {
    RowPtr row;
    Checked([&](Core::IErrorCode** e) {
        return category.IsEmpty() ? database.AddRange(indicator.GetRaw(), property.GetRaw(), region.GetRaw(),
                                                      scope.GetRaw(), low, high, solution, row.GetAddressOf(), e)
                                  : database.AddCategoryRange(indicator.GetRaw(), property.GetRaw(), category.GetRaw(),
                                                              region.GetRaw(), scope.GetRaw(), low, high, solution,
                                                              row.GetAddressOf(), e);
    });
    return row;
}

// Keeps the order of the list, so comparing the result checks the order as well as the members.
std::vector<std::int64_t> Ids(const ListPtr& list) {
    std::vector<std::int64_t> ids;
    for (const RowPtr& row : Rows(list))
        ids.push_back(Int(row, "RangeId"));
    return ids;
}

// Returns the key of the chosen scope, or "-" when the call succeeds without finding one. The
// category pointer picks the call: empty asks among the ranges without a category, set asks among
// the ranges of that category.
std::string ScopeAt(IIndicatorDatabase& database, double value, const RowPtr& indicator, const RowPtr& property,
                    double x, double y, const RowPtr& category = RowPtr()) {
    RowPtr scope;
    Checked([&](Core::IErrorCode** e) {
        return category.IsEmpty()
                   ? database.GetScopeForValue(value, indicator.GetRaw(), property.GetRaw(), x, y, nullptr,
                                               scope.GetAddressOf(), e)
                   : database.GetScopeForCategoryValue(value, indicator.GetRaw(), property.GetRaw(), category.GetRaw(),
                                                       x, y, nullptr, scope.GetAddressOf(), e);
    });
    return scope.IsEmpty() ? "-" : Text(scope, "ScopeKey");
}

TEST(IndicatorRanges, RangesAreAddedWithConsecutiveIdsAndSelectedByTheirColumns) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "ranges.sqlite";
    DatabasePtr database = OnFile(file);
    const RowPtr a = AddIndicator(*database, "a"), b = AddIndicator(*database, "b");
    const RowPtr p = AddProperty(*database, "p"), q = AddProperty(*database, "q");
    const RowPtr c = AddCategory(*database, "c");
    const RowPtr r1 = AddRegion(*database, {{Box(0, 0, 1, 1)}}), r2 = AddRegion(*database, {{Box(0, 0, 2, 2)}});
    const RowPtr s = AddScope(*database, "low", 1);
    // The bounds are reversed and the solution is null. The checks below expect the low bound to
    // stay 5 and the solution to become an empty text, not NULL.
    const RowPtr own = Range(*database, a, p, RowPtr(), r1, s, 5, 1, nullptr); // 1
    Range(*database, a, q, RowPtr(), r2, s, 0, 1);                             // 2
    Range(*database, a, p, c, r1, s, 0, 1);                                    // 3
    Range(*database, b, p, c, r2, s, 0, 1);                                    // 4
    Range(*database, b, p, RowPtr(), r1, s, 0, 1);                             // 5
    EXPECT_EQ(Int(own, "RangeId"), 1);
    EXPECT_TRUE(IsNull(own, "CategoryId"));
    EXPECT_EQ(Text(own, "Solution"), "");
    EXPECT_FALSE(IsNull(own, "Solution"));
    EXPECT_EQ(Data::Row(own).GetValue("LowValue").ToDouble(), 5) << "stored unchanged above the high bound";

    const auto check = [&](const char* what, auto&& call, std::vector<std::int64_t> expected) {
        ListPtr list;
        Checked([&](Core::IErrorCode** e) { return call(list.GetAddressOf(), e); });
        EXPECT_EQ(Ids(list), expected) << what;
    };
    // The lambdas hold the database pointer by reference, so after it is replaced below the same
    // selections run on the reopened file. The rows used as keys still come from the first
    // database object, so they have to match by their column values and not by identity.
    const auto run = [&](const char* stage) {
        SCOPED_TRACE(stage);
        // Ranges 1 and 3 share indicator, property and region and differ in the category alone.
        // Naming c gives 3, and the call without a category that follows gives 1.
        check("IPCR",
              [&](auto l, auto e) {
                  return database->GetRangesByIndicatorPropertyCategoryRegion(a.GetRaw(), p.GetRaw(), c.GetRaw(),
                                                                              r1.GetRaw(), l, e);
              },
              {3});
        check("IPR",
              [&](auto l, auto e) {
                  return database->GetRangesByIndicatorPropertyRegion(a.GetRaw(), p.GetRaw(), r1.GetRaw(), l, e);
              },
              {1});
        // Indicator a has the ranges 1, 2 and 3, but 3 belongs to category c and is left out of a
        // selection that names no category. The same rule removes range 4 from the next one.
        check("I", [&](auto l, auto e) { return database->GetRangesByIndicator(a.GetRaw(), l, e); }, {1, 2});
        check("IP",
              [&](auto l, auto e) { return database->GetRangesByIndicatorProperty(b.GetRaw(), p.GetRaw(), l, e); },
              {5});
        // A category is selected across indicators: range 3 belongs to a and range 4 to b.
        check("C", [&](auto l, auto e) { return database->GetRangesByCategory(c.GetRaw(), l, e); }, {3, 4});
        // Range 2 has the property q but no category, so nothing matches. That is an empty list,
        // not an error.
        check("CP", [&](auto l, auto e) { return database->GetRangesByCategoryProperty(c.GetRaw(), q.GetRaw(), l, e); },
              {});
        check("CPR",
              [&](auto l, auto e) {
                  return database->GetRangesByCategoryPropertyRegion(c.GetRaw(), p.GetRaw(), r2.GetRaw(), l, e);
              },
              {4});
        check("all", [&](auto l, auto e) { return database->GetAllRanges(l, e); }, {1, 2, 3, 4, 5});
        EXPECT_EQ(database->GetRangeCount(nullptr), 5);
    };
    run("pending");
    Save(*database);
    // quote() writes NULL and an empty text differently, where a plain SELECT would print both as
    // nothing.
    EXPECT_EQ(Sqlite(file, "SELECT RangeId, quote(CategoryId), quote(Solution) FROM Ranges WHERE RangeId = 1;"),
              "1|NULL|''\n");
    run("saved");
    // The old object is let go before the file is opened again, so the last stage reads what was
    // saved and not rows kept in memory.
    database = DatabasePtr();
    database = OnFile(file);
    run("reopened");
    RowPtr next = Range(*database, a, p, RowPtr(), r1, s, 0, 1);
    // Ids continue after the highest stored one, which is 5, in a newly opened database too.
    EXPECT_EQ(Int(next, "RangeId"), 6);

    // A region is matched by its Fid alone: any row with that Fid will do.
    RowPtr other;
    ASSERT_TRUE(database->AddRegion(other.GetAddressOf(), nullptr));
    // Fid 2 is that of r2, whose only range with category c and property p is range 4.
    Set(other, "Fid", Data::Variant(std::int64_t{2}));
    check("by fid",
          [&](auto l, auto e) {
              return database->GetRangesByCategoryPropertyRegion(c.GetRaw(), p.GetRaw(), other.GetRaw(), l, e);
          },
          {4});

    RowPtr none;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  database->AddRange(a.GetRaw(), p.GetRaw(), nullptr, s.GetRaw(), 0, 1, "", none.GetAddressOf(), e);
              }),
              "Pointer of struct Data::Interfaces::IRow must not be null!");
    EXPECT_EQ(ZrTesting::ErrorCodeOf(
                  [&](Core::IErrorCode** e) { database->NotImplementedRangeOperation1(nullptr, nullptr, nullptr, e); }),
              "Function not implemented");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) { database->GetAllRanges(nullptr, e); }),
              "Pointer to a pointer of struct Data::Interfaces::IObjectList must not be null! Address of return must "
              "be specified!");
}

TEST(IndicatorScoring, TheSmallestRegionWithAMatchDecidesAndItsHighestScoreWins) {
    DatabasePtr database = InMemory();
    const RowPtr i = AddIndicator(*database, "i"), p = AddProperty(*database, "p");
    const RowPtr c = AddCategory(*database, "c");
    // The areas decide the order of the regions: big has 100, small 4, and frame 3, which is 4
    // less a hole of 1.
    const RowPtr big = AddRegion(*database, {{Box(0, 0, 10, 10)}});
    const RowPtr small = AddRegion(*database, {{Box(0, 0, 2, 2)}});
    // Its box holds (6, 6), its polygon (a frame around a hole) does not.
    const RowPtr frame = AddRegion(*database, {{Box(5, 5, 7, 7), Box(5.5, 5.5, 6.5, 6.5)}});
    const RowPtr two = AddScope(*database, "two", 2), five = AddScope(*database, "five", 5);
    const RowPtr nine = AddScope(*database, "nine", 9), twin = AddScope(*database, "twin", 5);
    // The ranges get the ids 1 to 6 in this order. The scope of big has the highest score, 9, so
    // the checks below can tell a choice by region first from a choice by score alone.
    Range(*database, i, p, RowPtr(), big, nine, 0, 100);
    Range(*database, i, p, RowPtr(), small, two, 10, 20);
    Range(*database, i, p, RowPtr(), small, five, 15, 30);
    Range(*database, i, p, RowPtr(), small, twin, 15, 30);
    Range(*database, i, p, RowPtr(), frame, two, 0, 100);
    Range(*database, i, p, c, small, two, 40, 50);

    EXPECT_EQ(ScopeAt(*database, 12, i, p, 1, 1), "two");
    EXPECT_EQ(ScopeAt(*database, 10, i, p, 1, 1), "two") << "low bound inclusive";
    // At 30 both five and twin match with score 5, and the range that was added first wins.
    EXPECT_EQ(ScopeAt(*database, 30, i, p, 1, 1), "five") << "high bound inclusive; first of equal scores";
    // 16 lies in the ranges 2, 3 and 4 of small, so score 5 beats score 2. The 9 of big takes no
    // part, because a smaller region already has a match.
    EXPECT_EQ(ScopeAt(*database, 16, i, p, 1, 1), "five") << "highest score wins";
    // The ranges of small without a category end at 30, so the search moves on to big, whose range
    // runs from 0 to 100.
    EXPECT_EQ(ScopeAt(*database, 35, i, p, 1, 1), "nine") << "no match in the small region";
    EXPECT_EQ(ScopeAt(*database, 45, i, p, 1, 1), "nine") << "ranges with a category take no part";
    EXPECT_EQ(ScopeAt(*database, 45, i, p, 1, 1, c), "two");
    EXPECT_EQ(ScopeAt(*database, 35, i, p, 1, 1, c), "-");
    EXPECT_EQ(ScopeAt(*database, 50, i, p, 6, 6), "nine") << "the hole of the frame is not in the frame";
    // x = 5.2 lies between the outer edge at 5 and the hole's edge at 5.5. The frame therefore
    // holds the point and, being smaller than big, decides.
    EXPECT_EQ(ScopeAt(*database, 50, i, p, 5.2, 6), "two");
    EXPECT_EQ(ScopeAt(*database, 50, i, p, 20, 20), "-");

    ListPtr list;
    ASSERT_TRUE(
        database->GetRangesForValue(45, i.GetRaw(), p.GetRaw(), nullptr, 1, 1, nullptr, list.GetAddressOf(), nullptr));
    // Without a category this call returns ranges with and without one, unlike GetScopeForValue.
    // Range 6 of small comes before range 1 of big.
    EXPECT_EQ(Ids(list), (std::vector<std::int64_t>{6, 1}));
    list = ListPtr();
    // Ranges 1 to 4 hold 20 but have no category, and range 6, the only one of category c, starts
    // at 40.
    ASSERT_TRUE(database->GetRangesForValue(20, i.GetRaw(), p.GetRaw(), c.GetRaw(), 1, 1, nullptr, list.GetAddressOf(),
                                            nullptr));
    EXPECT_TRUE(Rows(list).empty());

    // A range whose scope is missing, and a scope without a score, fail.
    const RowPtr lost = AddScope(*database, "lost", 1);
    // The range keeps the key "lost" when the scope is renamed, so the match at 65 leads to a key
    // that no scope has. The call then fails instead of falling back to big, whose range holds 65
    // as well.
    Range(*database, i, p, RowPtr(), small, lost, 60, 70);
    Set(lost, "ScopeKey", Data::Variant::FromString("gone"));
    RowPtr scope;
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  database->GetScopeForValue(65, i.GetRaw(), p.GetRaw(), 1, 1, nullptr, scope.GetAddressOf(), e);
              }),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IRow");
    EXPECT_EQ(ZrTesting::ErrorCodeOf([&](Core::IErrorCode** e) {
                  database->GetScopeForValue(1, nullptr, p.GetRaw(), 1, 1, nullptr, scope.GetAddressOf(), e);
              }),
              "Pointer of struct Data::Interfaces::IRow must not be null!");
    // Neither of the failed calls has filled the out pointer.
    EXPECT_TRUE(scope.IsEmpty());
}

TEST(IndicatorScoring, NullBoundsAreOpenForStoredRanges) {
    ZrTesting::TempFolder folder;
    const std::string file = folder / "open.sqlite";
    DatabasePtr database = OnFile(file);
    const RowPtr i = AddIndicator(*database, "i"), p = AddProperty(*database, "p");
    const RowPtr region = AddRegion(*database, {{Box(0, 0, 1, 1)}});
    const RowPtr s = AddScope(*database, "s", 1);
    Range(*database, i, p, RowPtr(), region, s, 0, 1);
    Save(*database);
    // The file is released before it is changed from outside and opened again afterwards, so the
    // NULLs are read from it. The new table has to list its columns in the order of the old one,
    // because the rows are copied with SELECT *.
    database = DatabasePtr();
    // Written by another program: the bounds are NULL.
    Sqlite(file, "CREATE TABLE r2 AS SELECT * FROM Ranges; DROP TABLE Ranges; CREATE TABLE Ranges (RangeId INTEGER "
                 "PRIMARY KEY, IndicatorId INTEGER, PropertyId INTEGER, CategoryId INTEGER, RegionId INTEGER, "
                 "ScopeKey TEXT, LowValue REAL, HighValue REAL, Solution TEXT, Inserted DATETIME, Updated DATETIME);"
                 "INSERT INTO Ranges SELECT * FROM r2; UPDATE Ranges SET LowValue = NULL, HighValue = NULL;");
    database = OnFile(file);
    // The former low bound was 0, so -1e9 matches only if a NULL bound is not read as 0.
    EXPECT_EQ(ScopeAt(*database, -1e9, i, p, 0.5, 0.5), "s");
}

// 10,000 random places over 200 random regions with holes, scored here and by shapely
// with the same rule: the smallest region that covers the place decides.
TEST(IndicatorScoring, RandomPlacesScoreAsShapelyComputes) {
    // The seed is fixed, so repeated runs with the same standard library use the same regions and
    // places.
    std::mt19937_64 random(97);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    DatabasePtr database = InMemory();
    const RowPtr i = AddIndicator(*database, "i"), p = AddProperty(*database, "p");
    ZrTesting::TempFolder folder;
    std::ofstream regions(folder / "regions.wkt");
    // 17 significant digits bring a double back unchanged, so shapely works on the same
    // coordinates as the database.
    regions.precision(17);
    for (int n = 0; n < 200; ++n) {
        const double cx = 100 * unit(random), cy = 100 * unit(random), radius = 2 + 20 * unit(random);
        const int sides = 5 + static_cast<int>(10 * unit(random));
        // Star-shaped rings around the centre: the hole stays inside the outer ring.
        Ring3 outer, hole;
        for (int k = 0; k < sides; ++k) {
            const double angle = 2 * M_PI * k / sides;
            // r is at least 0.6 and h below at most 0.5 of the radius, and both rings use the same
            // angles. Between two neighbouring angles the hole's edge therefore stays inside the
            // outer edge, even with only 5 sides.
            const double r = radius * (0.6 + 0.4 * unit(random));
            outer.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle), 0});
            const double h = radius * (0.1 + 0.4 * unit(random));
            // Inserting at the front makes the hole run clockwise, against the outer ring.
            hole.insert(hole.begin(), {cx + h * std::cos(angle), cy + h * std::sin(angle), 0});
        }
        outer.push_back(outer.front());
        hole.push_back(hole.front());
        const bool holed = n % 2 == 0;
        Polygon3 polygon{outer};
        if (holed)
            polygon.push_back(hole);
        const RowPtr region = AddRegion(*database, {polygon});
        const std::string key = "k" + std::to_string(n);
        // Each region gets one range from 0 to 1, which the value 0.5 used below falls into. Thus
        // only the region decides, and the key names it.
        Range(*database, i, p, RowPtr(), region, AddScope(*database, key.c_str(), n), 0, 1);
        const auto ringText = [](const Ring3& ring) {
            std::ostringstream text;
            text.precision(17);
            text << "(";
            for (std::size_t k = 0; k < ring.size(); ++k)
                text << (k ? ", " : "") << ring[k].x << " " << ring[k].y;
            return text.str() + ")";
        };
        regions << key << "\tPOLYGON (" << ringText(outer) << (holed ? ", " + ringText(hole) : "") << ")\n";
    }
    // Closing writes out the buffered text before the script opens the file; the same holds for
    // the places.
    regions.close();
    std::ofstream places(folder / "places.txt");
    places.precision(17);
    std::string ours;
    for (int n = 0; n < 10000; ++n) {
        // Places reach from -5 to 105 while the centres lie between 0 and 100, so points near or
        // beyond the rim are tried too.
        const double x = -5 + 110 * unit(random), y = -5 + 110 * unit(random);
        places << x << " " << y << "\n";
        ours += ScopeAt(*database, 0.5, i, p, x, y) + "\n";
    }
    places.close();
    // The script breaks ties between equal areas by the order of the lines, which is the order in
    // which the regions were added. It writes "-" where no region covers the place, as ScopeAt
    // does, so both outputs can be compared as whole texts.
    const ZrTesting::CommandResult peer = ZrTesting::RunPython(R"(
import sys
from shapely import wkt
from shapely.geometry import Point
regions = []
for line in open(sys.argv[1]):
    key, text = line.rstrip("\n").split("\t")
    geometry = wkt.loads(text)
    regions.append((key, geometry, geometry.bounds))
out = []
for line in open(sys.argv[2]):
    x, y = map(float, line.split())
    point = Point(x, y)
    best = None
    for index, (key, geometry, (x0, y0, x1, y1)) in enumerate(regions):
        if x0 <= x <= x1 and y0 <= y <= y1 and geometry.covers(point) and (best is None or geometry.area < best[1] or (geometry.area == best[1] and index < best[2])):
            best = (key, geometry.area, index)
    out.append(best[0] if best else "-")
sys.stdout.write("\n".join(out) + "\n")
)",
                                                               {folder / "regions.wkt", folder / "places.txt"});
    ASSERT_EQ(peer.status, 0) << peer.output;
    EXPECT_EQ(ours, peer.output);
}

} // namespace
