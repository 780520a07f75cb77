// The data-currency layer: ring areas, the month of each shape's data and its colour group.

#include <Core/ErrorCode.h>
#include <Data/DateTime.h>
#include <Data/Variant.h>
#include <Tarsel/Modules/Vegetation/ColorMaps.h>
#include <Tarsel/Modules/Vegetation/DataCurrency.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/Exceptions.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Vegetation = Tarsel::Modules::Vegetation;
using Point = Geometry::Point3<double>;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Style = ZR::Structures::_STYLE;

// A closed ring of five points, the last equal to the first. It starts at the lower left and goes
// up first, so index 2 is the upper right corner; later checks rely on that.
std::vector<Point> Rectangle(double x, double y, double width, double height) {
    return {{x, y, 0}, {x, y + height, 0}, {x + width, y + height, 0}, {x + width, y, 0}, {x, y, 0}};
}

TEST(VegetationDataCurrency, RingAreas) {
    // The area is positive in either direction of travel: Rectangle runs clockwise, the second
    // case the other way, and both give 100. A ring whose ends differ counts as open and has area
    // 0, and z takes part in that test: ends of (0, 0, 1) and (0, 0, 2) do not close.
    const struct {
        const char* label;
        std::vector<Point> ring;
        double area;
    } cases[] = {
        {"square", Rectangle(0, 0, 10, 10), 100},
        {"clockwise or not", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}, 100},
        {"far from the origin", Rectangle(512345.25, 123456.5, 3.99, 10), 39.9},
        {"triangle", {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {0, 0, 0}}, 6},
        {"open", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, 0},
        {"closed in x and y only", {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}, {0, 0, 2}}, 0},
        {"two points", {{0, 0, 0}, {0, 0, 0}}, 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The tolerance is strict for the case far from the origin: coordinates there multiply to
        // about 6e10, where neighbouring doubles lie some 8e-6 apart.
        EXPECT_NEAR(Vegetation::GetRingArea(c.ring), c.area, 1e-6);
    }
    // shapely agrees on a ring of many points.
    std::vector<Point> ring;
    std::ostringstream text;
    // Seventeen digits carry a double through text unchanged, so both sides measure the same
    // points.
    text.precision(17);
    for (int i = 0; i < 50; ++i) {
        // The radius runs from 20 to 26 and starts again every seven points, which gives a jagged
        // ring and not a plain circle.
        const double angle = i * 2 * 3.14159265358979 / 50, radius = 20 + (i % 7);
        ring.push_back({460000 + radius * std::cos(angle), 95000 + radius * std::sin(angle), 0});
        text << ring.back().x << ' ' << ring.back().y << ' ';
    }
    // Closed with an exact copy, since recomputing the point at a full turn could differ in the
    // last digits and leave the ring open. The text is already written by then; shapely closes its
    // polygon by itself.
    ring.push_back(ring.front());
    const auto peer = ZrTesting::RunCommand({"/usr/bin/python3", "-c",
                                             "import sys\nfrom shapely.geometry import Polygon\nv = list(map(float, "
                                             "sys.argv[1].split()))\nprint(repr(Polygon(list(zip(v[::2], "
                                             "v[1::2]))).area))",
                                             text.str()});
    ASSERT_EQ(peer.status, 0) << peer.output;
    EXPECT_NEAR(Vegetation::GetRingArea(ring), std::stod(peer.output), 1e-7);
}

// A source layer: shapes with parts and a date attribute of the given name.
struct Source {
    Core::Ptr<ShapeLayerImpl> layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    std::string dateName;

    // The attributes are declared here because Add looks the date up by name. The member is used
    // from here on, as the parameter has been moved from.
    explicit Source(std::string name, std::int32_t dateType = 20) : dateName(std::move(name)) {
        layer->AddHeaderObject(dateName, dateType);
        layer->AddHeaderObject("Name", 19);
    }
    // Each inner vector becomes one part of the same shape. The date is passed on unchecked, so
    // tests can store an empty value or a text.
    ShapeObjectImpl* Add(const std::vector<std::vector<Point>>& parts, const Data::Variant& date) {
        ShapeObjectImpl* shape = layer->AddNewShapeObject();
        for (const auto& part : parts)
            shape->AddPartPoints(part.data(), static_cast<std::int32_t>(part.size()), false);
        shape->SetAttributeValue(layer->Information().Attributes.FindAttribute(dateName), date, false);
        return shape;
    }
    // Wraps the parsed time as an interface in the variant, the form that the grouping accepts as
    // a date.
    ShapeObjectImpl* Add(const std::vector<std::vector<Point>>& parts, const char* iso) {
        return Add(parts, Data::Variant(Data::DateTime::FromIso8601(iso).GetInterface()));
    }
};

// A fixed reference date, so the colours do not depend on the day the test runs.
Data::DateTime March2025() { return Data::DateTime::FromIso8601("2025-03-15T12:00:00Z"); }

// The number is year x 100 + month, so March 2025 reads as 202503.
std::int32_t YearMonthOf(ZR::Interfaces::IShapeObject* shape) {
    Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias("YearMonth", &value, error); });
    return value.ToInt32();
}

TEST(VegetationDataCurrency, ShapesAreGroupedAndColouredByTheMonthOfTheirData) {
    // The two layers use different date attributes, Acquired for the first argument and Date for
    // the second.
    Source lidar("Acquired");
    Source clearances("Date");
    const auto big = Rectangle(500000, 100000, 100, 10);    // 1000 m2
    const auto small = Rectangle(500200, 100000, 3.99, 10); // 39.9 m2
    auto open = Rectangle(500400, 100000, 100, 10);
    // Without its repeated first point the ring is open and its area counts as 0, however large it
    // looks.
    open.pop_back();
    // The dates are added out of order, so the ascending result must come from the grouping.
    lidar.Add({big, small}, "2023-03-10T08:00:00Z");
    lidar.Add({Rectangle(501000, 100000, 50, 50)}, "2025-03-01T00:00:00Z");
    lidar.Add({Rectangle(502000, 100000, 50, 50)}, "2020-01-20T00:00:00Z");
    lidar.Add({open}, "2024-09-01T00:00:00Z");
    clearances.Add({Rectangle(503000, 100000, 20, 20)}, "2025-03-28T00:00:00Z");
    // Later than the reference date, to test the colour beyond the green end.
    clearances.Add({Rectangle(504000, 100000, 20, 20)}, "2026-07-01T00:00:00Z");

    // The 2 is the number of years between the red end and the reference month.
    const auto result = Vegetation::GroupShapesByYearMonth(lidar.layer.GetRaw(), clearances.layer.GetRaw(), 2,
                                                           March2025().GetInterface().GetRaw());
    auto* layer = dynamic_cast<ShapeLayerImpl*>(result.GetRaw());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->GetGeometryType(), 3);
    // The source attributes, Name among them, are not carried over.
    EXPECT_EQ(layer->GetAttributeCount(), 1);
    EXPECT_TRUE(layer->ContainsAttribute("YearMonth"));
    // One shape per source shape, in ascending YearMonth, the acquisition before the clearance.
    std::vector<std::int32_t> order;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
        order.push_back(YearMonthOf(layer->GetShapeObjectAt(i)));
    EXPECT_EQ(order, (std::vector<std::int32_t>{202001, 202303, 202409, 202503, 202503, 202607}));
    // The 39.9 m2 ring went, the 1000 m2 one stayed; an open ring has no area.
    ZR::Interfaces::IShapeObject* footprint = layer->GetShapeObjectAt(1);
    ASSERT_EQ(footprint->CountParts(), 1u);
    // Index 2 is the upper right corner: 500000 + 100 for the large ring. The small one would give
    // 500203.99.
    EXPECT_EQ(footprint->GetPartPointsConst(0)[2].x, 500100);
    // A shape that loses all its parts stays in the layer, so the count still matches the sources.
    EXPECT_EQ(layer->GetShapeObjectAt(2)->CountParts(), 0u);
    // Of the two shapes for 202503, the one from the first layer comes first, which the x
    // coordinates tell apart.
    EXPECT_EQ(layer->GetShapeObjectAt(3)->GetPartPointsConst(0)[0].x, 501000);
    EXPECT_EQ(layer->GetShapeObjectAt(4)->GetPartPointsConst(0)[0].x, 503000);

    // The layer's own style draws neither outline nor points.
    const Style* own = layer->GetStyleRecord();
    EXPECT_FALSE(own->Symbols[Style::Outline].Enable);
    EXPECT_FALSE(own->Symbols[Style::Point].Enable);

    // One group per month, coloured from (2025 - 2) x 100 + 3 (red) to 202503 (green).
    const auto& groups = layer->GetGroups();
    // Six shapes but five groups, since two of them fall in 202503.
    ASSERT_EQ(groups.size(), 5u);
    const auto map = Vegetation::CreateRedYellowGreenRamp();
    // Months before the range stay red and months after it stay green. 202409 is left out because
    // its colour is a blend.
    const std::map<std::string, std::vector<float>> ends = {
        {"202001", {1, 0, 0}}, {"202303", {1, 0, 0}}, {"202503", {0, 1, 0}}, {"202607", {0, 1, 0}}};
    for (const auto& [key, group] : groups) {
        SCOPED_TRACE(key);
        const Style* style = group->Style->GetStyleRecord();
        Geometry::Color4<float> expected{};
        // The scale runs over the plain number, not over elapsed months: 202409 lies at (202409 -
        // 202303) / 200 = 0.53. December to January is a jump of 89.
        map->GetColor(std::stod(key), 202303, 202503, &expected);
        // All symbols in this range take the colour, also the outline and point symbols that are
        // switched off.
        for (int i = Style::Point; i <= Style::Fill; ++i) {
            EXPECT_EQ(style->Symbols[i].Color.r, expected.r) << i;
            EXPECT_EQ(style->Symbols[i].Color.g, expected.g) << i;
            EXPECT_EQ(style->Symbols[i].Color.b, expected.b) << i;
        }
        // Checked against written numbers too, so a fault in the ramp itself cannot pass on both
        // sides.
        if (const auto end = ends.find(key); end != ends.end()) {
            EXPECT_EQ(style->Symbols[Style::Fill].Color.r, end->second[0]);
            EXPECT_EQ(style->Symbols[Style::Fill].Color.g, end->second[1]);
            EXPECT_EQ(style->Symbols[Style::Fill].Color.b, end->second[2]);
        }
        EXPECT_EQ(style->Symbols[Style::Fill].Color.a, 0.5f);
        EXPECT_FALSE(style->Symbols[Style::Outline].Enable);
        EXPECT_FALSE(style->Symbols[Style::Point].Enable);
        // Group and members must point at each other, and each member must use the very style
        // object of its group, not an equal copy.
        for (ShapeObjectImpl* member : group->Members) {
            EXPECT_EQ(member->GetGroup(), group.get());
            EXPECT_EQ(member->GetStyle(), group->Style.GetRaw());
            EXPECT_EQ(std::to_string(YearMonthOf(member)), key);
        }
    }
    // A LiDAR acquisition and a clearance of one month share one group.
    EXPECT_EQ(groups.at("202503")->Members.size(), 2u);
    // September 2024 lies between the ends.
    const Style* between = groups.at("202409")->Style->GetStyleRecord();
    // Both channels above zero means a blend of red and green.
    EXPECT_GT(between->Symbols[Style::Fill].Color.r, 0.0f);
    EXPECT_GT(between->Symbols[Style::Fill].Color.g, 0.0f);
}

TEST(VegetationDataCurrency, DatesThatAreNoDateTimesFailTheCall) {
    Source lidar("Acquired");
    Source empty("Date");
    // An empty variant stands for a shape whose date was never filled in.
    lidar.Add({Rectangle(0, 0, 10, 10)}, Data::Variant());
    ZR_EXPECT_THROW_MESSAGE(Vegetation::GroupShapesByYearMonth(lidar.layer.GetRaw(), empty.layer.GetRaw(), 2,
                                                               March2025().GetInterface().GetRaw()),
                            "Must be datetime type! Meaning: Must implement Data::IDateTime interface");
    Source texts("Date", 19);
    // The text looks like a date but is not parsed; only a date-time object counts.
    texts.Add({Rectangle(0, 0, 10, 10)}, Data::Variant::FromString("2025-01-01"));
    // Empty on purpose, so the failure can only come from the second layer.
    Source none("Acquired");
    EXPECT_THROW(Vegetation::GroupShapesByYearMonth(none.layer.GetRaw(), texts.layer.GetRaw(), 2,
                                                    March2025().GetInterface().GetRaw()),
                 std::runtime_error);
    // A layer without the attribute.
    Source other("Other");
    other.Add({Rectangle(0, 0, 10, 10)}, "2025-01-01T00:00:00Z");
    EXPECT_THROW(Vegetation::GroupShapesByYearMonth(none.layer.GetRaw(), other.layer.GetRaw(), 2,
                                                    March2025().GetInterface().GetRaw()),
                 std::runtime_error);
    // A null layer must raise an error, not be treated as an empty one.
    EXPECT_THROW(
        Vegetation::GroupShapesByYearMonth(nullptr, none.layer.GetRaw(), 2, March2025().GetInterface().GetRaw()),
        std::runtime_error);
}

} // namespace
