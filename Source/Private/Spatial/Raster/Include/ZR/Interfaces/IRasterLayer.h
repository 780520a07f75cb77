#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Structures/Uuid.h>
#include <Geometry/Point.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IRasterObject.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ZR::Interfaces {

// An ordered list of raster objects sharing one extent and one set of reference
// systems. Objects are returned without an added reference: the layer keeps them.
// Slots up to _abi_SetDescription use plain types only; the rest are for callers
// built from the same sources. Slot order is part of the interface.
struct ZR_INTERFACE IRasterLayer : Core::IObject {
    virtual bool GetExtent(IBoundingBox2d** out) const = 0;
    virtual bool GetTransformedExtent(IBoundingBox2d** out) = 0;
    virtual bool GetOutlineWkb(::Data::Interfaces::IArray** out) = 0;
    virtual void GetCenter(double* x, double* y) = 0;
    virtual bool ContainsImage(Pixmill::ITiffImage* image) const = 0;
    virtual bool ContainsPoint(double x, double y) = 0;
    virtual std::size_t GetRasterObjectCount() const = 0;
    virtual IRasterObject* GetRasterObject(std::size_t index) const = 0;
    virtual IRasterObject* GetLastVisibleRasterObject() const = 0;
    virtual IRasterObject* GetRasterObjectByLabel(const char* label) const = 0;
    virtual IRasterObject* CreateRasterObjectFromPoints(const Geometry::Point3<double>* points, std::size_t count) = 0;
    virtual IRasterObject* CreateRasterObject(std::int32_t width, std::int32_t height) = 0;
    virtual IRasterObject* CreateRasterObjectWithResolution(double resolutionX, double resolutionY) = 0;
    virtual IRasterObject* CreateRasterObjectWithResolution(double resolution) = 0;
    virtual IRasterObject* InsertRasterObject(Pixmill::ITiffImage* image) = 0;
    // True when the removed object was current or was not current; false when absent.
    virtual bool RemoveRasterObject(IRasterObject* object) = 0;
    virtual bool HasVisibleColorChannels() const = 0;
    virtual IRasterObject* GetRedChannelObject() const = 0;
    virtual IRasterObject* GetGreenChannelObject() const = 0;
    virtual IRasterObject* GetBlueChannelObject() const = 0;
    virtual IRasterObject* GetAlphaChannelObject() const = 0;
    virtual ICrs* GetNativeCrs() const = 0;
    virtual ICrs* GetSourceCrs() const = 0;
    virtual ICrs* GetTargetCrs() const = 0;
    virtual void SetSourceCrs(ICrs* crs) = 0;
    virtual void SetTargetCrs(ICrs* crs) = 0;
    virtual double GetMinResolution() const = 0;
    virtual double GetMaxResolution() const = 0;
    virtual std::int32_t IndexOf(IRasterObject* object) const = 0;
    // Eight values: the corners (minX, minY), (minX, maxY), (maxX, maxY), (maxX, minY)
    // of a parallelogram in the target system.
    virtual bool SetBounds(const double* corners, Core::IErrorCode** error) = 0;
    virtual bool Visualize(Pixmill::ITiffImage** out) = 0;
    virtual const char* _abi_GetName() const = 0;
    virtual const char* _abi_GetDescription() const = 0;
    virtual bool GetUuid(::Data::Structures::_UUID* out, Core::IErrorCode** error) const = 0;
    virtual void _abi_SetName(const char* name) = 0;
    virtual void _abi_SetDescription(const char* description) = 0;
    virtual bool SetUuid(const ::Data::Structures::_UUID* uuid) = 0;

    virtual void SetName(const char* name) = 0;
    virtual void SetDescription(const char* description) = 0;
    virtual void SetTag(const char* tag) = 0;
    virtual void SetUserFlag(bool value) = 0;
    virtual std::string GetName() const = 0;
    virtual std::string GetFilePath() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual std::string GetTag() const = 0;
    virtual bool GetUserFlag() const = 0;
    // minX, minY, maxX, maxY, inside the layer.
    virtual const double* GetExtentValues() const = 0;
    virtual std::array<double, 4> GetTransformedExtentValues() = 0;
    virtual std::array<Geometry::Point3<double>, 4> GetTransformedCorners() = 0;
    virtual Geometry::Point3<double> GetCenterPoint() = 0;
    virtual void SetCorners(const std::array<Geometry::Point3<double>, 4>& corners) = 0;
    virtual std::string GetLayerName() const = 0;
};

} // namespace ZR::Interfaces
