#pragma once

#include <Pixmill/ImageBase.h>

#include <string>

namespace Tarsel::Modules::Vegetation {

// The image file (UTF-8 path) opened through the image library; a picture that is not a
// TIFF image is converted to one, its georeference kept. Throws "Invalid file!" when the
// library cannot open it.
Pixmill::ImageBase OpenRasterImage(const std::string& path);

} // namespace Tarsel::Modules::Vegetation
