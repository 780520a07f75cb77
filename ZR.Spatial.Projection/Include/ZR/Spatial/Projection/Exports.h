#pragma once

// The exported functions of ZR.Spatial.Projection: coordinate reference
// systems and transformations over PROJ. Each returns a success flag; results
// go to an out-parameter that must point to null, failures to the trailing error
// out-parameter when it is given and empty.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IEpsg.h>

#include <cstdint>

// The EPSG registry of the calling thread's use.
ZR_EXPORT bool ZRSpatialProjection_CreateDefaultEpsg(ZR::Interfaces::IEpsg** out, Core::IErrorCode** error = nullptr);

// The system of an EPSG code from the calling thread's registry, made once per thread
// and code. False, with the reason in the error, for an unknown code.
ZR_EXPORT bool ZRSpatialProjection_CreateCrsFromEpsg(std::int32_t code, ZR::Interfaces::ICrs** out,
                                                     Core::IErrorCode** error = nullptr);

// How the projection database orders the axes of an EPSG system.
struct ZRSpatialProjection_AxisOrder {
    bool NorthFirst = false; // the first axis is latitude or northing (EPSG:4326 and its kind)
    bool Degrees = false;    // the axes are in degrees
};

// The axis order of an EPSG system, looked up once per process and code. False, with
// the reason in the error and *out left as it was, for an unknown code.
ZR_EXPORT bool ZRSpatialProjection_GetEpsgAxisOrder(std::int32_t code, ZRSpatialProjection_AxisOrder* out,
                                                    Core::IErrorCode** error = nullptr);

// A reference system from a definition: OGC WKT 1 (also the ESRI form) or WKT 2,
// a PROJ string ("+proj=..."), PROJJSON or an authority code ("EPSG:3794").
// A non-empty name becomes the system's description.
ZR_EXPORT bool ZRSpatialProjection_CreateCrsFromOgcWkt(const char* wkt, const char* name, ZR::Interfaces::ICrs** out,
                                                       Core::IErrorCode** error);

// A reference system from OGC WKT only (WKT 1, its ESRI form, WKT 2), for text from
// outside such as ".prj" files: PROJ strings, PROJJSON, URNs and authority codes are
// refused, as is WKT of anything but a reference system.
ZR_EXPORT bool ZRSpatialProjection_CreateCrsFromWkt(const char* wkt, const char* name, ZR::Interfaces::ICrs** out,
                                                    Core::IErrorCode** error);

// The transformation PROJ finds best between the two systems.
ZR_EXPORT bool ZRSpatialProjection_CreateCrsTransformation(ZR::Interfaces::ICrs* source, ZR::Interfaces::ICrs* target,
                                                           ZR::Interfaces::ICrsTransformation** out,
                                                           Core::IErrorCode** error);

// The source system to WGS 84 (EPSG:4326), then WGS 84 to the target, each the
// transformation PROJ finds best.
ZR_EXPORT bool ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform(
    ZR::Interfaces::ICrs* source, ZR::Interfaces::ICrs* target, ZR::Interfaces::ICrsTransformation** out,
    Core::IErrorCode** error);

// A transformation that leaves coordinates as they are and reports the two
// systems it was given (either may be null).
ZR_EXPORT bool ZRSpatialProjection_CreateCrsNoOpTransformation(ZR::Interfaces::ICrs* source,
                                                               ZR::Interfaces::ICrs* target,
                                                               ZR::Interfaces::ICrsTransformation** out,
                                                               Core::IErrorCode** error = nullptr);
