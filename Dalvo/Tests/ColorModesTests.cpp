#include <View/ColorModes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <set>

TEST(ColorModes, ClassColors) {
    const std::pair<int, RGBColor> cases[] = {{0, {105, 105, 105}}, {1, {0, 0, 0}},        {2, {150, 75, 0}},
                                              {7, {255, 255, 255}}, {11, {250, 128, 114}}, {12, {160, 32, 240}},
                                              {13, {250, 128, 80}}, {30, {80, 128, 250}},  {31, {250, 128, 114}},
                                              {32, {0, 0, 0}},      {130, {0, 0, 0}},      {255, {0, 0, 0}}};
    for (const auto& [value, colour] : cases)
        EXPECT_EQ(ClassColor(static_cast<std::uint8_t>(value)), colour) << value;
}

TEST(ColorModes, Ramps) {
    const std::pair<int, std::array<float, 3>> rows[] = {
        {0, {0.0400f, 0.6320f, 1.0000f}},   {111, {0.0200f, 0.9020f, 1.0000f}}, {222, {0.0300f, 1.0000f, 0.8707f}},
        {333, {0.0500f, 1.0000f, 0.5883f}}, {444, {0.0200f, 1.0000f, 0.3140f}}, {555, {0.2000f, 1.0000f, 0.2533f}},
        {666, {0.5050f, 1.0000f, 0.3400f}}, {777, {0.9470f, 1.0000f, 0.4700f}}, {888, {1.0000f, 0.8553f, 0.6900f}},
        {999, {1.0000f, 0.9987f, 0.9972f}}};
    for (const auto& [i, rgb] : rows)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(HeightRamp()[i][c], rgb[c], 0.00005) << i << ' ' << c;
    EXPECT_EQ(GreyRamp()[0][0], 0);
    EXPECT_EQ(GreyRamp()[10][1], 0);
    EXPECT_EQ(GreyRamp()[11][2], 0.011f);
    EXPECT_EQ(GreyRamp()[999][0], 0.999f);
}

TEST(ColorModes, ColorizeByRank) {
    // Equal intensities: full shade, so the colours are the ramp's entries by height rank.
    std::vector<float> heights(500);
    for (std::size_t k = 0; k < heights.size(); ++k)
        heights[k] = static_cast<float>(heights.size() - k);
    std::vector<std::uint16_t> intensities(500, 9);
    std::vector<std::uint8_t> out(3 * 500);
    ColorizeByRank(heights.data(), intensities.data(), 500, out.data(), HeightRamp());
    // The highest point has rank 499: the lower half of the ramp only.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out[c], static_cast<std::uint8_t>(255 * HeightRamp()[499][c]));
        EXPECT_EQ(out[3 * 499 + c], static_cast<std::uint8_t>(255 * HeightRamp()[0][c]));
    }

    // n = 999 k + m: the last ranks stay on the last entry, shades at most 255.
    const std::size_t n = 999 * 2 + 700;
    std::vector<float> h(n);
    std::vector<std::uint16_t> i(n);
    std::iota(h.begin(), h.end(), 0.0f);
    std::iota(i.begin(), i.end(), std::uint16_t{0});
    std::vector<std::uint8_t> grey(3 * n);
    ColorizeByRank(h.data(), i.data(), n, grey.data(), GreyRamp());
    EXPECT_EQ(grey[3 * (n - 1)], static_cast<std::uint8_t>(255 * GreyRamp()[999][0]));
    // Point 508: bin 508 / 2, shade 508 / (n / 254).
    EXPECT_EQ(grey[3 * 508], static_cast<std::uint8_t>(50 * GreyRamp()[254][0]));

    // Nothing happens without data.
    std::vector<std::uint8_t> untouched(3, 42);
    ColorizeByRank(nullptr, i.data(), 1, untouched.data(), GreyRamp());
    ColorizeByRank(h.data(), i.data(), 0, untouched.data(), GreyRamp());
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(3, 42));
}

TEST(ColorModes, HistogramAndScanAngleGreys) {
    EXPECT_EQ(HistogramGreys({5, 5, 5}), (std::vector<std::uint8_t>{255, 255, 255}));
    EXPECT_EQ(HistogramGreys({0, 10, 10, 20}), (std::vector<std::uint8_t>{63, 191, 191, 255}));
    EXPECT_TRUE(HistogramGreys({}).empty());
    // Many values: the cumulative share may round past 1 but never past white.
    std::vector<std::uint16_t> many(100003);
    for (std::size_t k = 0; k < many.size(); ++k)
        many[k] = static_cast<std::uint16_t>(k % 65536);
    const std::vector<std::uint8_t> greys = HistogramGreys(many);
    EXPECT_EQ(*std::max_element(greys.begin(), greys.end()), 255);

    std::vector<std::int8_t> angles;
    for (int a = 5; a <= 25; ++a)
        angles.push_back(static_cast<std::int8_t>(a % 2 ? a : -a));
    const std::vector<std::uint8_t> scan = ScanAngleGreys(angles);
    EXPECT_EQ(scan.front(), 0);
    EXPECT_EQ(scan.back(), 255);
    EXPECT_EQ(ScanAngleGreys({-7, 7, 7}), (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(ScanAngleGreys({-128, 0}), (std::vector<std::uint8_t>{255, 0}));
}
