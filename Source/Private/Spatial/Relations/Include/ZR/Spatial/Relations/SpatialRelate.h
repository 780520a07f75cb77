#pragma once

#include <ZR/Spatial/Shape/ShapePart.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Where two geometries meet: the dimension of the meeting of the interior, boundary and
// exterior of the one with those of the other (the DE-9IM). Geometries are given as the
// spatial predicates take them: a class (1 points, 2 lines, 3 polygons) and parts, a
// polygon's holes following its outer ring. Lines have as boundary the ends of their open
// parts that end an odd number of parts; points have none. Coordinates compare exactly
// in x and y, except that a point lies on a line only at the line's height there.

namespace ZR::Spatial::Shape {

enum class RelatePlace { Interior = 0, Boundary = 1, Exterior = 2 };

struct RelateMatrix {
    // -1 where the sets do not meet, else 0, 1 or 2; rows for the first geometry.
    std::array<std::array<std::int8_t, 3>, 3> Dimensions{{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}};

    std::int8_t At(RelatePlace first, RelatePlace second) const noexcept {
        return Dimensions[static_cast<int>(first)][static_cast<int>(second)];
    }
    bool Meets(RelatePlace first, RelatePlace second) const noexcept { return At(first, second) >= 0; }
    // Nine characters, row by row, "F" for -1 ("212101212").
    std::string ToString() const;
};

// Empty operands and classes other than 1, 2 and 3 meet nothing but the exterior.
RelateMatrix Relate(std::uint8_t firstClass, const std::vector<ShapePart>& first, std::uint8_t secondClass,
                    const std::vector<ShapePart>& second);

} // namespace ZR::Spatial::Shape
