/*
 * Learns how pixel heights grow between a past and a current raster, then advances a start raster
 * to a horizon with what was learned. SimulateGrowth drives it: it checks its input, fits one
 * linear model per learning pair from randomly sampled pixels, runs each model from the same start
 * on two work rasters that swap roles after each step, and leaves the mean of the results in the
 * output. Learning and prediction build the same features by separate code, GetPixelFeatures for
 * one pixel and PredictGrowthStep for whole blocks. Their order (own height, ring maxima by
 * radius, then the intercept's coefficient) has to stay the same in both.
 */
#include <Tarsel/Modules/Simulation/SimulationAlgorithms.h>

#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Platform/Threading/ParallelFor.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Spatial/Raster/ImageArithmetic.h>
#include <ZR/Spatial/Raster/RasterMosaic.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Tarsel::Modules::Simulation {

namespace {

constexpr std::int32_t kRadii = 4;
// The pixel's own height and one maximum per radius, 1 + 4 = 5. The intercept is not counted, so a
// model holds kFeatureCount + 1 = 6 coefficients.
constexpr std::size_t kFeatureCount = 1 + kRadii;
// Examples below this count are not enough to fit six coefficients reliably.
constexpr std::size_t kMinimumExamples = 10;
// Rows of one block of a prediction step: the ring maxima of a block stay in the cache.
constexpr std::int32_t kBlockRows = 16;

FloatImage ImageOf(const RasterObject& raster) {
    if (!raster)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterObject>());
    Pixmill::ITiffImage* image = raster->GetImage();
    if (image == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    return FloatImage{Core::Ptr<Pixmill::IImage>(image)};
}

Core::Ptr<Pixmill::ITransform> TransformOf(const FloatImage& image) {
    Core::Ptr<Pixmill::ITransform> transform;
    image.GetImage()->GetTransform(transform.GetAddressOf());
    if (!transform)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
    return transform;
}

[[noreturn]] void ThrowNotOneGrid() { throw std::runtime_error("Rasters of the simulation are not on one grid"); }

// Same size, and the same world position of the origin and of one pixel along each axis.
void CheckOneGrid(const std::vector<RasterObject>& rasters) {
    // front() needs a non-empty list; SimulateGrowth passes four rasters.
    const FloatImage first = ImageOf(rasters.front());
    const auto firstTransform = TransformOf(first);
    auto corners = [](const Core::Ptr<Pixmill::ITransform>& transform) {
        std::array<double, 6> values{};
        double z = 0.0;
        transform->PixelToWorld(0, 0, &values[0], &values[1], &z);
        transform->PixelToWorld(1, 0, &values[2], &values[3], &z);
        transform->PixelToWorld(0, 1, &values[4], &values[5], &z);
        return values;
    };
    const auto expected = corners(firstTransform);
    // The lengths of both pixel sides added up, so the tolerance scales with the grid: sides of
    // 0.5 and 0.5 give 1.0 and a tolerance of 1e-6 world units.
    const double pixel = std::hypot(expected[2] - expected[0], expected[3] - expected[1]) +
                         std::hypot(expected[4] - expected[0], expected[5] - expected[1]);
    const double tolerance = 1e-6 * pixel;
    for (std::size_t k = 1; k < rasters.size(); ++k) {
        const FloatImage image = ImageOf(rasters[k]);
        if (image.Width() != first.Width() || image.Height() != first.Height())
            ThrowNotOneGrid();
        const auto values = corners(TransformOf(image));
        // The comparison is written negated so that a NaN coordinate is refused as well.
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!(std::fabs(values[i] - expected[i]) <= tolerance))
                ThrowNotOneGrid();
    }
}

void CheckWritable(const FloatImage& image) {
    if (image.GetAccessor()->readOnly)
        throw std::runtime_error("Pixels of a tiled image cannot be written!");
}

// The pixels of an image, row after row.
std::vector<float> ReadPixels(const FloatImage& image) {
    const std::int32_t W = image.Width(), H = image.Height();
    std::vector<float> pixels(std::size_t(W) * std::size_t(H));
    const Pixmill::PixelAccessor* accessor = image.GetAccessor();
    // One block copy is right only when the pixels lie without gaps: for W = 100 that means 4
    // bytes between columns and 400 between rows. Other layouts go through GetPixel, which gives
    // the same order, pixel (x, y) at index y * W + x.
    if (!accessor->readOnly && accessor->columnStride == std::int32_t(sizeof(float)) &&
        accessor->rowStride == std::int32_t(sizeof(float)) * W && !pixels.empty()) {
        std::memcpy(pixels.data(), image.GetPixelAddress(0, 0), pixels.size() * sizeof(float));
        return pixels;
    }
    std::size_t k = 0;
    for (std::int32_t y = 0; y < H; ++y)
        for (std::int32_t x = 0; x < W; ++x)
            pixels[k++] = image.GetPixel(x, y);
    return pixels;
}

// NaN counts as no data even when the raster declares no such value.
bool IsDataPixel(float value, bool hasNoData, double noData) {
    return !std::isnan(value) && !(hasNoData && value == noData);
}

// p = intercept + sum of the products: products in single precision, the sum in double,
// the total rounded to single precision; then the height after the step.
inline float StepHeight(const float* f, const float* c, float interval, float step) {
    double sum = 0.0;
    for (std::size_t k = 0; k < kFeatureCount; ++k)
        sum += static_cast<double>(f[k] * c[k]);
    const float p = static_cast<float>(sum + static_cast<double>(c[kFeatureCount]));
    // Negative predicted growth is cut to zero, so a positive step never lowers a pixel.
    const float growth = p < 0.0f ? 0.0f : p;
    // The model predicts growth over its whole learning interval, so it is scaled to the step:
    // height 10, growth 1.5, interval 5 and step 2 give 1.5 / 5 * 2 + 10 = 10.6.
    return growth / interval * step + f[0];
}

} // namespace

namespace detail {

// Offsets whose distance from the centre differs from the radius by at most 1. Radius 1 gives the
// full 3 by 3 square, centre included since |0 - 1| = 1; radius 2 gives the 5 by 5 square without
// its centre, 24 offsets. Neighbouring rings therefore overlap. The table is built once, also when
// several threads make the first call, and the returned reference stays valid afterwards.
const std::vector<Geometry::Point2<std::int32_t>>& RingOffsets(std::int32_t radius) {
    static const auto rings = [] {
        std::array<std::vector<Geometry::Point2<std::int32_t>>, kRadii> built;
        for (std::int32_t R = 1; R <= kRadii; ++R)
            for (std::int32_t dx = -R; dx <= R; ++dx)
                for (std::int32_t dy = -R; dy <= R; ++dy) {
                    const double d = std::sqrt(double(dx * dx + dy * dy));
                    if (std::fabs(d - R) <= 1.0)
                        built[std::size_t(R - 1)].push_back({dx, dy});
                }
        return built;
    }();
    if (radius < 1 || radius > kRadii)
        throw std::out_of_range(Core::StringFormat("Ring radius %d is not between 1 and 4", radius));
    return rings[std::size_t(radius - 1)];
}

// Splits the horizon into full intervals and a shorter last step: horizon 12 and interval 5 give
// 5, 5, 2, while horizon 10 gives 5, 5.
std::vector<float> GrowthSteps(float horizon, float interval) {
    if (!(interval > 0.0f))
        throw std::runtime_error(Core::StringFormat("Learning interval must be positive: %f", double(interval)));
    std::vector<float> steps;
    // A zero, negative or NaN horizon means no steps, not an error; SimulateGrowth then passes the
    // start heights on unchanged.
    if (!(horizon > 0.0f))
        return steps;
    auto unreachable = [&] {
        return std::runtime_error(Core::StringFormat("Simulation horizon %f cannot be reached in steps of %f years",
                                                     double(horizon), double(interval)));
    };
    if (!std::isfinite(horizon))
        throw unreachable();
    float elapsed = 0.0f;
    do {
        const float remaining = horizon - elapsed;
        steps.push_back(interval > remaining ? remaining : interval);
        // With an interval of 1 the float sum stalls at 16777216, where adding 1 gives the same
        // number again. Without the test below, a larger horizon would loop and fill the list
        // without end.
        const float next = elapsed + interval;
        // Far beyond the interval's precision the sum stops growing.
        if (!(next > elapsed))
            throw unreachable();
        elapsed = next;
    } while (horizon > elapsed);
    return steps;
}

RasterInfo MakeRasterInfo(const RasterObject& raster) {
    RasterInfo info;
    info.image = ImageOf(raster);
    info.raster = raster;
    ZR::Interfaces::IRasterLayer* layer = raster->GetRasterLayer();
    if (layer == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IRasterLayer>());
    // The source CRS comes first and the target CRS stands in when there is none. The
    // transformation made next leads from this CRS to the layer's target CRS.
    info.crs = layer->GetSourceCrs() != nullptr ? layer->GetSourceCrs() : layer->GetTargetCrs();
    info.transformation = ZR::Spatial::Shape::CreateCrsTransformation(info.crs.GetRaw(), layer->GetTargetCrs());
    info.georeference = TransformOf(info.image);
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    if (!raster->GetTransformedExtent(box.GetAddressOf()) || !box)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
    const auto* value = box->GetBox();
    // The order is min x, min y, max x, max y; PastFeaturesAt reads the entries by index.
    info.extent = {value->min.x, value->min.y, value->max.x, value->max.y};
    return info;
}

PairOfRasters MakePairOfRasters(const std::vector<RasterObject>& past, const RasterObject& current, float interval) {
    PairOfRasters pair;
    pair.current = MakeRasterInfo(current);
    for (const RasterObject& raster : past) {
        RasterInfo info = MakeRasterInfo(raster);
        // Past pixels are read at points of the current raster's system.
        if (info.crs && pair.current.crs && info.crs->GetSrsId() != pair.current.crs->GetSrsId())
            throw std::runtime_error("Learning rasters are not in one CRS");
        pair.past.push_back(std::move(info));
    }
    // Both limits are inclusive, hence the width minus 1. max keeps the upper limit from falling
    // below the lower one for an image without pixels; SamplePairs then drops the draw, since
    // column 0 is not below width 0.
    pair.columns = std::uniform_int_distribution<std::int32_t>(0, std::max(0, pair.current.image.Width() - 1));
    pair.rows = std::uniform_int_distribution<std::int32_t>(0, std::max(0, pair.current.image.Height() - 1));
    pair.interval = interval;
    return pair;
}

// Looks up the features of a world point in the pair's first past raster; further past rasters are
// not read. No value means that the point is outside, or that neither the pixel nor its rings hold
// a positive height.
std::optional<FeatureVector> PastFeaturesAt(const Geometry::Point3<double>& point, const PairOfRasters& pair) {
    if (pair.past.empty())
        return std::nullopt;
    const RasterInfo& past = pair.past.front();
    if (!past.georeference)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
    if (point.x < past.extent[0] || point.x > past.extent[2] || point.y < past.extent[1] || point.y > past.extent[3])
        return std::nullopt;
    double column = 0.0, row = 0.0;
    past.georeference->WorldToPixel(point.x, point.y, point.z, &column, &row);
    // Converting a double outside the range of int32 is undefined, so such positions are turned
    // away before the casts below. The negated test catches NaN too.
    constexpr double limit = 2147483647.0;
    if (!(std::fabs(column) < limit && std::fabs(row) < limit))
        return std::nullopt;
    FeatureVector features =
        GetPixelFeatures(past.image, {static_cast<std::int32_t>(column), static_cast<std::int32_t>(row)});
    if (features.empty())
        return std::nullopt;
    return features;
}

} // namespace detail

// Gives the own height followed by the maxima of rings 1 to 4, or an empty vector when the
// position is outside the image or none of the five values is positive. PredictGrowthStep leaves
// pixels of that second kind unwritten, so learning and prediction cover the same kind of pixel.
FeatureVector GetPixelFeatures(FloatImage image, Geometry::Point2<std::int32_t> position) {
    const std::int32_t W = image.Width(), H = image.Height();
    const std::int32_t x = position.x, y = position.y;
    if (x < 0 || y < 0 || x >= W || y >= H)
        return {};
    const float v = image.GetPixel(x, y);
    FeatureVector features;
    features.reserve(kFeatureCount);
    features.push_back(v);
    bool positive = v > 0.0f;
    for (std::int32_t R = 1; R <= kRadii; ++R) {
        // Starting from zero means that a ring of negative heights counts as 0. A NaN neighbour
        // never passes the comparison below, and neighbours beyond the edge are left out.
        float m = 0.0f;
        for (const auto& offset : detail::RingOffsets(R)) {
            const std::int32_t nx = x + offset.x, ny = y + offset.y;
            if (nx < 0 || ny < 0 || nx >= W || ny >= H)
                continue;
            const float value = image.GetPixel(nx, ny);
            if (value > m)
                m = value;
        }
        features.push_back(m);
        positive = positive || m > 0.0f;
    }
    if (!positive)
        return {};
    return features;
}

// Solves for the coefficients that best map each feature row to its growth, in the least squares
// sense. The values are stored row after row: feature c of example r is at r * columns + c.
std::vector<float> FitLeastSquares(const FeatureMatrix& learnFeatures, const std::vector<float>& learnPrediction) {
    const std::int64_t rows = learnFeatures.rows, columns = learnFeatures.columns;
    if (rows < 0 || columns < 0 || std::uint64_t(rows) * std::uint64_t(columns) != learnFeatures.values.size())
        throw std::runtime_error("Learning features do not fill their matrix");
    if (std::uint64_t(rows) != learnPrediction.size())
        throw std::runtime_error("Learning features and predictions differ in length");
    Eigen::MatrixXf A(rows, columns + 1);
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < columns; ++c)
            A(r, c) = learnFeatures.values[std::size_t(r * columns + c)];
        // The column of ones comes last, which makes the last coefficient the intercept that
        // StepHeight reads at c[kFeatureCount].
        A(r, columns) = 1.0f;
    }
    // A view of the caller's vector, not a copy.
    const Eigen::Map<const Eigen::VectorXf> b(learnPrediction.data(), rows);
    // Column pivoting lets the solver cope with columns that depend on each other, such as two
    // rings with equal maxima in all examples.
    const Eigen::VectorXf solution = A.colPivHouseholderQr().solve(b);
    return std::vector<float>(solution.data(), solution.data() + solution.size());
}

// Draws random pixels of the current rasters and keeps those that grew. features[i] and growth[i]
// belong to the same pixel, and earlier content of both vectors is dropped. Fewer than sampleCount
// examples may come back, so the caller has to check the size.
void SamplePairs(const std::vector<PairOfRasters>& pairs, std::int32_t sampleCount,
                 std::vector<FeatureVector>& features, std::vector<float>& growth, const FeaturesAt& featuresAt,
                 std::optional<std::uint32_t> seed) {
    features.clear();
    growth.clear();
    // A given seed makes the sequence of the generator repeatable; without one it differs from run
    // to run.
    std::mt19937 generator(seed ? *seed : std::random_device{}());
    // At most 100 draws per wanted example, so rasters with little growth still end the loop: 1000
    // examples allow 100000 draws. The product is formed in 64 bits, as 32 bits would overflow
    // above 21474836 examples.
    const std::int64_t maxDraws = std::int64_t{sampleCount} * 100;
    if (maxDraws <= 0 || pairs.empty())
        return;
    for (const PairOfRasters& pair : pairs)
        if (!pair.current.georeference)
            Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
    // Each pair is equally likely whatever the size of its rasters.
    std::uniform_int_distribution<std::int32_t> pairDistribution(0, std::int32_t(pairs.size()) - 1);
    for (std::int64_t draws = 0; std::int64_t(growth.size()) < sampleCount && draws < maxDraws; ++draws) {
        const PairOfRasters& pair = pairs[std::size_t(pairDistribution(generator))];
        // Drawing changes a distribution, and the pair is const, so copies are used.
        auto columns = pair.columns;
        auto rows = pair.rows;
        const std::int32_t column = columns(generator);
        const std::int32_t row = rows(generator);
        const FloatImage& image = pair.current.image;
        if (column >= image.Width() || row >= image.Height())
            continue;
        Geometry::Point3<double> point{};
        // Half a pixel is added to reach the pixel's centre: column 3 is taken at 3.5.
        pair.current.georeference->PixelToWorld(column + 0.5, row + 0.5, &point.x, &point.y, &point.z);
        pair.current.transformation.Transform(&point, &point + 1);
        std::optional<FeatureVector> found = featuresAt(point, pair);
        if (!found || found->empty())
            continue;
        // The first feature is the past height at the point itself.
        const float past = found->front();
        const float now = image.GetPixel(column, row);
        // Unchanged and shrinking pixels are left out, so the model is fitted to positive growth
        // only. A NaN on either side fails the comparison and is dropped as well.
        if (now > past) {
            features.push_back(std::move(*found));
            growth.push_back(now - past);
        }
    }
}

void SampleMultiple(RasterObject past, float interval, RasterObject current, std::int32_t sampleCount,
                    std::vector<FeatureVector>& learnPastFeatures, std::vector<float>& learnPredictions,
                    std::optional<std::uint32_t> seed) {
    const std::vector<PairOfRasters> pairs{detail::MakePairOfRasters({past}, current, interval)};
    SamplePairs(
        pairs, sampleCount, learnPastFeatures, learnPredictions,
        [](Geometry::Point3<double>& point, PairOfRasters pair) { return detail::PastFeaturesAt(point, pair); }, seed);
}

GrowthModel LearnGrowthModel(RasterObject past, RasterObject current, float interval, std::int32_t sampleCount,
                             std::optional<std::uint32_t> seed) {
    std::vector<FeatureVector> learnPastFeatures;
    std::vector<float> learnPredictions;
    SampleMultiple(std::move(past), interval, std::move(current), sampleCount, learnPastFeatures, learnPredictions,
                   seed);
    // Sampling may stop at its draw limit, so the count is tested here, before front() is used
    // below.
    if (learnPastFeatures.size() < kMinimumExamples)
        throw std::runtime_error("Learning dataset not sufficient");
    FeatureMatrix learnFeatures;
    learnFeatures.rows = std::int64_t(learnPastFeatures.size());
    learnFeatures.columns = std::int64_t(learnPastFeatures.front().size());
    learnFeatures.values.reserve(std::size_t(learnFeatures.rows * learnFeatures.columns));
    for (const FeatureVector& example : learnPastFeatures) {
        if (std::int64_t(example.size()) != learnFeatures.columns)
            throw std::runtime_error("Learning examples differ in their number of features");
        // Appending whole examples gives the row after row layout that FitLeastSquares expects.
        learnFeatures.values.insert(learnFeatures.values.end(), example.begin(), example.end());
    }
    // The interval travels with the coefficients, because the learned growth spans that interval
    // and StepHeight has to divide by it.
    return GrowthModel{FitLeastSquares(learnFeatures, learnPredictions), interval};
}

// Writes the heights after one step into destination. Pixels that are NaN, or that have no
// positive height in themselves or their rings, are not written and keep what destination already
// holds. The caller therefore has to fill destination with suitable heights first, as
// SimulateGrowth does with both work rasters.
void PredictGrowthStep(RasterObject destination, RasterObject source, float step, const GrowthModel& model) {
    const FloatImage from = ImageOf(source);
    FloatImage to = ImageOf(destination);
    const std::int32_t W = from.Width(), H = from.Height();
    if (to.Width() != W || to.Height() != H)
        ThrowNotOneGrid();
    if (model.coeffs.size() != kFeatureCount + 1)
        throw std::runtime_error(Core::StringFormat("A growth model has %d coefficients, not %d",
                                                    std::int32_t(model.coeffs.size()),
                                                    std::int32_t(kFeatureCount + 1)));
    CheckWritable(to);
    if (W <= 0 || H <= 0)
        return;
    // Read once: features always come from the heights before the step, also when
    // destination and source are one raster.
    const std::vector<float> heights = ReadPixels(from);
    const float* c = model.coeffs.data();
    const std::size_t w = std::size_t(W);
    // Rounded up so that the last rows get a block too: H = 100 gives 115 / 16 = 7 blocks, the
    // last one with rows 96 to 99.
    const std::size_t blocks = std::size_t((H + kBlockRows - 1) / kBlockRows);

    // Blocks share only the heights copy, which is read, and write separate rows of the
    // destination, so they can run in any order.
    auto run = [&](std::size_t block) {
        const std::int32_t y0 = std::int32_t(block) * kBlockRows;
        const std::int32_t y1 = std::min(H, y0 + kBlockRows);
        const std::size_t count = std::size_t(y1 - y0) * w;
        // One maximum per radius and pixel, raised by every shifted copy of the heights.
        std::vector<float> maxima(kRadii * count, 0.0f);
        for (std::int32_t R = 1; R <= kRadii; ++R) {
            float* m = maxima.data() + std::size_t(R - 1) * count;
            for (const auto& offset : detail::RingOffsets(R)) {
                const std::int32_t dx = offset.x, dy = offset.y;
                // Keeps x + dx inside the row: with W = 100, dx = -2 gives x from 2 to 99 and dx =
                // 3 gives x from 0 to 96. Rows are handled by the test on sy, so edges behave as
                // in GetPixelFeatures.
                const std::int32_t xBegin = std::max(0, -dx), xEnd = std::min(W, W - dx);
                for (std::int32_t y = y0; y < y1; ++y) {
                    const std::int32_t sy = y + dy;
                    if (sy < 0 || sy >= H)
                        continue;
                    const float* s = heights.data() + std::size_t(sy) * w + dx;
                    float* row = m + std::size_t(y - y0) * w;
                    for (std::int32_t x = xBegin; x < xEnd; ++x) {
                        const float v = s[x];
                        // A NaN neighbour compares false and leaves the maximum as it is, again as
                        // in GetPixelFeatures.
                        row[x] = v > row[x] ? v : row[x];
                    }
                }
            }
        }
        float f[kFeatureCount];
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = 0; x < W; ++x) {
                // Index of the pixel within the block; the maximum for radius r + 1 is at r *
                // count + k.
                const std::size_t k = std::size_t(y - y0) * w + std::size_t(x);
                f[0] = heights[std::size_t(y) * w + std::size_t(x)];
                if (std::isnan(f[0]))
                    continue;
                bool positive = f[0] > 0.0f;
                for (std::size_t r = 0; r < std::size_t(kRadii); ++r) {
                    f[r + 1] = maxima[r * count + k];
                    positive = positive || f[r + 1] > 0.0f;
                }
                if (positive)
                    to.SetPixel(x, y, StepHeight(f, c, model.interval, step));
            }
    };
    Platform::Threading::ParallelFor(blocks, ZR::Spatial::Raster::GetRowParallelism(), run);
}

// Each model starts again from start, so with several learning pairs output has to be a raster
// other than start. Without learning pairs nothing is written.
void SimulateGrowth(RasterObject output, RasterObject start, RasterObject workB, RasterObject workA, float horizon,
                    std::vector<LearningPair> learningPairs, std::optional<std::uint32_t> seed) {
    // Everything that can refuse the call does so before the first write.
    std::vector<std::vector<float>> steps;
    for (const LearningPair& pair : learningPairs) {
        if (pair.past.empty())
            throw std::runtime_error("Learning pair has no past raster");
        // Computed up front, since a bad interval or an unreachable horizon throws here. The list
        // keeps the order of the pairs, so steps[i] belongs to models[i].
        steps.push_back(detail::GrowthSteps(horizon, pair.interval));
    }
    CheckOneGrid({output, start, workB, workA});
    CheckWritable(ImageOf(output));
    CheckWritable(ImageOf(workA));
    CheckWritable(ImageOf(workB));

    std::vector<GrowthModel> models;
    models.reserve(learningPairs.size());
    // All models are learned before the work rasters are filled, so learning sees pixels that the
    // simulation has not changed. Only the first past raster of a pair is used.
    for (const LearningPair& pair : learningPairs)
        models.push_back(LearnGrowthModel(pair.past.front(), pair.current, pair.interval, 1000, seed));

    for (std::size_t i = 0; i < models.size(); ++i) {
        // Both work rasters start from the start heights, so no model sees another's values.
        ZR::Spatial::Raster::MosaicIntoRasterObject(workA, {start});
        ZR::Spatial::Raster::MosaicIntoRasterObject(workB, {start});
        // Tells which work raster holds the latest heights. Steps 5, 5, 2 go A to B, B to A, A to
        // B, after which the flag is false and the result is B. With no steps it stays true and
        // the result is A, the start heights.
        bool readFromA = true;
        for (const float step : steps[i]) {
            if (readFromA)
                PredictGrowthStep(workB, workA, step, models[i]);
            else
                PredictGrowthStep(workA, workB, step, models[i]);
            readFromA = !readFromA;
        }
        const RasterObject& result = readFromA ? workA : workB;
        // The first result replaces whatever output held; later ones are added to it.
        if (i == 0)
            ZR::Spatial::Raster::MosaicIntoRasterObject(output, {result});
        else
            ZR::Spatial::Raster::RasterUtils::PerformImageArithmetic(output, {result},
                                                                     ZR::Spatial::Raster::RasterUtils::Add, 0.0);
    }

    // Output now holds a sum, and dividing it by the number of models gives the mean: 12 and 14
    // add up to 26 and become 13. A single result is its own mean.
    if (models.size() >= 2) {
        FloatImage image = ImageOf(output);
        bool hasNoData = false;
        double noData = 0.0;
        if (auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image.GetImage().GetRaw());
            image2 != nullptr && image2->HasNoData()) {
            hasNoData = true;
            noData = image2->GetNoData();
        }
        const float divisor = static_cast<float>(models.size());
        for (std::int32_t y = 0; y < image.Height(); ++y)
            for (std::int32_t x = 0; x < image.Width(); ++x) {
                const float value = image.GetPixel(x, y);
                // No-data pixels are not divided, as a divided marker such as -9999 / 2 would no
                // longer be recognised as no data.
                if (IsDataPixel(value, hasNoData, noData))
                    image.SetPixel(x, y, value / divisor);
            }
    }
}

} // namespace Tarsel::Modules::Simulation
