#pragma once

// The two renderers of raster objects: the hill-shaded terrain model and the canopy-height
// style. Settings come from the module instance's processing parameters and are read before
// anything changes; a missing one raises the catalogue's error.

#include <Pixmill/Interfaces.h>
#include <Tarsel/IModuleInstance.h>
#include <ZR/Data/ColorMap.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Spatial/Raster/RasterObject.h>

namespace Tarsel::Modules::Vegetation::Renderer {

// How a raster object's values are coloured: the value range and the colour map.
struct RenderingOptions {
    double minValue = 0.0;
    double maxValue = 0.0;
    ZR::Data::ColorMap colorMap{ZR::Data::ColorMapType::Gray};
};

// Labels the object "Hillshade" and colours it through a callback that shades its values
// with the light of "Lidar.Visualization.Azimuth" and "Lidar.Visualization.Zenith".
void RenderDtm(IModuleInstance* instance, ZR::Spatial::Raster::impl::RasterObject& object);

// Values 0 to "Lidar.Visualization.MaxChmHeight" on the "Viridis" preset.
void GetChmStyle(IModuleInstance* instance, RenderingOptions& options);
// The same options given to the raster object (its value limits and colour map).
void GetChmStyle(IModuleInstance* instance, ZR::Spatial::Raster::impl::RasterObject& object);

// A shade as grey: trunc(clamp(shade, 0, 1) x 255); NaN is 0.
std::uint8_t ShadeToGrey(double shade);

// The callback's work: the object's values hill-shaded (zenith and azimuth in degrees) into
// the RGBA target as grey, trunc(clamp(shade, 0, 1) x 255), alpha 255.
void RenderHillshadeTile(ZR::Interfaces::IRasterObject* object, Pixmill::ITiffImage* target, double zenith,
                         double azimuth);

} // namespace Tarsel::Modules::Vegetation::Renderer
