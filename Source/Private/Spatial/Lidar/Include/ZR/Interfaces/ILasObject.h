#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IString.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstddef>
#include <cstdint>

namespace ZR::Interfaces {

// One LAS point-cloud file with its coordinate reference system (the ".prj" file beside it) and its index of
// point patches (the ".rtree" file beside it). Operations in slot order after those of Core::IObject.
struct ZR_INTERFACE ILasObject : Core::IObject {
    // Writes the system's WKT as the projection file; a null system deletes the file.
    virtual void SetProjection(ICrs* crs) = 0;
    // Cuts the points into patches of this many consecutive records, indexes them and saves the index.
    virtual void BuildIndex(int patchSize) = 0;
    // True with *out set (a new reference) when the projection file gives a system.
    virtual bool GetProjection(ICrs** out) = 0;
    // The index path when the index file exists, else "".
    virtual bool GetIndexPath(::Data::Interfaces::IString** out) = 0;
    // A new box holding the header's extent in file (integer) coordinates.
    virtual bool GetBoundingBox(IBoundingBox3i64** out) = 0;
    virtual bool ToWorldCoordinates(std::size_t count, const Geometry::Point3<std::int64_t>* in,
                                    Geometry::Point3<double>* out) = 0;
    // Truncates toward zero.
    virtual bool ToFileCoordinates(std::size_t count, const Geometry::Point3<double>* in,
                                   Geometry::Point3<std::int64_t>* out) = 0;
    // Keeps the reader open between box queries.
    virtual void SetKeepFileOpen(int flag) = 0;
    // The points within the box (x and y; z is not tested) whose class is listed (all when classes is null),
    // in world coordinates, as consecutive Geometry::Point3<double> in an array.
    virtual bool _abi_FilterXyz(const IBoundingBox3i64* box, bool flag, const int* classes, std::size_t classCount,
                                ::Data::Interfaces::IArray** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
