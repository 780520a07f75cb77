#pragma once

#include <Core/Ptr.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IRasterObject.h>

namespace ZR::Spatial::Raster {

// Colours one raster object into an RGBA image (bytes red, green, blue, alpha, or
// blue, green, red, alpha when swapped) with the object's georeference. The image is
// made by the constructor.
class RasterObjectVisualization {
public:
    RasterObjectVisualization(Core::Ptr<ZR::Interfaces::IRasterObject> object, bool swapRedBlue);

    void Visualize();
    const Pixmill::ImageBase& GetImage() const noexcept { return outputImage; }

private:
    Core::Ptr<ZR::Interfaces::IRasterObject> rasterObject;
    Pixmill::ImageBase outputImage;
    bool swapRedBlue;
};

// The display image of a whole layer: its visible objects blended in layer order, or
// in RGB mode its red, green, blue and alpha channel objects stretched into one image.
class RasterLayerVisualization {
public:
    explicit RasterLayerVisualization(Core::Ptr<ZR::Interfaces::IRasterLayer> layer);

    void Visualize();
    // The visible objects drawn over each other; empty when none is visible.
    Pixmill::ImageBase ComposeVisibleObjects();
    // Empty when nothing was drawn.
    const Pixmill::ImageBase& GetImage() const noexcept { return outputImage; }

    bool swapRedBlue = true;
    bool useObjectLimits = false;
    bool rgbMode = false;

private:
    void ComposeChannels();

    Core::Ptr<ZR::Interfaces::IRasterLayer> rasterLayer;
    Pixmill::ImageBase outputImage;
};

// Draws an RGBA image over another of the same size.
void BlendOver(Pixmill::ImageBase& destination, const Pixmill::ImageBase& source);

} // namespace ZR::Spatial::Raster
