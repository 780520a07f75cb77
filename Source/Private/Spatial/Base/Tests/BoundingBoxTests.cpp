/*
 * Tests the bounding box objects made by the exported factories and the Geometry::BoundingBox
 * value type they hold. The object tests create a box through a shared helper, write it with
 * SetBox and read it back through the pointer from GetBox. The value test extends empty boxes
 * point by point and compares the corners.
 */
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <ZR/Spatial/Exports.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr double Largest = 1.7976931348623157e308;
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();

using Box2d = Geometry::BoundingBox<Geometry::Point2<double>>;
using Box3d = Geometry::BoundingBox<Geometry::Point3<double>>;
using Box3i64 = Geometry::BoundingBox<Geometry::Point3<std::int64_t>>;

// Uses EXPECT because the ASSERT macros work only in functions returning void, so a test goes on
// with the returned pointer even after a failure here.
template <class Interface>
Core::Ptr<Interface> Create(bool (*factory)(Interface**)) {
    Core::Ptr<Interface> box;
    EXPECT_TRUE(factory(box.GetAddressOf()));
    EXPECT_FALSE(box.IsEmpty());
    return box;
}

TEST(BoundingBoxFactories, NewBoxesAreInverted) {
    auto box2d = Create(ZRSpatial_CreateBoundingBox2d);
    EXPECT_EQ(*box2d->GetBox(), (Box2d{{Largest, Largest}, {-Largest, -Largest}}));

    auto box3d = Create(ZRSpatial_CreateBoundingBox3d);
    EXPECT_EQ(*box3d->GetBox(), (Box3d{{Largest, Largest, Largest}, {-Largest, -Largest, -Largest}}));

    // The integer maximum is the smallest value, not the negated largest.
    auto box3i64 = Create(ZRSpatial_CreateBoundingBox3i64);
    EXPECT_EQ(*box3i64->GetBox(), (Box3i64{{Int64Max, Int64Max, Int64Max}, {Int64Min, Int64Min, Int64Min}}));
}

TEST(BoundingBoxFactories, RefuseNullOrOccupiedOut) {
    EXPECT_FALSE(ZRSpatial_CreateBoundingBox2d(nullptr));
    EXPECT_FALSE(ZRSpatial_CreateBoundingBox3d(nullptr));
    EXPECT_FALSE(ZRSpatial_CreateBoundingBox3i64(nullptr));

    auto held = Create(ZRSpatial_CreateBoundingBox3d);
    const Box3d given{{1, 2, 3}, {4, 5, 6}};
    held->SetBox(&given);
    // A copy of the raw pointer: an overwrite by the factory would show in slot, while held still
    // keeps the first box for comparison.
    ZR::Interfaces::IBoundingBox3d* slot = held.GetRaw();
    EXPECT_FALSE(ZRSpatial_CreateBoundingBox3d(&slot));
    EXPECT_EQ(slot, held.GetRaw());
    EXPECT_EQ(*held->GetBox(), given);
}

TEST(BoundingBoxObjects, SetBoxCopiesTheExactBytes) {
    auto box = Create(ZRSpatial_CreateBoundingBox2d);
    // Inverted, negative zero and a NaN: nothing is validated or normalised.
    const Box2d given{{5.5, -0.0}, {std::numeric_limits<double>::quiet_NaN(), -7.25}};
    box->SetBox(&given);
    // Bytes are compared because a NaN never equals itself and -0.0 equals 0.0, so comparing
    // values would fail on the one and miss a lost sign on the other.
    EXPECT_EQ(std::memcmp(box->GetBox(), &given, sizeof given), 0);

    auto box3i64 = Create(ZRSpatial_CreateBoundingBox3i64);
    const Box3i64 inverted{{10, 20, 30}, {-10, Int64Min, 0}};
    box3i64->SetBox(&inverted);
    EXPECT_EQ(std::memcmp(box3i64->GetBox(), &inverted, sizeof inverted), 0);
}

TEST(BoundingBoxObjects, GetBoxSeesLaterSetBox) {
    auto box = Create(ZRSpatial_CreateBoundingBox3d);
    // Taken once before both writes, so the checks below also prove that the storage stays in
    // place.
    const Box3d* view = box->GetBox();
    const Box3d first{{0, 0, 0}, {1, 1, 1}};
    const Box3d second{{-1, -2, -3}, {3, 2, 1}};
    box->SetBox(&first);
    EXPECT_EQ(*view, first);
    box->SetBox(&second);
    EXPECT_EQ(*view, second);
    EXPECT_EQ(box->GetBox(), view);
}

TEST(BoundingBoxObjects, NullBoxIsIgnored) {
    auto box = Create(ZRSpatial_CreateBoundingBox2d);
    const Box2d given{{1, 2}, {3, 4}};
    box->SetBox(&given);
    box->SetBox(nullptr);
    EXPECT_EQ(*box->GetBox(), given);
}

TEST(BoundingBoxValues, ExtensionGrowsFromTheEmptyBox) {
    Box2d box = Box2d::Empty();
    // The first point becomes both corners, since it lies below the inverted minimum and above the
    // inverted maximum.
    box.Extend({3, -1});
    EXPECT_EQ(box, (Box2d{{3, -1}, {3, -1}}));
    box.Extend({-2, 4});
    // Lies inside the box from (-2, -1) to (3, 4), so it changes nothing.
    box.Extend({1, 1});
    EXPECT_EQ(box, (Box2d{{-2, -1}, {3, 4}}));

    Box3i64 integers = Box3i64::Empty();
    integers.Extend({Int64Min, 0, Int64Max});
    integers.Extend({5, -5, 0});
    EXPECT_EQ(integers, (Box3i64{{Int64Min, -5, 0}, {5, 0, Int64Max}}));
}

} // namespace
