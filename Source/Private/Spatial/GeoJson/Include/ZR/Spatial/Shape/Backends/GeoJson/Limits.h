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
    // Memory the shapes read from one text may take. Ordinary features take a few
    // times their text, tiny ones twenty times and more: the layer's cost is counted
    // from the shapes as they are made (their objects, parts, points and values, a lower
    // bound of what they hold), and a text that would pass it is refused. Five times
    // the largest input, as for CSV tables.
    static constexpr std::uint64_t MaximumLayerMemory = MaximumInputSize * 5;
};

} // namespace ZR::Spatial::Shape::Backends::impl
