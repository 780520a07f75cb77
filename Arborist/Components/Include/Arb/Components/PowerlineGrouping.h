#pragma once

// The power lines of the network under the infrastructure centre whose area holds their
// earliest vertex (parts in order, vertices in order), found through an R-tree of the
// triangulated centre areas.

#include <Arb/ShapeClasses.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Arb::Components {

using ShapeObjectPtr = Core::Ptr<ShapeObjectClass>;

// Shape objects compared and hashed by the object they refer to.
struct ObjectIdentityHash {
    std::size_t operator()(const ShapeObjectPtr& object) const noexcept {
        return std::hash<const void*>()(object.GetRaw());
    }
};
struct ObjectIdentityEqual {
    bool operator()(const ShapeObjectPtr& a, const ShapeObjectPtr& b) const noexcept {
        return a.GetRaw() == b.GetRaw();
    }
};
using ObjectSet = std::unordered_set<ShapeObjectPtr, ObjectIdentityHash, ObjectIdentityEqual>;
using ObjectsByName = std::unordered_map<std::string, std::vector<ShapeObjectPtr>>;

struct PowerlineGrouping {
    // The power lines of each centre (by the centre's "Name"), in layer order.
    ObjectsByName PowerlinesByCenter;
    // The endangered ones of each centre, in layer order.
    ObjectsByName EndangeredPowerlinesByCenter;
    ObjectSet CentersWithEndangeredPowerlines;
    ObjectSet EndangeredPowerlines;
};

// A text attribute of a shape; a missing column or an empty value reads as the empty text.
std::string TextAttribute(ZR::Interfaces::IShapeObject& object, const char* name);
// A numeric attribute as a 64-bit integer (a double truncated); "Must be value type!" for a
// missing or non-numeric value.
std::int64_t IntegerAttribute(ZR::Interfaces::IShapeObject& object, const char* name);
// The sum over the parts of the 3-D lengths of the parts taken as open polylines.
double PowerlineLength(const ZR::Interfaces::IShapeObject& object);

// Groups every power line (its "Id" read as a 64-bit integer, so a line without a numeric
// "Id" fails with "Must be value type!") under the first centre whose triangles hold its
// earliest vertex, the boundary included. Inside the performance scope "Powerline to
// infrastructure center grouping". Groups keep the layer order; sorting is the caller's.
PowerlineGrouping GroupPowerlinesByCenter(ShapeLayerClass& centers, ShapeLayerClass& powerlines,
                                          const std::set<std::int64_t>& endangeredIds);

} // namespace Arb::Components
