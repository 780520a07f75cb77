#pragma once

// The catalogue of the local raster products and of the two database layers shown as
// products: where each product's local copy lies, the name by which the rest of the program
// refers to it, and its title and description. Computed from constants and the module
// instance's raster folder; nothing is read from disk or from the server.

#include <Core/Ptr.h>
#include <Tarsel/IModuleInstance.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Tarsel::Products {

namespace Raster::Vegetation {

// The vegetation layer of a model; the names are folder names too.
enum class Type : std::int32_t { Dtm = 0, LowVeg = 1, MidVeg = 2, HighVeg = 3 };

// "Dtm", "LowVeg", "MidVeg", "HighVeg"; the empty text for a value outside the enumeration.
std::string ToString(Type type);

} // namespace Raster::Vegetation

struct RasterProduct {
    // root / relative folder / folder name / level. The name is relative folder and folder
    // name joined, "/" and "\" replaced by "_"; the title starts as the name.
    static RasterProduct FromFolder(const std::filesystem::path& root, const std::filesystem::path& relativeFolder,
                                    const std::string& folderName, std::int32_t level);
    // The product of a shapefile: its folder (separator kept) as root and path, its file name
    // without extension as name and title.
    static RasterProduct FromShapefile(const std::filesystem::path& shapefile);

    std::filesystem::path path;
    std::filesystem::path root;
    std::string folderName;
    std::string name;
    std::string title;       // UTF-8
    std::string description; // UTF-8
    std::int32_t level = 1000;
    std::int32_t category = 0;
};

struct RasterProductEntry {
    RasterProduct product;
    RasterProduct rendered;
    bool flag = false;
};

struct TableProduct {
    std::vector<std::filesystem::path> sources;
    std::string name;
    std::string title;       // UTF-8
    std::string description; // UTF-8
};

using Raster::Vegetation::Type;
using Instance = Core::Ptr<Tarsel::IModuleInstance>;

// Each fails with "Unsupported" for a type outside the enumeration.
RasterProduct CreateVegetationModelProduct(const Instance& instance, Type type);
RasterProduct CreateRenderedVegetationModelProduct(const Instance& instance, Type type);
RasterProduct CreateVegetationGrowthProduct(const Instance& instance, Type type);
RasterProduct CreateRenderedVegetationGrowthProduct(const Instance& instance, Type type);
RasterProduct CreateVegetationDateMapProduct(const Instance& instance, Type type);
RasterProduct CreateRenderedVegetationDateMapProduct(const Instance& instance, Type type);

RasterProduct CreateTerrainNormalsProduct(const Instance& instance);
RasterProduct CreateVegetationMaskProduct(const Instance& instance);
RasterProduct CreateAllowedVegetationHeightProduct(const Instance& instance);
RasterProduct CreateRenderedAllowedVegetationHeightProduct(const Instance& instance);

// MidVeg and HighVeg only; others fail with "Not supported".
RasterProduct CreateVegetationRiskAreasProduct(const Instance& instance, Type type);
RasterProduct CreateRenderedVegetationRiskAreasProduct(const Instance& instance, Type type);
// MidVeg and HighVeg only; others fail with "Vegetation type not supported".
RasterProduct CreateVegetationPredictionProduct(const Instance& instance, Type type);
RasterProduct CreateRenderedVegetationPredictionProduct(const Instance& instance, Type type);
RasterProduct CreateVegetationPredictionDateProduct(const Instance& instance, Type type);
RasterProduct CreateRenderedVegetationPredictionDateProduct(const Instance& instance, Type type);
// MidVeg and HighVeg only; others fail with "Not supported".
RasterProduct CreatePredictedRiskAreasProduct(const Instance& instance, Type type);
RasterProduct CreateRenderedPredictedRiskAreasProduct(const Instance& instance, Type type);

RasterProduct CreateLidarAcquisitionsProduct(const Instance& instance);
RasterProduct CreateLidarVegetationProduct(const Instance& instance);

// The 24 lines of the catalogue, in order.
std::vector<RasterProductEntry> GetRasterProductEntries(const Instance& instance);
// Every product and rendered copy of the catalogue once by path, the LiDAR products left out.
std::vector<RasterProduct> GetDistinctRasterProducts(const Instance& instance);

TableProduct GetLidarTableProduct();
TableProduct GetClearancesTableProduct();

} // namespace Tarsel::Products
