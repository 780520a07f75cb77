/*
 * Tests the search that lists the column and row of each pixel equal to a given value. A small
 * hand-filled grid pins down the result order and how special floats compare, a large one checks
 * that the walk covers the whole object, and a null object checks the error text. Found turns the
 * results into integer pairs, so one comparison with a literal list covers positions, order and
 * count.
 */
#include "RasterTestSupport.h"

#include <ZR/Spatial/Raster/PixelSearch.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

using namespace RasterTesting;
namespace RU = ZR::Spatial::Raster::RasterUtils;
using ObjectPtr = Core::Ptr<ZR::Interfaces::IRasterObject>;
using Cells = std::vector<std::pair<int, int>>;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

Cells Found(const ObjectPtr& object, float value) {
    Cells cells;
    for (const auto& p : RU::FindPixelsWithValue(object, value))
        cells.emplace_back(p.x, p.y);
    return cells;
}

TEST(RasterPixelSearch, PositionsAreColumnRowInRowOrderAndNaNMatchesNaN) {
    auto layer = NewLayer(0, 0, 4, 3);
    ObjectPtr object(layer->CreateRasterObject(4, 3));
    // Four values per row, so index 5 is column 1 of row 1 and appears below as {1, 1}.
    const std::vector<float> values = {0.0f, 1.0f, NaN,  -0.0f, //
                                       NaN,  0.0f, Inf,  1.0f,  //
                                       2.5f, 1.0f, -Inf, 0.0f};
    // One copy fills all three rows, which needs float pixels and rows that follow each other
    // without padding.
    std::memcpy(object->GetImage()->GetData(0, 0), values.data(), values.size() * sizeof(float));

    // Negative zero equals zero; NaN, infinities and other values never equal 0.
    EXPECT_EQ(Found(object, 0.0f), (Cells{{0, 0}, {3, 0}, {1, 1}, {3, 2}}));
    EXPECT_EQ(Found(object, 1.0f), (Cells{{1, 0}, {3, 1}, {1, 2}}));
    EXPECT_EQ(Found(object, NaN), (Cells{{2, 0}, {0, 1}}));
    EXPECT_EQ(Found(object, -NaN), (Cells{{2, 0}, {0, 1}})) << "any NaN finds every NaN";
    EXPECT_EQ(Found(object, Inf), (Cells{{2, 1}}));
    EXPECT_EQ(Found(object, 7.0f), Cells{});
}

TEST(RasterPixelSearch, EveryPixelOfALargeObjectAndTheFailures) {
    // A wide, tall object: every position once, the last one (width - 1, height - 1).
    auto layer = NewLayer(0, 0, 1000, 700);
    ObjectPtr object(layer->CreateRasterObject(1000, 700));
    const auto all = RU::FindPixelsWithValue(object, 0.0f);
    ASSERT_EQ(all.size(), 700000u) << "a new object starts at zero";
    EXPECT_EQ(all.back().x, 999);
    EXPECT_EQ(all.back().y, 699);
    // Row 0 supplies indices 0 to 999, so index 1000 opens row 1. A column-by-column walk would
    // give x 1 and y 300 here.
    EXPECT_EQ(all[1000].x, 0);
    EXPECT_EQ(all[1000].y, 1);

    ZR_EXPECT_THROW_MESSAGE(
        RU::FindPixelsWithValue(ObjectPtr(), 0.0f),
        "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IRasterObject");
}

} // namespace
