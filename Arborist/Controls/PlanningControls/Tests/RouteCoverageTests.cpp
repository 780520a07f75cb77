// The route coverage against shapely (/usr/bin/python3) on a fixed case and on a generated
// network, its failures, and the slices of the coverage chart.
#include <Arb/Controls/RouteCoverage.h>

#include <Data/DateTime.h>
#include <Data/Structures/ValueType.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <thread>

namespace {

using Arb::Controls::ComputeRouteCoverage;
using Arb::Controls::CoverageResult;
using Point = Geometry::Point3<double>;
using Line = std::vector<Point>;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

// Input for both sides of the comparison: AcquisitionLayer turns it into shapes and Shapely into
// text. One hole at most, and an empty one means none.
struct Acquisition {
    std::int32_t year; // 0: no date
    Line ring;         // closed
    Line hole = {};
};

// Counter-clockwise from the lower left corner, with the first point repeated at the end to close
// the ring.
Line Box(double x0, double y0, double x1, double y1) {
    return {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
}

std::string Wkt(const Line& points, bool polygon) {
    std::ostringstream text;
    // 17 significant digits are enough to get the same double back when the text is read, so both
    // computations start from identical coordinates. The height is left out.
    text.precision(17);
    text << (polygon ? "POLYGON ((" : "LINESTRING (");
    for (std::size_t i = 0; i < points.size(); ++i)
        text << (i ? ", " : "") << points[i].x << ' ' << points[i].y;
    text << (polygon ? "))" : ")");
    return text.str();
}

ZR::Spatial::Shape::ShapeLayer RouteLayer(const std::vector<Line>& routes) {
    // Lines go with the argument 2 here, the polygons of AcquisitionLayer with 3.
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(2);
    auto* name = layer->AddHeaderObject("Name", static_cast<std::int32_t>(Data::Structures::ValueType::String));
    // Stays open over all insertions and closes when the function returns.
    ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
    for (std::size_t i = 0; i < routes.size(); ++i)
        layer->InsertShapeObject(std::span<const Point>(routes[i]))
            ->SetAttributeValue(name, Data::Variant::FromString("DV " + std::to_string(i)), false);
    return ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer));
}

ZR::Spatial::Shape::ShapeLayer AcquisitionLayer(const std::vector<Acquisition>& acquisitions) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    // The computation finds the date under this name; a layer without it makes it fail.
    auto* acquired =
        layer->AddHeaderObject("Acquired", static_cast<std::int32_t>(Data::Structures::ValueType::DateTime));
    ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
    for (const Acquisition& a : acquisitions) {
        ZR::Spatial::Shape::impl::PolygonDescription description{a.ring, {}};
        // Without this check an empty ring would be handed over as a hole.
        if (!a.hole.empty())
            description.Holes.emplace_back(a.hole);
        auto* shape = layer->InsertShapeObject(description);
        if (a.year != 0) {
            // The middle of the year, at 10:00 UTC: no time zone could move the date into a
            // neighbouring year.
            const Data::DateTime date = Data::DateTime::FromIso8601(std::to_string(a.year) + "-06-15T10:00:00Z");
            shape->SetAttributeValue(acquired, Data::Variant(date.GetInterface()), false);
        } else {
            // The attribute exists but holds no value, unlike a layer that lacks the attribute;
            // both cases are tested below.
            shape->SetAttributeValue(acquired, Data::Variant(), false);
        }
    }
    return ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer));
}

// shapely's figures for the same input.
CoverageResult Shapely(const std::vector<Line>& routes, const std::vector<Acquisition>& acquisitions) {
    ZrTesting::TempFolder folder;
    const std::string input = folder / "coverage.txt";
    {
        // The inner block closes the stream, so the file is completely written before the script
        // opens it.
        std::ofstream out(input);
        for (const Line& route : routes)
            out << "R;" << Wkt(route, false) << '\n';
        for (const Acquisition& a : acquisitions) {
            // A hole is spliced in as text: the last bracket of the ring's polygon is dropped, and
            // the hole's polygon follows without its first nine characters, "POLYGON (". The
            // result reads POLYGON ((ring), (hole)).
            std::string text = Wkt(a.ring, true);
            if (!a.hole.empty())
                text = text.substr(0, text.size() - 1) + ", " + Wkt(a.hole, true).substr(9);
            out << "A;" << a.year << ';' << text << '\n';
        }
    }
    const auto run = ZrTesting::RunCommand(
        {"/usr/bin/python3", std::string(ZR_COVERAGE_TEST_DATA) + "/coverage_shapely.py", input}, true);
    // An ASSERT cannot be used in a function that returns a value, so after a failed run the
    // parsing goes on and the script's output is shown as the reason.
    EXPECT_EQ(run.status, 0) << run.output;
    CoverageResult result;
    std::istringstream lines(run.output);
    std::string word;
    // Each keyword is followed by its figures, as in "year 2019 86250". Other words are passed
    // over. The years are kept in the order printed, and ExpectSame compares them by position.
    while (lines >> word) {
        if (word == "corridor")
            lines >> result.CorridorArea;
        else if (word == "covered")
            lines >> result.CoveredArea;
        else if (word == "year") {
            std::int32_t year = 0;
            double area = 0;
            lines >> year >> area;
            result.PerYearAreas.emplace_back(year, area);
        }
    }
    return result;
}

void ExpectSame(const CoverageResult& ours, const CoverageResult& reference, double relative, double absolute) {
    // The larger of the two limits counts. With 1e-4 and 0.01, an area of 172500 may differ by
    // 17.25, while an area of 0 still has the absolute 0.01.
    auto tolerance = [&](double value) { return std::max(absolute, std::abs(value) * relative); };
    EXPECT_NEAR(ours.CorridorArea, reference.CorridorArea, tolerance(reference.CorridorArea));
    EXPECT_NEAR(ours.CoveredArea, reference.CoveredArea, tolerance(reference.CoveredArea));
    // Ends the comparison on different lengths, as the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(ours.PerYearAreas.size(), reference.PerYearAreas.size());
    for (std::size_t i = 0; i < ours.PerYearAreas.size(); ++i) {
        EXPECT_EQ(ours.PerYearAreas[i].first, reference.PerYearAreas[i].first);
        EXPECT_NEAR(ours.PerYearAreas[i].second, reference.PerYearAreas[i].second,
                    tolerance(reference.PerYearAreas[i].second))
            << "year " << reference.PerYearAreas[i].first;
    }
}

// One kilometre due east, so that expected areas can be worked out by hand. The boxes reach far
// past the corridor on the outside and leave x 500500 to 500515 free between them.
const std::vector<Line> StraightRoute{{{500000, 100000, 0}, {501000, 100000, 0}}};
const std::vector<Acquisition> TwoYears{{2019, Box(499000, 99000, 500500, 101000)},
                                        {2021, Box(500515, 99000, 502000, 101000)}};

TEST(RouteCoverage, StraightRouteAndTwoAcquisitions15MetresApart) {
    const CoverageResult result = ComputeRouteCoverage(AcquisitionLayer(TwoYears), RouteLayer(StraightRoute));
    // 150 m wide, 75 m past each end.
    EXPECT_NEAR(result.CorridorArea, 172500.0, 0.01);
    // The 15 m gap between the two acquisitions is closed.
    EXPECT_NEAR(result.CoveredArea, 172500.0, 0.01);
    ASSERT_EQ(result.PerYearAreas.size(), 2u);
    EXPECT_EQ(result.PerYearAreas[0].first, 2019);
    // From the corridor's start at 499925 to 500500 are 575 m, times 150 gives 86250.
    EXPECT_NEAR(result.PerYearAreas[0].second, 86250.0, 0.01);
    EXPECT_EQ(result.PerYearAreas[1].first, 2021);
    // From 500515 to the end at 501075 are 560 m, giving 84000. The years add up to 170250: the
    // closed gap of 15 * 150 = 2250 counts in the covered area but in neither year.
    EXPECT_NEAR(result.PerYearAreas[1].second, 84000.0, 0.01);
    ExpectSame(result, Shapely(StraightRoute, TwoYears), 0.0, 0.01);
}

TEST(RouteCoverage, YearsAscendEvenWhenTheirAcquisitionsMissTheCorridor) {
    // Neither the order of the years nor the grouping of the two 2017 boxes is given by the input,
    // so both have to come from the computation.
    const std::vector<Acquisition> acquisitions{{2022, Box(600000, 100000, 601000, 101000)},
                                                {2017, Box(500200, 99900, 500400, 100100)},
                                                {2020, Box(700000, 100000, 701000, 101000)},
                                                {2017, Box(500300, 99900, 500500, 100100)}};
    const CoverageResult result = ComputeRouteCoverage(AcquisitionLayer(acquisitions), RouteLayer(StraightRoute));
    ASSERT_EQ(result.PerYearAreas.size(), 3u);
    EXPECT_EQ(result.PerYearAreas[0].first, 2017);
    EXPECT_EQ(result.PerYearAreas[1].first, 2020);
    EXPECT_EQ(result.PerYearAreas[2].first, 2022);
    // The two overlapping acquisitions of 2017 count once: 300 m of the 150 m wide corridor.
    EXPECT_NEAR(result.PerYearAreas[0].second, 45000.0, 0.01);
    // Exactly zero: a year that misses the corridor keeps its entry, so it is not dropped from the
    // list.
    EXPECT_EQ(result.PerYearAreas[1].second, 0.0);
    EXPECT_EQ(result.PerYearAreas[2].second, 0.0);
    EXPECT_NEAR(result.CoveredArea, 45000.0, 0.01);
    ExpectSame(result, Shapely(StraightRoute, acquisitions), 0.0, 0.01);

    // Nothing near the corridor at all.
    const CoverageResult far = ComputeRouteCoverage(AcquisitionLayer({{2019, Box(600000, 100000, 601000, 101000)}}),
                                                    RouteLayer(StraightRoute));
    EXPECT_EQ(far.CoveredArea, 0.0);
    ASSERT_EQ(far.PerYearAreas.size(), 1u);
    EXPECT_EQ(far.PerYearAreas[0], std::make_pair(2019, 0.0));
}

TEST(RouteCoverage, HolesOfAcquisitionsStayUncovered) {
    // A 100 m wide hole across the corridor; the other year overlaps the first.
    const std::vector<Acquisition> acquisitions{
        {2019, Box(499000, 99000, 502000, 101000), Box(500400, 99500, 500500, 100500)},
        {2020, Box(500450, 99900, 500600, 100100)}};
    const CoverageResult result = ComputeRouteCoverage(AcquisitionLayer(acquisitions), RouteLayer(StraightRoute));
    // The hole takes 100 * 150 = 15000 from 2019 alone.
    EXPECT_NEAR(result.PerYearAreas[0].second, 172500.0 - 15000.0, 0.01);
    // The box of 2020 fills the hole from 500450 on, so 50 m stay open: 50 * 150 = 7500. A gap of
    // that width is not closed, unlike the 15 m one.
    EXPECT_NEAR(result.CoveredArea, 172500.0 - 7500.0, 0.01);
    ExpectSame(result, Shapely(StraightRoute, acquisitions), 0.0, 0.01);
}

TEST(RouteCoverage, NoRoutesOrNoAcquisitionsGiveZeros) {
    // Without routes there is no corridor to cover, yet the years are still listed, each with 0.
    // Without acquisitions it is the other way round: the corridor has its area and the list is
    // empty.
    const CoverageResult noRoutes = ComputeRouteCoverage(AcquisitionLayer(TwoYears), RouteLayer({}));
    EXPECT_EQ(noRoutes.CorridorArea, 0.0);
    EXPECT_EQ(noRoutes.CoveredArea, 0.0);
    ASSERT_EQ(noRoutes.PerYearAreas.size(), 2u);
    EXPECT_EQ(noRoutes.PerYearAreas[1], std::make_pair(2021, 0.0));

    const CoverageResult none = ComputeRouteCoverage(AcquisitionLayer({}), RouteLayer(StraightRoute));
    EXPECT_NEAR(none.CorridorArea, 172500.0, 0.01);
    EXPECT_EQ(none.CoveredArea, 0.0);
    EXPECT_TRUE(none.PerYearAreas.empty());
}

TEST(RouteCoverage, AnAcquisitionWithoutDateFails) {
    // A copy, as the undated acquisition must not get into the shared constant.
    std::vector<Acquisition> acquisitions = TwoYears;
    acquisitions.push_back({0, Box(499000, 99000, 499100, 99100)});
    try {
        ComputeRouteCoverage(AcquisitionLayer(acquisitions), RouteLayer(StraightRoute));
        // Reached when the call above did not throw; without it a missing error would go
        // unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        // The third acquisition, which has no name.
        EXPECT_STREQ(error.what(), "The LiDAR acquisition at index 2 has no date \"Acquired\"");
    }

    // A layer without the attribute at all.
    auto bare = ZR::Spatial::Shape::impl::CreateShapeLayer(3);
    {
        // The inner block ends the insertion before the layer is handed to the computation.
        ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*bare);
        bare->InsertShapeObject(ZR::Spatial::Shape::impl::PolygonDescription{Box(0, 0, 10, 10), {}});
    }
    EXPECT_THROW(ComputeRouteCoverage(ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(bare)),
                                      RouteLayer(StraightRoute)),
                 std::exception);
    // A wrapper holding no layer at all is refused as an argument error, a narrower type than the
    // one expected above.
    EXPECT_THROW(ComputeRouteCoverage(ZR::Spatial::Shape::ShapeLayer(), RouteLayer(StraightRoute)),
                 std::invalid_argument);
}

// Routes with bends, some with a parallel 40-120 m beside them (their corridors merge), and
// acquisitions over four years, some overlapping, some close to each other.
struct Network {
    std::vector<Line> routes;
    std::vector<Acquisition> acquisitions;
};

// One generator feeds all the choices, so the seed fixes the network, and an added or moved draw
// changes everything after it. The standard fixes the generator's numbers but not those of the
// distributions, so another standard library may give another network.
Network Generate(std::uint32_t seed, int routeCount, int acquisitionCount, int years, double extent) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, extent), unit(0.0, 1.0);
    Network network;
    const double x0 = 450000, y0 = 60000;
    // Rounds to centimetres, 123.4567 to 123.46.
    auto grid = [](double v) { return std::round(v * 100.0) / 100.0; };
    // A pass can add two routes, so the loop goes by the number reached and not by passes.
    while (static_cast<int>(network.routes.size()) < routeCount) {
        Line route;
        double x = x0 + position(random), y = y0 + position(random);
        double heading = unit(random) * 2.0 * std::numbers::pi;
        // Two to six legs, which makes three to seven points.
        const int legs = 2 + static_cast<int>(unit(random) * 5);
        route.push_back({grid(x), grid(y), 0});
        for (int k = 0; k < legs; ++k) {
            // Each leg turns by at most 0.8 radians from the one before, so routes bend without
            // doubling back at a corner.
            heading += (unit(random) - 0.5) * 1.6;
            const double length = 300.0 + unit(random) * 2500.0;
            x += length * std::cos(heading);
            y += length * std::sin(heading);
            route.push_back({grid(x), grid(y), 0});
        }
        network.routes.push_back(route);
        // The second condition keeps the parallel from taking the count past routeCount.
        if (unit(random) < 0.3 && static_cast<int>(network.routes.size()) < routeCount) {
            // The whole route is shifted one way by 40 to 120 m. That is less than the corridor's
            // width of 150 m, so the two corridors overlap.
            const double offset = 40.0 + unit(random) * 80.0, angle = unit(random) * 2.0 * std::numbers::pi;
            Line parallel = route;
            for (Point& p : parallel)
                p = {grid(p.x + offset * std::cos(angle)), grid(p.y + offset * std::sin(angle)), 0};
            network.routes.push_back(parallel);
        }
    }
    for (int k = 0; k < acquisitionCount; ++k) {
        const double cx = x0 + position(random), cy = y0 + position(random);
        const double w = 300.0 + unit(random) * 4000.0, h = 300.0 + unit(random) * 4000.0;
        const double turn = unit(random) * std::numbers::pi;
        Line ring;
        // A turned rectangle or a convex polygon with a few more corners.
        const int corners = unit(random) < 0.5 ? 4 : 5 + static_cast<int>(unit(random) * 4);
        for (int c = 0; c < corners; ++c) {
            // The corners lie at equal steps of the angle on an ellipse with the half axes w / 2
            // and h / 2, which gives a convex ring, counter-clockwise.
            const double a = turn + 2.0 * std::numbers::pi * c / corners;
            ring.push_back({grid(cx + w / 2 * std::cos(a)), grid(cy + h / 2 * std::sin(a)), 0});
        }
        ring.push_back(ring.front());
        // The years take turns: 300 acquisitions over four years give 75 to each, starting with
        // 2018.
        network.acquisitions.push_back({2018 + static_cast<std::int32_t>(k % years), ring});
    }
    return network;
}

TEST(RouteCoverage, GeneratedNetworkAgainstShapely) {
    const Network network = Generate(187, 200, 300, 4, 40000.0);
    const CoverageResult ours =
        ComputeRouteCoverage(AcquisitionLayer(network.acquisitions), RouteLayer(network.routes));
    const CoverageResult reference = Shapely(network.routes, network.acquisitions);
    // Makes sure the reference is a real one. If the script had printed nothing, the comparison
    // would be against empty figures.
    ASSERT_EQ(reference.PerYearAreas.size(), 4u);
    EXPECT_GT(reference.CoveredArea, 0.0);
    // A relative limit, since the areas are far larger than in the fixed cases: 10 km² may differ
    // by 1000 m².
    ExpectSame(ours, reference, 1e-4, 0.01);
}

ZR::Spatial::Shape::ShapeLayer Copy(const ZR::Spatial::Shape::ShapeLayer& layer) {
    ZR::Spatial::Shape::ShapeLayer copy;
    layer->Clone(true, copy.GetAddressOf());
    return copy;
}

// As the coverage window runs it: the background on copies, the user-interface thread on the
// originals at the same time.
TEST(RouteCoverage, TwoThreadsAtOnceAgree) {
    const Network network = Generate(5, 40, 60, 3, 20000.0);
    const auto acquisitions = AcquisitionLayer(network.acquisitions);
    const auto routes = RouteLayer(network.routes);
    // Copied before the worker starts, while this thread alone uses the originals; afterwards
    // neither thread touches the other's layers.
    const auto acquisitionCopy = Copy(acquisitions), routeCopy = Copy(routes);
    CoverageResult background;
    std::thread worker([&] { background = ComputeRouteCoverage(acquisitionCopy, routeCopy); });
    const CoverageResult alone = ComputeRouteCoverage(acquisitions, routes);
    // The worker writes background, so it may be read only after the join.
    worker.join();
    // Compared exactly: the same input through the same steps has to give the same bits, and a
    // difference would point to state shared between the threads.
    EXPECT_EQ(background.CorridorArea, alone.CorridorArea);
    EXPECT_EQ(background.CoveredArea, alone.CoveredArea);
    EXPECT_EQ(background.PerYearAreas, alone.PerYearAreas);
}

// ---- the chart's slices

TEST(CoverageSlices, YearsShareTheCoveredPart) {
    // One year covering half the corridor: 50 % against 50 %.
    auto slices = Arb::Controls::CoverageSlices({{2020, 500000.0}}, 1000000.0, 500000.0);
    // The first slice is the uncovered rest, the years follow. Values are shares of the corridor,
    // and the labels give square kilometres.
    ASSERT_EQ(slices.size(), 2u);
    EXPECT_EQ(slices[0].Label, "Brez (0.50 km²)");
    EXPECT_FLOAT_EQ(slices[0].Value, 0.5f);
    EXPECT_EQ(slices[1].Label, "2020 (0.50 km²)");
    EXPECT_FLOAT_EQ(slices[1].Value, 0.5f);

    // Overlapping years split the covered part by their areas.
    slices = Arb::Controls::CoverageSlices({{2019, 300000.0}, {2021, 100000.0}}, 1000000.0, 350000.0);
    ASSERT_EQ(slices.size(), 3u);
    // The rest is 1 - 350000 / 1000000 = 0.65. The years add up to 400000, more than is covered,
    // so 2019 gets 300000 / 400000 = 0.75 of the covered 0.35 and 2021 gets 0.25 of it. The slices
    // then add up to 1.
    EXPECT_FLOAT_EQ(slices[0].Value, 0.65f);
    EXPECT_FLOAT_EQ(slices[1].Value, 0.75f * 0.35f);
    EXPECT_FLOAT_EQ(slices[2].Value, 0.25f * 0.35f);
    EXPECT_EQ(slices[2].Year, 2021);

    // A route meeting no acquisition: "Brez" all, every year 0.
    slices = Arb::Controls::CoverageSlices({{2019, 0.0}, {2021, 0.0}}, 172500.0, 0.0);
    // The years' areas add up to 0, so they cannot be used as a divisor; the years stay in the
    // chart with 0.
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_FLOAT_EQ(slices[0].Value, 1.0f);
    EXPECT_EQ(slices[1].Value, 0.0f);
    EXPECT_EQ(slices[2].Value, 0.0f);

    // Grey for "Brez", the first year red, the last green, one between them yellow.
    slices = Arb::Controls::CoverageSlices({{2018, 1.0}, {2020, 1.0}, {2022, 1.0}}, 10.0, 3.0);
    ASSERT_EQ(slices.size(), 4u);
    EXPECT_EQ(slices[0].Color, (Geometry::Color4<float>{0.85f, 0.85f, 0.85f, 1.0f}));
    EXPECT_EQ(slices[1].Color, (Geometry::Color4<float>{1, 0, 0, 1}));
    // The colour in between is computed, so it may be slightly off pure yellow, while the two ends
    // have to match exactly.
    EXPECT_NEAR(slices[2].Color.r, 1.0f, 0.02f);
    EXPECT_NEAR(slices[2].Color.g, 1.0f, 0.02f);
    EXPECT_EQ(slices[3].Color, (Geometry::Color4<float>{0, 1, 0, 1}));

    // No corridor: an empty chart.
    EXPECT_TRUE(Arb::Controls::CoverageSlices({{2019, 0.0}}, 0.0, 0.0).empty());
}

} // namespace

// ---- the window's computation on its own thread, its search and its texts

#include "CoverageRun.h"

#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>

namespace {

using Arb::Controls::impl::CoverageDelivery;
using Arb::Controls::impl::CoverageRun;

// Waits alertably, as the window's modal loop does, until the run has delivered.
bool WaitForDelivery(const CoverageRun& run) {
    // Nothing sets this event, so a wait on it ends by its timeout or when the thread is alerted.
    Platform::Threading::AlertableEvent never;
    // At most 600 waits of 50 ms, about 30 seconds, so a run that does not deliver fails the test
    // instead of hanging it.
    for (int i = 0; i < 600 && !run.IsDelivered(); ++i)
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 50, true, false);
    return run.IsDelivered();
}

TEST(CoverageRun, DeliversInTheAlertableWaitOfTheStartingThread) {
    const auto acquisitions = AcquisitionLayer(TwoYears);
    const auto routes = RouteLayer(StraightRoute);
    // The callback runs on this thread, inside its own wait, so the list needs no lock.
    std::vector<CoverageDelivery> deliveries;
    const auto run =
        CoverageRun::Start(acquisitions, routes, [&](const CoverageDelivery& d) { deliveries.push_back(d); });
    // A plain wait runs nothing.
    Platform::Threading::AlertableEvent never;
    // The same wait with the alertable flag off. Even if the computation is finished by then, the
    // delivery has to stay pending.
    Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 300, false, false);
    EXPECT_TRUE(deliveries.empty());
    ASSERT_TRUE(WaitForDelivery(*run));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_FALSE(deliveries[0].Failed);
    EXPECT_NEAR(deliveries[0].Result.CoveredArea, 172500.0, 0.01);
    ASSERT_EQ(deliveries[0].Result.PerYearAreas.size(), 2u);
}

// An exception from the computation does not end the worker thread unhandled: it arrives as a
// delivery with Failed set and the same text a direct call throws.
TEST(CoverageRun, AFailureIsDeliveredWithItsText) {
    std::vector<Acquisition> acquisitions = TwoYears;
    acquisitions.push_back({0, Box(499000, 99000, 499100, 99100)});
    std::vector<CoverageDelivery> deliveries;
    const auto run = CoverageRun::Start(AcquisitionLayer(acquisitions), RouteLayer(StraightRoute),
                                        [&](const CoverageDelivery& d) { deliveries.push_back(d); });
    ASSERT_TRUE(WaitForDelivery(*run));
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_TRUE(deliveries[0].Failed);
    EXPECT_EQ(deliveries[0].Error, "The LiDAR acquisition at index 2 has no date \"Acquired\"");
}

TEST(CoverageRun, AnAbandonedRunCallsNothing) {
    bool called = false;
    // Declared outside the block, as the run has to outlive the state its callback points to.
    std::shared_ptr<CoverageRun> run;
    {
        // The window's state goes before the delivery arrives.
        auto state = std::make_unique<int>(0);
        run = CoverageRun::Start(AcquisitionLayer(TwoYears), RouteLayer(StraightRoute),
                                 [&called, p = state.get()](const CoverageDelivery&) {
                                     called = true;
                                     ++*p;
                                 });
        // Called before the block ends and frees the state; from here on the callback may not run,
        // because it would write through a dangling pointer.
        run->Abandon();
    }
    // An abandoned run still counts as delivered, which shows that the moment for the call has
    // passed and that it was left out.
    ASSERT_TRUE(WaitForDelivery(*run));
    EXPECT_FALSE(called);
}

ZR::Spatial::Shape::ShapeLayer NamedRoutes(const std::vector<std::pair<std::string, Data::Variant>>& routes) {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(2);
    auto* name = layer->AddHeaderObject("Name", static_cast<std::int32_t>(Data::Structures::ValueType::String));
    auto* voltage = layer->AddHeaderObject("Voltage", static_cast<std::int32_t>(Data::Structures::ValueType::Int32));
    ZR::Spatial::Shape::impl::ShapeInsertionScope insertion(*layer);
    // Each route reaches 400 m north, so steps of 1000 m keep them apart.
    double y = 100000;
    for (const auto& [text, volts] : routes) {
        const Line line{{500000, y, 0}, {500300, y, 0}, {500300, y + 400, 0}};
        auto* shape = layer->InsertShapeObject(std::span<const Point>(line));
        shape->SetAttributeValue(name, Data::Variant::FromString(text), false);
        // An empty variant leaves the route without a voltage.
        shape->SetAttributeValue(voltage, volts, false);
        y += 1000;
    }
    return ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(layer));
}

std::vector<std::string> Names(const std::vector<ZR::Spatial::Shape::ShapeObject>& shapes) {
    std::vector<std::string> names;
    for (const auto& shape : shapes)
        names.push_back(shape.GetAttributeValue("Name", Data::Variant()).ToString());
    return names;
}

TEST(CoverageWindowRows, SearchLowersAsciiLettersOnly) {
    const auto routes = NamedRoutes({{"DV 2x110 KV Kleče", Data::Variant(110)},
                                     {"Čatež 400 kV", Data::Variant(400)},
                                     {"DV ČRNOMELJ", Data::Variant(35)},
                                     {"priključni kv vod", Data::Variant()},
                                     {"Beričevo", Data::Variant(220)}});
    using Arb::Controls::impl::SearchRoutes;
    EXPECT_EQ(Names(SearchRoutes(routes, "kv")),
              (std::vector<std::string>{"DV 2x110 KV Kleče", "Čatež 400 kV", "priključni kv vod"}));
    // Query and name are both lowered, so the case of the query makes no difference for ASCII
    // letters.
    EXPECT_EQ(Names(SearchRoutes(routes, "KV")), Names(SearchRoutes(routes, "kv")));
    // Only ASCII letters are lowered: "č" does not find a name holding only "Č".
    EXPECT_EQ(Names(SearchRoutes(routes, "č")),
              (std::vector<std::string>{"DV 2x110 KV Kleče", "priključni kv vod", "Beričevo"}));
    // The other direction: a capital "Č" in the query is not lowered either and finds just the
    // names written with it.
    EXPECT_EQ(Names(SearchRoutes(routes, "Č")), (std::vector<std::string>{"Čatež 400 kV", "DV ČRNOMELJ"}));
    // An empty query finds every route, in the layer's order, which the checks below rely on.
    EXPECT_EQ(SearchRoutes(routes, "").size(), 5u);
    EXPECT_TRUE(SearchRoutes(routes, "nič").empty());

    std::vector<int> groups;
    for (const auto& shape : SearchRoutes(routes, ""))
        groups.push_back(Arb::Controls::impl::RouteGroup(shape));
    // 110, 220 and 400 are groups of their own. The 35 and the missing voltage share the number
    // 1000000, which is higher than the others.
    EXPECT_EQ(groups, (std::vector<int>{110, 400, 1000000, 1000000, 220}));
    // 300 m and 400 m legs.
    EXPECT_NEAR(Arb::Controls::impl::RouteLength(SearchRoutes(routes, "")[0]), 700.0, 1e-9);
}

TEST(CoverageWindowRows, StatusTextsAndThrottle) {
    EXPECT_EQ(Arb::Controls::impl::ProjectionText(3794, "Slovenia 1996 / Slovene National Grid"),
              "🌐 EPSG:3794\n(Slovenia 1996 / Slovene National Grid)");
    // Rounded to two decimals, so 99999.994 stays below 100000.
    EXPECT_EQ(Arb::Controls::impl::CoordinatesText(500123.456, 99999.994), "500123.46 m\n99999.99 m");
    // The sign is dropped from the text.
    EXPECT_EQ(Arb::Controls::impl::ZoomText(-300000.0), "🔎 300000.00");

    double now = 0.0;
    // The clock is passed in, so the test moves time by changing now and does not have to wait.
    Arb::Controls::impl::Throttle coordinates(64.0, [&] { return now; });
    std::vector<double> passed;
    for (now = 0.0; now < 300.0; now += 10.0)
        if (coordinates.Pass())
            passed.push_back(now);
    // The first call passes. After that, 64 must have gone by since the last call that passed, not
    // since the last attempt: 60 is too early, 70 passes, and the next limit is 134, met at 140.
    EXPECT_EQ(passed, (std::vector<double>{0.0, 70.0, 140.0, 210.0, 280.0}));
    Arb::Controls::impl::Throttle labels(1000.0, [&] { return now; });
    now = 5000.0;
    EXPECT_TRUE(labels.Pass());
    // 999 after the last pass is too early and exactly 1000 is enough, so the interval itself
    // counts as elapsed.
    now = 5999.0;
    EXPECT_FALSE(labels.Pass());
    now = 6000.0;
    EXPECT_TRUE(labels.Pass());
}

} // namespace
