/*
 * Exports union, difference and intersection over polygon ring sets, reporting success as a bool
 * and handing the result rings back in a container object. Each export packs its pointer and count
 * pairs into four ring sets, ordered as subject outer rings, subject holes, clip outer rings and
 * clip holes. One shared helper then runs the operation inside Core::CallBoundary and gives the
 * filled container to the caller through the out pointer.
 */
#include "Point3dArrayContainer.h"
#include "PolygonSetOperation.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Spatial/Exports.h>

#include <utility>

namespace {

using ZR::Spatial::impl::RingSet;
using ZR::Spatial::impl::SetOperation;

// Being noexcept, this would end the process if an exception got past CallBoundary.
bool Run(SetOperation operation, const std::array<RingSet, 4>& sets, ZR::Interfaces::IPoint3dArrayContainer** out,
         Core::IErrorCode** error) noexcept {
    return Core::CallBoundary(error, [&] {
        // Checked first, so a null or occupied out pointer fails before any ring is read.
        Core::CheckOutPointer(out);
        // The out pointer is written only after this line succeeds, so a throw from the operation
        // leaves it null.
        auto container = Core::MakeObject<ZR::Spatial::impl::Point3dArrayContainer>(
            ZR::Spatial::impl::RunSetOperation(operation, sets));
        *out = container.Detach();
        return true;
    });
}

} // namespace

ZR_EXPORT bool ZRSpatial_Union(const Core::SizedPointer* outerRings1, std::uint64_t outerCount1,
                               const Core::SizedPointer* holeRings1, std::uint64_t holeCount1,
                               ZR::Interfaces::IPoint3dArrayContainer** out, Core::IErrorCode** error) {
    // A union has no clip: the rings of all operands share sets 1 and 2, and the last two sets
    // keep a count of 0.
    return Run(SetOperation::Union, {{{outerRings1, outerCount1}, {holeRings1, holeCount1}, {}, {}}}, out, error);
}

ZR_EXPORT bool ZRSpatial_Difference(const Core::SizedPointer* outerRings1, std::uint64_t outerCount1,
                                    const Core::SizedPointer* holeRings1, std::uint64_t holeCount1,
                                    const Core::SizedPointer* outerRings2, std::uint64_t outerCount2,
                                    const Core::SizedPointer* holeRings2, std::uint64_t holeCount2,
                                    ZR::Interfaces::IPoint3dArrayContainer** out, Core::IErrorCode** error) {
    // Error messages number the sets from 1 in this order, so a malformed block in holeRings2 is
    // reported as ring set 4.
    return Run(SetOperation::Difference,
               {{{outerRings1, outerCount1}, {holeRings1, holeCount1}, {outerRings2, outerCount2},
                 {holeRings2, holeCount2}}},
               out, error);
}

ZR_EXPORT bool ZRSpatial_Intersect(const Core::SizedPointer* outerRings1, std::uint64_t outerCount1,
                                   const Core::SizedPointer* holeRings1, std::uint64_t holeCount1,
                                   const Core::SizedPointer* outerRings2, std::uint64_t outerCount2,
                                   const Core::SizedPointer* holeRings2, std::uint64_t holeCount2,
                                   ZR::Interfaces::IPoint3dArrayContainer** out, Core::IErrorCode** error) {
    return Run(SetOperation::Intersection,
               {{{outerRings1, outerCount1}, {holeRings1, holeCount1}, {outerRings2, outerCount2},
                 {holeRings2, holeCount2}}},
               out, error);
}
