#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IColorMap.h>

#include <cstdint>

namespace ZR::Interfaces {

struct IRasterLayer;
struct IRasterObject;

// A renderer's hook that colours an object itself: (object, display image, context).
using CustomColorMapCallback = void (*)(IRasterObject* object, Pixmill::ITiffImage* image, void* context);

// One georeferenced single-band float image of a raster layer and the state that says
// how it is shown. Slot order is part of the interface.
struct ZR_INTERFACE IRasterObject : Core::IObject {
    virtual void SetShowZeroValues(bool value) = 0;
    virtual bool IsShowZeroValues() const = 0;
    virtual void SetAbsoluteValues(bool value) = 0;
    virtual bool IsAbsoluteValues() const = 0;
    virtual void SetHistogramEqualizationEnabled(bool value) = 0;
    virtual bool IsHistogramEqualizationEnabled() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool value) = 0;
    virtual void SetOpacity(double value) = 0;
    virtual double GetOpacity() const = 0;
    virtual double GetHistogramCdfCutoff() const = 0;
    // Four floats r, g, b, a.
    virtual void SetStaticColorValue(const float* rgba) = 0;
    virtual const float* GetStaticColorValue() const = 0;
    virtual std::int32_t GetRasterColoring() const = 0;
    // The colour kept for exactly this value, else the static colour.
    virtual const float* GetIndexedColor(float value) const = 0;
    virtual const char* GetLabel() const = 0;
    virtual void SetLabel(const char* label) = 0;
    // Sets every pixel to zero.
    virtual void Clear() = 0;
    // Always false.
    virtual bool IsReserved() const = 0;
    // The owning layer; no reference is added.
    virtual IRasterLayer* GetRasterLayer() const = 0;
    // The pixels; no reference is added.
    virtual Pixmill::ITiffImage* GetImage() const = 0;
    // The pixels to write: a tiled image is first loaded whole into memory, and the object
    // keeps the loaded copy from then on; throws the image library's reason when it cannot be.
    virtual Pixmill::ITiffImage* GetWritableImage() = 0;
    virtual void SetValueLimits(double minimum, double maximum) = 0;
    virtual double GetMinValueLimit() const = 0;
    virtual double GetMaxValueLimit() const = 0;
    virtual void InterpolateNoData(double noDataValue, std::int32_t minimumRadius, std::int32_t maximumRadius,
                                   double threshold) = 0;
    virtual void SaveImageCopy() = 0;
    virtual void RestoreImageCopy() = 0;
    virtual bool GetExtent(IBoundingBox2d** out) const = 0;
    // The extent of the corners transformed into the layer's target system.
    virtual bool GetTransformedExtent(IBoundingBox2d** out) const = 0;
    // The transformed corners as one ISO WKB Polygon Z of 133 bytes.
    virtual bool GetOutlineWkb(::Data::Interfaces::IArray** out) const = 0;
    virtual void GetCenter(double* x, double* y) const = 0;
    virtual bool SetColorMap(IColorMap* colorMap, Core::IErrorCode** error) = 0;
    virtual bool GetColorMap(IColorMap** out) const = 0;
    virtual CustomColorMapCallback GetCustomColorMapCallback() const = 0;
    virtual void* GetCustomColorMapContext() = 0;
    virtual bool Visualize(Pixmill::ITiffImage** out) = 0;
    virtual void SetRasterColoring(std::int32_t coloring) = 0;
};

} // namespace ZR::Interfaces
