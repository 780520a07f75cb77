#pragma once

#include <Core/Ptr.h>
#include <Pixmill/ImageBase.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <cstdint>

namespace ZR::Spatial::Raster::RasterUtils {

// Resamples a georeferenced image into the target system of the transformation by
// nearest-neighbour lookup of every output pixel centre, on worker threads. The output
// grid covers the transformed corners with the transformed size of pixel (0, 0) to
// (1, 1); pixels of a single-band float image that fall outside the source are NaN, of
// other images 0. Same or missing systems give a copy of the image.
Core::Ptr<Pixmill::ITiffImage> ReprojectImage(const Pixmill::ImageBase& image,
                                              const ZR::Spatial::Shape::CrsTransformationChoice& transformation);

// ReprojectImage(image, transformation)->SaveToFile(path), the file written while the image
// is computed where its layout allows; SaveToFile's answer.
bool ReprojectImageToFile(const Pixmill::ImageBase& image,
                          const ZR::Spatial::Shape::CrsTransformationChoice& transformation, const char* path);

// The object's image reprojected from its layer's source system (its target system when
// it has none) into the system of the EPSG code.
Core::Ptr<Pixmill::ITiffImage> ReprojectRasterObject(ZR::Interfaces::IRasterObject* object, std::int32_t epsg);

// ReprojectRasterObject(object, epsg)->SaveToFile(path), the file written while the image
// is computed where its layout allows; SaveToFile's answer (the reason as Pixmill's last
// error), the old file kept on every failure.
bool ReprojectRasterObjectToFile(ZR::Interfaces::IRasterObject* object, std::int32_t epsg, const char* path);

// Output pixels per worker thread that reprojection aims at (1000000); tests lower it to
// split small images over several threads. 0 restores the default.
void SetReprojectionPixelsPerThread(std::uint64_t pixels) noexcept;

// Columns between the pixels of each output row whose centres are transformed exactly
// (32); the positions between them are interpolated wherever that gives the source pixel
// of the exact position. 1 transforms every pixel exactly; 0 restores the default.
void SetReprojectionNodeSpacing(std::int32_t columns) noexcept;

} // namespace ZR::Spatial::Raster::RasterUtils
