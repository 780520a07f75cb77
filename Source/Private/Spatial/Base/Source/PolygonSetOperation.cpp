/*
 * Checks the raw ring blocks of a set operation and passes them to the clipping code as pointers
 * with point counts. The views point into the caller's memory, so the blocks must stay valid until
 * clipping returns. Malformed blocks throw std::runtime_error.
 */
#include "PolygonSetOperation.h"

#include <Core/StringFormat.h>

#include <ZR/Spatial/Clipping/RingClipping.h>

#include <stdexcept>

namespace ZR::Spatial::impl {

namespace {

using Point = Geometry::Point3<double>;

using RingViews = std::vector<Clipping::RingSpan>;

unsigned long long AsNumber(std::size_t value) { return static_cast<unsigned long long>(value); }

RingViews ReadRingSet(const RingSet& set, int number) {
    RingViews views;
    // Returns before looking at the pointer, so a null array with a count of 0 is a valid empty
    // set.
    if (set.count == 0)
        return views;
    if (set.rings == nullptr)
        throw std::runtime_error(Core::StringFormat("Ring set %d is null but its count is %llu", number,
                                                    static_cast<unsigned long long>(set.count)));
    views.reserve(set.count);
    for (std::uint64_t i = 0; i < set.count; ++i) {
        const Core::SizedPointer& ring = set.rings[i];
        if (ring.Data == nullptr && ring.Size != 0)
            throw std::runtime_error(Core::StringFormat("Ring %llu of ring set %d is null but has a size of %llu bytes",
                                                        AsNumber(i), number, AsNumber(ring.Size)));
        // With 24-byte points, 48 bytes make 2 points, while 50 leave a remainder of 2 and throw.
        if (ring.Size % sizeof(Point) != 0)
            throw std::runtime_error(
                Core::StringFormat("Ring %llu of ring set %d has a size of %llu bytes, not a multiple of %llu",
                                   AsNumber(i), number, AsNumber(ring.Size), AsNumber(sizeof(Point))));
        views.push_back({static_cast<const Point*>(ring.Data), ring.Size / sizeof(Point)});
    }
    return views;
}

Clipping::Operation OperationOf(SetOperation operation) {
    switch (operation) {
    case SetOperation::Union: return Clipping::Operation::Union;
    case SetOperation::Difference: return Clipping::Operation::Difference;
    // Leaves the switch for the final return, so every path returns a value.
    case SetOperation::Intersection: break;
    }
    return Clipping::Operation::Intersection;
}

} // namespace

std::vector<Ring> RunSetOperation(SetOperation operation, const std::array<RingSet, 4>& sets) {
    Clipping::RingSets rings;
    // All four sets are read before clipping starts, so a malformed block in set 4 is reported
    // ahead of any error in the geometry.
    for (std::size_t s = 0; s < sets.size(); ++s)
        rings[s] = ReadRingSet(sets[s], static_cast<int>(s + 1));
    return Clipping::ClipRingSets(OperationOf(operation), rings);
}

} // namespace ZR::Spatial::impl
