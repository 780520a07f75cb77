/*
 * Opens an image file as a TIFF-backed ImageBase, converting only when the opened object is not
 * already a TIFF image.
 */
#include <Tarsel/Modules/Vegetation/RasterImage.h>

#include <Pixmill/Exports.h>

#include <stdexcept>

namespace Tarsel::Modules::Vegetation {

Pixmill::ImageBase OpenRasterImage(const std::string& path) {
    Core::Ptr<Pixmill::IImage> opened;
    // Both the return value and the pointer are tested, so a reported success without an image is
    // an error too.
    if (!OpenImageA(path.c_str(), opened.GetAddressOf()) || opened.IsEmpty())
        throw std::runtime_error("Invalid file!");
    Core::Ptr<Pixmill::ITiffImage> tiff;
    if (auto* asTiff = dynamic_cast<Pixmill::ITiffImage*>(opened.GetRaw()))
        tiff = Core::Ptr<Pixmill::ITiffImage>(asTiff);
    else if (!ConvertImageToTiffImage(opened.GetRaw(), tiff.GetAddressOf()) || tiff.IsEmpty())
        throw std::runtime_error("Invalid file!");
    // The transform travels with the TIFF image.
    Pixmill::ImageBase result;
    result.SetImage(std::move(tiff));
    return result;
}

} // namespace Tarsel::Modules::Vegetation
