/*
 * Lays down the contract for filling, searching and re-projecting a catalogue of LAS files, and
 * for reading heights from the catalogued points. Entries are added by path or loaded together
 * from a file, and are afterwards addressed by name, by index or by the shape object handed back.
 * The system given to SetCrs is the one in which footprints are kept and in which boxes and height
 * queries are expressed.
 */
#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Geometry/Point.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <cstddef>
#include <cstdint>

namespace ZR::Interfaces {

// A catalogue of LAS files: one footprint polygon per file in a shape layer, with the file's path, side files,
// processing state and reference system as attribute values. Borrowed results stay valid while the entry stays.
struct ZR_INTERFACE ILasContainer : Core::IObject {
    virtual IShapeObject* AddLas(const char* path) = 0;
    virtual bool RemoveLas(IShapeObject* entry) = 0;
    virtual bool LoadFromFile(const char* path) = 0;
    virtual void Clear() = 0;
    virtual IShapeLayer* GetLayer() = 0;
    // `*out` has to be null on entry, or the call gives false; on success the caller owns the
    // reference placed there.
    virtual bool CreateLasRasterLayer(IShapeObject* entry, IRasterLayer** out) = 0;
    virtual bool BuildIndex(IShapeObject* entry) = 0;
    virtual std::uint64_t GetCount() = 0;
    virtual IShapeObject* GetLasByIndex(int index) = 0;
    virtual IShapeObject* GetLasByName(const char* name) = 0;
    virtual int GetLasIndex(IShapeObject* entry) = 0;
    virtual bool GetLasInBox(IBoundingBox2d* box, ::Data::Interfaces::IObjectList** out) = 0;
    virtual bool GetLasPath(const char* name, ::Data::Interfaces::IString** out) = 0;
    virtual bool HasLas(const char* name) = 0;
    virtual void SetCrs(ICrs* crs) = 0;
    virtual ICrs* GetCrs() = 0;
    virtual bool SetSourceCrs(const char* name, const char* projectionPath, ICrs* crs, Core::IErrorCode** error) = 0;
    virtual void SetLasCrs(const char* name, ICrs* crs) = 0;
    virtual bool GetLasCrs(const char* name, ICrs** out) = 0;
    // Looks in a square around (x, y) and doubles its half size while no point of the listed
    // classes turns up; a null or empty class list finds nothing.
    virtual bool GetHeightInWindow(double x, double y, const int* classes, std::size_t count, double startHalfSize,
                                   double maximumHalfSize, Geometry::Point3<double>* out) = 0;
    virtual bool GetHeight(double x, double y, const int* classes, std::size_t count,
                           Geometry::Point3<double>* out) = 0;
    virtual bool GetNearestPoint(double x, double y, const int* classes, std::size_t count,
                                 Geometry::Point3<double>* out) = 0;
};

} // namespace ZR::Interfaces
