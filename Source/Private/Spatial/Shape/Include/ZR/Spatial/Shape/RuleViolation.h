#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape {

// One failed restriction rule of a shape: the rule's violation code, the marks its
// marker expression gave (one per point, for example) and the report text.
struct RuleViolation {
    std::int32_t Code = 0;
    std::vector<std::int32_t> Markers;
    std::string Report;
};

} // namespace ZR::Spatial::Shape
