#pragma once

#include <cstddef>
#include <cstdint>

namespace ZR::Spatial::Shape::Backends::impl {

// Limits of the reader: texts come from outside, and each failure names its limit.
// Nesting is limited by the JSON reader.
struct GeoJsonLimits {
    // Largest file or text read.
    static constexpr std::uint64_t MaximumInputSize = std::uint64_t{16} << 30;
    // Largest amount of buffered data of one feature (coordinates, captured members).
    static constexpr std::size_t MaximumFeatureSize = std::size_t{512} << 20;
};

} // namespace ZR::Spatial::Shape::Backends::impl
