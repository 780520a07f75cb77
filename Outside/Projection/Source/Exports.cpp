/*
 * Exports C-style functions that create the EPSG, CRS and transformation objects of this library.
 * Each runs its body through Core::CallBoundary together with the caller's error slot, checks the
 * out pointer first, stores a new object there and returns true. The two real transformations
 * share one helper and differ only in the path they pass to it.
 */
#include "CrsImpl.h"
#include "CrsTransformationImpl.h"
#include "EpsgImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Spatial/Projection/Exports.h>

using ZR::Interfaces::ICrs;
using ZR::Interfaces::ICrsTransformation;
using ZR::Interfaces::IEpsg;
using namespace ZR::Spatial::Projection::impl;

namespace {

bool CreateTransformation(ICrs* source, ICrs* target, ICrsTransformation** out, Core::IErrorCode** error,
                          CrsTransformationImpl::Path path) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // Both are dereferenced for the constructor below, so null has to be stopped here.
        Core::CheckNotNull(source);
        Core::CheckNotNull(target);
        *out = new CrsTransformationImpl(*source, *target, path);
        return true;
    });
}

} // namespace

ZR_EXPORT bool ZRSpatialProjection_CreateDefaultEpsg(IEpsg** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = new EpsgImpl();
        return true;
    });
}

// The definition is interpreted entirely in CrsImpl::FromDefinition; out is assigned only after
// that has returned.
ZR_EXPORT bool ZRSpatialProjection_CreateCrsFromOgcWkt(const char* wkt, const char* name, ICrs** out,
                                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = CrsImpl::FromDefinition(wkt, name);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialProjection_CreateCrsTransformation(ICrs* source, ICrs* target, ICrsTransformation** out,
                                                           Core::IErrorCode** error) {
    return CreateTransformation(source, target, out, error, CrsTransformationImpl::Path::Direct);
}

// Takes the same arguments as the direct variant, so callers can switch between them by name
// alone.
ZR_EXPORT bool ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform(ICrs* source, ICrs* target,
                                                                                         ICrsTransformation** out,
                                                                                         Core::IErrorCode** error) {
    return CreateTransformation(source, target, out, error, CrsTransformationImpl::Path::ThroughWgs84);
}

// Unlike the real transformations, this one hands the two pointers themselves to the object and
// not references.
ZR_EXPORT bool ZRSpatialProjection_CreateCrsNoOpTransformation(ICrs* source, ICrs* target, ICrsTransformation** out,
                                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = new NoOpCrsTransformationImpl(source, target);
        return true;
    });
}
