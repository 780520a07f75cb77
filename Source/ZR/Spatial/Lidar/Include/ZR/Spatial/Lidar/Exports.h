#pragma once

// The exported functions of ZR.Spatial.Lidar: LAS objects with their point-patch index and projection file.
// Each returns a success flag; the object goes to an out-parameter that must point to null, a failure to the
// trailing error out-parameter when it is given and empty.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <ZR/Interfaces/ILasContainer.h>
#include <ZR/Interfaces/ILasObject.h>

// Does nothing: the library writes to the one application logger.
ZR_EXPORT void ZRSpatialLidar_SetLogger(void* logger);
// A LAS object whose index and projection files are the path with the extensions ".rtree" and ".prj".
ZR_EXPORT bool ZRSpatialLidar_CreateLasObject(const char* path, ZR::Interfaces::ILasObject** out,
                                              Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialLidar_CreateLasObjectWithIndexAndProjection(const char* path, const char* indexPath,
                                                                    const char* projectionPath,
                                                                    ZR::Interfaces::ILasObject** out,
                                                                    Core::IErrorCode** error);
// Creates an empty LAS container.
ZR_EXPORT bool ZRSpatialLidar_CreateLasContainer(ZR::Interfaces::ILasContainer** out, Core::IErrorCode** error);
