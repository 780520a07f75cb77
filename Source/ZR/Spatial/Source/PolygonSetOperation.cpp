/*
 * Turns four sets of raw 3D rings into the input of one polygon clipping call and returns the
 * rings that come out. The sets are first read as typed views onto the caller's memory; then each
 * non-empty ring is checked and tagged as subject or clip, and as outer ring or hole, by the set
 * it came from. The views point into the caller's buffers, which must stay alive and unchanged
 * until the call returns. Input that fails a check ends the call with std::runtime_error before
 * clipping starts.
 */
#include "PolygonSetOperation.h"


#include <Core/StringFormat.h>

#include <ZR/Spatial/Clipping/ClipperScale.h>
#include <ZR/Spatial/Clipping/RingClipping.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ZR::Spatial::impl {

namespace {

using Point = Geometry::Point3<double>;

// A non-owning window onto one ring; count is in points, not bytes.
struct RingView {
    const Point* points;
    std::size_t count;
};

using RingViews = std::vector<RingView>;

// Gives the %llu placeholders exactly the type they read, since std::size_t is a different type on
// some platforms.
unsigned long long AsNumber(std::size_t value) { return static_cast<unsigned long long>(value); }

RingViews ReadRingSet(const RingSet& set, int number) {
    RingViews views;
    // Tested before the pointer, so an empty set may come with null rings.
    if (set.count == 0)
        return views;
    if (set.rings == nullptr)
        throw std::runtime_error(Core::StringFormat("Ring set %d is null but its count is %llu", number,
                                                    static_cast<unsigned long long>(set.count)));
    views.reserve(set.count);
    for (std::uint64_t i = 0; i < set.count; ++i) {
        const Core::SizedPointer& ring = set.rings[i];
        // A null ring of size zero passes and becomes a view with count 0. Keeping it in the list
        // leaves ring indexes in later messages equal to the caller's.
        if (ring.Data == nullptr && ring.Size != 0)
            throw std::runtime_error(Core::StringFormat("Ring %llu of ring set %d is null but has a size of %llu bytes",
                                                        AsNumber(i), number, AsNumber(ring.Size)));
        // With points of 24 bytes, 96 bytes give 4 points, while 100 bytes are refused.
        if (ring.Size % sizeof(Point) != 0)
            throw std::runtime_error(
                Core::StringFormat("Ring %llu of ring set %d has a size of %llu bytes, not a multiple of %llu",
                                   AsNumber(i), number, AsNumber(ring.Size), AsNumber(sizeof(Point))));
        views.push_back({static_cast<const Point*>(ring.Data), ring.Size / sizeof(Point)});
    }
    return views;
}

// The clip rings of an intersection must be closed polygons.
void CheckClosedRings(const RingViews& rings) {
    for (const RingView& ring : rings) {
        // An empty ring is refused here as well, although the main loop would skip it.
        if (ring.count < 3)
            throw std::runtime_error("Expected at least 3 points");
        const Point& first = ring.points[0];
        const Point& last = ring.points[ring.count - 1];
        // Only x and y decide, so the ends may differ in height. A NaN compares unequal even to
        // itself and therefore counts as not closed.
        if (!(first.x == last.x && first.y == last.y))
            throw std::runtime_error("First and last point need to have same coordinates!");
    }
}

// Kept out of line so that formatting the message adds no code to the point loop.
[[noreturn, gnu::cold, gnu::noinline]] void ThrowNotFinite(std::size_t point, std::size_t ring, int number) {
    throw std::runtime_error(
        Core::StringFormat("Point %llu of ring %llu of ring set %d has a coordinate that is not finite",
                           AsNumber(point), AsNumber(ring), number));
}

// Checked before clipping, with the ring's place in the message: at least 3 points,
// finite coordinates that Clipper takes after scaling.
void CheckRing(const RingView& ring, std::size_t r, int number) {
    if (ring.count < 3)
        throw std::runtime_error("Expected at least 3 points");
    for (std::size_t i = 0; i < ring.count; ++i) {
        const Point& a = ring.points[i];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z))
            ThrowNotFinite(i, r, number);
        // Height has to be finite but has no range limit, because only x and y are tested here.
        if (!Clipping::IsWithinClipperRange(a.x) || !Clipping::IsWithinClipperRange(a.y))
            throw std::runtime_error("Coordinate outside allowed range"); // Clipper's own text
    }
}

Clipping::Operation OperationOf(SetOperation operation) {
    switch (operation) {
    case SetOperation::Union: return Clipping::Operation::Union;
    case SetOperation::Difference: return Clipping::Operation::Difference;
    case SetOperation::Intersection:
        break;
    }
    return Clipping::Operation::Intersection;
}

} // namespace

std::vector<Ring> RunSetOperation(SetOperation operation, const std::array<RingSet, 4>& sets) {
    std::array<RingViews, 4> rings;
    for (std::size_t s = 0; s < sets.size(); ++s)
        rings[s] = ReadRingSet(sets[s], static_cast<int>(s + 1));
    // Runs on set 3 alone, before the per-ring checks below.
    if (operation == SetOperation::Intersection)
        CheckClosedRings(rings[2]);

    // Sets 1 and 2 are the subject, 3 and 4 the clip; holes are sets 2 and 4.
    std::vector<Clipping::InputRing> inputs;
    for (std::size_t s = 0; s < rings.size(); ++s)
        for (std::size_t r = 0; r < rings[s].size(); ++r) {
            const RingView& ring = rings[s][r];
            if (ring.count == 0)
                continue;
            CheckRing(ring, r, static_cast<int>(s + 1));
            inputs.push_back({ring.points, ring.count, s % 2 == 1, s >= 2});
        }
    return Clipping::ClipRings(OperationOf(operation), inputs);
}

} // namespace ZR::Spatial::impl
