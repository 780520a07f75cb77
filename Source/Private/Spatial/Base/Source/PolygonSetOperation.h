#pragma once

#include <Core/SizedPointer.h>
#include <Geometry/Point.h>

#include <array>
#include <cstdint>
#include <vector>

namespace ZR::Spatial::impl {

// A ring set as the exports receive it: an array of rings, each a block of
// Geometry::Point3<double>.
struct RingSet {
    const Core::SizedPointer* rings = nullptr;
    std::uint64_t count = 0;
};

enum class SetOperation { Union, Difference, Intersection };

using Ring = std::vector<Geometry::Point3<double>>;

// Runs one Clipper operation over the four ring sets (outer rings and holes of the
// subject, outer rings and holes of the clip) and returns the result rings, each
// closed by a copy of its first point. Input vertices come back with their exact
// coordinates; vertices Clipper creates get a z interpolated along the input edges.
std::vector<Ring> RunSetOperation(SetOperation operation, const std::array<RingSet, 4>& sets);

} // namespace ZR::Spatial::impl
