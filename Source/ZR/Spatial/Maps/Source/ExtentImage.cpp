/*
 * Turns downloaded tiles into one georeferenced image and can reproject or crop it. BuildMosaic
 * copies the tiles into a grid and attaches an EPSG code and a transform; ReprojectMosaic carries
 * the image into another CRS; CropToBox uses the image's transform to find the pixels of a box.
 * The box must therefore be in the CRS of the image being cropped, which after a reprojection is
 * the target CRS.
 */
#include "ExtentImage.h"

#include "Limits.h"

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Pixmill/Exports.h>
#include <ZR/Spatial/Raster/RasterReprojection.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Maps::impl {

namespace {

// CallChecked supplies the error slot for the call. BuildMosaic asks each response once and keeps
// the images, so type selection and copying work on the same objects.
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

// Samples per pixel of the 8-bit grey, RGB and RGBA pixel types; 0 for other types.
int EightBitSamples(std::int32_t pixelType) {
    switch (pixelType) {
    case 1: return 1;
    case 7: return 3;
    case 4: return 4;
    // Zero also serves as the mark for a type that RowToRgba cannot convert; MosaicPixelType tests
    // for it before it lets types mix.
    default: return 0;
    }
}

// The pixel type of the mosaic: the tiles' one type, or RGBA when 8-bit grey, RGB and
// RGBA tiles meet (services write opaque tiles without alpha); 0 when the types cannot meet.
std::int32_t MosaicPixelType(const std::vector<Pixmill::ImageBase>& tiles) {
    // The list must not be empty; BuildMosaic makes sure of that.
    const std::int32_t first = tiles.front().GetImage()->GetPixelDataType();
    bool mixed = false;
    for (const Pixmill::ImageBase& tile : tiles) {
        const std::int32_t type = tile.GetImage()->GetPixelDataType();
        if (type == first)
            continue;
        // One tile outside the three 8-bit types is enough to rule out a mixture, whichever side
        // of the comparison it is on.
        if (EightBitSamples(type) == 0 || EightBitSamples(first) == 0)
            return 0;
        mixed = true;
    }
    // A uniform set keeps its type even if it is not an 8-bit one. Types 7, 7 give 7, while 7, 4
    // give 4; grey with RGB (1, 7) also gives 4, although neither has alpha.
    return mixed ? 4 : first;
}

// One row of 8-bit pixels of `samples` samples each as RGBA (grey to three equal
// channels, opaque where there is no alpha).
void RowToRgba(const std::uint8_t* source, int samples, std::uint8_t* target, std::int32_t width) {
    // Pixels must be packed, one byte per sample, for the pointer steps to be right. A grey 90
    // becomes 90, 90, 90, 255 and an RGB 10, 20, 30 becomes 10, 20, 30, 255.
    for (std::int32_t x = 0; x < width; ++x, source += samples, target += 4) {
        if (samples == 1) {
            target[0] = target[1] = target[2] = source[0];
            target[3] = 255;
        } else {
            target[0] = source[0];
            target[1] = source[1];
            target[2] = source[2];
            target[3] = samples == 4 ? source[3] : 255;
        }
    }
}

} // namespace

Pixmill::ImageBase BuildMosaic(const MapServices::TileRange& range,
                               const std::vector<Core::Ptr<ZR::Interfaces::ITileResponse>>& responses,
                               std::int32_t epsg, const Extent& cornerTile) {
    // The first response sets the tile size and the fallback pixel type, so there has to be one.
    if (responses.empty())
        throw std::out_of_range("invalid vector subscript");
    const Pixmill::ImageBase first(TileImage(responses.front().GetRaw()));
    // Integer division finds how many times 256 fits: 512 gives 2 and a side of 512. A width of
    // 300 gives 1 and a side of 256, so that tile passes here but is refused by the size
    // comparison in the copy loop. In effect widths must be multiples of 256.
    const std::int32_t f = first.Width() / 256;
    if (f <= 0 || first.Width() > Limits::MaxTileSide)
        throw std::runtime_error("Tile " + TileName(responses.front().GetRaw()) + " of " +
                                 std::to_string(first.Width()) +
                                 " pixels does not fit the mosaic: tiles must be 256 to " +
                                 std::to_string(Limits::MaxTileSide) + " pixels wide");
    const std::int64_t side = static_cast<std::int64_t>(f) * 256;
    // Both ends of the range belong to it, hence the plus one: x from 10 to 12 is three columns.
    const std::int64_t columns = range.max.x - range.min.x + 1;
    const std::int64_t rows = range.max.y - range.min.y + 1;
    // The conditions are evaluated from left to right, so the products are formed only once both
    // counts are known to lie between 1 and 2^20. Three by two tiles of 256 pixels count as 768 x
    // 512 = 393,216 pixels.
    if (columns <= 0 || rows <= 0 || columns > (1 << 20) || rows > (1 << 20) ||
        static_cast<std::uint64_t>(columns * side) * static_cast<std::uint64_t>(rows * side) > Limits::MaxMosaicPixels)
        throw std::runtime_error("A mosaic of " + std::to_string(columns) + " x " + std::to_string(rows) +
                                 " tiles exceeds the limit of " + std::to_string(Limits::MaxMosaicPixels) + " pixels");
    // The remaining images are fetched after the size check, so an oversized range is refused
    // before they are requested.
    std::vector<Pixmill::ImageBase> tiles;
    tiles.reserve(responses.size());
    tiles.push_back(first);
    for (std::size_t k = 1; k < responses.size(); ++k)
        tiles.emplace_back(TileImage(responses[k].GetRaw()));
    const std::int32_t firstType = first.GetImage()->GetPixelDataType();
    const std::int32_t mosaicType = MosaicPixelType(tiles);
    // When the types cannot meet, the mosaic takes the first tile's type; the loop below then
    // stops at the first tile that differs and can name it in the message.
    const std::int32_t pixelType = mosaicType != 0 ? mosaicType : firstType;
    const Pixmill::ImageBase mosaic(static_cast<std::int32_t>(columns * side), static_cast<std::int32_t>(rows * side),
                                    pixelType);
    const Pixmill::PixelAccessor* target = mosaic.GetAccessor();

    for (std::size_t k = 0; k < responses.size(); ++k) {
        const auto& response = responses[k];
        const Pixmill::ImageBase& tile = tiles[k];
        const Pixmill::PixelAccessor* source = tile.GetAccessor();
        const std::int32_t tileType = tile.GetImage()->GetPixelDataType();
        // Tiles of other types are converted to the mosaic's; a tile of another size or a
        // type that cannot be converted would be copied past its place in the mosaic.
        const bool convert = tileType != pixelType && mosaicType != 0;
        if (tile.Width() != side || tile.Height() != side || (!convert && tileType != pixelType) ||
            (!convert && source->columnStride != target->columnStride))
            throw std::runtime_error("Tile " + TileName(response.GetRaw()) + " of " + std::to_string(tile.Width()) +
                                     " x " + std::to_string(tile.Height()) + " pixels and pixel type " +
                                     std::to_string(tileType) + " does not match the first tile of " +
                                     std::to_string(side) + " x " + std::to_string(side) + " pixels and pixel type " +
                                     std::to_string(firstType));
        const std::int64_t x = response->GetX();
        const std::int64_t y = response->GetY();
        // The position is computed from the response's own coordinates and not from its index, so
        // responses may come in any order, but one outside the range would be written outside the
        // image.
        if (x < range.min.x || x > range.max.x || y < range.min.y || y > range.max.y)
            throw std::runtime_error("Tile " + TileName(response.GetRaw()) + " lies outside the tile range");
        // Offsets count from the range's minimum, with y growing downwards. For a minimum of (10,
        // 20) and a side of 256, tile (12, 21) starts at column 512 and row 256.
        const auto column = static_cast<std::int32_t>((x - range.min.x) * side);
        const auto row = static_cast<std::int32_t>((y - range.min.y) * side);
        const std::size_t rowBytes = static_cast<std::size_t>(source->rowStride);
        // Copying goes row by row because consecutive rows of a tile are a whole mosaic row apart
        // in the target.
        for (std::int32_t r = 0; r < tile.Height(); ++r) {
            if (convert)
                RowToRgba(tile.GetPixelAddress(0, r), EightBitSamples(tileType),
                          mosaic.GetPixelAddress(column, row + r), tile.Width());
            else
                std::memcpy(mosaic.GetPixelAddress(column, row + r), tile.GetPixelAddress(0, r), rowBytes);
        }
    }

    Core::Ptr<Pixmill::ITransform> transform;
    const double pixel = static_cast<double>(side);
    // The corner tile's extent divided by its side gives the pixel size: 1024 units over 256
    // pixels is 4 units per pixel. The y step is negative because rows run down from the top, and
    // the origin is the tile's upper left corner (min.x, max.y). The extent must be in the CRS
    // that the EPSG code names.
    CreateTransformFromParams((cornerTile.max.x - cornerTile.min.x) / pixel,
                              -(cornerTile.max.y - cornerTile.min.y) / pixel, cornerTile.min.x, cornerTile.max.y, 0, 0,
                              transform.GetAddressOf());
    mosaic.GetImage()->SetEpsg(epsg);
    mosaic.GetImage()->SetTransform(transform.GetRaw());
    return mosaic;
}

Pixmill::ImageBase ReprojectMosaic(const Pixmill::ImageBase& mosaic, ZR::Interfaces::ICrs* serviceCrs,
                                   ZR::Interfaces::ICrs* targetCrs) {
    // No target means no work: the mosaic is returned with the georeference it already has.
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
    // Without a transform the box cannot be related to pixels, so the image must already be
    // georeferenced.
    if (!image.GetImage()->GetTransform(transform.GetAddressOf()) || !transform)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Pixmill::ITransform>());
    double px0 = 0, py0 = 0, px1 = 0, py1 = 0;
    // The box minimum is its lower left corner, so px0 is the left edge and py0 the bottom one;
    // the maximum gives the right edge px1 and the top edge py1. That is why the vertical start
    // below uses py1 and the height is py0 - py1.
    transform->WorldToPixel(box.min.x, box.min.y, 0, &px0, &py0);
    transform->WorldToPixel(box.max.x, box.max.y, 0, &px1, &py1);
    // The pixel window as gdal_translate -projwin takes it: the start floored (with a
    // thousandth of a pixel to spare), the size rounded from the unrounded span; then
    // clipped to the image.
    const double width = image.Width();
    const double height = image.Height();
    // With px0 = 10.4 and px1 = 20.2 the start is 10, the span 9.8 rounds to 10 and the right edge
    // is 20. The small margin turns 9.9995 into 10, where a bare floor would give 9.
    const double left = std::floor(px0 + 0.001);
    const double top = std::floor(py1 + 0.001);
    const double right = left + std::floor(px1 - px0 + 0.5);
    const double bottom = top + std::floor(py0 - py1 + 0.5);
    // The image needs at least one pixel in each direction, as clamp requires an upper bound not
    // below the lower. With an image width of 256, a window from -5 to 20 starts at 0 and is 20
    // wide: the part outside is cut off, not shifted.
    const double x0 = std::clamp(left, 0.0, width - 1);
    const double y0 = std::clamp(top, 0.0, height - 1);
    const double w = std::clamp(std::clamp(right, 0.0, width) - x0, 0.0, width);
    const double h = std::clamp(std::clamp(bottom, 0.0, height) - y0, 0.0, height);
    Core::Ptr<Pixmill::ITiffImage> window;
    image.GetImage()->GetSubImage(static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                  static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), window.GetAddressOf());
    // Compression is set only if a window came back; otherwise the result is built around a null
    // image.
    if (window)
        window->SetCompression(2);
    Pixmill::ImageBase result;
    result.SetImage(std::move(window));
    return result;
}

} // namespace ZR::Spatial::Maps::impl
