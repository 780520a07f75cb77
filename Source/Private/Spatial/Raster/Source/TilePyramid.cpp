/*
 * Cuts a raster georeferenced in degrees into square Web Mercator tiles, saved as zoom/zoom_x_y
 * under a folder. WriteTilePyramid derives the extent from the image corners, picks the zoom range
 * from extent and pixel size, checks the tile total, then fills and saves one tile at a time. A
 * tile already on disk is opened and only its empty pixels are filled, so runs into the same
 * folder merge. The GenerateTiles overloads sit on top: they reproject a raster object or layer to
 * EPSG:4326 first, because the pyramid code treats world coordinates as longitude and latitude.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/TilePyramid.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Logger.h>
#include <ZR/Spatial/Raster/Limits.h>
#include <ZR/Spatial/Raster/RasterInterpolation.h>
#include <ZR/Spatial/Raster/RasterReprojection.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/RasterVisualization.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster {

namespace {

constexpr double kEarthRadius = 6378137.0;
constexpr double kPi = 3.14159265358979;
constexpr double kQuarterPi = 0.7853981633974475;
constexpr double kDegrees = 57.29577951308238;
// Web Mercator reaches the poles nowhere: latitudes are held inside its square.
constexpr double kMaximumLatitude = 85.0511287798066;
// Stops the search for the first zoom when the extent fits one tile at every level, as a single
// point does. The search for the last zoom also ends once it has reached this value.
constexpr std::int32_t kDeepestFirstZoom = 20;

double Latitude(double clamped) { return std::clamp(clamped, -kMaximumLatitude, kMaximumLatitude); }

double MercatorX(double longitude) { return longitude * kPi / 180.0 * kEarthRadius; }
// Grows without bound towards the poles, so it needs a latitude inside the Mercator square. The
// callers pass tile edges, which reach at most about 85.05 degrees, or pi times the radius (about
// 20037508 m).
double MercatorY(double latitude) {
    return std::log(std::tan(latitude * kPi / 180.0 * 0.5 + kQuarterPi)) * kEarthRadius;
}
double LatitudeOfMercatorY(double y) { return std::atan(std::sinh(y / kEarthRadius)) * kDegrees; }

double NormalisedU(double longitude) { return (longitude + 180.0) / 360.0; }
// Runs from 0 at the north edge through 0.5 at the equator to 1 at the south edge, so a northern
// latitude gives the smaller value and the smaller row. The clamp keeps tan and 1/cos finite for
// latitudes at the poles.
double NormalisedV(double latitude) {
    const double phi = Latitude(latitude) * kPi / 180.0;
    return (1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) * 0.5;
}

// Normalised coordinates this close to a tile edge count as on it.
constexpr double kEdgeTolerance = 1e-9;

// A tile index held inside the zoom level's grid.
std::int64_t HeldIndex(double index, double n) {
    // The negated comparison also catches NaN, which must not reach the integer cast.
    if (!(index >= 0))
        return 0;
    return static_cast<std::int64_t>(std::min(index, n - 1));
}

// The first tile of an extent's west or north edge: an edge on a tile border starts that tile.
std::int64_t FirstTileIndex(double normalised, double n) {
    // The tolerance is added after scaling by n, so it is a fraction of one tile at every zoom. A
    // border computed as 2.9999999999 still starts tile 3.
    return HeldIndex(std::floor(normalised * n + kEdgeTolerance), n);
}

// The last tile of an extent's east or south edge, never before its first one: an edge on a
// tile border ends the tile before it (the edge is exclusive).
std::int64_t LastTileIndex(double first, double last, double n) {
    // From 0.25 to 0.5 with n = 2, ceil(1 - 1e-9) - 1 gives 0, so only tile 0 is covered. An
    // extent of no width at 0.5 starts in tile 1 but would end in tile 0; the max lifts the end to
    // 1, so a range holds at least one tile.
    return std::max(FirstTileIndex(first, n), HeldIndex(std::ceil(last * n - kEdgeTolerance) - 1, n));
}

// Both ends are inclusive: columns 3 to 5 and rows 7 to 8 make 3 * 2 = 6 tiles.
struct Range {
    std::int64_t firstColumn, lastColumn, firstRow, lastRow;
    std::uint64_t Count() const {
        // Multiplied in 64 bits because a full grid at zoom 20 has 2^40 tiles, and the check
        // against the tile limit relies on the true count.
        return std::uint64_t(lastColumn - firstColumn + 1) * std::uint64_t(lastRow - firstRow + 1);
    }
};

std::string LastPixmillError(const char* fallback) {
    Core::Ptr<Core::IErrorCode> error;
    // The fallback is used when the library reports no error object, so the exceptions built from
    // this always carry some text.
    if (Pixmill_GetLastError(error.GetAddressOf()) && error)
        return std::string(error->GetMessage(), error->GetLength());
    return fallback;
}

enum class SourceKind { Rgb8, Float, Other };

// How pixels of the source are copied into tiles.
struct PixelRules {
    SourceKind kind;
    // Bytes of one whole source pixel over all its samples, for example 3 for three 8-bit samples.
    // A tile pixel may be wider, as when a fourth sample is added for alpha.
    std::uint64_t sourceBytes;
    std::int32_t bitsPerSample;
    bool hasExtraSamples;
};

// Decides whether a tile pixel may still be written. What counts as empty has to match what
// NewTile and CopyPixel leave behind, otherwise merging would overwrite earlier pixels or leave
// holes.
bool IsEmpty(const PixelRules& rules, const std::uint8_t* pixel, std::uint64_t tileBytes) {
    switch (rules.kind) {
    case SourceKind::Rgb8: {
        std::uint32_t value = 0;
        std::memcpy(&value, pixel, std::min<std::uint64_t>(tileBytes, 4));
        // On a little-endian machine the fourth byte is the top one, so the value is below
        // 0x1000000 exactly when alpha is 0. A three-byte pixel leaves that byte at 0 and
        // therefore always counts as empty.
        return value < 0x1000000u;
    }
    case SourceKind::Float:
        // Only the first sample is tested: a pixel whose first value is NaN is empty whatever its
        // other samples hold.
        if (rules.bitsPerSample == 64) {
            double value;
            std::memcpy(&value, pixel, sizeof value);
            return std::isnan(value);
        } else {
            float value;
            std::memcpy(&value, pixel, sizeof value);
            return std::isnan(value);
        }
    case SourceKind::Other: break;
    }
    std::uint32_t value = 0;
    // At most four bytes are looked at, so a wider pixel counts as empty when its first four bytes
    // are zero.
    std::memcpy(&value, pixel, std::min<std::uint64_t>(tileBytes, 4));
    return value == 0;
}

void CopyPixel(const PixelRules& rules, const std::uint8_t* source, std::uint8_t* pixel, std::uint64_t tileBytes) {
    // The smaller of the two sizes is copied, so neither the source pixel nor the tile pixel is
    // overrun when their sample counts differ.
    std::memcpy(pixel, source, std::min(rules.sourceBytes, tileBytes));
    if (rules.kind == SourceKind::Rgb8 && !rules.hasExtraSamples && tileBytes >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, source, std::min<std::uint64_t>(rules.sourceBytes, 4));
        // A source without its own alpha becomes opaque where it has colour. Pure black keeps
        // alpha 0, so IsEmpty still sees it as empty and a later image can fill it: (0, 0, 0)
        // stays open, (0, 0, 1) is final.
        if (value != 0)
            pixel[3] = 255;
    }
}

// Marks every sample of a floating-point tile as empty in the sense of IsEmpty. Sample sizes other
// than 32 and 64 bits are left untouched.
void FillWithNaN(Pixmill::ITiffImage* tile) {
    const std::int32_t bits = tile->GetBitsPerSample();
    const std::uint64_t values =
        std::uint64_t(tile->GetWidth()) * std::uint64_t(tile->GetHeight()) * std::uint64_t(tile->GetSamplesPerPixel());
    std::uint8_t* data = tile->GetData(0, 0);
    if (bits == 64) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (std::uint64_t i = 0; i < values; ++i)
            std::memcpy(data + i * 8, &nan, 8);
    } else if (bits == 32) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (std::uint64_t i = 0; i < values; ++i)
            std::memcpy(data + i * 4, &nan, 4);
    }
}

// An existing tile, opened for merging; it must have the tile size and a layout that
// takes the source's pixels.
Core::Ptr<Pixmill::ITiffImage> OpenTile(const std::string& path, std::int32_t pixelType, std::int32_t tileSize,
                                        Pixmill::ITiffImage* source) {
    Core::Ptr<Pixmill::ITiffImage> tile;
    // Pixel type 7 is opened as a general image and then converted; the other types are opened
    // directly as TIFF.
    if (pixelType == 7) {
        Core::Ptr<Pixmill::IImage> opened;
        if (!OpenImageA(path.c_str(), opened.GetAddressOf()) || !opened ||
            !ConvertImageToTiffImage(opened.GetRaw(), tile.GetAddressOf()) || !tile)
            throw std::runtime_error("Invalid file!");
    } else {
        if (!OpenTiffImageA(path.c_str(), tile.GetAddressOf()) || !tile)
            throw std::runtime_error("Invalid file!");
        tile->PrepareImage();
    }
    auto* tile2 = dynamic_cast<Pixmill::ITiffImage2*>(tile.GetRaw());
    if (tile2 == nullptr || !tile2->Prepare() || tile->GetData(0, 0) == nullptr)
        throw std::runtime_error("The tile " + path + " cannot be written: " + LastPixmillError("not in memory"));
    // Type 7 accepts three or four 8-bit samples whatever the source has, because CopyPixel
    // bridges that difference. The other types are copied byte for byte and so need the source's
    // sample size and count.
    const bool layout = pixelType == 7 ? tile->GetBitsPerSample() == 8 &&
                                             (tile->GetSamplesPerPixel() == 3 || tile->GetSamplesPerPixel() == 4)
                                       : tile->GetBitsPerSample() == source->GetBitsPerSample() &&
                                             tile->GetSamplesPerPixel() == source->GetSamplesPerPixel();
    if (tile->GetWidth() != tileSize || tile->GetHeight() != tileSize || !layout)
        throw std::runtime_error("The tile " + path + " has another size or pixel layout than the image's tiles");
    return tile;
}

Core::Ptr<Pixmill::ITiffImage> NewTile(std::int32_t pixelType, std::uint16_t sampleFormat, std::int32_t tileSize) {
    Core::Ptr<Pixmill::ITiffImage> tile;
    if (!CreateTiffImage(tileSize, tileSize, pixelType, tile.GetAddressOf()) || !tile)
        throw std::runtime_error(LastPixmillError("Unsupported PixelDataType specified!"));
    if (pixelType == 7) {
        tile->SetSampleFormat(1);
    } else {
        tile->SetSampleFormat(sampleFormat);
        // Without this a new float tile would not start out as NaN, and IsEmpty would refuse to
        // let its pixels be written.
        if (sampleFormat == 3)
            FillWithNaN(tile.GetRaw());
    }
    return tile;
}

} // namespace

// Takes a tile border, not a tile centre: x = 0 gives -180 and x = n gives 180. The east edge of
// tile x is therefore the value for x + 1.
double TileLongitude(double x, double n) { return x / n * 360.0 - 180.0; }
// Row 0 is the north edge at about 85.05 degrees and row n / 2 is the equator, so latitude falls
// as y grows.
double TileLatitude(double y, double n) { return std::atan(std::sinh(kPi - 2.0 * kPi * y / n)) * kDegrees; }

void WriteTilePyramid(const std::string& extension, Pixmill::ITiffImage* image, std::int32_t tileSize,
                      const std::filesystem::path& folder, const TilePyramidProgress& progress) {
    Core::CheckNotNull(image);
    bool cancel = false;
    // Without a georeference the outcome depends on the caller: a progress callback gets one
    // report of zeros and the call returns normally, while a call without a callback throws.
    if (!image->IsGeoTiff()) {
        if (!progress)
            throw std::runtime_error("The image has no georeference: no tiles can be made");
        progress(0, 0, 0, cancel);
        return;
    }
    if (tileSize < 1)
        throw std::runtime_error(Core::StringFormat("Invalid tile size %d", tileSize));
    const std::uint16_t sampleFormat = image->GetSampleFormat();
    const std::int32_t pixelType = image->GetPixelDataType();
    Core::Ptr<Pixmill::ITransform> transform;
    if (!image->GetTransform(transform.GetAddressOf()) || !transform)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
    double scale[3] = {}, model[3] = {}, rotation[3] = {};
    transform->GetParameters(scale, model, rotation);
    // The sign of the scale only tells the axis direction, for instance negative for north-up
    // rows, so sizes are taken as absolute values.
    const double pixelWidth = std::fabs(scale[0]), pixelHeight = std::fabs(scale[1]);
    const std::int32_t width = image->GetWidth(), height = image->GetHeight();
    const PixelRules rules{pixelType == 7 ? SourceKind::Rgb8
                                          : (sampleFormat == 3 ? SourceKind::Float : SourceKind::Other),
                           std::uint64_t(image->GetSamplesPerPixel()) * std::uint64_t(image->GetBitsPerSample() / 8),
                           image->GetBitsPerSample(), image->GetExtraSampleCount() > 0};

    Extent extent = EmptyExtent();
    // All four corners are mapped because a flipped or rotated image can have its extremes at any
    // of them.
    const double cornerPixels[4][2] = {
        {0, 0}, {0, double(height)}, {double(width), double(height)}, {double(width), 0}};
    for (const auto& corner : cornerPixels) {
        double x = 0, y = 0, z = 0;
        transform->PixelToWorld(corner[0], corner[1], &x, &y, &z);
        ExtendExtent(extent.data(), x, y);
    }
    for (double value : extent)
        if (!std::isfinite(value))
            throw std::runtime_error("The image's extent is not finite");
    const double uWest = NormalisedU(extent[0]), uEast = NormalisedU(extent[2]);
    const double vSouth = NormalisedV(extent[1]), vNorth = NormalisedV(extent[3]);

    std::int32_t firstZoom = 0;
    // Looks one zoom ahead and climbs while the whole extent still lies in one tile there. The
    // result is the deepest zoom, up to the cap, that shows the image in a single tile; an extent
    // crossing a zoom-13 border inside one zoom-12 tile stops at 12.
    while (firstZoom < kDeepestFirstZoom) {
        const double n = std::pow(2.0, firstZoom + 1);
        if (FirstTileIndex(uWest, n) != LastTileIndex(uWest, uEast, n) ||
            FirstTileIndex(vNorth, n) != LastTileIndex(vNorth, vSouth, n))
            break;
        ++firstZoom;
    }
    std::int32_t lastZoom = firstZoom;
    for (;;) {
        const std::int32_t zoom = lastZoom + 1;
        const double n = std::pow(2.0, zoom);
        // A deeper zoom is taken while its pixels are no finer than the source's in width or,
        // failing that, in height. With 256-pixel tiles and source pixels of 6e-5 degrees, zoom 14
        // (8.58e-5) is accepted by width, whereas zoom 15 (4.29e-5) is not.
        bool accept = 360.0 / (n * tileSize) >= pixelWidth;
        if (!accept) {
            const double row = double(LastTileIndex(vNorth, vSouth, n));
            // Tile height in degrees varies with latitude, so it is measured on the extent's
            // southernmost row.
            accept = std::fabs(TileLatitude(row, n) - TileLatitude(row + 1, n)) / tileSize >= pixelHeight;
        }
        if (!accept)
            break;
        lastZoom = zoom;
        if (lastZoom >= kDeepestFirstZoom)
            break;
    }

    std::vector<Range> ranges;
    std::uint64_t total = 0;
    for (std::int32_t zoom = firstZoom; zoom <= lastZoom; ++zoom) {
        const double n = std::pow(2.0, zoom);
        ranges.push_back({FirstTileIndex(uWest, n), LastTileIndex(uWest, uEast, n), FirstTileIndex(vNorth, n),
                          LastTileIndex(vNorth, vSouth, n)});
        total += ranges.back().Count();
    }
    // Checked before any folder is created, so an oversized request leaves the disk unchanged. The
    // same total is later reported to the progress callback.
    if (total > RasterLimits::MaximumPyramidTiles)
        throw std::runtime_error(Core::StringFormat(
            "A pyramid of %llu tiles is above MaximumPyramidTiles (%llu)", static_cast<unsigned long long>(total),
            static_cast<unsigned long long>(RasterLimits::MaximumPyramidTiles)));

    Pixmill::ImageBase reader;
    reader.SetImage(Core::Ptr<Pixmill::ITiffImage>(image));
    Pixmill::PixelAccessor* accessor = reader.GetAccessor();
    std::vector<double> longitudes(static_cast<std::size_t>(tileSize)), latitudes(static_cast<std::size_t>(tileSize));
    std::int64_t done = 0;
    for (std::int32_t zoom = firstZoom; zoom <= lastZoom; ++zoom) {
        const double n = std::pow(2.0, zoom);
        const Range& range = ranges[static_cast<std::size_t>(zoom - firstZoom)];
        const std::filesystem::path zoomFolder = folder / std::to_string(zoom);
        std::filesystem::create_directories(zoomFolder);
        for (std::int64_t y = range.firstRow; y <= range.lastRow; ++y) {
            for (std::int64_t x = range.firstColumn; x <= range.lastColumn; ++x) {
                const std::string name = std::to_string(zoom) + "_" + std::to_string(x) + "_" + std::to_string(y);
                const std::string path = (zoomFolder / (name + extension)).string();
                Core::Ptr<Pixmill::ITiffImage> tile = std::filesystem::exists(path)
                                                          ? OpenTile(path, pixelType, tileSize, image)
                                                          : NewTile(pixelType, sampleFormat, tileSize);
                const double west = TileLongitude(double(x), n), east = TileLongitude(double(x + 1), n);
                const double north = TileLatitude(double(y), n), south = TileLatitude(double(y + 1), n);
                const double westMetres = MercatorX(west), eastMetres = MercatorX(east);
                const double northMetres = MercatorY(north), southMetres = MercatorY(south);
                // Tile rows are evenly spaced in Mercator metres, columns in longitude (the same thing).
                for (std::int32_t j = 0; j < tileSize; ++j)
                    longitudes[std::size_t(j)] = west + (east - west) / tileSize * (j + 0.5);
                // Stepping evenly in latitude would shift rows inside the tile, so each row centre
                // is stepped in metres and converted back. The 0.5 picks the centre of the pixel
                // instead of its edge.
                for (std::int32_t i = 0; i < tileSize; ++i)
                    latitudes[std::size_t(i)] =
                        LatitudeOfMercatorY(northMetres + (southMetres - northMetres) / tileSize * (i + 0.5));

                const std::uint64_t tileBytes =
                    std::uint64_t(tile->GetSamplesPerPixel()) * std::uint64_t(tile->GetBitsPerSample() / 8);
                std::uint8_t* pixels = tile->GetData(0, 0);
                for (std::int32_t i = 0; i < tileSize; ++i) {
                    std::uint8_t* pixel = pixels + std::uint64_t(i) * std::uint64_t(tileSize) * tileBytes;
                    for (std::int32_t j = 0; j < tileSize; ++j, pixel += tileBytes) {
                        // Pixels already holding data win, so with overlapping images the one
                        // written first stays visible.
                        if (!IsEmpty(rules, pixel, tileBytes))
                            continue;
                        double px = 0, py = 0;
                        transform->WorldToPixel(longitudes[std::size_t(j)], latitudes[std::size_t(i)], 0.0, &px, &py);
                        // Written as a negation so that NaN is rejected too. Past this point the
                        // casts below truncate to a valid column and row, which makes this
                        // nearest-pixel sampling without blending.
                        if (!(px >= 0 && py >= 0 && px < width && py < height))
                            continue;
                        CopyPixel(
                            rules,
                            accessor->GetPixelAddress(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)),
                            pixel, tileBytes);
                    }
                }
                if (rules.kind == SourceKind::Other)
                    for (std::int32_t s = 0; s < image->GetExtraSampleCount(); ++s)
                        tile->SetExtraSample(s, image->GetExtraSample(s));

                tile->SetCompression(2);
                // NewTile has already set this on new tiles; here it also reaches tiles opened
                // from disk.
                if (pixelType != 7)
                    tile->SetSampleFormat(sampleFormat);
                Core::Ptr<Pixmill::ITransform> tileTransform;
                // The pixel height is negative because rows run south from the north-west corner.
                // At zoom 0 with 256-pixel tiles both sizes are about 156543 m.
                if (!CreateTransformFromParams((eastMetres - westMetres) / tileSize,
                                               -((northMetres - southMetres) / tileSize), westMetres, northMetres, 0, 0,
                                               tileTransform.GetAddressOf()) ||
                    !tileTransform)
                    Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
                tile->SetTransform(tileTransform.GetRaw());
                tile->SetEpsg(3857);
                // Every tile of the range is saved, even if no source pixel fell into it.
                if (!tile->SaveToFile(path.c_str()))
                    throw std::runtime_error("The tile " + path + " cannot be saved: " + LastPixmillError("unknown"));
                ++done;
                if (progress) {
                    progress(done, static_cast<std::int64_t>(total), zoom, cancel);
                    // Cancelling is not an error: the call returns normally, and the tiles saved
                    // so far, including the one just reported, stay on disk.
                    if (cancel)
                        return;
                }
            }
        }
    }
}

namespace RasterUtils {

namespace {

constexpr const char* kGenerateTiles = "ZR::Spatial::Raster::RasterUtils::GenerateTiles";

ZR::Spatial::Shape::CrsTransformationChoice ToWgs84(ZR::Interfaces::IRasterLayer* layer) {
    // The layer's source system is preferred, and its target system serves only when there is no
    // source.
    ZR::Interfaces::ICrs* source = layer->GetSourceCrs() != nullptr ? layer->GetSourceCrs() : layer->GetTargetCrs();
    const Core::Ptr<ZR::Interfaces::ICrs> target = ZR::Spatial::Projection::CrsFromEpsg(4326);
    return ZR::Spatial::Shape::CreateCrsTransformation(source, target.GetRaw());
}

// Shared end of both GenerateTiles overloads. The image must be in degrees before WriteTilePyramid
// sees it, hence the reprojection first. The empty progress callback means that a result without
// georeference throws instead of being skipped silently.
void WriteTiles(const Pixmill::ImageBase& image, const ZR::Spatial::Shape::CrsTransformationChoice& transformation,
                const std::filesystem::path& folder) {
    const Core::Ptr<Pixmill::ITiffImage> reprojected = ReprojectImage(image, transformation);
    const Core::Ptr<Pixmill::ITiffImage> filled = InterpolateImage(reprojected.GetRaw());
    WriteTilePyramid(".tif", filled.GetRaw(), 256, folder, TilePyramidProgress());
    Platform::Logger::Log(4, kGenerateTiles, __FILE__, __LINE__, "Tileset created");
}

} // namespace

void GenerateTiles(ZR::Interfaces::IRasterObject* object, bool visualise, const std::filesystem::path& folder) {
    Core::CheckNotNull(object);
    ZR::Interfaces::IRasterLayer* layer = object->GetRasterLayer();
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterLayer>());
    // Taken from the layer, not the object, so the object must belong to one; this applies to raw
    // values as well as to rendered ones.
    const ZR::Spatial::Shape::CrsTransformationChoice transformation = ToWgs84(layer);
    Pixmill::ImageBase image;
    // Either the rendered picture or the object's own image is tiled. That choice also decides the
    // tiles' pixel type, and with it which pixels count as empty.
    if (visualise) {
        RasterObjectVisualization visualization(Core::Ptr<ZR::Interfaces::IRasterObject>(object), false);
        visualization.Visualize();
        image = visualization.GetImage();
    } else {
        image = Pixmill::ImageBase(object->GetImage());
    }
    WriteTiles(image, transformation, folder);
}

void GenerateTiles(ZR::Interfaces::IRasterLayer* layer, const std::filesystem::path& folder) {
    Core::CheckNotNull(layer);
    const ZR::Spatial::Shape::CrsTransformationChoice transformation = ToWgs84(layer);
    // A layer is always rendered before tiling; unlike the object overload, there is no path for
    // an object's own image.
    RasterLayerVisualization visualization{Core::Ptr<ZR::Interfaces::IRasterLayer>(layer)};
    visualization.swapRedBlue = false;
    visualization.useObjectLimits = false;
    visualization.rgbMode = false;
    visualization.Visualize();
    WriteTiles(visualization.GetImage(), transformation, folder);
}

} // namespace RasterUtils

} // namespace ZR::Spatial::Raster
