/*
 * Pins the colours that points are given by class, height, intensity and scan angle. The ramp
 * tests fix the tables, and the rank tests then use those tables to work out the bytes expected of
 * ColorizeByRank, for small clouds by hand and for random ones from ranks that numpy computes in a
 * Python process. The grey tests use short lists that can be checked on paper, plus one long list.
 */
#include <View/ColorModes.h>

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <string>

// The sampled values 32, 130 and 255 share the black of class 1, so a byte beyond the coloured
// classes still has a defined colour.
TEST(ColorModes, ClassColors) {
    const std::pair<int, RGBColor> cases[] = {{0, {105, 105, 105}}, {1, {0, 0, 0}},        {2, {150, 75, 0}},
                                              {7, {255, 255, 255}}, {11, {250, 128, 114}}, {12, {160, 32, 240}},
                                              {13, {250, 128, 80}}, {30, {80, 128, 250}},  {31, {250, 128, 114}},
                                              {32, {0, 0, 0}},      {130, {0, 0, 0}},      {255, {0, 0, 0}}};
    for (const auto& [value, colour] : cases)
        EXPECT_EQ(ClassColor(static_cast<std::uint8_t>(value)), colour) << value;
}

// The height ramp is sampled at every 111th entry, which takes in both ends, 0 and 999. The
// expected numbers have four decimals, hence a tolerance of half a unit in the fourth.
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
    // Ranks of equal intensities would follow the point order and shade point 0 with 0; the full
    // 255 expected below shows that such a cloud is not shaded by rank.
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
    // Both lists rise with the index, so index and rank agree. A bin takes 2698 / 999 = 2 ranks
    // and a shade 2698 / 254 = 10; the last rank, 2697, would reach bin 1348 and shade 269 and is
    // held at 999 and 255.
    EXPECT_EQ(grey[3 * (n - 1)], static_cast<std::uint8_t>(255 * GreyRamp()[999][0]));
    // Point 508: bin 508 / 2, shade 508 / (n / 254).
    EXPECT_EQ(grey[3 * 508], static_cast<std::uint8_t>(50 * GreyRamp()[254][0]));

    // Nothing happens without data.
    std::vector<std::uint8_t> untouched(3, 42);
    ColorizeByRank(nullptr, i.data(), 1, untouched.data(), GreyRamp());
    ColorizeByRank(h.data(), i.data(), 0, untouched.data(), GreyRamp());
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(3, 42));
}

// The ranks against numpy's stable argsort, equal values in the order they come, on clouds of
// several kinds: heights with many ties (centimetres of a flat site), signed heights with
// -0, infinities and floats a step apart, UTM-like heights; intensities of 8 bits and of 16.
TEST(ColorModes, RanksAreNumpysStableRanks) {
    struct Case {
        const char* what;
        std::function<float(std::mt19937&)> height;
        // The largest intensity drawn; the modulus is one more, computed as unsigned so that 65535
        // does not wrap to 0.
        std::uint16_t intensities;
    };
    const float Infinity = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {"flat centimetres", [](std::mt19937& r) { return static_cast<float>(r() % 300) * 0.01f + 250.0f; }, 255},
        {"signed",
         [&](std::mt19937& r) {
             // Three draws in ten give a special value, the rest thousandths from -1000 to 1000.
             // Zero and -0 compare equal, so their order must come from position alone.
             const unsigned pick = r() % 10;
             if (pick == 0)
                 return -0.0f;
             if (pick == 1)
                 return r() % 2 == 0 ? Infinity : -Infinity;
             if (pick == 2)
                 return std::nextafter(1.0f, 2.0f) * (r() % 2 == 0 ? 1.0f : -1.0f);
             return (static_cast<float>(r() % 2000001) - 1000000.0f) / 1000.0f;
         },
         65535},
        {"utm heights", [](std::mt19937& r) { return static_cast<float>(r() % 5000) * 0.01f + 1890.0f; }, 4095},
    };
    ZrTesting::TempFolder folder;
    for (const Case& c : cases)
        for (unsigned seed : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.what) + " seed " + std::to_string(seed));
            std::mt19937 random(seed);
            const std::size_t n = 20000 + seed * 3001;
            std::vector<float> heights(n);
            std::vector<std::uint16_t> intensities(n);
            for (std::size_t p = 0; p < n; ++p) {
                heights[p] = c.height(random);
                intensities[p] = static_cast<std::uint16_t>(random() % (c.intensities + 1u));
            }
            const std::string file = (folder.Path() / "values").string();
            {
                // The inner block closes the stream, so the data is written out in full before
                // Python opens the file.
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(heights.data()), static_cast<std::streamsize>(4 * n));
                out.write(reinterpret_cast<const char*>(intensities.data()), static_cast<std::streamsize>(2 * n));
            }
            // Argsort lists the points in ascending order, and storing 0, 1, 2, ... through that
            // list turns it into ranks: 30 10 20 sorts as 1 2 0 and ranks as 2 0 1. The script
            // reads little-endian numbers, so the raw dump above has to come from a little-endian
            // machine.
            const auto ranks = ZrTesting::RunPython(
                "import sys, numpy\n"
                "n = int(sys.argv[2])\n"
                "d = open(sys.argv[1], 'rb').read()\n"
                "h = numpy.frombuffer(d, '<f4', n, 0); i = numpy.frombuffer(d, '<u2', n, 4 * n)\n"
                "def ranks(v):\n"
                "    r = numpy.empty(len(v), numpy.uint32); r[numpy.argsort(v, kind='stable')] = numpy.arange(len(v))\n"
                "    return r\n"
                "sys.stdout.buffer.write(ranks(h).tobytes() + ranks(i).tobytes())\n",
                {file, std::to_string(n)});
            ASSERT_EQ(ranks.status, 0) << ranks.output;
            ASSERT_EQ(ranks.output.size(), 8 * n);
            std::vector<std::uint32_t> heightRank(n), intensityRank(n);
            std::memcpy(heightRank.data(), ranks.output.data(), 4 * n);
            std::memcpy(intensityRank.data(), ranks.output.data() + 4 * n, 4 * n);
            EXPECT_EQ(ValueRanks(heights.data(), n), heightRank);
            EXPECT_EQ(ValueRanks(intensities.data(), n), intensityRank);
            // The colours are the ramp's entry by height rank, shaded by intensity rank.
            std::vector<std::uint8_t> out(3 * n);
            ColorizeByRank(heights.data(), intensities.data(), n, out.data(), HeightRamp());
            std::size_t wrong = 0;
            for (std::size_t p = 0; p < n; ++p) {
                // With 23001 points the divisor is 23, and the last rank, 23000, gives 1000, one
                // past the end of the ramp, hence the cap.
                const std::size_t bin = std::min<std::size_t>(heightRank[p] / (n / 999), 999);
                const std::size_t shade = std::min<std::size_t>(intensityRank[p] / (n / 254), 255);
                for (int k = 0; k < 3; ++k)
                    wrong +=
                        out[3 * p + k] != static_cast<std::uint8_t>(static_cast<float>(shade) * HeightRamp()[bin][k]);
            }
            EXPECT_EQ(wrong, 0u);
        }
}

TEST(ColorModes, HistogramAndScanAngleGreys) {
    EXPECT_EQ(HistogramGreys({5, 5, 5}), (std::vector<std::uint8_t>{255, 255, 255}));
    // A grey is the share of values up to and including this one, times 255 and truncated: 1/4
    // gives 63 and 3/4 gives 191.
    EXPECT_EQ(HistogramGreys({0, 10, 10, 20}), (std::vector<std::uint8_t>{63, 191, 191, 255}));
    EXPECT_TRUE(HistogramGreys({}).empty());
    // Many values: the cumulative share may round past 1 but never past white.
    std::vector<std::uint16_t> many(100003);
    for (std::size_t k = 0; k < many.size(); ++k)
        many[k] = static_cast<std::uint16_t>(k % 65536);
    const std::vector<std::uint8_t> greys = HistogramGreys(many);
    // 65535 occurs once, and the value below it truncates to 254, so a top grey that wrapped round
    // to 0 would lower the maximum and fail here.
    EXPECT_EQ(*std::max_element(greys.begin(), greys.end()), 255);

    std::vector<std::int8_t> angles;
    // Even angles are negative, so the smallest signed value is -24; black for the 5 in front
    // shows that the magnitude counts.
    for (int a = 5; a <= 25; ++a)
        angles.push_back(static_cast<std::int8_t>(a % 2 ? a : -a));
    const std::vector<std::uint8_t> scan = ScanAngleGreys(angles);
    EXPECT_EQ(scan.front(), 0);
    EXPECT_EQ(scan.back(), 255);
    EXPECT_EQ(ScanAngleGreys({-7, 7, 7}), (std::vector<std::uint8_t>{0, 0, 0}));
    // The magnitude 128 does not fit a signed byte, so it has to be formed in a wider type.
    EXPECT_EQ(ScanAngleGreys({-128, 0}), (std::vector<std::uint8_t>{255, 0}));
}
