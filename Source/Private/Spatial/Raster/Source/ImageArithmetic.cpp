/*
 * Changes a raster's pixels in place, either by combining them with other rasters or by a formula
 * on the pixel alone. With operands, the sources are collected and sampled onto the target's grid,
 * and a callback merges each sampled value with the pixel already there. Both entry points check
 * the operation code before touching the image, skip NaN and no-data pixels, calculate in double
 * and store float.
 */
#include <ZR/Spatial/Raster/ImageArithmetic.h>

#include "RasterSampling.h"

#include <Core/PerformanceStopwatch.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Interfaces/IRasterLayer.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ZR::Spatial::Raster::RasterUtils {

namespace {

// The code itself is the index, so the order here must follow the operation codes from Add to Xor.
constexpr const char* kOperationNames[] = {"Add",   "Substract", "Multiply",   "Divide", "Blend",
                                           "Union", "Intersect", "Difference", "Xor"};

// K is the target's own pixel and L the sampled operand, so Substract and Divide depend on which
// is which. For Blend, f is the weight of K: K = 100, L = 20 and f = 0.25 give 15 + 25 = 40.
double Combine(int operation, double K, double L, double f) {
    switch (operation) {
    case Add: return L + K;
    case Substract: return K - L;
    case Multiply: return L * K;
    case Divide: return K / L;
    case Blend: return L * (1.0 - f) + K * f;
    case Union: return std::max(K, L);
    case Intersect: return K == L ? K : 0.0;
    case Difference: return std::fabs(K - L);
    case Xor:
        // The non-zero operand when exactly one of them is non-zero.
        if ((K != 0.0) == (L != 0.0))
            return 0.0;
        return K != 0.0 ? K : L;
    default: return 0.0;
    }
}

} // namespace

// An unknown code gives an empty text, so PerformImageArithmetic can start its stopwatch before it
// checks the code.
const char* GetImageArithmeticOperationName(int operation) noexcept {
    return operation >= 0 && operation <= Xor ? kOperationNames[operation] : "";
}

void PerformImageArithmetic(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                            const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& operands, int operation,
                            double factor) {
    Core::PerformanceStopwatch stopwatch(GetImageArithmeticOperationName(operation), "PerformImageArithmetic");
    if (operation < Add || operation > Xor)
        throw std::runtime_error(Core::StringFormat("Image arithmetic operation %d is not supported!", operation));
    Pixmill::ITiffImage* image = detail::WritableImage(target.GetRaw());
    Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(image)};
    if (target->GetRasterLayer() == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterLayer>());
    const auto records = detail::CollectSources(operands);
    bool hasNoData = false;
    double noData = 0.0;
    detail::ReadNoData(image, hasNoData, noData);
    const std::int32_t W = image->GetWidth();
    detail::SamplingOptions options;
    options.mode = 1;
    detail::SampleOntoTarget(target.GetRaw(), records, options,
                             [&](std::int32_t row0, std::int32_t row1, const std::vector<float>& values) {
                                 // The values start at zero for row0 while index counts from the
                                 // image's first pixel. With W = 100 and rows 20 to 24
                                 // (exclusive), index starts at 2000 and count is 400.
                                 std::uint64_t index = std::uint64_t(row0) * std::uint64_t(W);
                                 const std::uint64_t count = std::uint64_t(row1 - row0) * std::uint64_t(W);
                                 for (std::uint64_t k = 0; k < count; ++k, ++index) {
                                     // A NaN sample leaves the target's pixel as it was.
                                     const float L = values[k];
                                     if (std::isnan(L))
                                         continue;
                                     const float K = view.GetPixel(index);
                                     if (std::isnan(K) || (hasNoData && K == noData))
                                         continue;
                                     view.SetPixel(index, static_cast<float>(Combine(operation, K, L, factor)));
                                 }
                             });
}

void PerformImageArithmeticOnSelf(const Core::Ptr<ZR::Interfaces::IRasterObject>& target, int operation) {
    if (operation < Absolute || operation > Negate)
        throw std::runtime_error(Core::StringFormat("Image self operation %d is not supported!", operation));
    Pixmill::ITiffImage* image = detail::WritableImage(target.GetRaw());
    // Both limits are read ahead of the writes, so each pixel is inverted against the same pair.
    const double minLimit = target->GetMinValueLimit();
    const double maxLimit = target->GetMaxValueLimit();
    Pixmill::TiffImage<float> view{Core::Ptr<Pixmill::IImage>(image)};
    bool hasNoData = false;
    double noData = 0.0;
    detail::ReadNoData(image, hasNoData, noData);
    // Widened before multiplying: 70000 x 70000 pixels would overflow 32 bits. A negative size
    // counts as zero.
    const std::uint64_t pixels =
        std::uint64_t(std::max(0, image->GetWidth())) * std::uint64_t(std::max(0, image->GetHeight()));
    for (std::uint64_t k = 0; k < pixels; ++k) {
        const double v = view.GetPixel(k);
        if (std::isnan(v) || (hasNoData && v == noData))
            continue;
        double result = 0.0;
        switch (operation) {
        case Absolute: result = std::fabs(v); break;
        // Mirrors the value within the limits: with 10 and 50, a 20 becomes (50 - 20) + 10 = 40.
        case Invert: result = (maxLimit - v) + minLimit; break;
        case ClampNegative: result = std::max(0.0, v); break;
        case Negate: result = v * -1.0; break;
        default: break;
        }
        view.SetPixel(k, static_cast<float>(result));
    }
}

} // namespace ZR::Spatial::Raster::RasterUtils
