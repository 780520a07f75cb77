#include "ColorModes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

RGBColor ClassColor(std::uint8_t value) {
    static constexpr RGBColor Fixed[13] = {
        {105, 105, 105}, {0, 0, 0},     {150, 75, 0}, {124, 252, 0},   {80, 200, 120},  {34, 139, 34}, {255, 0, 0},
        {255, 255, 255}, {255, 255, 0}, {0, 0, 255},  {250, 128, 114}, {250, 128, 114}, {160, 32, 240}};
    if (value < 13)
        return Fixed[value];
    if (value <= 30) {
        const int k = value - 13;
        return {static_cast<std::uint8_t>(250 - 10 * k), 128, static_cast<std::uint8_t>(80 + 10 * k)};
    }
    if (value == 31)
        return {250, 128, 114};
    return {0, 0, 0};
}

namespace {

// HSV with value 1 to RGB, hue in degrees.
std::array<float, 3> HsvToRgb(double hue, double saturation) {
    const double h = std::fmod(hue, 360.0) / 60.0;
    const int sector = static_cast<int>(h);
    const double f = h - sector;
    const double p = 1 - saturation, q = 1 - saturation * f, t = 1 - saturation * (1 - f);
    double r = 1, g = 1, b = 1;
    switch (sector) {
    case 0: r = 1, g = t, b = p; break;
    case 1: r = q, g = 1, b = p; break;
    case 2: r = p, g = 1, b = t; break;
    case 3: r = p, g = q, b = 1; break;
    case 4: r = t, g = p, b = 1; break;
    default: r = 1, g = p, b = q; break;
    }
    return {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
}

ColorRamp MakeHeightRamp() {
    static constexpr struct {
        int position;
        double hue, saturation;
    } Keys[] = {{0, 203, 0.96},   {111, 186, 0.98}, {222, 172, 0.97}, {333, 154, 0.95}, {444, 138, 0.98},
                {555, 124, 0.80}, {666, 105, 0.66}, {777, 66, 0.53},  {888, 32, 0.31},  {1000, 32, 0.00}};
    ColorRamp ramp{};
    std::size_t segment = 0;
    for (int i = 0; i < 1000; ++i) {
        while (i >= Keys[segment + 1].position)
            ++segment;
        const auto& a = Keys[segment];
        const auto& b = Keys[segment + 1];
        const double t = static_cast<double>(i - a.position) / (b.position - a.position);
        ramp[static_cast<std::size_t>(i)] =
            HsvToRgb(a.hue + (b.hue - a.hue) * t, a.saturation + (b.saturation - a.saturation) * t);
    }
    return ramp;
}

ColorRamp MakeGreyRamp() {
    ColorRamp ramp{};
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        const float grey = (i >= 1 && i <= 10) ? 0.0f : static_cast<float>(i) / 1000.0f;
        ramp[i] = {grey, grey, grey};
    }
    return ramp;
}

} // namespace

// Intensities are counted, heights sorted by their bits (three stable passes of a radix sort).
std::vector<std::uint32_t> ValueRanks(const std::uint16_t* values, std::size_t n) {
    std::vector<std::uint32_t> next(65536, 0);
    for (std::size_t p = 0; p < n; ++p)
        ++next[values[p]];
    std::uint32_t first = 0;
    for (std::uint32_t& count : next)
        first += std::exchange(count, first);
    std::vector<std::uint32_t> rank(n);
    for (std::size_t p = 0; p < n; ++p)
        rank[p] = next[values[p]]++;
    return rank;
}

std::vector<std::uint32_t> ValueRanks(const float* values, std::size_t n) {
    struct Keyed {
        std::uint32_t key, index;
    };
    std::vector<Keyed> items(n), other(n);
    for (std::size_t p = 0; p < n; ++p) {
        // Ordered as unsigned integers as the floats are ordered; -0 is 0.
        const float value = values[p] == 0.0f ? 0.0f : values[p];
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        items[p] = {(bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u, static_cast<std::uint32_t>(p)};
    }
    for (const int shift : {0, 11, 22}) {
        std::vector<std::uint32_t> next(2048, 0);
        for (const Keyed& item : items)
            ++next[(item.key >> shift) & 2047];
        std::uint32_t first = 0;
        for (std::uint32_t& count : next)
            first += std::exchange(count, first);
        for (const Keyed& item : items)
            other[next[(item.key >> shift) & 2047]++] = item;
        items.swap(other);
    }
    std::vector<std::uint32_t> rank(n);
    for (std::size_t r = 0; r < n; ++r)
        rank[items[r].index] = static_cast<std::uint32_t>(r);
    return rank;
}

const ColorRamp& HeightRamp() {
    static const ColorRamp ramp = MakeHeightRamp();
    return ramp;
}

const ColorRamp& GreyRamp() {
    static const ColorRamp ramp = MakeGreyRamp();
    return ramp;
}

void ColorizeByRank(const float* heights, const std::uint16_t* intensities, std::size_t n, std::uint8_t* output,
                    const ColorRamp& ramp) {
    if (n == 0 || heights == nullptr || output == nullptr)
        return;
    const std::vector<std::uint32_t> heightRank = ValueRanks(heights, n);
    const std::size_t k = n / 999;
    bool equal = intensities == nullptr;
    if (!equal)
        equal = std::all_of(intensities, intensities + n, [&](std::uint16_t v) { return v == intensities[0]; });
    std::vector<std::uint32_t> intensityRank;
    if (!equal)
        intensityRank = ValueRanks(intensities, n);
    const std::size_t k2 = n / 254;
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t bin = std::min<std::size_t>(k == 0 ? heightRank[p] : heightRank[p] / k, ramp.size() - 1);
        std::size_t shade = 255;
        if (!equal)
            shade = std::min<std::size_t>(k2 == 0 ? intensityRank[p] : intensityRank[p] / k2, 255);
        for (int c = 0; c < 3; ++c)
            output[3 * p + c] = static_cast<std::uint8_t>(static_cast<float>(shade) * ramp[bin][c]);
    }
}

std::vector<std::uint8_t> HistogramGreys(const std::vector<std::uint16_t>& intensities) {
    std::vector<std::uint8_t> greys(intensities.size(), 0);
    if (intensities.empty())
        return greys;
    const std::uint16_t max = *std::max_element(intensities.begin(), intensities.end());
    std::vector<float> share(static_cast<std::size_t>(max) + 1, 0.0f);
    for (std::uint16_t v : intensities)
        share[v] += 1;
    const auto n = static_cast<float>(intensities.size());
    share[0] = share[0] / n;
    for (std::size_t v = 1; v < share.size(); ++v)
        share[v] = share[v] / n + share[v - 1];
    // Rounding can carry the cumulative share a little past 1.
    for (std::size_t p = 0; p < intensities.size(); ++p)
        greys[p] = static_cast<std::uint8_t>(std::clamp(share[intensities[p]] * 255.0f, 0.0f, 255.0f));
    return greys;
}

std::vector<std::uint8_t> ScanAngleGreys(const std::vector<std::int8_t>& angles) {
    std::vector<std::uint8_t> greys(angles.size(), 0);
    int min = 127, max = 0;
    for (std::int8_t a : angles) {
        min = std::min(min, std::abs(int{a}));
        max = std::max(max, std::abs(int{a}));
    }
    if (max <= min)
        return greys;
    for (std::size_t p = 0; p < angles.size(); ++p) {
        const float share = static_cast<float>(std::abs(int{angles[p]}) - min) / static_cast<float>(max - min);
        greys[p] = static_cast<std::uint8_t>(std::clamp(share * 255.0f, 0.0f, 255.0f));
    }
    return greys;
}
