#include "ExtentImage.h"

#include "Limits.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Pixmill/Exports.h>
#include <ZR/Spatial/Raster/RasterReprojection.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Maps::impl {

namespace {

Core::Ptr<Pixmill::IImage> TileImage(ZR::Interfaces::ITileResponse* response) {
    Core::Ptr<Pixmill::IImage> image;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Core::Ptr<ZR::Interfaces::ITileResponse>(response)->_abi_GetTileImage(image.GetAddressOf(), error);
    });
    return image;
}

std::string TileName(ZR::Interfaces::ITileResponse* response) {
    return "(" + std::to_string(response->GetX()) + ", " + std::to_string(response->GetY()) + ")";
}

} // namespace

Pixmill::ImageBase BuildMosaic(const MapServices::TileRange& range,
                               const std::vector<Core::Ptr<ZR::Interfaces::ITileResponse>>& responses,
                               std::int32_t epsg, const Extent& cornerTile) {
    if (responses.empty())
        throw std::out_of_range("invalid vector subscript");
    const Pixmill::ImageBase first(TileImage(responses.front().GetRaw()));
    const std::int32_t f = first.Width() / 256;
    if (f <= 0 || first.Width() > Limits::MaxTileSide)
        throw std::runtime_error("Tile " + TileName(responses.front().GetRaw()) + " of " +
                                 std::to_string(first.Width()) +
                                 " pixels does not fit the mosaic: tiles must be 256 to " +
                                 std::to_string(Limits::MaxTileSide) + " pixels wide");
    const std::int64_t side = static_cast<std::int64_t>(f) * 256;
    const std::int64_t columns = range.max.x - range.min.x + 1;
    const std::int64_t rows = range.max.y - range.min.y + 1;
    if (columns <= 0 || rows <= 0 || columns > (1 << 20) || rows > (1 << 20) ||
        static_cast<std::uint64_t>(columns * side) * static_cast<std::uint64_t>(rows * side) > Limits::MaxMosaicPixels)
        throw std::runtime_error("A mosaic of " + std::to_string(columns) + " x " + std::to_string(rows) +
                                 " tiles exceeds the limit of " + std::to_string(Limits::MaxMosaicPixels) + " pixels");
    const std::int32_t pixelType = first.GetImage()->GetPixelDataType();
    const Pixmill::ImageBase mosaic(static_cast<std::int32_t>(columns * side), static_cast<std::int32_t>(rows * side),
                                    pixelType);
    const Pixmill::PixelAccessor* target = mosaic.GetAccessor();

    for (const auto& response : responses) {
        const Pixmill::ImageBase tile(TileImage(response.GetRaw()));
        const Pixmill::PixelAccessor* source = tile.GetAccessor();
        // A tile of another size or pixel layout would be copied past its place in the mosaic.
        if (tile.Width() != side || tile.Height() != side || tile.GetImage()->GetPixelDataType() != pixelType ||
            source->columnStride != target->columnStride)
            throw std::runtime_error("Tile " + TileName(response.GetRaw()) + " of " + std::to_string(tile.Width()) +
                                     " x " + std::to_string(tile.Height()) +
                                     " pixels does not match the first tile of " + std::to_string(side) + " x " +
                                     std::to_string(side) + " pixels and pixel type " + std::to_string(pixelType));
        const std::int64_t x = response->GetX();
        const std::int64_t y = response->GetY();
        if (x < range.min.x || x > range.max.x || y < range.min.y || y > range.max.y)
            throw std::runtime_error("Tile " + TileName(response.GetRaw()) + " lies outside the tile range");
        const auto column = static_cast<std::int32_t>((x - range.min.x) * side);
        const auto row = static_cast<std::int32_t>((y - range.min.y) * side);
        const std::size_t rowBytes = static_cast<std::size_t>(source->rowStride);
        for (std::int32_t r = 0; r < tile.Height(); ++r)
            std::memcpy(mosaic.GetPixelAddress(column, row + r), tile.GetPixelAddress(0, r), rowBytes);
    }

    Core::Ptr<Pixmill::ITransform> transform;
    const double pixel = static_cast<double>(side);
    CreateTransformFromParams((cornerTile.max.x - cornerTile.min.x) / pixel,
                              -(cornerTile.max.y - cornerTile.min.y) / pixel, cornerTile.min.x, cornerTile.max.y, 0, 0,
                              transform.GetAddressOf());
    mosaic.GetImage()->SetEpsg(epsg);
    mosaic.GetImage()->SetTransform(transform.GetRaw());
    return mosaic;
}

Pixmill::ImageBase ReprojectMosaic(const Pixmill::ImageBase& mosaic, ZR::Interfaces::ICrs* serviceCrs,
                                   ZR::Interfaces::ICrs* targetCrs) {
    if (targetCrs == nullptr)
        return mosaic;
    const ZR::Spatial::Shape::CrsTransformationChoice transformation =
        ZR::Spatial::Shape::CreateCrsTransformation(serviceCrs, targetCrs);
    Core::Ptr<Pixmill::ITiffImage> reprojected =
        ZR::Spatial::Raster::RasterUtils::ReprojectImage(mosaic, transformation);
    if (!reprojected)
        throw std::runtime_error("pImage = null");
    reprojected->SetCompression(2);
    Pixmill::ImageBase result;
    result.SetImage(std::move(reprojected));
    return result;
}

Pixmill::ImageBase CropToBox(const Pixmill::ImageBase& image, const Extent& box) {
    Core::Ptr<Pixmill::ITransform> transform;
    if (!image.GetImage()->GetTransform(transform.GetAddressOf()) || !transform)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Pixmill::ITransform>());
    double px0 = 0, py0 = 0, px1 = 0, py1 = 0;
    transform->WorldToPixel(box.min.x, box.min.y, 0, &px0, &py0);
    transform->WorldToPixel(box.max.x, box.max.y, 0, &px1, &py1);
    const double width = image.Width();
    const double height = image.Height();
    const double x0 = std::clamp(px0, 0.0, width - 1);
    const double y0 = std::clamp(py1, 0.0, height - 1);
    const double w = std::clamp(std::clamp(px1, 0.0, width) - x0, 0.0, width);
    const double h = std::clamp(std::clamp(py0, 0.0, height) - y0, 0.0, height);
    Core::Ptr<Pixmill::ITiffImage> window;
    image.GetImage()->GetSubImage(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                  static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), window.GetAddressOf());
    if (window)
        window->SetCompression(2);
    Pixmill::ImageBase result;
    result.SetImage(std::move(window));
    return result;
}

} // namespace ZR::Spatial::Maps::impl
