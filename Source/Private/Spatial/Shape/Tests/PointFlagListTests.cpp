// The flag records of a part: the same records as a vector of them under any mix of
// edits, and no storage while the points share one record.
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapePart.h>
#include <ZR/Spatial/Shape/Wkb.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace ZR::Spatial::Shape;

namespace {

// Reads the list by iteration and again by index, because a list that shares one record must give
// the right value at every position through both. The size assertion comes first: a longer list
// would run the first loop past the end of `expected`.
void ExpectSame(const PointFlagList& list, const std::vector<PointFlags>& expected) {
    ASSERT_EQ(list.size(), expected.size());
    std::size_t i = 0;
    for (const PointFlags& flags : list)
        EXPECT_EQ(flags, expected[i++]) << "record " << i - 1;
    for (i = 0; i < expected.size(); ++i)
        EXPECT_EQ(static_cast<const PointFlagList&>(list)[i], expected[i]) << "record " << i;
}

} // namespace

TEST(PointFlagList, EditsGiveTheRecordsOfAVector) {
    // The fixed seed repeats the same edits on each run. Plain remainders are used instead of
    // distributions, whose results may differ between standard libraries.
    std::mt19937 random(7);
    const PointFlags odd{0, 2, 0, 1, 0}; // a byte other than 0 and 1 needs a record per point
    auto pick = [&]() -> PointFlags {
        switch (random() % 4) {
        case 0: return DefaultPointFlags;
        case 1: return PointFlags{1, 0, 0, 1, 0};
        case 2: return PointFlags{0, 0, 1, 1, 1};
        default: return odd;
        }
    };
    for (int round = 0; round < 300; ++round) {
        PointFlagList list;
        std::vector<PointFlags> expected;
        for (int step = 0; step < 30; ++step) {
            const std::size_t n = expected.size();
            const PointFlags flags = pick();
            // Values 0 to 7 have a case of their own and 8 falls to push_back. Erasing and single
            // byte writes are passed over while the lists are empty, as they need an existing
            // record.
            switch (random() % 9) {
            case 0: {
                const std::size_t count = random() % 6;
                list.assign(count, flags);
                expected.assign(count, flags);
                break;
            }
            case 1: {
                // `at` may equal n, which inserts behind the last record, and a count of 0 must
                // change nothing.
                const std::size_t at = random() % (n + 1), count = random() % 4;
                list.Insert(at, count, flags);
                expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), count, flags);
                break;
            }
            case 2:
                if (n > 0) {
                    // The count stays within the tail: with n = 5 and at = 3 it is 1 or 2.
                    const std::size_t at = random() % n, count = 1 + random() % (n - at);
                    list.Erase(at, count);
                    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at),
                                   expected.begin() + static_cast<std::ptrdiff_t>(at + count));
                }
                break;
            case 3: {
                const std::size_t byte = random() % 5;
                const auto value = static_cast<std::uint8_t>(random() % 3);
                list.SetByte(byte, value);
                for (PointFlags& record : expected)
                    record[byte] = value;
                break;
            }
            case 4:
                if (n > 0) {
                    const std::size_t at = random() % n, byte = random() % 5;
                    // This write may meet a shared record, and must then change one point and
                    // leave the others as they were.
                    list[at][byte] = 1;
                    expected[at][byte] = 1;
                }
                break;
            case 5: {
                const std::size_t count = random() % 8;
                list.resize(count, flags);
                expected.resize(count, flags);
                break;
            }
            case 6:
                // The list is popped even when empty and must stay empty; the vector needs the
                // guard because popping an empty one is undefined.
                list.pop_back();
                if (!expected.empty())
                    expected.pop_back();
                break;
            case 7: {
                const PointFlagList copy = list;
                EXPECT_TRUE(copy == list);
                list = copy;
                break;
            }
            default: list.push_back(flags); expected.push_back(flags);
            }
            ExpectSame(list, expected);
            // A fatal assertion in ExpectSame ends that helper alone, so the check here is what
            // stops the run at the first differing step.
            if (HasFailure())
                return;
        }
    }
}

TEST(PointFlagList, ReadPartsHolesAndSelectionsKeepOneSharedRecord) {
    // A polygon with a hole, as WKB: both rings keep one record for all their points.
    std::vector<std::uint8_t> wkb{1, 3, 0, 0, 0, 2, 0, 0, 0};
    // Appends the count 5 and five coordinate pairs. The leading 1 of the buffer declares
    // little-endian data, so copying doubles byte by byte from memory needs a little-endian host.
    auto ring = [&](double s) {
        const double xy[] = {0, 0, s, 0, s, s, 0, s, 0, 0};
        wkb.insert(wkb.end(), {5, 0, 0, 0});
        for (double v : xy) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&v);
            wkb.insert(wkb.end(), bytes, bytes + 8);
        }
    };
    ring(4);
    ring(2);
    auto parts = ReadWkbParts(wkb.data(), wkb.size());
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[0].Flags.IsShared());
    EXPECT_TRUE(parts[1].Flags.IsShared());
    EXPECT_EQ(parts[1].Flags.front(), (PointFlags{1, 0, 0, 1, 0}));

    auto layer = impl::CreateShapeLayer(3);
    auto* shape = layer->AddShapeObject(parts, std::vector<AttributeValueSlot>{});
    ASSERT_NE(shape, nullptr);
    ASSERT_TRUE(layer->SelectShapeObject(shape, false).Success);
    for (const ShapePart& part : shape->Parts) {
        EXPECT_TRUE(part.Flags.IsShared());
        EXPECT_EQ(part.Flags.size(), part.Points.size());
        EXPECT_EQ(part.Flags.back()[2], 1);
    }
    // Writing one point's record gives every point its own.
    shape->Parts[0].Flags[2][1] = 1;
    EXPECT_FALSE(shape->Parts[0].Flags.IsShared());
    // Byte 2 comes from the selection and byte 1 from the write above; point 1, read below through
    // a const part, has the selection's byte but not the written one.
    EXPECT_EQ(shape->Parts[0].Flags[2], (PointFlags{0, 1, 1, 1, 0}));
    EXPECT_EQ(static_cast<const ShapePart&>(shape->Parts[0]).Flags[1], (PointFlags{0, 0, 1, 1, 0}));
}
