#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArray.h>
#include <Geometry/Color4.h>

#include <cstdint>

namespace Pixmill {
struct ITiffImage;
}

namespace ZR::Interfaces {

// A colour map of the data library: a lookup table of colours built from stops, with
// colour bars and legends drawn as images. Attribute headers of the shape model hold
// one; raster and LiDAR code colour values through it. Never changed after creation.
struct ZR_INTERFACE IColorMap : Core::IObject {
    // Writes the colour of the value within [minimum, maximum] to out (nothing when
    // out is null); always true.
    virtual bool GetColor(double value, double minimum, double maximum, Geometry::Color4<float>* out) = 0;
    // The table's colours, lowest value in the bottom row (vertical) or left column.
    virtual bool CreateVerticalColorBar(std::int32_t width, std::int32_t height, bool swapRedBlue,
                                        Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    virtual bool CreateHorizontalColorBar(std::int32_t width, std::int32_t height, bool swapRedBlue,
                                          Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    // The stops' colours in their stored order, first stop at the bottom or left.
    virtual bool CreateVerticalLegend(std::int32_t width, std::int32_t height, bool swapRedBlue,
                                      Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    virtual bool CreateHorizontalLegend(std::int32_t width, std::int32_t height, bool swapRedBlue,
                                        Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    virtual const char* GetName() = 0;
    virtual const char* GetGroup() = 0;
    virtual bool IsUserDefined() = 0;
    virtual bool IsInterpolated() = 0;
    // The stops in stored order: values as 32-bit floats, colours as four floats each.
    virtual bool GetValues(::Data::Interfaces::IArray** values, ::Data::Interfaces::IArray** colors,
                           std::int32_t* count, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
