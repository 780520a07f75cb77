// Contour paths of band masks.
#include "IsolinesImpl.h"

#include <Algorithms/Exports.h>
#include <Core/Ptr.h>
#include <Pixmill/Exports.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Point = std::array<double, 3>;

// A float image from rows of values.
Core::Ptr<Pixmill::ITiffImage> Image(const std::vector<std::vector<float>>& rows) {
    // The width comes from the first row and the height from the number of rows, so the list must
    // not be empty and no later row may be longer than the first. For example {{0, 0}, {0, 1}}
    // makes a 2 x 2 image whose set pixel is at x = 1, y = 1.
    Core::Ptr<Pixmill::ITiffImage> image;
    EXPECT_TRUE(
        CreateTiffImage(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 3, image.GetAddressOf()));
    // Format 3 is TIFF's code for floating-point samples; without it the four bytes of a pixel
    // need not be taken as a float.
    image->SetSampleFormat(3);
    // GetData takes x before y, while the rows are indexed by y first.
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            std::memcpy(image->GetData(static_cast<int>(x), static_cast<int>(y)), &rows[y][x], 4);
    return image;
}

// The creation is checked with EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value. A failure is recorded and the caller still gets the pointer.
Core::Ptr<Algorithms::IIsolines> NewIsolines() {
    Core::Ptr<Algorithms::IIsolines> isolines;
    EXPECT_TRUE(CreateObjectIsolines(isolines.GetAddressOf()));
    return isolines;
}

// Point is three packed doubles, so the vector doubles as the flat x, y, z buffer that CopyPoints
// fills. A path without points has no first element to point at: null is passed and the result of
// the call is then ignored.
std::vector<Point> PathPoints(Algorithms::IIsopathsResult* result, std::uint64_t index) {
    std::vector<Point> points(result->GetPathPointCount(index));
    EXPECT_TRUE(result->CopyPoints(index, 1, points.empty() ? nullptr : points[0].data()) || points.empty());
    return points;
}

// World points of the default transform: x, and y negated.
std::vector<Point> Pixels(std::initializer_list<std::array<double, 2>> pixels) {
    std::vector<Point> points;
    // A y of 0 turns into -0.0, which still compares equal to 0.0, so points on the image's top
    // edge match.
    for (const auto& p : pixels)
        points.push_back({p[0], -p[1], 0});
    return points;
}

// Pixel (1, 1) covers 1 to 2 in both directions, so its edge midpoints are (1.5, 1), (1, 1.5),
// (1.5, 2) and (2, 1.5). The first point is repeated at the end to close the ring, which makes
// five points.
TEST(Isolines, OnePixelGivesItsFourEdgeMidpoints) {
    auto isolines = NewIsolines();
    auto image = Image({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 1, 1, error.GetAddressOf()));
    auto* result = isolines->GetResult();
    ASSERT_EQ(result->GetPathCount(), 1u);
    // Ids count from 1, while the index of a path counts from 0.
    EXPECT_EQ(result->GetPathId(0), 1);
    EXPECT_EQ(result->GetPathLow(0), 1);
    EXPECT_EQ(result->GetPathHigh(0), 1);
    // Halves and whole numbers are exact in a double, so the points can be compared without a
    // tolerance. The order matters too: top, left, bottom, right, which keeps the band pixel on
    // the left of the path.
    EXPECT_EQ(PathPoints(result, 0), Pixels({{1.5, 1}, {1, 1.5}, {1.5, 2}, {2, 1.5}, {1.5, 1}}));
}

TEST(Isolines, HoleAfterTheOuterBoundary) {
    auto isolines = NewIsolines();
    auto image = Image({{1, 1, 1}, {1, 0, 1}, {1, 1, 1}});
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 1, 1, nullptr));
    auto* result = isolines->GetResult();
    ASSERT_EQ(result->GetPathCount(), 2u);
    // The hole runs left, top, right, bottom, the opposite way round to an outer boundary. The
    // band therefore stays on the left of the path here as well.
    EXPECT_EQ(PathPoints(result, 1), Pixels({{1, 1.5}, {1.5, 1}, {2, 1.5}, {1.5, 2}, {1, 1.5}}));
    EXPECT_EQ(result->GetPathId(1), 2);
    // The outer boundary: the corners are cut, straight runs are single segments.
    EXPECT_EQ(PathPoints(result, 0),
              Pixels({{0.5, 0}, {0, 0.5}, {0, 2.5}, {0.5, 3}, {2.5, 3}, {3, 2.5}, {3, 0.5}, {2.5, 0}, {0.5, 0}}));
}

// Pixels (0, 0) and (1, 1) share only the corner point (1, 1). They are not joined there: each
// gets its own closed ring of four midpoints and the repeated first one.
TEST(Isolines, CornerContactGivesTwoPaths) {
    auto isolines = NewIsolines();
    auto image = Image({{1, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 0.5, 2, nullptr));
    auto* result = isolines->GetResult();
    ASSERT_EQ(result->GetPathCount(), 2u);
    EXPECT_EQ(result->GetPathPointCount(0), 5u);
    EXPECT_EQ(result->GetPathPointCount(1), 5u);
    // A band pixel in the window's last column and row is traced as well.
    isolines->ClearResult();
    // The result pointer taken before ClearResult is still used: the object is emptied and filled
    // again, and the ids restart at 1.
    auto corner = Image({{0, 0}, {0, 1}});
    ASSERT_TRUE(isolines->Compute(corner.GetRaw(), 1, 1, nullptr));
    ASSERT_EQ(result->GetPathCount(), 1u);
    EXPECT_EQ(result->GetPathId(0), 1);
    EXPECT_EQ(PathPoints(result, 0), Pixels({{1.5, 1}, {1, 1.5}, {1.5, 2}, {2, 1.5}, {1.5, 1}}));
}

TEST(Isolines, PixelsTouchingOnlyAtCornersAreSeparateRings) {
    // The middle pixel's four corner cells are all saddles: its ring has no plain cell to start on.
    auto isolines = NewIsolines();
    auto image = Image({{0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 1, 0, 0}, {0, 1, 0, 1, 0}, {0, 0, 0, 0, 0}});
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 1, 1, nullptr));
    auto* result = isolines->GetResult();
    ASSERT_EQ(result->GetPathCount(), 5u);
    // Each of the four outer pixels touches the middle one at a single corner, so its other
    // corners give the search a plain cell to start on. These rings come first, at index 0 to 3.
    for (std::uint64_t i = 0; i < 4; ++i)
        EXPECT_EQ(result->GetPathPointCount(i), 5u) << i;
    // Found after the rings that start on plain cells, from the saddle above-left of it.
    EXPECT_EQ(result->GetPathId(4), 5);
    EXPECT_EQ(PathPoints(result, 4), Pixels({{2.5, 2}, {2, 2.5}, {2.5, 3}, {3, 2.5}, {2.5, 2}}));
    // The negative: the five pixels, joined at their corners, make one hole.
    isolines->ClearResult();
    // With the band [0, 0] the zeros are inside and the ones outside. Band pixels need a shared
    // edge to be connected, whereas pixels outside the band also connect across a corner, so the
    // same five pixels that gave five rings now bound one hole.
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 0, 0, nullptr));
    EXPECT_EQ(result->GetPathCount(), 2u) << "the outer boundary and one hole";
}

TEST(Isolines, WindowChecks) {
    auto isolines = NewIsolines();
    // Three columns and two rows: valid x is 0 to 2 and valid y is 0 to 1, with the maximum
    // included in the window.
    auto image = Image({{0, 0, 0}, {0, 1, 0}});
    // A minimum equal to the maximum is refused, since a window needs at least two columns and two
    // rows. The second case also has minY above maxY, yet expects the out-of-bounds message, so
    // the bounds have to be checked before the order.
    struct Case {
        int minX, minY, maxX, maxY;
        const char* message;
    } cases[] = {{-1, 0, 2, 1, "minX is out of bounds"},         {0, 2, 2, 1, "minY is out of bounds"},
                 {0, 0, 3, 1, "maxX is out of bounds"},          {0, 0, 2, 2, "maxY is out of bounds"},
                 {1, 0, 1, 1, "maxX must be greater than minX"}, {0, 1, 2, 1, "maxY must be greater than minY"}};
    for (const auto& c : cases) {
        // A new pointer for each case keeps an earlier case's error from passing for this one's.
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(
            isolines->ComputeWindow(image.GetRaw(), 1, 1, c.minX, c.minY, c.maxX, c.maxY, error.GetAddressOf()));
        ASSERT_TRUE(error);
        EXPECT_STREQ(error->GetMessage(), c.message);
        EXPECT_EQ(error->GetCode(), 2);
    }
    // A null image is reported through the error object as well, with a message of its own,
    // instead of being dereferenced.
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(isolines->Compute(nullptr, 0, 1, error.GetAddressOf()));
    EXPECT_STREQ(error->GetMessage(), "Pointer of struct Pixmill::ITiffImage must not be null!");
    // Compute takes the whole image as its window. One column gives minX = maxX = 0, so the
    // failure is the same as for an explicit window that narrow.
    auto narrow = Image({{1}, {1}});
    Core::Ptr<Core::IErrorCode> narrowError;
    EXPECT_FALSE(isolines->Compute(narrow.GetRaw(), 1, 1, narrowError.GetAddressOf()));
    EXPECT_STREQ(narrowError->GetMessage(), "maxX must be greater than minX");
}

TEST(Isolines, EmptyBandsIdsAndClearing) {
    auto isolines = NewIsolines();
    auto image = Image({{0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    // A lower limit above the upper one, and a NaN limit, are bands that hold no value. Both calls
    // succeed and add no path; they are not errors.
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 2, 1, nullptr));
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), std::nan(""), 5, nullptr));
    auto* result = isolines->GetResult();
    EXPECT_EQ(result->GetPathCount(), 0u);
    // Results accumulate over calls until they are cleared: the second call appends its path
    // behind the first. Its id is 2, so the two empty bands before used up no ids.
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 1, 1, nullptr));
    ASSERT_TRUE(isolines->ComputeAtLeast(image.GetRaw(), 0.5, nullptr));
    ASSERT_EQ(result->GetPathCount(), 2u);
    EXPECT_EQ(result->GetPathId(1), 2);
    // A band without an upper limit is stored with the largest double as its high value.
    EXPECT_EQ(result->GetPathHigh(1), std::numeric_limits<double>::max());
    isolines->ClearResult();
    EXPECT_EQ(result->GetPathCount(), 0u);
    // Clearing also resets the numbering, so the next path has id 1 again.
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 1, 1, nullptr));
    EXPECT_EQ(result->GetPathId(0), 1);
}

TEST(Isolines, GeoreferenceAndSourceTypes) {
    auto isolines = NewIsolines();
    // A double image with a value a 32-bit integer reading would lose.
    Core::Ptr<Pixmill::ITiffImage> image;
    // Only the middle pixel is written. The test relies on the other pixels of a new image being
    // outside the band.
    ASSERT_TRUE(CreateTiffImage(3, 3, 10, image.GetAddressOf()));
    image->SetSampleFormat(3);
    // The lower four bytes of this double are zero, so an integer reading of them would give 0,
    // outside the band [0.5, 1], and no path would be found.
    double value = 0.75;
    std::memcpy(image->GetData(1, 1), &value, 8);
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(CreateTransformFromParams(10, -10, 1000, 2000, 0, 0, transform.GetAddressOf()));
    image->SetTransform(transform.GetRaw());
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 0.5, 1, nullptr));
    auto* result = isolines->GetResult();
    ASSERT_EQ(result->GetPathCount(), 1u);
    auto points = PathPoints(result, 0);
    // World x is 1000 + 10 * x and world y is 2000 - 10 * y. The first midpoint (1.5, 1) gives
    // (1015, 1990), the second, (1, 1.5), gives (1010, 1985).
    EXPECT_EQ(points.front(), (Point{1015, 1990, 0}));
    EXPECT_EQ(points[1], (Point{1010, 1985, 0}));
    // Signed 16-bit samples keep their sign.
    isolines->ClearResult();
    Core::Ptr<Pixmill::ITiffImage> signedImage;
    ASSERT_TRUE(CreateTiffImage(3, 3, 2, signedImage.GetAddressOf()));
    signedImage->SetSampleFormat(2);
    // Read as unsigned, the same two bytes would be 65531, outside the band [-10, -1]. The one
    // path found shows that the sample format is respected.
    std::int16_t negative = -5;
    std::memcpy(signedImage->GetData(1, 1), &negative, 2);
    ASSERT_TRUE(isolines->Compute(signedImage.GetRaw(), -10, -1, nullptr));
    EXPECT_EQ(result->GetPathCount(), 1u);
    // Pixels of several samples are read as one 32-bit integer of their first four bytes.
    isolines->ClearResult();
    Core::Ptr<Pixmill::ITiffImage> rgba;
    ASSERT_TRUE(CreateTiffImage(3, 3, 4, rgba.GetAddressOf()));
    // In little-endian order the bytes 1, 2, 0, 0 make 1 + 2 * 256 = 513, which is 0x0201, the
    // only value in the band.
    const std::uint8_t colour[4] = {1, 2, 0, 0};
    std::memcpy(rgba->GetData(2, 2), colour, 4);
    ASSERT_TRUE(isolines->Compute(rgba.GetRaw(), 0x0201, 0x0201, nullptr));
    EXPECT_EQ(result->GetPathCount(), 1u);
}

TEST(IsopathsResult, CountsAndCopies) {
    auto isolines = NewIsolines();
    // A single pixel (5 points) and an L of three pixels.
    auto image = Image({{1, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 1}, {0, 0, 0, 0, 0}});
    ASSERT_TRUE(isolines->Compute(image.GetRaw(), 1, 1, nullptr));
    auto* result = isolines->GetResult();
    ASSERT_EQ(result->GetPathCount(), 2u);
    // The point count of the L is taken from the result, so the checks below depend only on the 5
    // points of the first path.
    std::uint64_t first = result->GetPathPointCount(0), second = result->GetPathPointCount(1);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(result->GetPointCount(0, 2), first + second);
    // Points of all paths are numbered in one sequence, so the second path starts right after the
    // first one's five points, 0 to 4.
    EXPECT_EQ(result->GetPathFirstPoint(1), 5u);
    // A range that starts behind the last path counts as empty here; CopyPoints is stricter about
    // ranges.
    EXPECT_EQ(result->GetPointCount(2, 2), 0u);
    EXPECT_EQ(result->GetPointCount(2, 1), 0u);
    std::vector<double> all(3 * (first + second));
    ASSERT_TRUE(result->CopyPoints(0, 2, all.data()));
    std::vector<double> only(3 * second, -1);
    ASSERT_TRUE(result->CopyPoints(1, 1, only.data()));
    // The second path starts at offset 15: five points of three doubles each.
    EXPECT_TRUE(std::equal(only.begin(), only.end(), all.begin() + 15));
    // Paths 1 and 2 are asked for, but path 2 does not exist. The filler value shows that a
    // refused copy leaves the buffer untouched, without even the part that was available.
    std::vector<double> untouched(3 * (first + second), -7);
    EXPECT_FALSE(result->CopyPoints(1, 2, untouched.data()));
    EXPECT_EQ(untouched, std::vector<double>(untouched.size(), -7));
    EXPECT_FALSE(result->CopyPoints(0, 1, nullptr));
    // A range of no paths is accepted as long as its start is an existing path. After clearing
    // there is no path 0, so the same call is refused.
    EXPECT_TRUE(result->CopyPoints(0, 0, untouched.data()));
    isolines->ClearResult();
    EXPECT_FALSE(result->CopyPoints(0, 0, untouched.data()));
}

} // namespace
