// The "Spans" layer of a power line: spans found area by area through 10-unit cells, ordered
// by the 3-D distance of their end, and their planning attributes.
#include "RiskTestSupport.h"

#include <Tarsel/Modules/Assessment/Risk/SpanRiskLayer.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/LogCapture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Tarsel::Modules::Assessment::Risk;
using namespace RiskTests;

// The ring is closed: the first corner comes again as the fifth point. With x1 < x2 and y1 < y2
// the corners run counter-clockwise, at height 0.
std::vector<Point> Box(double x1, double y1, double x2, double y2) {
    return {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}, {x1, y1, 0}};
}

// GoogleTest makes a new fixture for each test and SetUp builds the layers again, so a test may
// add spans or areas without changing what the next one sees.
class SpanRiskLayer : public ::testing::Test {
protected:
    void SetUp() override {
        Lines = MemoryLayer(2, {}, "lines");
        // Vertices in the cells (0, 0), (10, 0), (20, 0) and (30, 0).
        Powerline = AddShape(Lines, {{1, 5, 0}, {101, 5, 0}, {201, 5, 0}, {301, 5, 0}});
        Spans = MemoryLayer(2, {{"Id", Type::Int64}, {"Name", Type::String}, {"MxAssetNumber", Type::String}}, "net");
        // In layer order: an end 4 units beside a vertex in its cell; an end 2 units beside one
        // but in the next cell; a span 200 units away in the plan and 250 in space; the first
        // span; a short span at one vertex; a span elsewhere.
        Span(2, "B", {{101, 5, 0}, {205, 5, 0}});
        // C must not be found. Its end at x 299 falls in the cell that starts at 290, while the
        // vertex at 301 lies in the one that starts at 300, so closeness alone does not count.
        Span(3, "C", {{201, 5, 0}, {299, 5, 0}});
        // Seen from the line's first vertex (1, 5, 0), G ends 200 away in the plan, but its height
        // of 150 makes that sqrt(200² + 150²) = 250. B ends 204 away, so the two change places
        // once height counts.
        Span(4, "G", {{101, 5, 0}, {201, 5, 150}});
        Span(1, "A", {{1, 5, 0}, {101, 5, 0}});
        Span(5, "H", {{101, 5, 0}, {101, 8, 0}});
        Span(6, "X", {{5000, 5, 0}, {5100, 5, 0}});
        Areas = MemoryLayer(3, {{"Name", Type::String}}, "areas");
        // West holds the line's vertices at x 1 and 101, East those at 101, 201 and 301. The
        // vertex at 101 belongs to both, which is why span H turns up in both areas.
        West = AddShape(Areas, Box(-10, -10, 150, 20), {{"Name", Data::Variant::FromString("West")}});
        East = AddShape(Areas, Box(90, -10, 400, 20), {{"Name", Data::Variant::FromString("East")}});
    }

    // Rows are stored in call order, and tests use that order as an index: B is 0, C 1, G 2, A 3,
    // H 4 and X 5. Moving the calls in SetUp changes which span GetShapeObjectAt returns.
    void Span(std::int64_t id, const char* name, const std::vector<Point>& points) {
        AddShape(Spans, points,
                 {{"Id", id},
                  {"Name", Data::Variant::FromString(name)},
                  {"MxAssetNumber", Data::Variant::FromString(std::string("MX-") + name)}});
    }

    // A high-vegetation risk layer with one tree at risk in the year beside span A.
    static ShapeLayer HighVegLayer(const std::string& year) {
        // The tree stands at (50, 10), 5 units from span A, which runs along y 5 from x 1 to 101.
        // The other spans start at x 101 or beyond, so A is the one it can put at risk.
        ShapeLayer high = MemoryLayer(3,
                                      {{"Diameter", Type::Double},
                                       {"DBH", Type::Double},
                                       {"MaxHeight", Type::Int64},
                                       {"ActualChmVolume", Type::Double},
                                       {"ActualChmArea", Type::Double},
                                       {"ActualChmMaxHeight", Type::Double},
                                       {"ActualChmMaxCX", Type::Double},
                                       {"ActualChmMaxCY", Type::Double},
                                       {"ActualChmMaxTime", Type::DateTime},
                                       {"ActualRiskVolume", Type::Double},
                                       {"ActualRiskArea", Type::Double},
                                       {"ActualRiskMaxHeight", Type::Double},
                                       {"ActualRiskMaxCX", Type::Double},
                                       {"ActualRiskMaxCY", Type::Double},
                                       {"Estimates", Type::String}},
                                      "RiskHighVeg");
        // A tree at risk this year beside span A.
        AddShape(high, Square(50, 10, 2),
                 {{"Diameter", 4.0},
                  {"DBH", 0.3},
                  {"MaxHeight", std::int64_t{15}},
                  {"ActualChmVolume", 10.0},
                  {"ActualChmArea", 5.0},
                  {"ActualChmMaxHeight", 15.0},
                  {"ActualChmMaxCX", 50.0},
                  {"ActualChmMaxCY", 10.0},
                  {"ActualChmMaxTime", Date((year + "-01-02T00:00:00Z").c_str())},
                  {"ActualRiskVolume", 2.0},
                  {"ActualRiskArea", 1.0},
                  {"ActualRiskMaxHeight", 0.5},
                  {"ActualRiskMaxCX", 50.0},
                  {"ActualRiskMaxCY", 10.0},
                  {"Estimates", Data::Variant::FromString("[]")}});
        return high;
    }

    // The order of the shapes is kept, so comparing the result with a list checks the sorting as
    // well as the selection.
    static std::vector<std::string> Names(const std::vector<ShapeObject>& shapes) {
        std::vector<std::string> names;
        for (const ShapeObject& shape : shapes)
            names.push_back(shape.GetAttribute("Name").GetValue().ToString());
        return names;
    }

    // Values of different types are compared as text, one per row in layer order: a flag reads
    // "true" or "false" and a year reads "99999".
    static std::vector<std::string> Column(const ShapeLayer& layer, const char* name) {
        std::vector<std::string> values;
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
            values.push_back(ShapeObject(layer->GetShapeObjectAt(i)).GetAttribute(name).GetValue().ToString());
        return values;
    }

    ShapeLayer Lines, Spans, Areas;
    ShapeObject Powerline, West, East;
};

// A span is taken when both its ends lie in cells of line vertices inside the area. B starts at x
// 101, a vertex in West, but ends at 205, so West does not return it.
TEST_F(SpanRiskLayer, SpansOfAnAreaByCellsNearestEndFirst) {
    // A ends 100 from the line's start and H sqrt(100² + 3²), about 100.04, so A comes first by a
    // small margin.
    EXPECT_EQ(Names(Internal::GetPowerlineSpansInArea(Spans, Powerline, West)), (std::vector<std::string>{"A", "H"}));
    // B's end lies 4 units beside a vertex in its cell, C's 2 units beside one in the next
    // cell; G is nearer than B in the plan, farther in space.
    EXPECT_EQ(Names(Internal::GetPowerlineSpansInArea(Spans, Powerline, East)),
              (std::vector<std::string>{"H", "B", "G"}));
    // An area that holds no vertex of the line gives an empty list, not a failure. It has no name
    // either, which the search does not need.
    const ShapeObject nowhere = AddShape(Areas, Box(1000, 1000, 1100, 1100));
    EXPECT_TRUE(Internal::GetPowerlineSpansInArea(Spans, Powerline, nowhere).empty());
}

TEST_F(SpanRiskLayer, ThePlanningEntryMarksNothingAtRisk) {
    // Rows come area by area in the order of the area layer, and by distance within an area: A and
    // H from West, then H, B and G from East. That gives the five rows expected below.
    const ShapeLayer layer = BuildPowerlineSpansLayer(Spans, Powerline, Areas);
    EXPECT_STREQ(layer->GetName(), "Spans");
    // A span found in two areas is there twice.
    EXPECT_EQ(Column(layer, "SpanName"), (std::vector<std::string>{"A", "H", "H", "B", "G"}));
    EXPECT_EQ(Column(layer, "SpanId"), (std::vector<std::string>{"1", "5", "5", "2", "4"}));
    EXPECT_EQ(Column(layer, "ICName"), (std::vector<std::string>{"West", "West", "East", "East", "East"}));
    EXPECT_EQ(Column(layer, "MxAssetNum")[0], "MX-A");
    for (const char* flag : {"HasHighVegRisk", "HasMidVegRisk", "HasRestrictions"})
        EXPECT_EQ(Column(layer, flag), std::vector<std::string>(5, "false")) << flag;
    EXPECT_EQ(Column(layer, "State"), std::vector<std::string>(5, "NotAtRisk"));
    EXPECT_EQ(Column(layer, "MidVegMinYear"), std::vector<std::string>(5, "99999"));
    EXPECT_EQ(Column(layer, "HighVegMinYear"), std::vector<std::string>(5, "99999"));
    EXPECT_EQ(Column(layer, "User"), std::vector<std::string>(5, ""));
    EXPECT_EQ(Column(layer, "MxWoNum"), std::vector<std::string>(5, ""));
    // The five rows share one creation time, and a new row counts as last modified when it was
    // created, so Modified must equal Created.
    const auto created = Column(layer, "Created");
    EXPECT_FALSE(created[0].empty());
    EXPECT_EQ(created, std::vector<std::string>(5, created[0]));
    EXPECT_EQ(Column(layer, "Modified"), created);
    // The copies keep the spans' geometry and columns, and the new columns follow in order.
    const ShapeObject first(layer->GetShapeObjectAt(0));
    EXPECT_EQ(first->CountPartPoints(0), 2u);
    const auto headers = layer.GetAttributeHeaders();
    std::vector<std::string> names;
    for (const auto& header : headers)
        names.push_back(header->GetName());
    // The three source columns come first, then the fifteen planning columns. A planning column
    // added or moved in the layer has to be added or moved here too.
    EXPECT_EQ(names, (std::vector<std::string>{"Id", "Name", "MxAssetNumber", "SpanId", "SpanName", "ICName", "State",
                                               "MxAssetNum", "MxWoNum", "MxActivityId", "HasHighVegRisk",
                                               "HasMidVegRisk", "HasRestrictions", "MidVegMinYear", "HighVegMinYear",
                                               "User", "Created", "Modified"}));
    EXPECT_EQ(layer->GetAttributeHeader("MidVegMinYear")->GetDataType(), 4);
}

TEST_F(SpanRiskLayer, RiskAreasAndRestrictionsThatTouchASpan) {
    // The tree is dated in the current year, so the year is read at run time; a fixed one would
    // fall into the past.
    const std::string year = std::to_string(Data::DateTime::Now()->GetYear());
    const ShapeLayer high = HighVegLayer(year);
    // Makes a layer with a single area whose name and kind are both the given type. The cases
    // below thus differ by type and ring alone.
    auto typed = [](const char* type, const std::vector<Point>& ring) {
        ShapeLayer layer = MemoryLayer(3, {}, type);
        layer->SetLayerKind(type);
        AddShape(layer, ring);
        return layer;
    };
    // Cost and cadastre areas cover everything and never count as restrictions.
    const std::vector<ShapeLayer> ignored{typed("Cost", Box(-100, -100, 500, 100)),
                                          typed("LandCadastre", Box(-100, -100, 500, 100)),
                                          typed("Clearances", Box(-100, -100, 500, 100))};
    const ShapeLayer output = CreateSpansLayer(Spans);
    // The high-vegetation layer comes before the mid-vegetation one, which is an empty handle
    // here. A missing vegetation layer means no risk of that sort, not a failure.
    FillSpanRiskLayer(output, Spans, Powerline, Areas, "alice", high, ShapeLayer(), ignored, 10.0);
    EXPECT_EQ(Column(output, "SpanName"), (std::vector<std::string>{"A", "H", "H", "B", "G"}));
    EXPECT_EQ(Column(output, "HasHighVegRisk"), (std::vector<std::string>{"true", "false", "false", "false", "false"}));
    EXPECT_EQ(Column(output, "HasRestrictions"), std::vector<std::string>(5, "false"));
    // A row with a risk starts as Unchecked, one without as NotAtRisk. The state therefore has to
    // be set after the flags are known.
    EXPECT_EQ(Column(output, "State"),
              (std::vector<std::string>{"Unchecked", "NotAtRisk", "NotAtRisk", "NotAtRisk", "NotAtRisk"}));
    EXPECT_EQ(Column(output, "HighVegMinYear"), (std::vector<std::string>{year, "99999", "99999", "99999", "99999"}));
    EXPECT_EQ(Column(output, "User"), std::vector<std::string>(5, "alice"));

    // The ignored layers stay in the list, so the flag expected for B can come only from the one
    // layer added here.
    std::vector<ShapeLayer> restrictions = ignored;
    restrictions.push_back(typed("Restriction", Box(140, 0, 160, 10)));
    // Index 3 is span A. It lies inside the three ignored areas and still has no restriction.
    EXPECT_FALSE(
        Internal::GetSpanRiskFlags(ShapeObject(Spans->GetShapeObjectAt(3)), high, {}, ignored, 10.0).HasRestrictions);
    // Index 0 is span B, from x 101 to 205. The restriction spans x 140 to 160, so B passes
    // through it without a vertex inside, and a check of the vertices alone would miss it. The
    // tree layer goes in as mid vegetation here and is too far from B to count.
    const SpanRiskFlags flags =
        Internal::GetSpanRiskFlags(ShapeObject(Spans->GetShapeObjectAt(0)), {}, high, restrictions, 10.0);
    EXPECT_TRUE(flags.HasRestrictions); // span B crosses x 140 to 160
    EXPECT_FALSE(flags.HasMidVegRisk);
    EXPECT_FALSE(flags.HasHighVegRisk);
}

// Both ends of Z lie in the cell of the line's first vertex, so the search in West does select it.
// It has to be dropped later, while the rows are filled.
TEST_F(SpanRiskLayer, ASpanWithoutLengthIsSkippedWithAWarningAndTheRestBuilt) {
    // Two equal vertices, common in network data, at a vertex of the line in the west.
    Span(7, "Z", {{1, 5, 0}, {1, 5, 0}});
    const ShapeLayer high = HighVegLayer(std::to_string(Data::DateTime::Now()->GetYear()));
    // The capture has to exist before the layer is filled, since the warning is written during
    // that call.
    ZrTesting::LogCapture log;
    const ShapeLayer output = CreateSpansLayer(Spans);
    FillSpanRiskLayer(output, Spans, Powerline, Areas, "", high, ShapeLayer(), {}, 10.0);
    // These are the same five rows as without Z: the span is left out and those after it are still
    // built and checked for risk.
    EXPECT_EQ(Column(output, "SpanName"), (std::vector<std::string>{"A", "H", "H", "B", "G"}));
    EXPECT_EQ(Column(output, "HasHighVegRisk")[0], "true");
    EXPECT_TRUE(log.Has(Platform::Logger::LevelWarn, "The span Z (7) has no length and is left out"));
}

TEST_F(SpanRiskLayer, NoAreasNoSpansAndMissingValuesFail) {
    // Without areas the result is a named layer with its full set of columns and no rows, so
    // callers can read its headers without a special case.
    const ShapeLayer empty = MemoryLayer(3, {{"Name", Type::String}}, "none");
    const ShapeLayer layer = BuildPowerlineSpansLayer(Spans, Powerline, empty);
    EXPECT_EQ(layer->GetShapeObjectCount(), 0);
    EXPECT_TRUE(layer->ContainsAttribute("HighVegMinYear"));
    EXPECT_STREQ(layer->GetName(), "Spans");

    // This area covers two line vertices, so spans are found, but the layer has no Name column to
    // fill ICName from. The fill must then throw instead of writing a row without an area.
    const ShapeLayer unnamed = MemoryLayer(3, {}, "unnamed");
    AddShape(unnamed, Box(-10, -10, 150, 20));
    const ShapeLayer output = CreateSpansLayer(Spans);
    EXPECT_THROW(FillSpanRiskLayer(output, Spans, Powerline, unnamed, "", {}, {}, {}, 10.0), std::runtime_error);
    // The insertion was ended: the layer takes shapes again.
    EXPECT_TRUE(Core::CallChecked([&](Core::IErrorCode** error) { return output->BeginShapeInsertion(error); }));
    EXPECT_TRUE(Core::CallChecked([&](Core::IErrorCode** error) { return output->EndShapeInsertion(error); }));
}

} // namespace
