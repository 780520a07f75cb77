#pragma once

#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <Pixmill/ImageBase.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

// Vegetation growth: a linear model of the growth at a pixel over five local height
// features, learned from a past and a current height raster, run forward in steps of the
// learning interval. Heights, features and coefficients are single-precision floats.
namespace Tarsel::Modules::Simulation {

using RasterObject = Core::Ptr<ZR::Interfaces::IRasterObject>;
using FloatImage = Pixmill::TiffImage<float>;
// Empty, or five values: the pixel's own height, then the ring maxima of radius 1 to 4.
using FeatureVector = std::vector<float>;

// The unit of learning: an earlier acquisition (only the first raster is used), the years
// from it to the current one, and the current acquisition.
struct LearningPair {
    std::vector<RasterObject> past;
    float interval = 0.0f;
    RasterObject current;
};

// One weight per feature in feature order, the intercept last; the interval the growth
// values were measured over.
struct GrowthModel {
    std::vector<float> coeffs;
    float interval = 0.0f;
};

// One raster prepared for sampling. The extent is in the owning layer's target system.
struct RasterInfo {
    RasterObject raster;
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    ZR::Spatial::Shape::CrsTransformationChoice transformation{nullptr, true};
    FloatImage image;
    Core::Ptr<Pixmill::ITransform> georeference;
    std::array<double, 4> extent{};
};

struct PairOfRasters {
    std::vector<RasterInfo> past;
    RasterInfo current;
    std::uniform_int_distribution<std::int32_t> columns;
    std::uniform_int_distribution<std::int32_t> rows;
    float interval = 0.0f;
};

// Dense single-precision matrix, one row per example, row after row.
struct FeatureMatrix {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::vector<float> values;
};

using FeaturesAt = std::function<std::optional<FeatureVector>(Geometry::Point3<double>&, PairOfRasters)>;

// Writes the predicted heights after `horizon` years into output, the mean over the models
// learned from the pairs; workA and workB are scratch images, start is only read. Every
// check (intervals, past rasters, one grid, one system per pair) and all learning happen
// before any raster is written. A seed makes the sampling repeatable.
void SimulateGrowth(RasterObject output, RasterObject start, RasterObject workB, RasterObject workA, float horizon,
                    std::vector<LearningPair> learningPairs, std::optional<std::uint32_t> seed = std::nullopt);

// Samples up to sampleCount examples of growth and fits the model; fewer than 10 examples
// fail with "Learning dataset not sufficient".
GrowthModel LearnGrowthModel(RasterObject past, RasterObject current, float interval, std::int32_t sampleCount,
                             std::optional<std::uint32_t> seed = std::nullopt);

// Fills the lists with up to sampleCount examples of one pair: the past features at the
// sampled point and the growth since.
void SampleMultiple(RasterObject past, float interval, RasterObject current, std::int32_t sampleCount,
                    std::vector<FeatureVector>& learnPastFeatures, std::vector<float>& learnPredictions,
                    std::optional<std::uint32_t> seed = std::nullopt);

// Draws a pair, a column and a row (in that order) up to sampleCount x 100 times and keeps
// the draws whose features exist and whose current height exceeds the first feature.
// Without a seed the generator is seeded from std::random_device.
void SamplePairs(const std::vector<PairOfRasters>& pairs, std::int32_t sampleCount,
                 std::vector<FeatureVector>& features, std::vector<float>& growth, const FeaturesAt& featuresAt,
                 std::optional<std::uint32_t> seed = std::nullopt);

// The features of one pixel; empty outside the image or when no value within four pixels
// (the pixel's own included) is positive. Not-a-number values never raise a maximum.
FeatureVector GetPixelFeatures(FloatImage image, Geometry::Point2<std::int32_t> position);

// Least squares with an intercept column (column-pivoting Householder QR in single
// precision): one coefficient per column, then the intercept.
std::vector<float> FitLeastSquares(const FeatureMatrix& learnFeatures, const std::vector<float>& learnPrediction);

// One step of `step` years: every pixel of source that has features gets its height plus
// the predicted growth (negative growth counts as none) in destination; other pixels of
// destination are left as they are. Both rasters must have one size.
void PredictGrowthStep(RasterObject destination, RasterObject source, float step, const GrowthModel& model);

namespace detail {

// The ring offsets of radius 1 to 4: positions within one pixel of the circle's distance.
const std::vector<Geometry::Point2<std::int32_t>>& RingOffsets(std::int32_t radius);
// The step lengths SimulateGrowth runs for a horizon and an interval.
std::vector<float> GrowthSteps(float horizon, float interval);
// The sampler's callback of SampleMultiple: the first past raster's features at a point of
// the target system, nothing outside its extent (the border belongs to it).
std::optional<FeatureVector> PastFeaturesAt(const Geometry::Point3<double>& point, const PairOfRasters& pair);
// A raster prepared for sampling.
RasterInfo MakeRasterInfo(const RasterObject& raster);
PairOfRasters MakePairOfRasters(const std::vector<RasterObject>& past, const RasterObject& current, float interval);

} // namespace detail

} // namespace Tarsel::Modules::Simulation
