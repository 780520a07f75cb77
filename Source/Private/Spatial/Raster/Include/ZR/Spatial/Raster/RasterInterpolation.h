#pragma once

#include <Core/Ptr.h>
#include <Pixmill/ImageBase.h>
#include <Pixmill/Interfaces.h>

#include <cstdint>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

// A value at a position in map coordinates.
struct InterpolationSample {
    double x;
    double y;
    double value;
};

// The values of the image's first band as floats, read as their own type: a single-band
// float image itself, else a new float plane (RasterUtils::ExtractPlanesF32: no-data
// pixels of integer bands are not a number). A layout that has no values throws the reason.
Pixmill::TiffImage<float> FloatValues(Pixmill::ITiffImage* image);

// Fills the no-data pixels of an image from the valid pixels around them: a single-channel
// image of any sample type in place (its declared no-data value, else not-a-number, is no
// data), returning the same object; an image of four
// 8-bit samples into a new image (the all-zero pixel is no data). Other layouts throw
// "Image type not yet supported!".
// With a report, the count of no-data pixels found and of those filled.
struct FillReport {
    std::uint64_t gaps = 0;
    std::uint64_t filled = 0;
};
Core::Ptr<Pixmill::ITiffImage> InterpolateImage(Pixmill::ITiffImage* image, FillReport* report = nullptr);

// Fills, in place, every pixel equal to noDataValue (or not a number when it is not a number)
// by inverse distance weighting of the valid pixels of a square window that grows from
// minimumRadius to maximumRadius pixels until at most threshold of its pixels are missing
// and at least two are valid. Every fill sees the pixels as they were before the call.
// Returns the gaps found and filled.
FillReport InterpolateNoData(Pixmill::TiffImage<float>& image, float noDataValue, std::int32_t minimumRadius,
                             std::int32_t maximumRadius, double threshold);

// The same for four 8-bit samples in a window of radius 1, written into a copy of the image;
// pixels whose four bytes equal noData are the gaps. The source is not changed.
Pixmill::TiffImage<Pixmill::PixelDataRGBA8>
InterpolateNoDataRgba(const Pixmill::TiffImage<Pixmill::PixelDataRGBA8>& image, std::uint32_t noData, double threshold,
                      FillReport* report = nullptr);

// The weighted mean of the sample values with weights 1 / distance^2; false without samples.
bool InverseDistanceWeighting(const std::vector<InterpolationSample>& samples, double x, double y, double& value);

// The value at fractional pixel coordinates (pixel values sit at integer positions), with
// coordinates clamped to the image; not a number for a coordinate that is not a number.
float BilinearInterpolate(const Pixmill::TiffImage<float>& image, double x, double y);
// The same with the Catmull-Rom cubic over 4 x 4 pixels, border pixels repeated.
float BicubicInterpolate(const Pixmill::TiffImage<float>& image, double x, double y);

} // namespace ZR::Spatial::Raster::RasterUtils
