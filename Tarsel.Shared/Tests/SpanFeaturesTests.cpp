// Span features over layers that ogr2ogr writes into a GeoPackage: the corridor and the
// restriction areas against shapely, the unit prices, the clearance plans and the restriction
// flags.
#include "RiskTestSupport.h"

#include <Tarsel/Modules/Assessment/Risk/SpanFeatures.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace Tarsel::Modules::Assessment::Risk;
using namespace RiskTests;
namespace fs = std::filesystem;

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale. 500100 stays "500100", while 500000 becomes "5e+05", which JSON accepts as
// well. It adds no terminating zero, so the string is cut at the returned pointer; 32 characters
// hold any double in this form.
std::string Number(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Writes x and y only and drops z: the points (0, 0, 5) and (3, 0, 5) give [[0,0],[3,0]]. The ring
// is not closed here, so the caller's points must already end with the first one. The same text
// serves as GeoJSON coordinates and as input for the shapely script.
std::string Ring(const std::vector<Point>& ring) {
    std::string text = "[";
    for (std::size_t i = 0; i < ring.size(); ++i)
        text += (i ? ",[" : "[") + Number(ring[i].x) + "," + Number(ring[i].y) + "]";
    return text + "]";
}

// The first corner is repeated at the end because a GeoJSON polygon ring must be closed. With x1 <
// x2 and y1 < y2 the corners run counter-clockwise.
std::vector<Point> Box(double x1, double y1, double x2, double y2) {
    return {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}, {x1, y1, 0}};
}

// One GeoJSON polygon feature with properties given as JSON members.
std::string Feature(const std::vector<Point>& ring, const std::string& properties) {
    // The braces around the properties are added here, so callers pass bare members without a
    // trailing comma.
    return R"({"type":"Feature","properties":{)" + properties + R"(},"geometry":{"type":"Polygon","coordinates":[)" +
           Ring(ring) + "]}}";
}

// The crs member is needed because GDAL otherwise takes GeoJSON coordinates as WGS 84 degrees, and
// values such as 500100 are metres in EPSG:3794.
std::string Collection(const std::vector<std::string>& features) {
    std::string text = R"({"type":"FeatureCollection","crs":{"type":"name","properties":{"name":"EPSG:3794"}},)"
                       R"("features":[)";
    for (std::size_t i = 0; i < features.size(); ++i)
        text += (i ? "," : "") + features[i];
    return text + "]}";
}

// All trees and the undergrowth share these attributes. The yearly test depends on two of them:
// the 2021 in ActualChmMaxTime and the ActualRiskMaxHeight of 1.0.
const std::string Risk =
    R"("MaxHeight":20,"Diameter":6.0,"DBH":0.4,"ActualChmVolume":40.0,"ActualChmArea":20.0,)"
    R"("ActualChmMaxHeight":18.0,"ActualChmMaxCX":0.0,"ActualChmMaxCY":0.0,"ActualChmMaxTime":"2021-06-01T00:00:00Z",)"
    R"("ActualRiskVolume":8.0,"ActualRiskArea":4.0,"ActualRiskMaxHeight":1.0,"ActualRiskMaxCX":0.0,)"
    R"("ActualRiskMaxCY":0.0,"Estimates":"[]")";

// The span's first segment runs along y = 100000, so with a distance of 10 its corridor ends at y
// = 100010. The first two trees reach it and the third does not, which is why the tests count two.
// Moving a tree changes those counts.
const std::vector<std::vector<Point>> Trees{Square(500100, 100005, 3), Square(500200, 100010, 3),
                                            Square(500200, 100050, 3)};
// This box crosses the bend of the span at x = 500400. It overlaps Natura from x = 500380 on but
// starts 50 m beyond the end of ForestRiver.
const std::vector<Point> Undergrowth = Box(500300, 99995, 500450, 100030);
const std::vector<Point> ForestRiver = Box(500050, 99980, 500250, 100020);
const std::vector<Point> Natura = Box(500380, 99950, 500500, 100100);

// The GeoPackage is written once for the whole suite, since each layer costs a run of ogr2ogr, and
// the tests read their layers from it through Open. The power line and the span are built in
// memory before each test, so shapes that one test adds to Lines are not seen by the next.
class SpanFeaturesPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = std::make_unique<ZrTesting::TempFolder>();
        Package = Folder->Path() / "span.gpkg";
        std::vector<std::string> trees;
        for (const auto& tree : Trees)
            trees.push_back(Feature(tree, Risk));
        // Ends with a comma because each cost area below appends its own machine clearing and
        // trimming prices.
        const std::string cost = R"("ClearingMidVegManual":0.2,"ClearingHighVegForestEdge":0.3,)"
                                 R"("WoodPulpExtraction":10.0,"WoodPulpGrinding":0.5,)";
        // The names become table names in the package and then layer names. For the two
        // restriction layers they also decide which flags are set.
        const std::pair<const char*, std::string> layers[] = {
            {"RiskHighVeg", Collection(trees)},
            {"RiskMidVeg", Collection({Feature(Undergrowth, Risk)})},
            {"Gozd_Vodotok_2024", Collection({Feature(ForestRiver, R"("n":1)")})},
            {"natura2000", Collection({Feature(Natura, R"("n":2)")})},
            {"Costs",
             Collection(
                 {Feature(Box(499900, 99900, 500300, 100100), cost + R"("ClearingMidVegMachine":0.5,"Trimming":0.1)"),
                  Feature(Box(500250, 99900, 500800, 100400), cost + R"("ClearingMidVegMachine":0.3,"Trimming":0.2)"),
                  Feature(Box(600000, 0, 600010, 10), cost + R"("ClearingMidVegMachine":9,"Trimming":9)")})},
            {"Clearances",
             Collection(
                 {Feature(Square(500020, 100000, 2),
                          R"("VegetationType":"","Clearance":"Prirezovanje","Date":"2022-03-01T00:00:00Z")"),
                  Feature(Square(500030, 100000, 2),
                          R"("VegetationType":"Visoka","Clearance":"Brez","Date":"2022-03-01T00:00:00Z")"),
                  Feature(Square(500040, 100000, 2),
                          R"("VegetationType":"Srednja","Clearance":"RocnoCiscenje","Date":"2020-03-01T00:00:00Z")"),
                  Feature(Square(500060, 100000, 2),
                          R"("VegetationType":"Visoka","Clearance":"Prirezovanje","Date":"2019-03-01T00:00:00Z")")})},
        };
        bool first = true;
        for (const auto& [name, collection] : layers) {
            const fs::path source = Folder->Path() / (std::string(name) + ".geojson");
            // The temporary stream is destroyed at the end of this statement, so the file is
            // complete before ogr2ogr reads it.
            std::ofstream(source) << collection;
            std::vector<std::string> command{"/usr/bin/ogr2ogr", "-f", "GPKG"};
            // The first call creates the package; the later ones open it with -update to add their
            // layer to it.
            if (!first)
                command.push_back("-update");
            command.insert(command.end(), {Package.string(), source.string(), "-nln", name});
            const auto made = ZrTesting::RunCommand(command, true);
            ASSERT_EQ(made.status, 0) << made.output;
            first = false;
        }
    }
    static void TearDownTestSuite() { Folder.reset(); }

    static ShapeLayer Open(const char* name) {
        ShapeLayer layer;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRSpatialShape_LoadShapeLayerFromGeopackage(Package.c_str(), name, 0, UINT64_MAX, nullptr,
                                                               layer.GetAddressOf(), error);
        });
        // The restriction flags are chosen by layer name, so the layer gets the table's name
        // explicitly.
        layer->SetName(name);
        return layer;
    }

    void SetUp() override {
        Lines = MemoryLayer(2, {{"Id", Type::Int64}}, "lines");
        // The middle three of the power line's five points are the points of the span, so the line
        // continues beyond the span at both ends.
        Powerline = AddShape(Lines, {{499000, 100000, 300},
                                     {500000, 100000, 300},
                                     {500400, 100000, 302},
                                     {500700, 100300, 305},
                                     {501000, 100300, 305}});
        Span = AddShape(Lines, SpanPoints);
    }

    std::vector<std::string> Peer(const std::string& command, const std::string& json) {
        const auto run = ZrTesting::RunCommand(
            {"/usr/bin/python3", (ZrTesting::CaseFolder("Risk") / "risk_shapely.py").string(), command, json}, true);
        // EXPECT is used because ASSERT cannot return from a function with a result. After a
        // failure the lines may be missing, so callers assert the count before they index.
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<std::string> lines;
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    static inline std::unique_ptr<ZrTesting::TempFolder> Folder;
    static inline fs::path Package;
    const std::vector<Point> SpanPoints{{500000, 100000, 300}, {500400, 100000, 302}, {500700, 100300, 305}};
    // Lines has to stay alive as long as its shapes are used: a span whose layer has ended is
    // refused, as the last test shows.
    ShapeLayer Lines;
    ShapeObject Powerline;
    ShapeObject Span;
};

// The span is 2000 m long so that the caps hardly count: the strip has 2000 x 20 = 40000 m2 and
// the caps add about 314 m2, or 0.8 %. On the bent span of some 824 m they would add almost 2 %
// and break the 1 % limit.
TEST_F(SpanFeaturesPeer, TheCorridorIsTheLineBufferShapelyMeasures) {
    // A long straight span: the round buffer of shapely within 1 % (its caps add pi d^2).
    const ShapeObject longSpan = AddShape(Lines, {{500000, 100000, 0}, {502000, 100000, 0}});
    const auto straight = BuildCorridor(longSpan, 10.0);
    const auto reference = Peer("corridor", R"({"line":[[500000,100000],[502000,100000]],"distance":10})");
    ASSERT_EQ(reference.size(), 2u);
    // Shoelace formula: the cross products add up to twice the signed area, and fabs makes the
    // direction of the ring irrelevant. A closed 2 x 3 box at the origin sums to 12 and gives 6.
    // The ring must repeat its first point, or the last edge is left out. Writing i + 1 < size()
    // also keeps an empty ring from wrapping around.
    auto area = [](const std::vector<Point>& ring) {
        double twice = 0;
        for (std::size_t i = 0; i + 1 < ring.size(); ++i)
            twice += ring[i].x * ring[i + 1].y - ring[i + 1].x * ring[i].y;
        return std::fabs(twice) / 2;
    };
    EXPECT_NEAR(area(straight), std::stod(reference[0]), 0.01 * std::stod(reference[0]));

    // The bent span: flat ends and bevelled joins, shapely's buffer of that style (the union
    // that cleans the ring keeps vertices on a 0.1 mm grid).
    const SpanFeatures features = CreateSpanFeatures(10.0, Powerline, Span, {}, {}, {}, {}, {});
    const auto& corridor = features->Corridor;
    ASSERT_GE(corridor.size(), 4u);
    // The closing point must equal the first one exactly, because the area function above and the
    // ring sent to shapely both rely on it.
    EXPECT_EQ(corridor.front().x, corridor.back().x);
    EXPECT_EQ(corridor.front().y, corridor.back().y);
    const auto bent = Peer("corridor", R"({"line":[[500000,100000],[500400,100000],[500700,100300]],"distance":10})");
    ASSERT_EQ(bent.size(), 2u);
    // The second figure is the flat, bevelled buffer and the first the round one. The corridor has
    // about 16480 m2, so the tolerance here is near 0.016 m2. The round buffer must be larger, as
    // it adds the caps and a rounded outer bend.
    EXPECT_NEAR(area(corridor), std::stod(bent[1]), 1e-6 * std::stod(bent[1]));
    EXPECT_LT(area(corridor), std::stod(bent[0]));
}

TEST_F(SpanFeaturesPeer, RestrictionAreasAsShapelyIntersectsThem) {
    const ShapeLayer forest = Open("Gozd_Vodotok_2024");
    const ShapeLayer natura = Open("natura2000");
    // The order {forest, natura} fixes the indices below: 0 is the river forest and 1 is Natura,
    // in the shapes as well as in the areas.
    const SpanFeatures features =
        CreateSpanFeatures(10.0, Powerline, Span, Open("RiskHighVeg"), Open("RiskMidVeg"), {forest, natura}, {}, {});
    // A reference into the object that `features` holds, so the areas computed later show up
    // through it.
    const auto& f = *features.GetInterface();
    EXPECT_EQ(f.HighVegShapes.size(), 2u); // the tree 40 m away is clipped off
    EXPECT_FALSE(f.MidVegShapes.empty());
    ASSERT_EQ(f.RestrictionShapes.size(), 2u);
    // "gozd" and "vodotok" in one name: the first word of the list wins.
    EXPECT_TRUE(f.NearWatercourse);
    EXPECT_FALSE(f.InForest);
    // A "natura2000" layer without "skupina" sets nothing, but its shape is kept.
    EXPECT_FALSE(f.InNatura2000Spa);
    EXPECT_FALSE(f.InNaturalValue);
    EXPECT_EQ(std::string(f.RestrictionShapes[1].GetShapeLayer()->GetName()), "natura2000");

    // Fills three vectors parallel to RestrictionShapes, with one figure per restriction for the
    // corridor, the high and the middle vegetation.
    ComputeRestrictionAreas(features);
    ASSERT_EQ(f.RestrictionCorridorAreas.size(), 2u);
    ASSERT_EQ(f.RestrictionHighVegAreas.size(), 2u);
    ASSERT_EQ(f.RestrictionMidVegAreas.size(), 2u);
    std::string trees = "[";
    for (std::size_t i = 0; i < Trees.size(); ++i)
        trees += (i ? "," : "") + Ring(Trees[i]);
    trees += "]";
    // The script gets the uncut trees and undergrowth, including the tree outside the corridor, so
    // its figures do not depend on the clipping under test.
    const auto reference =
        Peer("areas", R"({"corridor":)" + Ring(f.Corridor) + R"(,"restrictions":[)" + Ring(ForestRiver) + "," +
                          Ring(Natura) + R"(],"high":)" + trees + R"(,"mid":[)" + Ring(Undergrowth) + "]}");
    ASSERT_EQ(reference.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        std::istringstream line(reference[k]);
        double corridor = 0, high = 0, mid = 0;
        // The figures start at 0, so a line that cannot be read fails at the check for a positive
        // corridor area.
        line >> corridor >> high >> mid;
        EXPECT_GT(corridor, 0.0);
        EXPECT_NEAR(f.RestrictionCorridorAreas[k], corridor, 1e-6 * corridor);
        // Vegetation was cut twice on the layer operations' 0.1 mm grid (corridor, restriction).
        EXPECT_NEAR(f.RestrictionHighVegAreas[k], high, 1e-5 * std::max(high, 1.0));
        // The floor of 1.0 matters where the expected area is 0, since a purely relative tolerance
        // would then be 0 too. An area of 0 gets 1e-5 m2, one of 200 m2 gets 0.002 m2.
        EXPECT_NEAR(f.RestrictionMidVegAreas[k], mid, 1e-5 * std::max(mid, 1.0));
    }
    // The trees stand near x = 500100 and 500200, inside the river forest (500050 to 500250) and
    // well short of Natura, which starts at 500380. The undergrowth does reach Natura.
    EXPECT_GT(f.RestrictionHighVegAreas[0], 0.0);
    EXPECT_EQ(f.RestrictionHighVegAreas[1], 0.0);
    EXPECT_GT(f.RestrictionMidVegAreas[1], 0.0);

    // A second run replaces the figures.
    ComputeRestrictionAreas(features);
    EXPECT_EQ(f.RestrictionCorridorAreas.size(), 2u);
}

TEST_F(SpanFeaturesPeer, RestrictionFlagsByLayerName) {
    struct Case {
        const char* layer;
        const char* group; // the "skupina" value, none for a layer without the column
        bool watercourse, naturalValue, forest, spa;
    };
    // The names show that case and any further text in the name are ignored. "gozdni_vodotoki"
    // counts as a watercourse although the forest word stands first in it, so the order of the
    // checks decides, not the position in the name. The protection area flag needs both a
    // natura2000 name and the group SPA: "sci" or a missing column leaves it unset, and so does
    // "spa" on a layer of roads.
    const Case cases[] = {
        {"Vodotoki", nullptr, true, false, false, false},
        {"NaravneVrednote", nullptr, false, true, false, false},
        {"GOZD_2020", nullptr, false, false, true, false},
        {"Natura2000_obmocja", "SPA", false, false, false, true},
        {"natura2000", "sci", false, false, false, false},
        {"natura2000", nullptr, false, false, false, false},
        {"gozdni_vodotoki", nullptr, true, false, false, false},
        {"ceste", "spa", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        // Without a group the layer has no "skupina" column at all, which tests a missing
        // attribute and not merely an empty one.
        const ShapeLayer layer =
            c.group ? MemoryLayer(3, {{"skupina", Type::String}}, c.layer) : MemoryLayer(3, {}, c.layer);
        if (c.group)
            AddShape(layer, Square(500100, 100000, 5), {{"skupina", Data::Variant::FromString(c.group)}});
        else
            AddShape(layer, Square(500100, 100000, 5));
        AddShape(layer, Square(500100, 100500, 5)); // outside the corridor
        const auto features = CreateSpanFeatures(10.0, Powerline, Span, {}, {}, {layer}, {}, {});
        EXPECT_EQ(features->NearWatercourse, c.watercourse);
        EXPECT_EQ(features->InNaturalValue, c.naturalValue);
        EXPECT_EQ(features->InForest, c.forest);
        EXPECT_EQ(features->InNatura2000Spa, c.spa);
        // Only the square on the span is kept, and it is kept even where the layer's name sets no
        // flag.
        EXPECT_EQ(features->RestrictionShapes.size(), 1u);
    }
}

TEST_F(SpanFeaturesPeer, UnitPricesTheLargestInTheCorridorElseTheDefaults) {
    // Two cost areas overlap between x = 500250 and 500300 and both meet the corridor. The first
    // has the higher machine price (0.5 against 0.3), the second the higher trimming price (0.2
    // against 0.1). The maximum is therefore taken price by price; no single area supplies them
    // all.
    const ShapeLayer costs = Open("Costs");
    const auto priced = CreateSpanFeatures(10.0, Powerline, Span, {}, {}, {}, {}, {costs});
    const UnitPrices& p = priced->UnitPrices;
    EXPECT_EQ(p.Trimming, 0.2);        // the largest of 0.1 and 0.2, not their sum; 9 is far away
    EXPECT_EQ(p.MachineClearing, 0.5); // the largest, though not the last
    EXPECT_EQ(p.ManualClearing, 0.2);
    EXPECT_EQ(p.ForestEdgeClearing, 0.3);
    EXPECT_EQ(p.Extraction, 10.0);
    EXPECT_EQ(p.Grinding, 0.5);

    // The defaults must apply in two cases: when there is no cost layer, and when there is one but
    // none of its areas touches the corridor.
    const ShapeObject far = AddShape(Lines, {{0, 0, 0}, {100, 0, 0}});
    for (const auto& features : {CreateSpanFeatures(10.0, Powerline, Span, {}, {}, {}, {}, {}),
                                 CreateSpanFeatures(10.0, Powerline, far, {}, {}, {}, {}, {costs})}) {
        const UnitPrices& d = features->UnitPrices;
        // The expected vector stands in parentheses because the preprocessor would otherwise split
        // its braced list at the commas into extra macro arguments.
        EXPECT_EQ(std::vector<double>({d.MachineClearing, d.ManualClearing, d.ForestEdgeClearing, d.Extraction,
                                       d.Grinding, d.Trimming}),
                  (std::vector<double>{0.12, 0.13, 0.34, 15.0, 0.7, 0.13}));
    }
}

TEST_F(SpanFeaturesPeer, ClearancePlansByVegetationType) {
    // The span meets four clearances: one without a type from 2022, a high one marked "Brez", a
    // middle one from 2020 and a high one from 2019. The untyped one is thus expected in both
    // maps.
    const ShapeLayer clearances = Open("Clearances");
    const auto features = CreateSpanFeatures(10.0, Powerline, Span, {}, {}, {}, {clearances}, {});
    const auto& f = *features.GetInterface();
    // An empty vegetation type counts for both, "Brez" for neither.
    ASSERT_EQ(f.HighVegClearancePlans.count("Prirezovanje"), 1u);
    // The counts are asserted first because at() throws when the key is missing.
    ASSERT_EQ(f.MidVegClearancePlans.count("Prirezovanje"), 1u);
    EXPECT_EQ(f.HighVegClearancePlans.count("Brez") + f.MidVegClearancePlans.count("Brez"), 0u);
    const auto& high = f.HighVegClearancePlans.at("Prirezovanje");
    // The layer stores the plan of 2022 before that of 2019, so finding 2019 first shows that the
    // plans are sorted and not left in layer order.
    ASSERT_EQ(high.size(), 2u);
    EXPECT_EQ(high[0].Year, 2019); // by year
    EXPECT_EQ(high[0].VegetationType, "Visoka");
    EXPECT_EQ(high[1].Year, 2022);
    EXPECT_EQ(high[1].Clearance, "Prirezovanje");
    EXPECT_EQ(f.MidVegClearancePlans.at("Prirezovanje").size(), 1u);
    ASSERT_EQ(f.MidVegClearancePlans.at("RocnoCiscenje").size(), 1u);
    EXPECT_EQ(f.MidVegClearancePlans.at("RocnoCiscenje")[0].Year, 2020);
    EXPECT_EQ(f.HighVegClearancePlans.count("RocnoCiscenje"), 0u);
    // The shapes follow the same choice as the plans: the untyped one and the 2019 one for high
    // vegetation, the untyped one and the 2020 one for middle. "Brez" leaves no shape either.
    EXPECT_EQ(f.HighVegClearanceShapes.size(), 2u);
    EXPECT_EQ(f.MidVegClearanceShapes.size(), 2u);
}

TEST_F(SpanFeaturesPeer, YearlyFiguresOfTheClippedRiskAreas) {
    const auto features =
        CreateAndComputeSpanFeatures(10.0, Powerline, Span, Open("RiskHighVeg"), Open("RiskMidVeg"), {}, {}, {});
    ASSERT_EQ(features->HighVegYears.size(), 1u);
    EXPECT_EQ(features->HighVegYears[0].Year, 2021);
    // Both trees that reach the corridor carry the same 2021 time, so they fall into one yearly
    // entry with a count of 2.
    EXPECT_EQ(features->HighVegYears[0].Risk.Count, 2u);
    EXPECT_FALSE(features->MidVegYears.empty());
    EXPECT_EQ(GetHighVegMinYear(features, 2021), 2021); // risk height 1 m
    // The only year present is 2021, so asking with 2022 finds none, and 99999 is the result for
    // that.
    EXPECT_EQ(GetHighVegMinYear(features, 2022), 99999);
    // Without vegetation layers there are no yearly figures.
    const auto bare = CreateAndComputeSpanFeatures(10.0, Powerline, Span, {}, {}, {}, {}, {});
    EXPECT_TRUE(bare->HighVegYears.empty());
    EXPECT_TRUE(bare->MidVegYears.empty());
    EXPECT_TRUE(bare->HighVegShapes.empty());
}

TEST_F(SpanFeaturesPeer, FailuresOfTheConstruction) {
    // A default-constructed handle holds no object, and Get reports that with an exception instead
    // of returning null.
    ZR_EXPECT_THROW_MESSAGE(
        SpanFeatures().Get(),
        "Interface is not accessible: struct Tarsel::Modules::Assessment::Risk::impl::SpanFeaturesImpl");
    // A span of one point has no corridor to clip with.
    const ShapeObject dot = AddShape(Lines, {{500000, 100000, 0}});
    ZR_EXPECT_THROW_MESSAGE(CreateSpanFeatures(10.0, Powerline, dot, Open("RiskHighVeg"), {}, {}, {}, {}),
                            "Expected at least 3 points");
    // A cost area without its prices fails in the attribute access.
    const ShapeLayer bare = MemoryLayer(3, {{"Trimming", Type::Double}}, "costs");
    // The area must overlap the corridor: one out of reach would be passed over and the defaults
    // used, as in the price test, and nothing would be read from it. Here only the Trimming column
    // exists.
    AddShape(bare, Box(500000, 99990, 500100, 100010), {{"Trimming", 1.0}});
    EXPECT_THROW(CreateSpanFeatures(10.0, Powerline, Span, {}, {}, {}, {}, {bare}), std::runtime_error);
    // A shape whose layer is gone.
    ShapeObject orphan;
    {
        // The layer ends with this block while `orphan` lives on, so a shape does not keep its
        // layer alive. The construction has to notice this and throw.
        const ShapeLayer gone = MemoryLayer(2, {}, "gone");
        orphan = AddShape(gone, SpanPoints);
    }
    ZR_EXPECT_THROW_MESSAGE(CreateSpanFeatures(10.0, Powerline, orphan, {}, {}, {}, {}, {}),
                            "Parent ShapeLayer does not exists anymore! ShapeLayer lifetime already ended before "
                            "this ShapeObject");
}

} // namespace
