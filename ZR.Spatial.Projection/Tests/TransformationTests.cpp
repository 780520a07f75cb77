/*
 * Checks coordinate transformations against known coordinates, against each other and at their
 * limits. The points are transformed in place, so tests that compare paths or call forms work on
 * copies of one input list. Besides the numbers, the tests settle axis order, the treatment of
 * heights, what happens to points that can't be transformed, and the errors for unusable systems.
 */
#include "ProjectionTestSupport.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>
#include <vector>

namespace ProjectionTests {
namespace {

using ::testing::HasSubstr;

// Must stay four doubles in this order: &p.x is handed over as a record, and the array test steps
// from one x to the next by 4.
struct Point {
    double x, y, z, m;
};

// Repeatable points, since the seed is fixed. The heights are not 0, so a test that needs flat
// points has to clear them.
std::vector<Point> SloveniaPoints(std::size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lon(13.4, 16.6), lat(45.4, 46.9), height(0, 2800);
    std::vector<Point> points(count);
    for (Point& p : points)
        p = {lon(random), lat(random), height(random), 0};
    return points;
}

// Takes the points by value, so the caller's list stays as the input for the next path. The list
// must not be empty, because its first element is addressed; a failed call is recorded and the
// points are still returned.
std::vector<Point> Transformed(ICrsTransformation& transformation, std::vector<Point> points) {
    EXPECT_TRUE(transformation.TransformPoints(static_cast<std::int64_t>(points.size()), &points[0].x));
    return points;
}

TEST(Transformation, GeographicSystemsTakeLongitudeFirst) {
    auto wgs84 = EpsgCrs(4326);
    // The same system written with latitude first keeps longitude first here too.
    auto latitudeFirst = DefinitionCrs(
        R"(GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563]],CS[ellipsoidal,2],AXIS["latitude",north,ANGLEUNIT["degree",0.0174532925199433]],AXIS["longitude",east,ANGLEUNIT["degree",0.0174532925199433]]])");
    auto d96 = EpsgCrs(3794);
    for (ICrs* source : {wgs84.GetRaw(), latitudeFirst.GetRaw()}) {
        // Overwritten by the first call, so the second one starts from the projected values and
        // has to lead back to 14.5 and 46.05.
        Point p{14.5, 46.05, 0, 0};
        ASSERT_TRUE(Transformation(source, d96.GetRaw(), Path::Direct)->TransformPoints(1, &p.x));
        EXPECT_NEAR(p.x, 461307.1394, 1e-3);
        EXPECT_NEAR(p.y, 101254.9019, 1e-3);
        ASSERT_TRUE(Transformation(d96.GetRaw(), source, Path::Direct)->TransformPoints(1, &p.x));
        EXPECT_NEAR(p.x, 14.5, 1e-9);
        EXPECT_NEAR(p.y, 46.05, 1e-9);
    }
}

TEST(Transformation, BothPathsAgreeWhereTheLinkToWgs84IsTheSame) {
    // The shift to WGS 84 is written into these definitions, so both paths have the same link to
    // use.
    auto bessel = DefinitionCrs("+proj=tmerc +lat_0=0 +lon_0=15 +k=0.9999 +x_0=500000 +y_0=-5000000 +ellps=bessel "
                                "+towgs84=476.08,125.947,417.81,4.610862,2.388137,-11.942335,9.896638 +units=m");
    auto lv95 = DefinitionCrs("+proj=somerc +lat_0=46.9524055555556 +lon_0=7.43958333333333 +k_0=1 +x_0=2600000 "
                              "+y_0=1200000 +ellps=bessel +towgs84=674.374,15.056,405.346,0,0,0,0 +units=m");
    struct Pair {
        Core::Ptr<ICrs> source, target;
    } pairs[] = {
        {EpsgCrs(4326), EpsgCrs(3794)},  {EpsgCrs(3794), EpsgCrs(4326)}, {EpsgCrs(3857), EpsgCrs(4326)},
        {EpsgCrs(4326), EpsgCrs(32633)}, {EpsgCrs(3794), EpsgCrs(3857)}, {EpsgCrs(32633), EpsgCrs(3857)},
        {EpsgCrs(4326), bessel},         {bessel, EpsgCrs(3857)},        {bessel, lv95},
    };
    auto geographic = SloveniaPoints(200);
    auto wgs84 = EpsgCrs(4326);
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(std::string(pair.source->GetDescription()) + " -> " + pair.target->GetDescription());
        // The same geographic points are first carried into the source system of the pair, which
        // gives it input in its own units.
        auto start = Transformed(*Transformation(wgs84.GetRaw(), pair.source.GetRaw(), Path::Direct), geographic);
        auto direct = Transformed(*Transformation(pair.source.GetRaw(), pair.target.GetRaw(), Path::Direct), start);
        auto through =
            Transformed(*Transformation(pair.source.GetRaw(), pair.target.GetRaw(), Path::ThroughWgs84), start);
        // The two limits are alike on the ground: 1e-9 degrees of latitude is about 0.1 mm, and
        // 1e-4 is 0.1 mm in metres.
        double tolerance = pair.target->IsGeographic() ? 1e-9 : 1e-4;
        for (std::size_t i = 0; i < start.size(); ++i) {
            ASSERT_NEAR(direct[i].x, through[i].x, tolerance) << i;
            ASSERT_NEAR(direct[i].y, through[i].y, tolerance) << i;
            ASSERT_NEAR(direct[i].z, through[i].z, 1e-3) << i;
            // The fourth value of a record is not a coordinate to transform and has to come back
            // as it went in.
            ASSERT_EQ(direct[i].m, 0);
        }
    }
}

TEST(Transformation, ArraysAndRecordsGiveTheSameCoordinates) {
    auto transformation = Transformation(EpsgCrs(4326).GetRaw(), EpsgCrs(3912).GetRaw(), Path::Direct);
    // Heights stay 0: a datum shift's horizontal result depends a little on the height.
    auto points = SloveniaPoints(50);
    for (Point& p : points)
        p.z = 0;
    auto expected = Transformed(*transformation, points);

    std::vector<double> x, y, z;
    for (const Point& p : points) {
        x.push_back(p.x);
        y.push_back(p.y);
        z.push_back(p.z);
    }
    // Offsets 0 and 1 both mean closely packed arrays. The round with 0 also leaves the z array
    // out, so az must still hold its input afterwards.
    for (std::int32_t offset : {0, 1}) {
        auto ax = x, ay = y, az = z;
        ASSERT_TRUE(transformation->TransformArrays(50, offset, ax.data(), ay.data(), offset ? az.data() : nullptr));
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(ax[i], expected[i].x);
            EXPECT_EQ(ay[i], expected[i].y);
            EXPECT_EQ(az[i], offset ? expected[i].z : z[i]);
        }
    }
    // Interleaved values: the offset is the distance between them.
    auto records = points;
    // A record has four doubles, so the next x lies 4 further on. The results must equal those of
    // TransformPoints exactly, without a tolerance.
    ASSERT_TRUE(transformation->TransformArrays(50, 4, &records[0].x, &records[0].y, &records[0].z));
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(records[i].x, expected[i].x);
        EXPECT_EQ(records[i].y, expected[i].y);
    }
    // An empty list succeeds even without an address, while a count of 3 with null pointers is
    // refused by the return value instead of being read.
    EXPECT_TRUE(transformation->TransformPoints(0, nullptr));
    EXPECT_FALSE(transformation->TransformPoints(3, nullptr));
    EXPECT_FALSE(transformation->TransformArrays(3, 0, nullptr, nullptr, nullptr));
}

TEST(Transformation, HeightsChangeOnlyBetweenThreeDimensionalSystems) {
    // The height of 300 must come back unchanged to the last bit, as the projected target has no
    // height axis.
    Point p{14.5, 46.05, 300, 0};
    ASSERT_TRUE(Transformation(EpsgCrs(4326).GetRaw(), EpsgCrs(3794).GetRaw(), Path::Direct)->TransformPoints(1, &p.x));
    EXPECT_EQ(p.z, 300);
    // Geographic 3-D to geocentric.
    Point q{0, 0, 100, 0};
    // At longitude 0 and latitude 0 the x axis points straight up, so x is the WGS 84 semi-major
    // axis plus the height: 6378137 + 100 = 6378237.
    ASSERT_TRUE(Transformation(EpsgCrs(4979).GetRaw(), EpsgCrs(4978).GetRaw(), Path::Direct)->TransformPoints(1, &q.x));
    EXPECT_NEAR(q.x, 6378237.0, 1e-6);
    EXPECT_NEAR(q.y, 0, 1e-6);
    EXPECT_NEAR(q.z, 0, 1e-6);
}

TEST(Transformation, PointsOutsideTheDomainBecomeInfiniteAndTheCallFails) {
    auto mercator = Transformation(EpsgCrs(4326).GetRaw(), EpsgCrs(3857).GetRaw(), Path::Direct);
    // Good points stand before and after the two bad ones, a latitude beyond the pole and a NaN.
    // The last one shows that a failure doesn't stop the rest of the list.
    std::vector<Point> points = {{14.5, 46.05, 0, 0}, {10, 91, 0, 0}, {std::nan(""), 46, 0, 0}, {15, 46, 0, 0}};
    EXPECT_FALSE(mercator->TransformPoints(4, &points[0].x));
    EXPECT_TRUE(std::isfinite(points[0].x) && std::isfinite(points[0].y));
    // It is enough that one of the two coordinates is not finite; which one is left open.
    EXPECT_FALSE(std::isfinite(points[1].x) && std::isfinite(points[1].y));
    EXPECT_FALSE(std::isfinite(points[2].x) && std::isfinite(points[2].y));
    // 15 degrees on a sphere of radius 6378137: 6378137 * 15 * pi / 180 = 1669792.3618.
    EXPECT_NEAR(points[3].x, 1669792.3618, 1e-3);
    // Through WGS 84 a failure of the first step stays a failure.
    // (A point beyond the disc of an orthographic view has no position on earth.)
    auto ortho = DefinitionCrs("+proj=ortho +lat_0=46 +lon_0=15 +datum=WGS84 +units=m");
    auto back = Transformation(ortho.GetRaw(), EpsgCrs(3794).GetRaw(), Path::ThroughWgs84);
    // 100000 km from the centre of the view, far outside a disc whose radius is that of the earth.
    Point far{1e8, 1e8, 0, 0};
    EXPECT_FALSE(back->TransformPoints(1, &far.x));
    EXPECT_FALSE(std::isfinite(far.x) && std::isfinite(far.y));
}

TEST(Transformation, NoOpLeavesPointsAndReportsItsSystems) {
    auto a = EpsgCrs(3794), b = EpsgCrs(3912);
    // Shared by all rounds of the loop, so a change made in one of them would also show in the
    // next.
    Point p{1, 2, 3, 4};
    for (auto [source, target] : {std::pair{a.GetRaw(), b.GetRaw()}, std::pair{(ICrs*)nullptr, b.GetRaw()},
                                  std::pair{(ICrs*)nullptr, (ICrs*)nullptr}}) {
        Core::Ptr<ICrsTransformation> noOp;
        ASSERT_TRUE(ZRSpatialProjection_CreateCrsNoOpTransformation(source, target, noOp.GetAddressOf()));
        // Compares pointers: the transformation reports the very objects it was given, null
        // included.
        EXPECT_EQ(noOp->GetSourceCrs(), source);
        EXPECT_EQ(noOp->GetTargetCrs(), target);
        EXPECT_TRUE(noOp->TransformPoints(1, &p.x));
        EXPECT_TRUE(noOp->TransformArrays(1, 0, &p.x, &p.y, nullptr));
        EXPECT_EQ(p.x, 1);
        EXPECT_EQ(p.y, 2);
        EXPECT_EQ(p.z, 3);
    }
    auto direct = Transformation(a.GetRaw(), b.GetRaw(), Path::Direct);
    EXPECT_EQ(direct->GetSourceCrs(), a.GetRaw());
    EXPECT_EQ(direct->GetTargetCrs(), b.GetRaw());
}

TEST(Transformation, MissingOrUnrelatedSystemsGiveAnError) {
    auto wgs84 = EpsgCrs(4326);
    auto local = DefinitionCrs(
        R"(ENGCRS["Site grid",EDATUM["Site"],CS[Cartesian,2],AXIS["x",east,LENGTHUNIT["metre",1]],AXIS["y",north,LENGTHUNIT["metre",1]]])");
    // NoOp is left out, since it accepts null systems and unrelated ones.
    for (Path path : {Path::Direct, Path::ThroughWgs84}) {
        SCOPED_TRACE(static_cast<int>(path));
        try {
            Transformation(wgs84.GetRaw(), nullptr, path);
            // Reached only if nothing was thrown; without it a missing error would let the test
            // pass.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Pointer of struct ZR::Interfaces::ICrs must not be null!");
        }
        try {
            Transformation(wgs84.GetRaw(), local.GetRaw(), path);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // Only the part that names the two systems is fixed, so the library may put more text
            // around it.
            EXPECT_THAT(std::string(e.what()), HasSubstr("Cannot create a transformation from WGS 84 to Site grid"));
        }
    }
}

} // namespace
} // namespace ProjectionTests
