/*
 * Computes spectral index images from float band images. The public CalculateIndex picks a formula
 * for the index and passes it to the template of the same name, which checks the bands, derives
 * the georeference of the result and runs the formula pixel by pixel. Formulas address bands by
 * position, so the caller must supply them in the order the formula expects. GetIndexResolution
 * separately maps an index name to its pixel size in metres.
 */
#include "SentinelInternal.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/FloatImage.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/Sentinel/SentinelRepository.h>

#include <Core/StringFormat.h>
#include <Pixmill/Exports.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel {

namespace {

using ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams;
namespace Bands = ZR::Api::Spatial::Raster::Sentinel::BandFeatures;

constexpr const char* IndexFunction = "ZR::Spatial::Raster::Sentinel::CalculateIndex";

// The argument order sets the sign: ND(0.5, 0.1) is 0.4 / 0.6, about 0.67, and the swapped call is
// about -0.67. A zero sum gives an infinity or NaN.
inline float ND(float p, float q) { return (p - q) / (p + q); }

// An exponent field of all ones marks both infinity and NaN. Testing the bits keeps working under
// compiler options that assume finite math, where a call to std::isfinite may be folded to true.
inline bool IsFiniteBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// A fixed bit pattern, so the pixels masked by the loop below all hold the identical NaN.
inline float QuietNaN() {
    const std::uint32_t bits = 0x7fc00000u;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The pixels of a band image: its buffer and the bytes from one pixel to the next.
struct BandPixels {
    // Not owned; the image it points into has to stay referenced while the pixels are read.
    const std::uint8_t* data;
    // In bytes, covering all interleaved samples: a float image with 3 samples per pixel has a
    // stride of 12, and the loop then reads its first sample.
    std::uint64_t stride;
};

// Applies a formula of N band values to every pixel of N float bands of one size.
template <std::size_t N, class Formula>
Pixmill::ImageBase CalculateIndex(std::vector<Pixmill::ImageBase> bands, Formula formula) {
    // N is fixed by the formula's array type, so a shorter list would leave entries without an
    // image and a longer one would have bands silently ignored.
    if (bands.size() != N)
        Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::CalculateIndex", __FILE__, __LINE__,
                                "The number of bands does not match the number of provided functor arguments!");
    std::array<Core::Ptr<Pixmill::ITiffImage>, N> images;
    for (std::size_t b = 0; b < N; ++b) {
        Pixmill::ITiffImage* image = bands[b].GetImage().operator->();
        // Sample format 3 is IEEE floating point in TIFF. The pixel loop copies four bytes
        // straight into a float, so integer samples would come out as meaningless values.
        if (image->GetSampleFormat() != 3 || image->GetBitsPerSample() != 32)
            Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::CalculateIndex", __FILE__, __LINE__,
                                    "Band images of an index must have 32-bit floating-point samples!");
        images[b] = image;
    }
    Pixmill::ITiffImage* first = images[0].GetRaw();
    const std::int32_t width = first->GetWidth(), height = first->GetHeight();
    // Widened before multiplying, since 50000 x 50000 is already beyond a 32-bit signed integer.
    // This count bounds the reads from every band, hence the comparison below.
    const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    for (std::size_t b = 1; b < N; ++b)
        if (static_cast<std::uint64_t>(images[b]->GetWidth()) * static_cast<std::uint64_t>(images[b]->GetHeight()) !=
            count) {
            Platform::Logger::AppResult result(6, IndexFunction, __FILE__, 232, "%s",
                                               "Dimensions are not same for fastpath!");
            throw std::runtime_error(result.Message);
        }

    // The EPSG code as the calling thread's registry knows it.
    std::int32_t epsg = 0;
    if (first->GetEpsg() > 0)
        if (Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(first->GetEpsg()))
            epsg = crs->GetSrsId();

    // The result spans the bands' georeferenced extent with the first band's size.
    Extent extent = EmptyExtent();
    for (const auto& image : images) {
        Core::Ptr<Pixmill::ITransform> transform;
        if (!image->GetTransform(transform.GetAddressOf()) || !transform)
            continue;
        // All four corners are projected, because under a rotated transform the smallest and
        // largest coordinates can fall on any of them.
        const double corners[4][2] = {{0, 0},
                                      {double(image->GetWidth()), 0},
                                      {0, double(image->GetHeight())},
                                      {double(image->GetWidth()), double(image->GetHeight())}};
        for (const auto& corner : corners) {
            double x = 0, y = 0, z = 0;
            transform->PixelToWorld(corner[0], corner[1], &x, &y, &z);
            ExtendExtent(extent.data(), x, y);
        }
    }
    Pixmill::TiffImage<float> result = CreateFloatImage(width, height);
    if (!IsEmptyExtent(extent.data())) {
        Core::Ptr<Pixmill::ITransform> transform;
        // The extent holds min x, min y, max x, max y. A 600 m wide extent over 60 columns gives
        // 10 m pixels; the height is negated because rows run downwards from max y. Bands shifted
        // against each other widen the extent and so the pixel: 620 m over 60 columns gives about
        // 10.33 m.
        if (CreateTransformFromParams((extent[2] - extent[0]) / width, -(extent[3] - extent[1]) / height, extent[0],
                                      extent[3], 0, 0, transform.GetAddressOf()))
            result.GetImage()->SetTransform(transform.GetRaw());
    }
    result.GetImage()->SetEpsg(epsg);

    // Tiled bands are read whole into memory first.
    std::array<BandPixels, N> pixels;
    for (std::size_t b = 0; b < N; ++b) {
        if (images[b]->GetData(0, 0) == nullptr) {
            Core::Ptr<Pixmill::ITiffImage> copy;
            Core::Ptr<Core::IErrorCode> error;
            // The crop bounds name the last column and row themselves, so a 60 x 60 band is
            // requested as 0 to 59.
            if (!Pixmill_CropImageLocal(images[b].GetRaw(), 0, 0, images[b]->GetWidth() - 1, images[b]->GetHeight() - 1,
                                        copy.GetAddressOf(), error.GetAddressOf()) ||
                !copy || copy->GetData(0, 0) == nullptr)
                Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::CalculateIndex", __FILE__, __LINE__,
                                        error ? error->GetMessage() : "The band image cannot be read");
            // Keeps the copy referenced for the rest of the function, because pixels[b] stores
            // only a raw pointer into it.
            images[b] = copy;
        }
        pixels[b] = {images[b]->GetData(0, 0),
                     static_cast<std::uint64_t>(images[b]->GetSamplesPerPixel()) * sizeof(float)};
    }

    float* out = reinterpret_cast<float*>(result.GetImage()->GetData(0, 0));
    const float nan = QuietNaN();
    // One running index serves all rows, which relies on rows following one another without
    // padding: in a 60-column image, i = 61 is column 1 of row 1.
    for (std::uint64_t i = 0; i < count; ++i) {
        std::array<float, N> v;
        bool finite = true;
        for (std::size_t b = 0; b < N; ++b) {
            // Copying the bytes avoids reading through a pointer cast, so neither alignment nor
            // aliasing rules matter.
            std::memcpy(&v[b], pixels[b].data + i * pixels[b].stride, sizeof(float));
            finite = finite && IsFiniteBits(v[b]);
        }
        // A single non-finite band value masks the pixel before the formula sees it. The formula
        // may still produce an infinity or NaN itself, for instance by dividing by zero.
        out[i] = finite ? formula(v) : nan;
    }
    return result;
}

using V2 = std::array<float, 2>;
using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;
using V5 = std::array<float, 5>;
using V6 = std::array<float, 6>;

} // namespace

Pixmill::ImageBase CalculateIndex(ZR::Api::Spatial::Raster::Sentinel::BandFeatures::Band band,
                                  std::vector<Pixmill::ImageBase> bands, const IndexParams& params) {
    // The formulas capture this pointer; they finish running before the function returns, so the
    // caller's params outlive them.
    const IndexParams* p = &params;
    switch (band) {
    // Second band minus first: values 0.1 and 0.5 give about 0.67. The group of cases that follows
    // subtracts the other way round and would give -0.67 for the same input.
    case Bands::NDVI: return CalculateIndex<2>(std::move(bands), [](const V2& v) { return ND(v[1], v[0]); });
    case Bands::NDMI1:
    case Bands::NDMI2:
    case Bands::NBRI:
    case Bands::NDWI:
    case Bands::NDSI:
    case Bands::NDGI:
    case Bands::NDRE1:
    case Bands::NDRE2:
    case Bands::NDRE3:
    case Bands::NDBI: return CalculateIndex<2>(std::move(bands), [](const V2& v) { return ND(v[0], v[1]); });
    case Bands::GNDVI: return CalculateIndex<2>(std::move(bands), [](const V2& v) { return ND(v[1], v[0]); });
    case Bands::EVI:
        // B02, B04, B08
        return CalculateIndex<3>(std::move(bands), [p](const V3& v) {
            return (v[2] - v[1]) / (p->EviC1 * v[1] + v[2] - p->EviC2 * v[0] + p->EviL) * p->EviG;
        });
    case Bands::AVI:
        // The product is negative when the second band is below the first; std::cbrt keeps a real
        // result there, where std::pow with a fractional exponent would return NaN. For 0.1 and
        // 0.5 it is the cube root of 0.18, about 0.56.
        return CalculateIndex<2>(std::move(bands),
                                 [](const V2& v) { return std::cbrt((1.0f - v[0]) * v[1] * (v[1] - v[0])); });
    case Bands::SAVI:
        return CalculateIndex<2>(std::move(bands), [p](const V2& v) {
            // SaviL enters the denominator to damp the ratio and returns as a factor to restore
            // the range. With SaviL 0.5, values 0.1 and 0.5 give 0.4 / 1.1 * 1.5, about 0.55.
            return (v[1] - v[0]) / (v[0] + v[1] + p->SaviL) * (1.0f + p->SaviL);
        });
    case Bands::MSI: return CalculateIndex<2>(std::move(bands), [](const V2& v) { return v[1] / v[0]; });
    case Bands::GCI: return CalculateIndex<2>(std::move(bands), [](const V2& v) { return v[1] / v[0] - 1.0f; });
    case Bands::NDBSI:
        // B02, B03, B04, B08, B11
        return CalculateIndex<5>(std::move(bands), [](const V5& v) {
            const float a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
            // Only the sign of s is used, to choose the sign of the result. For B02 0.1, B03 0.1,
            // B04 0.2, B08 0.3 and B11 0.4, s is about 0.067 and the result 0.6; raising B03 to
            // 0.3 turns s negative and the result to -0.6.
            const float s = (c - b) * (1.0f - (e - d) / (3.0f * std::fabs(d - c)));
            const float value = ND(e, a);
            if (s > 0)
                return value;
            if (s < 0)
                return -std::fabs(value);
            // Reached for s equal to zero and also for NaN, which fails both comparisons, as when
            // B04, B08 and B11 are all equal.
            return 0.0f;
        });
    case Bands::ARVI:
        // B02, B04, B8A
        return CalculateIndex<3>(std::move(bands), [p](const V3& v) {
            return (v[2] - v[1] - p->ArviGamma * (v[1] - v[0])) / (v[2] + v[1] - p->ArviGamma * (v[1] - v[0]));
        });
    case Bands::SIPI1:
    case Bands::SIPI3:
        return CalculateIndex<3>(std::move(bands), [](const V3& v) { return (v[2] - v[0]) / (v[2] - v[1]); });
    case Bands::BSI:
        // B02, B04, B08, B11
        return CalculateIndex<4>(std::move(bands), [](const V4& v) {
            return ((v[1] + v[3]) - (v[0] + v[2])) / ((v[0] + v[2]) + (v[1] + v[3]));
        });
    case Bands::SI:
        // B02, B03, B04
        return CalculateIndex<3>(std::move(bands),
                                 [](const V3& v) { return std::cbrt((1.0f - v[1]) * (1.0f - v[0]) * (1.0f - v[2])); });
    case Bands::NPCRI: return CalculateIndex<2>(std::move(bands), [](const V2& v) { return ND(v[1], v[0]); });
    case Bands::MSAVI2:
        // B04, B08; in double precision.
        return CalculateIndex<2>(std::move(bands), [](const V2& v) {
            const double t = 2.0 * static_cast<double>(v[1]) + 1.0;
            // Equals (2 * B08 - 1)^2 + 8 * B04 algebraically, so it is not negative for
            // non-negative reflectances. For 0.1 and 0.5, t is 2, the radicand 0.8 and the result
            // about 0.55.
            const double radicand = std::pow(t, 2.0) - static_cast<double>(8.0f * (v[1] - v[0]));
            return static_cast<float>((t - std::sqrt(radicand)) * 0.5);
        });
    case Bands::OSAVI:
        return CalculateIndex<2>(std::move(bands), [p](const V2& v) {
            return (v[1] - v[0]) / (v[0] + v[1] + p->OsaviY) * (1.0f + p->OsaviY);
        });
    case Bands::EVI2:
        // B05, B09
        return CalculateIndex<2>(std::move(bands),
                                 [](const V2& v) { return (v[1] - v[0]) / (v[0] + v[1] + 1.0f) * 2.4f; });
    case Bands::SATVI:
        // B04, B11, B12
        return CalculateIndex<3>(std::move(bands), [p](const V3& v) {
            return (v[1] - v[0]) / (v[0] + v[1] + p->SatviL) * (1.0f + p->SatviL) - 0.5f * v[2];
        });
    case Bands::LANDSLIDE:
        // B02, B03, B04, B08, B11, cloud probability
        return CalculateIndex<6>(std::move(bands), [](const V6& v) {
            // The tests below form a cascade whose order matters: cloud, water, high B11, sparse
            // vegetation, dense vegetation, and the ratio for what remains.
            const float b02 = v[0], b03 = v[1], b04 = v[2], b08 = v[3], b11 = v[4];
            // Compared in double, so a stored float 0.1, which is slightly above the double 0.1,
            // already counts as cloud.
            if (static_cast<double>(v[5]) > 0.1)
                return std::numeric_limits<float>::quiet_NaN();
            const float water = ND(b03, b08);
            // Water comes out below -0.15, which sets it apart from the 0.0 and 0.1 returned for
            // the other excluded classes.
            if (water > 0.15f)
                return -water;
            if (b11 > 0.8f)
                return 0.1f;
            const float vegetation = ND(b08, b04);
            if (static_cast<double>(vegetation) < 0.15)
                return 0.1f;
            if (vegetation > 0.25f)
                return 0.0f;
            // Reached with vegetation from 0.15 to 0.25. B02 0.1, B03 0.1, B04 0.2, B08 0.3 and
            // B11 0.4 give vegetation 0.2 and then (0.6 - 0.4) / 1.0 * 3.5 = 0.7.
            return ((b04 + b11) - (b08 + b02)) / ((b08 + b02) + (b04 + b11)) * 3.5f;
        });
    case Bands::CLOUD:
        // The larger of the two values; NaN needs no care here because such pixels were masked
        // earlier.
        return CalculateIndex<2>(std::move(bands), [](const V2& v) { return v[0] >= v[1] ? v[0] : v[1]; });
    }
    Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::CalculateIndex", __FILE__, __LINE__,
                            "Unknown spectral index!");
}

// Matches whole names with case, so "EVI2" is not taken for "EVI". The two lists together hold the
// same 30 indices as the switch in CalculateIndex; a new index needs an entry in both places, or
// one of them ends in a fatal error.
float GetIndexResolution(const std::string& name) {
    static const char* const tenMetres[] = {"NDVI",  "GNDVI", "EVI",   "AVI",  "SAVI",  "MSI",    "GCI",   "NBRI",
                                            "NDWI",  "NDSI",  "NDGI",  "ARVI", "SIPI1", "SIPI3",  "BSI",   "NDBSI",
                                            "NDRE1", "NDRE2", "NDRE3", "SI",   "NPCRI", "MSAVI2", "OSAVI", "SATVI"};
    static const char* const twentyMetres[] = {"NDMI1", "NDMI2", "NDBI", "EVI2", "LANDSLIDE", "CLOUD"};
    for (const char* index : tenMetres)
        if (name == index)
            return 10.0f;
    for (const char* index : twentyMetres)
        if (name == index)
            return 20.0f;
    Platform::Logger::Fatal("ZR::Spatial::Raster::Sentinel::GetIndexResolution", __FILE__, __LINE__,
                            "Index " + name + " does not exists!");
}

} // namespace ZR::Spatial::Raster::Sentinel
