/*
 * Creates the empty box objects behind the exported functions through one template, which takes
 * the box type from the interface.
 */
#include "BoundingBoxTImpl.h"

#include <Core/Ptr.h>
#include <ZR/Spatial/Exports.h>

namespace {

template <class Interface>
bool CreateBoundingBox(Interface** out) noexcept {
    // These factories report failure by the result alone.
    try {
        // Has to come before the assignment, so that an occupied out-parameter is refused instead
        // of overwritten. A failed allocation also ends in the catch.
        Core::CheckOutPointer(out);
        *out = new ZR::Spatial::impl::BoundingBoxTImpl<typename Interface::Box, Interface>();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ZR_EXPORT bool ZRSpatial_CreateBoundingBox2d(ZR::Interfaces::IBoundingBox2d** out) {
    return CreateBoundingBox(out);
}

ZR_EXPORT bool ZRSpatial_CreateBoundingBox3d(ZR::Interfaces::IBoundingBox3d** out) {
    return CreateBoundingBox(out);
}

ZR_EXPORT bool ZRSpatial_CreateBoundingBox3i64(ZR::Interfaces::IBoundingBox3i64** out) {
    return CreateBoundingBox(out);
}
