/*
 * Configures how raster objects are drawn, using values from the pipeline configuration. RenderDtm
 * installs a handler that later paints each requested tile through RenderHillshadeTile, while
 * GetChmStyle sets fixed value limits and a colour map. A null instance is rejected before any
 * setting is read.
 */
#include <Tarsel/Modules/Vegetation/Renderer.h>

#include <Pixmill/ImageBase.h>
#include <Tarsel/PipelineConfiguration.h>
#include <ZR/Extensions/CVGrid.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Tarsel::Modules::Vegetation::Renderer {

namespace {

PipelineConfiguration& ParametersOf(IModuleInstance* instance) {
    if (instance == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<IModuleInstance>());
    return instance->GetParameters();
}

} // namespace

std::uint8_t ShadeToGrey(double shade) {
    // A cell without a shade (NaN) is dark, as one turned away from the light.
    if (!(shade > 0.0))
        return 0;
    // Capped before the cast, because converting a double beyond the range of uint8_t is
    // undefined. A shade of 0.5 gives 127.5 and is cut to 127; 1.0 and above give 255.
    return static_cast<std::uint8_t>(std::trunc(std::min(shade, 1.0) * 255.0));
}

void RenderHillshadeTile(ZR::Interfaces::IRasterObject* object, Pixmill::ITiffImage* target, double zenith,
                         double azimuth) {
    if (object == nullptr || target == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Pixmill::ITiffImage>());
    const Pixmill::ImageBase source{Core::Ptr<Pixmill::IImage>(object->GetImage())};
    Pixmill::TiffImage<Pixmill::PixelDataRGBA8> output{Core::Ptr<Pixmill::IImage>(target)};
    ZR::Extensions::CVGrid grid(object);
    // Must precede the loop, which reads the shades this call leaves in grid.matrix.
    grid.ApplyHillShade(zenith, azimuth);
    // Only the pixels both images have.
    const std::int32_t width = std::min({source.Width(), output.Width(), grid.width});
    const std::int32_t height = std::min({source.Height(), output.Height(), grid.height});
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            // The matrix is addressed row first, SetPixel column first.
            const std::uint8_t grey = ShadeToGrey(grid.matrix.at<double>(y, x));
            output.SetPixel(x, y, Pixmill::PixelDataRGBA8{grey, grey, grey, 255});
        }
}

void RenderDtm(IModuleInstance* instance, ZR::Spatial::Raster::impl::RasterObject& object) {
    const PipelineConfiguration& parameters = ParametersOf(instance);
    const double azimuth = GetPipelineValue<double>(parameters, "Lidar.Visualization.Azimuth");
    const double zenith = GetPipelineValue<double>(parameters, "Lidar.Visualization.Zenith");
    object.SetLabel("Hillshade");
    // The angles are captured by value because the handler runs after this function has returned.
    // A later configuration change takes effect only when RenderDtm is called again.
    object.SetCustomColorMapHandler(
        [zenith, azimuth](ZR::Interfaces::IRasterObject* raster, Pixmill::ITiffImage* target) {
            RenderHillshadeTile(raster, target, zenith, azimuth);
        });
}

void GetChmStyle(IModuleInstance* instance, RenderingOptions& options) {
    const double maximum = GetPipelineValue<double>(ParametersOf(instance), "Lidar.Visualization.MaxChmHeight");
    options.minValue = 0.0;
    options.maxValue = maximum;
    options.colorMap = ZR::Data::ColorMap(ZR::Data::ColorMapType::Viridis);
}

void GetChmStyle(IModuleInstance* instance, ZR::Spatial::Raster::impl::RasterObject& object) {
    // Goes through the other overload, so an object and a set of options get identical limits and
    // colours.
    RenderingOptions options;
    GetChmStyle(instance, options);
    object.SetValueLimits(options.minValue, options.maxValue);
    object.colorMap = options.colorMap;
}

} // namespace Tarsel::Modules::Vegetation::Renderer
