// A mosaic of 50 float GeoTIFF tiles as a whole process, against gdalbuildvrt and
// gdal_translate over the same files:
//   RasterMosaic.Bench make <folder>          writes the 50 tiles once (10 x 5 tiles of
//                                             1024 x 1024 at 10 m in EPSG:3794, 32 pixels
//                                             of overlap, one ramp across them all)
//   RasterMosaic.Bench mosaic <folder> <out>  loads the folder into a raster layer, mosaics
//                                             its objects onto their union and saves it
//   RasterMosaic.Bench compare <a> <b>        exit 0 when the two files hold the same
//                                             pixels, grid and system (GDAL reads both)
// Timed from outside, in turn with the peer:
//   farm-bench --vs "sh -c 'gdalbuildvrt -q m.vrt F/*.tif && gdal_translate -q m.vrt g.tif'"
//              -- RasterMosaic.Bench mosaic F o.tif
#include "BenchSmoke.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterMosaic.h>

#include <Core/Ptr.h>

#include <gdal/gdal.h>
#include <gdal/ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ZR::Spatial::Raster::impl::RasterLayer;

// Neighbouring tiles share Overlap pixels, so a tile adds only Side - Overlap new columns or rows.
// Epsg is written into the tiles by Make and into the result by Mosaic, and Compare then checks
// the system.
constexpr int Columns = 10, Rows = 5, Overlap = 32, Epsg = 3794;
// Must stay above Overlap, or the step between tiles in Make is no longer positive: 1024 gives 992
// and 128 gives 96.
const int Side = ZrBench::Sized(1024, 128);
// West and North are the outer top left corner of tile 0, 0. Mosaic divides by Pixel to turn
// metres into a pixel count, so it fits only tiles made with this pixel size.
constexpr double Pixel = 10.0, West = 400000.0, North = 150000.0;

int Make(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, Epsg);
    std::vector<float> pixels(std::size_t(Side) * Side);
    const int step = Side - Overlap;
    // Width in pixels of the whole grid, 10 * 992 + 32 = 9952 at full size, used as the row stride
    // of the ramp. It is a double so that the ramp is computed in double and rounded to float
    // once.
    const double width = double(Columns * step + Overlap);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            const std::string path = (folder / ("t" + std::to_string(r) + "_" + std::to_string(c) + ".tif")).string();
            GDALDatasetH dataset = GDALCreate(driver, path.c_str(), Side, Side, 1, GDT_Float32, nullptr);
            if (dataset == nullptr)
                throw std::runtime_error("Cannot create " + path);
            // Rows run south, hence the negative pixel height. At full size tile 1, 1 starts at x
            // = 400000 + 992 * 10 = 409920 and y = 150000 - 9920 = 140080.
            double transform[6] = {West + c * step * Pixel, Pixel, 0, North - r * step * Pixel, 0, -Pixel};
            GDALSetGeoTransform(dataset, transform);
            GDALSetSpatialRef(dataset, srs);
            // The value depends on the position in the whole grid, not in the tile: x = 992 in
            // column 0 and x = 0 in column 1 both give y * 9952 + 992 in the first row of tiles.
            // Overlaps therefore hold identical floats, even above 2^24 where float rounds, and it
            // does not matter which tile a mosaic takes them from.
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x)
                    pixels[std::size_t(y) * Side + x] = float((r * step + y) * width + (c * step + x));
            if (GDALRasterIO(GDALGetRasterBand(dataset, 1), GF_Write, 0, 0, Side, Side, pixels.data(), Side, Side,
                             GDT_Float32, 0, 0) != CE_None)
                throw std::runtime_error("Cannot write " + path);
            // Closing flushes the tile to disk; until then the file may be incomplete.
            GDALClose(dataset);
        }
    OSRDestroySpatialReference(srs);
    return 0;
}

// A failed load or save prints its reason and returns 1; the other failures throw and main turns
// them into 1 as well.
int Mosaic(const std::string& folder, const std::string& output) {
    auto tiles = Core::MakeObject<RasterLayer>();
    auto loaded = tiles->LoadFromFolder(folder);
    if (!loaded.Success) {
        std::fprintf(stderr, "%s\n", loaded.Message.c_str());
        return 1;
    }
    std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>> sources;
    double minX = std::numeric_limits<double>::max(), minY = minX;
    // lowest() is the most negative double, while min() would be the smallest positive one and
    // would spoil the maximum for negative coordinates.
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (std::size_t i = 0; i < tiles->GetRasterObjectCount(); ++i) {
        sources.emplace_back(tiles->GetRasterObject(i));
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
        if (!sources.back()->GetExtent(box.GetAddressOf()) || !box)
            throw std::runtime_error("A tile has no extent");
        minX = std::min(minX, box->GetBox()->min.x);
        minY = std::min(minY, box->GetBox()->min.y);
        maxX = std::max(maxX, box->GetBox()->max.x);
        maxY = std::max(maxY, box->GetBox()->max.y);
    }
    auto mosaic = Core::MakeObject<RasterLayer>(minX, minY, maxX, maxY);
    mosaic->SetSourceCrs(tiles->GetSourceCrs());
    mosaic->SetTargetCrs(tiles->GetSourceCrs());
    // Rounded, not truncated, since a quotient that lands just under a whole number would lose a
    // column. At full size (499520 - 400000) / 10 gives 9952.
    const auto width = static_cast<std::int32_t>(std::lround((maxX - minX) / Pixel));
    const auto height = static_cast<std::int32_t>(std::lround((maxY - minY) / Pixel));
    Core::Ptr<ZR::Interfaces::IRasterObject> target(mosaic->CreateRasterObject(width, height));
    if (!target)
        throw std::runtime_error("Cannot make the mosaic's object");
    // The target already has the union's extent and size here, so this step only has to fill its
    // pixels from the tiles.
    ZR::Spatial::Raster::MosaicIntoRasterObject(target, sources);
    Pixmill::ITiffImage* image = target->GetImage();
    image->SetEpsg(Epsg);
    // Uncompressed, as gdal_translate writes by default.
    image->SetCompression(1);
    if (!image->SaveToFile(output.c_str())) {
        std::fprintf(stderr, "Cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

// Same size, geotransform, system and pixels (NaN equal to NaN).
int Compare(const std::string& a, const std::string& b) {
    GDALAllRegister();
    GDALDatasetH first = GDALOpen(a.c_str(), GA_ReadOnly), second = GDALOpen(b.c_str(), GA_ReadOnly);
    if (first == nullptr || second == nullptr)
        throw std::runtime_error("Cannot open both files");
    const int w = GDALGetRasterXSize(first), h = GDALGetRasterYSize(first);
    // Must come before the reads: both buffers take their length from the first file, and both
    // reads use its width and height.
    if (w != GDALGetRasterXSize(second) || h != GDALGetRasterYSize(second)) {
        std::fprintf(stderr, "sizes differ\n");
        return 1;
    }
    double g1[6], g2[6];
    GDALGetGeoTransform(first, g1);
    GDALGetGeoTransform(second, g2);
    // The tolerance is absolute and applies to origin and pixel size alike. A pixel size off by
    // 1e-6 m shifts the far edge of 9952 columns by about 1 cm.
    for (int i = 0; i < 6; ++i)
        if (std::fabs(g1[i] - g2[i]) > 1e-6) {
            std::fprintf(stderr, "geotransforms differ at %d: %.17g %.17g\n", i, g1[i], g2[i]);
            return 1;
        }
    if (OSRIsSame(GDALGetSpatialRef(first), GDALGetSpatialRef(second)) == 0) {
        std::fprintf(stderr, "systems differ\n");
        return 1;
    }
    // Both bands are held whole in memory, about 199 MB each for a 9952 x 4992 mosaic. GDAL
    // converts to float on reading, so the stored sample type is not compared.
    std::vector<float> r1(std::size_t(w) * h), r2(r1.size());
    if (GDALRasterIO(GDALGetRasterBand(first, 1), GF_Read, 0, 0, w, h, r1.data(), w, h, GDT_Float32, 0, 0) != CE_None ||
        GDALRasterIO(GDALGetRasterBand(second, 1), GF_Read, 0, 0, w, h, r2.data(), w, h, GDT_Float32, 0, 0) != CE_None)
        throw std::runtime_error("Cannot read both files");
    std::size_t differing = 0;
    // Values must match exactly, without a tolerance. NaN never equals itself, so the second test
    // keeps pixels that are NaN in both files from being counted.
    for (std::size_t k = 0; k < r1.size(); ++k)
        if (!(r1[k] == r2[k] || (std::isnan(r1[k]) && std::isnan(r2[k]))))
            ++differing;
    GDALClose(first);
    GDALClose(second);
    std::printf("%zu of %zu pixels differ\n", differing, r1.size());
    return differing == 0 ? 0 : 1;
}

} // namespace

// Exits with 0 on success, 1 on a failure or a difference, and 2 when the command is unknown or
// has the wrong number of arguments, which falls through to the usage text.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "make" && argc == 3)
            return Make(argv[2]);
        if (command == "mosaic" && argc == 4)
            return Mosaic(argv[2], argv[3]);
        if (command == "compare" && argc == 4)
            return Compare(argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: RasterMosaic.Bench make <folder> | mosaic <folder> <out.tif> | compare <a> <b>\n");
    return 2;
}
