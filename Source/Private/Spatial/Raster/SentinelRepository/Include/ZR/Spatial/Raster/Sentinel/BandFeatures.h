#pragma once

#include <cstdint>

namespace ZR::Api::Spatial::Raster::Sentinel {

namespace BandFeatures {

// What can be derived from a Sentinel-2 product; bands themselves are addressed by name,
// the values below 17 are not used here.
enum Band : std::int32_t {
    NDVI = 17,
    NDMI1 = 18,
    NDMI2 = 19,
    GNDVI = 20,
    EVI = 21,
    AVI = 22,
    SAVI = 23,
    MSI = 24,
    GCI = 25,
    NBRI = 26,
    NDWI = 27,
    NDSI = 28,
    NDGI = 29,
    NDBSI = 30,
    NDRE1 = 31,
    NDRE2 = 32,
    NDRE3 = 33,
    ARVI = 34,
    SIPI1 = 35,
    SIPI3 = 36,
    BSI = 37,
    SI = 38,
    NPCRI = 39,
    MSAVI2 = 40,
    OSAVI = 41,
    EVI2 = 42,
    SATVI = 43,
    LANDSLIDE = 44,
    CLOUD = 45,
    NDBI = 46,
};

} // namespace BandFeatures

namespace Sentinel2 {

// Coefficients of the spectral indices that take any; eight floats in this order.
struct IndexParams {
    float EviG = 2.5f;
    float EviC1 = 6.0f;
    float EviC2 = 7.5f;
    float EviL = 1.0f;
    float SaviL = 0.428f;
    float ArviGamma = 0.106f;
    float OsaviY = 0.16f;
    float SatviL = 0.5f;
};
static_assert(sizeof(IndexParams) == 8 * sizeof(float));

} // namespace Sentinel2

} // namespace ZR::Api::Spatial::Raster::Sentinel
