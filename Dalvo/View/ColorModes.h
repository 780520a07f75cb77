#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The view's colour tables and the per-point colourings of its colour modes.

using RGBColor = std::array<std::uint8_t, 3>;
// 1000 RGB entries with components in 0..1.
using ColorRamp = std::array<std::array<float, 3>, 1000>;

// The colour of a class code (the whole byte, flag bits included), a return number
// or a file index.
RGBColor ClassColor(std::uint8_t value);

// HSV ramp from blue over green to pale orange, computed once.
const ColorRamp& HeightRamp();
// Entry i is i / 1000 grey, entries 1 to 10 black.
const ColorRamp& GreyRamp();

// Colour bin from the height rank (n / 999 points per bin), brightness from the
// intensity rank (255 when all intensities are equal); bins past the ramp take its
// last entry and shades past 255 stay 255. Does nothing when n is 0 or heights or
// output is missing; without intensities every shade is 255.
// The rank of every value, ascending; equal values rank in the order they come.
std::vector<std::uint32_t> ValueRanks(const float* values, std::size_t n);
std::vector<std::uint32_t> ValueRanks(const std::uint16_t* values, std::size_t n);

void ColorizeByRank(const float* heights, const std::uint16_t* intensities, std::size_t n, std::uint8_t* output,
                    const ColorRamp& ramp);

// Grey by histogram equalisation of the intensities, one per sample.
std::vector<std::uint8_t> HistogramGreys(const std::vector<std::uint16_t>& intensities);

// Grey by absolute scan angle rank, stretched from the smallest to the largest; all
// equal gives 0.
std::vector<std::uint8_t> ScanAngleGreys(const std::vector<std::int8_t>& angles);
