// The record tests of the file readers: the attribute half and the geometry half of a
// filter tree, and the extent of its spatial conditions.
#include <ZR/Spatial/Relations/FilterMatching.h>
#include <ZR/Spatial/Shape/Ecql/Ecql.h>

#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Data/FilterImpl.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace ZR::Spatial::Shape;
using Values = std::map<std::string, ::Data::Variant>;
using Point = ShapePart::Point;

// Both checks are non-fatal, so a text that fails to parse is reported with its ECQL and the
// filter is returned as it came. Callers hand on only the raw pointer, so they keep the returned
// Ptr alive for as long as the matcher or extent call runs.
Core::Ptr<ZR::Interfaces::IFilter> FilterOf(const std::string& ecql) {
    auto result = Ecql::CreateFilterFromEcql(ecql);
    EXPECT_TRUE(result.error.IsEmpty()) << ecql;
    EXPECT_FALSE(result.filter.IsEmpty()) << ecql;
    return result.filter;
}

std::vector<ShapePart> PointAt(double x, double y) { return {ShapePart(std::vector<Point>{{x, y, 0.0}})}; }

// The ring repeats its first corner to close. It spans 0 to 2 on both axes, which puts the test
// point (1, 1) inside and (3, 3) outside.
const std::string Square = "POLYGON((0 0, 2 0, 2 2, 0 2, 0 0))";

TEST(LoadFilter, WithoutFilterEverythingPasses) {
    EXPECT_TRUE(FilterMatchesAttributes(nullptr, {}));
    EXPECT_TRUE(FilterMatchesGeometry(nullptr, 1, PointAt(9, 9)));
    const auto empty = Core::MakeObject<ZR::Data::impl::FilterImpl>(std::string(), 0, ::Data::Variant());
    EXPECT_TRUE(FilterMatchesAttributes(empty.GetRaw(), {}));
    EXPECT_TRUE(FilterMatchesGeometry(empty.GetRaw(), 1, PointAt(9, 9)));
    // The lack of a spatial bound is reported as an inverted box, min.x above max.x, so the result
    // has to be tested for that before it is used as a real box.
    const auto extent = GetFilterExtent(nullptr);
    EXPECT_GT(extent.min.x, extent.max.x);
}

TEST(LoadFilter, EachHalfCountsTheOtherHalfAsMet) {
    struct Case {
        std::string Ecql;
        double X, Y;
        std::int64_t N;
        bool Attributes, Geometry;
    };
    const std::string inside = "INTERSECTS(geom, " + Square + ")";
    // A half can judge only its own conditions. With n = 2 at (1, 1), "n > 3 AND inside" fails on
    // attributes, yet the geometry half passes because it takes n > 3 as met. Under NOT the other
    // half still counts as met rather than turning into a refusal. Passing both halves doesn't
    // prove a match: the OR row with n = 2 at (3, 3) meets neither condition and still passes
    // both.
    const std::vector<Case> cases{
        {inside, 1, 1, 0, true, true},
        {inside, 3, 3, 0, true, false},
        {"NOT " + inside, 3, 3, 0, true, true},
        {"DISJOINT(geom, " + Square + ")", 1, 1, 0, true, false},
        {"n > 3 AND " + inside, 1, 1, 5, true, true},
        {"n > 3 AND " + inside, 1, 1, 2, false, true},
        {inside + " AND n > 3", 3, 3, 5, true, false},
        {inside + " AND n > 3", 1, 1, 2, false, true},
        {"n > 3", 3, 3, 2, false, true},
        // An alternative of the other half passes either half alone.
        {"n > 3 OR " + inside, 3, 3, 2, true, true},
    };
    for (const Case& c : cases) {
        const auto filter = FilterOf(c.Ecql);
        const Values values{{"n", ::Data::Variant(c.N)}};
        EXPECT_EQ(FilterMatchesAttributes(filter.GetRaw(), values), c.Attributes) << c.Ecql << " n=" << c.N;
        EXPECT_EQ(FilterMatchesGeometry(filter.GetRaw(), 1, PointAt(c.X, c.Y)), c.Geometry)
            << c.Ecql << " at " << c.X << "," << c.Y;
    }
}

TEST(LoadFilter, ExtentOfTheSpatialConditions) {
    // Alternatives join their boxes: 0..2 by 0..2 and 4..6 by 5..7 give 0..6 by 0..7, including
    // the gap between them.
    const auto both = GetFilterExtent(
        FilterOf("INTERSECTS(geom, " + Square + ") OR WITHIN(geom, POLYGON((4 5, 6 5, 6 7, 4 7, 4 5)))").GetRaw());
    EXPECT_EQ(both.min.x, 0.0);
    EXPECT_EQ(both.min.y, 0.0);
    EXPECT_EQ(both.max.x, 6.0);
    EXPECT_EQ(both.max.y, 7.0);
    // An attribute condition joined by AND can't widen the result, so the box of the line alone
    // remains.
    const auto mixed = GetFilterExtent(FilterOf("n > 3 AND CROSSES(geom, LINESTRING(1 1, 3 2))").GetRaw());
    EXPECT_EQ(mixed.min.x, 1.0);
    EXPECT_EQ(mixed.max.y, 2.0);
    // Shapes outside the square can satisfy each of these filters, so no box may be derived from
    // it. The OR is tried in both orders because the result must not depend on which side is read
    // first. The explicit std::string keeps the list elements of one type, which the loop needs to
    // deduce it.
    for (const std::string& ecql :
         {"DISJOINT(geom, " + Square + ")", "NOT INTERSECTS(geom, " + Square + ")", std::string("n > 3"),
          // An attribute alternative may match anywhere.
          "n > 3 OR INTERSECTS(geom, " + Square + ")", "INTERSECTS(geom, " + Square + ") OR n > 3"}) {
        const auto none = GetFilterExtent(FilterOf(ecql).GetRaw());
        EXPECT_GT(none.min.x, none.max.x) << ecql;
    }
}

} // namespace
