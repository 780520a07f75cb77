#pragma once

#include <Core/Ptr.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils::detail {

// A raster that is read by nearest pixel at points of the target's system.
struct SampleSource {
    Core::Ptr<ZR::Interfaces::IRasterObject> object;
    Core::Ptr<Pixmill::ITiffImage> image;
    Core::Ptr<Pixmill::ITransform> transform;
    ZR::Interfaces::ICrs* crs = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The footprint in the source's own coordinates.
    Extent extent{};
    bool hasNoData = false;
    double noData = 0.0;
};

// A transform's affine map evaluated as the transform evaluates it (z is 0 here), usable only
// when it gives the transform's own answers at probe points; otherwise every point goes
// through the transform.
struct Affine {
    double m0 = 0, m1 = 0, m3 = 0, m4 = 0, m5 = 0, m7 = 0;
    bool usable = false;

    void ToWorld(double column, double row, double& x, double& y) const {
        x = m0 * column + m1 * row + m3;
        y = m4 * column + m5 * row + m7;
    }
    void ToPixel(double x, double y, double& column, double& row) const {
        const double det = m0 * m5 - m1 * m4;
        column = row = std::numeric_limits<double>::quiet_NaN();
        if (det != 0 && std::isfinite(det)) {
            const double dx = x - m3, dy = y - m7;
            column = (m5 * dx - m1 * dy) / det;
            row = (m0 * dy - m4 * dx) / det;
        }
    }
};
Affine AffineOf(Pixmill::ITransform* transform);

// The no-data value an image reports (hasNoData false and 0 without one).
void ReadNoData(Pixmill::ITiffImage* image, bool& hasNoData, double& noData);
// The system an object's georeference is in: its layer's source system, else its target one.
ZR::Interfaces::ICrs* LayerSystem(ZR::Interfaces::IRasterObject* object);
// The transformation between two systems, built once per pair of EPSG codes and thread.
const ZR::Spatial::Shape::CrsTransformationChoice& CachedTransformation(ZR::Interfaces::ICrs* from,
                                                                        ZR::Interfaces::ICrs* to);
// The records of the sources, in order; a null source or one without image fails.
std::vector<SampleSource> CollectSources(const std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>>& sources);
// The target's image, refused when its pixels cannot be written.
Pixmill::ITiffImage* WritableImage(ZR::Interfaces::IRasterObject* target);

// Called per block of rows with the block's first row, its end and, for each pixel of the block in row order,
// the combined value of the sources: the smallest (mode 0) or largest (mode 1) valid value, NaN where none
// is (and always for other modes). Values equal to a source's own no-data, or to skipValue when skip is set,
// are not valid. Blocks run in parallel on the platform's pool.
struct SamplingOptions {
    int mode = 1;
    bool skip = false;
    double skipValue = 0.0;
};
void SampleOntoTarget(ZR::Interfaces::IRasterObject* target, const std::vector<SampleSource>& sources,
                      const SamplingOptions& options,
                      const std::function<void(std::int32_t, std::int32_t, const std::vector<float>&)>& block);

// FillRasterObjectWithAttributes with the value of pixels whose centre no shape covers
// (0 there; not-a-number for the fills that mark uncovered pixels so).
void FillWithAttributes(const Core::Ptr<ZR::Interfaces::IRasterObject>& target,
                        const std::vector<Core::Ptr<ZR::Interfaces::IShapeLayer>>& layers,
                        const std::string& attributeName, int type, float uncovered);

} // namespace ZR::Spatial::Raster::RasterUtils::detail
