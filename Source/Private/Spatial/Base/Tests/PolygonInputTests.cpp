/*
 * Feeds malformed, borderline and concurrent input to the exported polygon operations and checks
 * the return value, the error and the out parameters. A parameterised suite adds one bad ring to
 * an otherwise valid call and compares the exact message. Separate tests cover which check comes
 * first, null ring sets, occupied out pointers, the container's own argument checks and calls from
 * several threads.
 */
#include "PolygonTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace SpatialTests;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();

const Ring Square = Rectangle(0, 0, 4, 4);

// One bad ring, the set it goes into and the exact message expected. The ring is only a pointer
// and a size, so the points must live elsewhere for as long as the case does.
struct BadInputCase {
    std::string name;
    Operation operation;
    int set; // 1 to 4: the set that receives the ring below
    Core::SizedPointer ring;
    std::string message;
};

// Changing index 0 also opens the ring, because the closing point keeps the old coordinates;
// indexes 1 to 3 leave it closed.
Ring WithPoint(std::size_t index, Point point) {
    Ring ring = Square;
    ring[index] = point;
    return ring;
}

const Ring TwoPoints{{0, 0, 0}, {1, 1, 0}};
const Ring Unclosed{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
const Ring NaNX = WithPoint(1, {NaN, 0, 0});
const Ring InfiniteY = WithPoint(1, {4, -Infinity, 0});
const Ring NaNZ = WithPoint(1, {4, 0, NaN});
// No longer equal to its closing point, so as a clip ring of an intersection it fails the closure
// check rather than the one for finite coordinates.
const Ring NaNFirst = WithPoint(0, {NaN, 0, 0});
// Finite, so it passes the check for NaN and infinity and reaches the range check instead.
const Ring Huge = WithPoint(2, {1e15, 4, 0});
const Ring HugeNegative = WithPoint(2, {4, -5e14, 0});

// Points into the ring's own storage, so passing a temporary ring would leave a dangling pointer.
// The size is in bytes, not points: TwoPoints gives 2 * 24 = 48.
Core::SizedPointer Block(const Ring& ring) { return {ring.data(), ring.size() * sizeof(Point)}; }

// Cases print as their names.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class PolygonBadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(PolygonBadInput, FailsWithAClearError) {
    const BadInputCase& c = GetParam();
    std::vector<std::vector<Core::SizedPointer>> sets(4);
    // Set 1 already holds this valid ring, so a bad ring added to set 1 is reported as ring 1, and
    // one added to another set as ring 0.
    sets[0].push_back(Block(Square));
    // The case counts sets from 1 as the messages do, so set 4 is index 3.
    sets[static_cast<std::size_t>(c.set - 1)].push_back(c.ring);
    Outcome outcome = ApplyRaw(c.operation, sets[0], sets[1], sets[2], sets[3]);
    EXPECT_FALSE(outcome.ok);
    // The code is the same for every case, so only the message tells the failures apart.
    EXPECT_EQ(outcome.error.GetCode(), 2);
    EXPECT_EQ(outcome.error.GetMessage(), c.message);
}

// Case names become test names, so they must be unique and made of letters and digits. The empty
// clip ring, null with size 0, passes the block checks and fails later on its point count, unlike
// the null ring with 48 bytes.
INSTANTIATE_TEST_SUITE_P(
    Rings, PolygonBadInput,
    testing::Values(
        BadInputCase{"NullRingWithASize", Operation::Union, 2, {nullptr, 48},
                     "Ring 0 of ring set 2 is null but has a size of 48 bytes"},
        BadInputCase{"SizeNotWholePoints", Operation::Difference, 4, {Square.data(), 50},
                     "Ring 0 of ring set 4 has a size of 50 bytes, not a multiple of 24"},
        BadInputCase{"TwoPointsInTheSubject", Operation::Union, 1, Block(TwoPoints), "Expected at least 3 points"},
        BadInputCase{"TwoPointsInAHole", Operation::Difference, 4, Block(TwoPoints), "Expected at least 3 points"},
        BadInputCase{"NaNCoordinate", Operation::Difference, 3, Block(NaNX),
                     "Point 1 of ring 0 of ring set 3 has a coordinate that is not finite"},
        BadInputCase{"InfiniteCoordinate", Operation::Union, 1, Block(InfiniteY),
                     "Point 1 of ring 1 of ring set 1 has a coordinate that is not finite"},
        BadInputCase{"NaNHeight", Operation::Intersect, 2, Block(NaNZ),
                     "Point 1 of ring 0 of ring set 2 has a coordinate that is not finite"},
        BadInputCase{"BeyondTheScalingRange", Operation::Intersect, 1, Block(Huge), "Coordinate outside allowed range"},
        BadInputCase{"BeyondTheScalingRangeBelow", Operation::Difference, 3, Block(HugeNegative),
                     "Coordinate outside allowed range"},
        BadInputCase{"UnclosedClipRing", Operation::Intersect, 3, Block(Unclosed),
                     "First and last point need to have same coordinates!"},
        BadInputCase{"NaNClipRingIsNotClosed", Operation::Intersect, 3, Block(NaNFirst),
                     "First and last point need to have same coordinates!"},
        BadInputCase{"TwoPointClipRing", Operation::Intersect, 3, Block(TwoPoints), "Expected at least 3 points"},
        BadInputCase{"EmptyClipRing", Operation::Intersect, 3, {nullptr, 0}, "Expected at least 3 points"}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

TEST(PolygonInput, ClipRingsAreCheckedBeforeTheSubject) {
    // The unclosed clip ring fails even when there is nothing to clip, or the subject is bad too.
    Outcome empty = Apply(Operation::Intersect, {}, {}, {Unclosed});
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.error.GetMessage(), "First and last point need to have same coordinates!");
    // Both rings are bad, so the message shows which check ran first: checking the subject first
    // would report the coordinate that is not finite.
    Outcome bad = Apply(Operation::Intersect, {NaNX}, {}, {Unclosed});
    EXPECT_EQ(bad.error.GetMessage(), "First and last point need to have same coordinates!");
    // Union and difference take unclosed rings anywhere.
    EXPECT_TRUE(Apply(Operation::Difference, {Square}, {}, {Unclosed}).ok);
}

TEST(PolygonInput, NullRingSetWithACount) {
    Core::Ptr<ZR::Interfaces::IPoint3dArrayContainer> container;
    Core::ErrorCode error;
    const Rings squares{Square};
    auto square = Pointers(squares);
    // Sets 1 and 2 are valid, so reading gets as far as set 3, whose null array must be refused
    // before any of its 2 rings is accessed.
    EXPECT_FALSE(ZRSpatial_Intersect(square.data(), 1, nullptr, 0, nullptr, 2, nullptr, 0, container.GetAddressOf(),
                                     error.GetAddressOf()));
    EXPECT_TRUE(container.IsEmpty());
    EXPECT_EQ(error.GetMessage(), "Ring set 3 is null but its count is 2");
}

TEST(PolygonInput, OutContainerMustBeGivenAndEmpty) {
    const Rings squares{Square};
    auto square = Pointers(squares);
    Core::ErrorCode missing;
    EXPECT_FALSE(ZRSpatial_Union(square.data(), 1, nullptr, 0, nullptr, missing.GetAddressOf()));
    EXPECT_EQ(missing.GetMessage(), "Pointer to a pointer of struct ZR::Interfaces::IPoint3dArrayContainer must not "
                                    "be null! Address of return must be specified!");

    Core::Ptr<ZR::Interfaces::IPoint3dArrayContainer> held;
    ASSERT_TRUE(ZRSpatial_Union(square.data(), 1, nullptr, 0, held.GetAddressOf(), nullptr));
    // A non-null slot as a caller might reuse it. Overwriting it would lose the pointer to the
    // earlier container, so the call must fail and leave it unchanged.
    ZR::Interfaces::IPoint3dArrayContainer* slot = held.GetRaw();
    Core::ErrorCode occupied;
    EXPECT_FALSE(ZRSpatial_Difference(square.data(), 1, nullptr, 0, nullptr, 0, nullptr, 0, &slot,
                                      occupied.GetAddressOf()));
    EXPECT_EQ(slot, held.GetRaw());
    EXPECT_EQ(occupied.GetMessage(),
              "Pointer of struct ZR::Interfaces::IPoint3dArrayContainer must be null in order to avoid memory leaks!");
}

TEST(PolygonInput, ErrorOutParameterIsOptionalAndNeverOverwritten) {
    const Rings twoPoints{TwoPoints};
    auto bad = Pointers(twoPoints);
    Core::Ptr<ZR::Interfaces::IPoint3dArrayContainer> container;
    // With no error slot, the failure shows only in the return value and the container that stays
    // empty.
    EXPECT_FALSE(ZRSpatial_Union(bad.data(), 1, nullptr, 0, container.GetAddressOf(), nullptr));
    EXPECT_TRUE(container.IsEmpty());

    Core::Ptr<Core::IErrorCode> earlier = Core::MakeError(7, "earlier");
    Core::IErrorCode* slot = earlier.GetRaw();
    // Fails for having too few points, yet the slot keeps the earlier error, so a caller who wants
    // the new message has to pass an empty slot.
    EXPECT_FALSE(ZRSpatial_Union(bad.data(), 1, nullptr, 0, container.GetAddressOf(), &slot));
    EXPECT_EQ(slot, earlier.GetRaw());
    EXPECT_STREQ(earlier->GetMessage(), "earlier");
}

TEST(PointContainer, GetArrayChecksItsArguments) {
    const Rings squares{Square};
    auto square = Pointers(squares);
    Core::Ptr<ZR::Interfaces::IPoint3dArrayContainer> container;
    ASSERT_TRUE(ZRSpatial_Union(square.data(), 1, nullptr, 0, container.GetAddressOf(), nullptr));
    ASSERT_EQ(container->GetCount(), 1u);

    Core::SizedPointer ring{};
    Core::ErrorCode outOfBounds;
    // With one ring, index 1 is the first invalid one; the message gives index and count, hence
    // 1/1.
    EXPECT_FALSE(container->GetArray(1, &ring, outOfBounds.GetAddressOf()));
    EXPECT_EQ(outOfBounds.GetCode(), 2);
    EXPECT_EQ(outOfBounds.GetMessage(), "Index out of bounds 1/1");

    Core::ErrorCode noRing;
    // The index is valid here, so only the null ring pointer can cause the failure.
    EXPECT_FALSE(container->GetArray(0, nullptr, noRing.GetAddressOf()));
    EXPECT_EQ(noRing.GetMessage(), "Pointer of struct Core::SizedPointer must not be null!");
    EXPECT_FALSE(container->GetArray(5, &ring, nullptr));

    // The ring stays where it is for the container's lifetime.
    ASSERT_TRUE(container->GetArray(0, &ring, nullptr));
    Core::SizedPointer again{};
    ASSERT_TRUE(container->GetArray(0, &again, nullptr));
    EXPECT_EQ(ring.Data, again.Data);
    // Four corners plus the closing copy of the first point.
    EXPECT_EQ(ring.Size, 5 * sizeof(Point));
}

TEST(PolygonInput, CallsFromSeveralThreadsAgree) {
    Rings subject{Rectangle(0, 0, 10, 10)};
    Rings holes{Rectangle(2, 2, 4, 4)};
    Rings clip{Rectangle(3, 3, 12, 7)};
    Rings expected = Apply(Operation::Intersect, subject, holes, clip).rings;
    // Without this check, runs that all gave no rings would compare equal and the test would pass.
    ASSERT_FALSE(expected.empty());
    // Sized before the threads start and not resized afterwards, so the reference each thread
    // holds stays valid and no two threads write the same element.
    std::vector<Rings> results(8);
    std::vector<std::thread> threads;
    for (Rings& result : results)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                result = Apply(Operation::Intersect, subject, holes, clip).rings;
        });
    // Joining must come before the results are read, and before the vector is destroyed, since
    // destroying a joinable std::thread ends the process.
    for (std::thread& thread : threads)
        thread.join();
    for (const Rings& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
