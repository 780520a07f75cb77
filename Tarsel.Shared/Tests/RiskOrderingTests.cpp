// Keys and orders of the span risk features: yearly records, clearance plans, shapes by the
// distance of their end point.
#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <Tarsel/Modules/Assessment/Risk/RiskOrdering.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Tarsel::Modules::Assessment::Risk;

// The leading fields of a yearly record and one difference to the record before it.
struct Yearly {
    // The tests fill the record by position, as in {0, 2019, false, 4.0, 0}, so the order of the
    // fields matters.
    std::int32_t VegetationType = 0;
    std::int32_t Year = 0;
    bool IsEstimate = false;
    double Height = 0;
    // Set only by the callback given to OrderYearlyRecords, so the earliest record keeps its
    // initial value.
    double GrowthHeight = 0;
};

// The records come from an unordered map, so the order by year must be made by OrderYearlyRecords
// itself and cannot come from the container.
TEST(RiskOrdering, YearlyRecordsByYearTheFirstWithoutDifference) {
    std::unordered_map<std::int32_t, Yearly> byYear;
    byYear[2019] = {0, 2019, false, 4.0, 0};
    byYear[2016] = {0, 2016, false, 3.0, 0};
    byYear[2023] = {0, 2023, true, 6.5, 0};
    std::vector<std::pair<std::int32_t, std::int32_t>> compared;
    // Receives each record with its predecessor in year order and may change only the later one.
    // 2019 after 2016 gives 4.0 - 3.0 = 1.0, and 2023 after 2019 gives 6.5 - 4.0 = 2.5.
    const auto records = OrderYearlyRecords(byYear, [&](const Yearly& previous, Yearly& record) {
        compared.emplace_back(previous.Year, record.Year);
        record.GrowthHeight = record.Height - previous.Height;
    });
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].Year, 2016);
    EXPECT_EQ(records[1].Year, 2019);
    EXPECT_EQ(records[2].Year, 2023);
    EXPECT_EQ(records[0].GrowthHeight, 0.0);
    EXPECT_EQ(records[1].GrowthHeight, 1.0);
    EXPECT_EQ(records[2].GrowthHeight, 2.5);
    EXPECT_TRUE(records[2].IsEstimate);
    // Three records make exactly two calls, each with direct neighbours; 2023 is compared with
    // 2019 and not with the first year.
    EXPECT_EQ(compared, (std::vector<std::pair<std::int32_t, std::int32_t>>{{2016, 2019}, {2019, 2023}}));
    EXPECT_TRUE(OrderYearlyRecords(std::unordered_map<std::int32_t, Yearly>{}, [](const Yearly&, Yearly&) {}).empty());
}

// Plans are first collected into two maps keyed by their clearance text, and each list is then
// sorted by year in a separate step.
TEST(RiskOrdering, ClearancePlansByKeyAndYear) {
    ClearancePlanMap high, medium;
    struct Case {
        ClearancePlan plan;
        bool high, medium;
    };
    // "Visoka" goes to high only and "Srednja" to medium only, while an empty or unknown type goes
    // to both. "Brez" goes to neither, whatever its type.
    const Case cases[] = {
        {{"Prirezovanje", 2021, "Visoka"}, true, false},
        {{"Prirezovanje", 2020, "Visoka"}, true, false},
        {{"RocnoCiscenje", 2022, "Srednja"}, false, true},
        {{"Prirezovanje", 2019, ""}, true, true},
        {{"Prirezovanje", 2020, "Drugo"}, true, true},
        {{"Brez", 2020, "Visoka"}, false, false},
        {{"Brez", 2020, ""}, false, false},
    };
    for (const Case& c : cases) {
        const ClearanceTargets targets = AddClearancePlan(c.plan, high, medium);
        EXPECT_EQ(targets.high, c.high) << c.plan.Clearance << " " << c.plan.VegetationType;
        EXPECT_EQ(targets.medium, c.medium) << c.plan.Clearance << " " << c.plan.VegetationType;
    }
    SortClearancePlans(high);
    SortClearancePlans(medium);
    // Looked up with count, because operator[] would insert the very key whose absence is checked.
    EXPECT_EQ(high.count("Brez"), 0u);
    EXPECT_EQ(medium.count("Brez"), 0u);
    // Added in the order 2021, 2020 "Visoka", 2019 and 2020 "Drugo", so the sort has to move plans
    // and also meets a tie.
    ASSERT_EQ(high.at("Prirezovanje").size(), 4u);
    std::vector<std::int32_t> years;
    std::vector<std::string> types;
    for (const auto& plan : high.at("Prirezovanje")) {
        years.push_back(plan.Year);
        types.push_back(plan.VegetationType);
    }
    EXPECT_EQ(years, (std::vector<std::int32_t>{2019, 2020, 2020, 2021}));
    // Equal years keep the order they were collected in.
    EXPECT_EQ(types[1], "Visoka");
    EXPECT_EQ(types[2], "Drugo");
    // Only the plans with the empty and the unknown type reach medium under this key: 2019 and
    // 2020.
    ASSERT_EQ(medium.at("Prirezovanje").size(), 2u);
    EXPECT_EQ(medium.at("Prirezovanje")[0].Year, 2019);
    EXPECT_EQ(medium.at("RocnoCiscenje").size(), 1u);
    EXPECT_EQ(high.count("RocnoCiscenje"), 0u);
}

// The attribute is optional so that ClearanceOf can be tried on shapes of layers with and without
// it.
Core::Ptr<ZR::Interfaces::IShapeLayer> Layer(bool withClearance) {
    auto layer = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(0);
    Core::Ptr<ZR::Interfaces::IShapeLayer> shapes(layer.GetRaw());
    if (withClearance)
        Core::CallChecked([&](Core::IErrorCode** error) { return shapes->AddAttributeHeader("Clearance", 19, error); });
    return shapes;
}

// With an empty list the shape gets no part at all, which gives the tests a shape without an end
// point.
ZR::Spatial::Shape::ShapeObject AddShape(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer,
                                         const std::vector<Geometry::Point3<double>>& points) {
    ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
    if (!points.empty())
        shape->AddPartPoints(points.data(), std::int32_t(points.size()), false);
    return ZR::Spatial::Shape::ShapeObject(shape);
}

// A shape whose layer lacks the attribute reads as "Brez", the same text that AddClearancePlan
// puts in neither map.
TEST(RiskOrdering, ClearanceTextOfAShape) {
    auto plain = Layer(false);
    EXPECT_EQ(ClearanceOf(AddShape(plain, {})), "Brez");
    auto layer = Layer(true);
    auto shape = AddShape(layer, {});
    const Data::Variant value = Data::Variant::FromString("StrojnoCiscenje");
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("Clearance", &value, error); });
    EXPECT_EQ(ClearanceOf(shape), "StrojnoCiscenje");
    // A shape of a layer without the attribute makes no plan.
    ClearancePlanMap high, medium;
    // "Srednja" alone would lead to medium; the clearance text "Brez" is what keeps the plan out.
    const ClearanceTargets none = AddClearancePlan({ClearanceOf(AddShape(plain, {})), 2020, "Srednja"}, high, medium);
    EXPECT_FALSE(none.high || none.medium);
    EXPECT_TRUE(high.empty() && medium.empty());
}

TEST(RiskOrdering, ShapesByTheDistanceOfTheirEndPoint) {
    auto layer = Layer(false);
    const Geometry::Point3<double> reference{10, 20, 1};
    // End points at distances 5 (3, 4, 0 apart), 1 (z only), 3 and again 5 (0, 0, 5 apart);
    // the first points never count.
    auto five = AddShape(layer, {{0, 0, 0}, {13, 24, 1}});
    auto one = AddShape(layer, {{99, 99, 99}, {10, 20, 2}});
    // With a single point the first is also the last: 0, 3 and 0 apart gives distance 3.
    auto three = AddShape(layer, {{10, 17, 1}});
    auto alsoFive = AddShape(layer, {{50, 50, 50}, {10, 20, 6}});
    // The two shapes at distance 5 stand first and last, so the result also shows that equal
    // distances keep their input order.
    std::vector<ZR::Spatial::Shape::ShapeObject> shapes{five, one, three, alsoFive};
    SortShapesByEndPointDistance(reference, shapes);
    ASSERT_EQ(shapes.size(), 4u);
    // Compared by interface pointer, which tells whether it is the same shape and not merely one
    // with equal points.
    EXPECT_EQ(shapes[0].GetInterface().GetRaw(), one.GetInterface().GetRaw());
    EXPECT_EQ(shapes[1].GetInterface().GetRaw(), three.GetInterface().GetRaw());
    EXPECT_EQ(shapes[2].GetInterface().GetRaw(), five.GetInterface().GetRaw());
    EXPECT_EQ(shapes[3].GetInterface().GetRaw(), alsoFive.GetInterface().GetRaw());
    EXPECT_DOUBLE_EQ(EndPointDistance(reference, five), 5.0);

    // A shape without points is refused and the list stays as it was.
    std::vector<ZR::Spatial::Shape::ShapeObject> withEmpty{five, AddShape(layer, {}), one};
    // The shape at distance 1 stands last, so a sort that had begun before the refusal could show
    // as a changed order. All distances must therefore be known before anything is moved.
    ZR_EXPECT_THROW_MESSAGE(SortShapesByEndPointDistance(reference, withEmpty),
                            "Shape has no end point to measure the distance to");
    EXPECT_EQ(withEmpty[0].GetInterface().GetRaw(), five.GetInterface().GetRaw());
    // A handle that had been moved out of the list during the attempt would be empty here.
    EXPECT_FALSE(withEmpty[1].IsEmpty());
    EXPECT_EQ(withEmpty[2].GetInterface().GetRaw(), one.GetInterface().GetRaw());
}

} // namespace
