// The growth simulation: features, rings, fit, steps, sampling, learning and the whole run.
#include "SimulationTestSupport.h"

#include <Tarsel/Modules/Simulation/SimulationAlgorithms.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace Tarsel::Modules::Simulation;
using SimulationTesting::Rasters;
using ZrTesting::ErrorOf;
const float NaN = std::numeric_limits<float>::quiet_NaN();

FloatImage ImageOf(const RasterObject& object) { return FloatImage{Core::Ptr<Pixmill::IImage>(object->GetImage())}; }

std::vector<float> RandomHeights(std::size_t count, std::uint32_t seed, float low, float high) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> height(low, high);
    std::vector<float> values(count);
    for (float& v : values)
        v = height(generator);
    return values;
}

std::vector<float> Plus(std::vector<float> values, float growth) {
    for (float& v : values)
        v += growth;
    return values;
}

TEST(GrowthFeatures, RingsCoverTheirPositions) {
    EXPECT_EQ(detail::RingOffsets(1).size(), 9u);
    EXPECT_EQ(detail::RingOffsets(2).size(), 24u);
    EXPECT_EQ(detail::RingOffsets(3).size(), 36u);
    EXPECT_EQ(detail::RingOffsets(4).size(), 52u);
    // The first ring holds the pixel itself.
    const auto& first = detail::RingOffsets(1);
    EXPECT_NE(std::find(first.begin(), first.end(), Geometry::Point2<std::int32_t>{0, 0}), first.end());
    EXPECT_THROW(detail::RingOffsets(5), std::out_of_range);
}

TEST(GrowthFeatures, EachRingTakesItsLargestValue) {
    Rasters R;
    // 11 x 11 zeros around (5, 5), one value placed per case.
    struct Case {
        std::int32_t dx, dy;
        float value;
        FeatureVector expected;
    };
    const Case cases[] = {
        {0, 0, 3, {3, 3, 0, 0, 0}}, // the pixel itself: distance 0 is within one of radius 1
        {1, 0, 2, {0, 2, 2, 0, 0}}, // distance 1: rings 1 and 2
        {2, 2, 4, {0, 0, 4, 4, 0}}, // distance 2.83: rings 2 and 3
        {4, 3, 1, {0, 0, 0, 0, 1}}, // distance 5: ring 4 only
        {4, 4, 1, {}},              // distance 5.66: nothing within four pixels
        {5, 0, 1, {}},              // distance 5 but outside the square of ring 4
        {0, 0, -2, {}},             // negative heights are not positive
        {3, 0, NaN, {}},            // not-a-number never raises a maximum
    };
    for (const Case& c : cases) {
        std::vector<float> values(121, 0.0f);
        values[std::size_t((5 + c.dy) * 11 + 5 + c.dx)] = c.value;
        auto object = R.Make(11, 11, values);
        const FeatureVector features = GetPixelFeatures(ImageOf(object), {5, 5});
        EXPECT_EQ(features.size(), c.expected.size()) << c.dx << "," << c.dy;
        if (features.size() == c.expected.size() && !features.empty()) {
            for (std::size_t k = 0; k < features.size(); ++k)
                EXPECT_EQ(features[k], c.expected[k]) << c.dx << "," << c.dy << " feature " << k;
        }
    }
}

TEST(GrowthFeatures, BorderCutsTheRingsAndOutsideHasNone) {
    Rasters R;
    std::vector<float> values(25, 0.0f);
    values[0] = NaN;   // (0, 0) itself is not-a-number
    values[2] = 6.0f;  // (2, 0)
    values[24] = 9.0f; // (4, 4): distance 5.66 from the corner
    auto object = R.Make(5, 5, values);
    const FeatureVector corner = GetPixelFeatures(ImageOf(object), {0, 0});
    ASSERT_EQ(corner.size(), 5u);
    EXPECT_TRUE(std::isnan(corner[0]));
    EXPECT_EQ(corner[1], 0.0f);
    EXPECT_EQ(corner[2], 6.0f);
    EXPECT_EQ(corner[3], 6.0f);
    EXPECT_EQ(corner[4], 0.0f);
    EXPECT_TRUE(GetPixelFeatures(ImageOf(object), {-1, 0}).empty());
    EXPECT_TRUE(GetPixelFeatures(ImageOf(object), {0, 5}).empty());
    EXPECT_TRUE(GetPixelFeatures(ImageOf(object), {5, 0}).empty());
}

TEST(GrowthFit, SixCoefficientsInterceptLast) {
    std::mt19937 generator(5);
    std::uniform_real_distribution<float> value(0.0f, 20.0f);
    const float weights[5] = {0.5f, -0.25f, 0.125f, 1.0f, -2.0f};
    FeatureMatrix features{40, 5, {}};
    std::vector<float> growth;
    for (int r = 0; r < 40; ++r) {
        double sum = 7.0;
        for (int c = 0; c < 5; ++c) {
            features.values.push_back(value(generator));
            sum += weights[c] * features.values.back();
        }
        growth.push_back(float(sum));
    }
    const auto coefficients = FitLeastSquares(features, growth);
    ASSERT_EQ(coefficients.size(), 6u);
    for (int c = 0; c < 5; ++c)
        EXPECT_NEAR(coefficients[std::size_t(c)], weights[c], 1e-3);
    EXPECT_NEAR(coefficients[5], 7.0f, 1e-2);

    growth.pop_back();
    EXPECT_THROW(FitLeastSquares(features, growth), std::runtime_error);
    features.values.pop_back();
    EXPECT_THROW(FitLeastSquares(features, growth), std::runtime_error);
}

TEST(GrowthSteps, LastStepIsTheRemainder) {
    EXPECT_EQ(detail::GrowthSteps(7, 3), (std::vector<float>{3, 3, 1}));
    EXPECT_EQ(detail::GrowthSteps(6, 3), (std::vector<float>{3, 3}));
    EXPECT_EQ(detail::GrowthSteps(1, 3), (std::vector<float>{1}));
    EXPECT_EQ(detail::GrowthSteps(0, 3), (std::vector<float>{}));
    EXPECT_EQ(detail::GrowthSteps(-4, 3), (std::vector<float>{}));
    EXPECT_EQ(detail::GrowthSteps(NaN, 3), (std::vector<float>{}));
    ZR_EXPECT_THROW_MESSAGE(detail::GrowthSteps(7, 0), "Learning interval must be positive: 0.000000");
    ZR_EXPECT_THROW_MESSAGE(detail::GrowthSteps(7, -2), "Learning interval must be positive: -2.000000");
    EXPECT_EQ(ErrorOf([] { detail::GrowthSteps(7, NaN); }).rfind("Learning interval must be positive: ", 0), 0u);
    // A horizon the interval's steps can never reach is refused, not run forever.
    EXPECT_EQ(ErrorOf([] {
                  detail::GrowthSteps(std::numeric_limits<float>::infinity(), 3);
              }).rfind("Simulation horizon inf cannot be reached", 0),
              0u);
    EXPECT_EQ(ErrorOf([] { detail::GrowthSteps(1e9f, 1.0f); }).rfind("Simulation horizon", 0), 0u);
}

// The step as the algorithm states it, pixel by pixel through GetPixelFeatures.
std::vector<float> ReferenceStep(const RasterObject& source, const std::vector<float>& destination, float step,
                                 const GrowthModel& model) {
    FloatImage image = ImageOf(source);
    std::vector<float> result = destination;
    for (std::int32_t y = 0; y < image.Height(); ++y)
        for (std::int32_t x = 0; x < image.Width(); ++x) {
            const FeatureVector f = GetPixelFeatures(image, {x, y});
            if (f.empty() || std::isnan(f[0]))
                continue;
            double sum = 0.0;
            for (std::size_t k = 0; k < f.size(); ++k)
                sum += double(f[k] * model.coeffs[k]);
            const float p = float(sum + double(model.coeffs[f.size()]));
            const float growth = p < 0 ? 0.0f : p;
            result[std::size_t(y * image.Width() + x)] = growth / model.interval * step + f[0];
        }
    return result;
}

TEST(GrowthStep, MatchesThePixelByPixelRule) {
    Rasters R;
    const std::int32_t W = 53, H = 37;
    std::vector<float> heights = RandomHeights(std::size_t(W * H), 11, -3.0f, 12.0f);
    // Holes of not-a-number, a bare area without features, negative heights.
    for (std::size_t k = 0; k < heights.size(); k += 17)
        heights[k] = NaN;
    for (std::int32_t y = 20; y < H; ++y)
        for (std::int32_t x = 30; x < W; ++x)
            heights[std::size_t(y * W + x)] = x % 3 == 0 ? -1.0f : 0.0f;
    auto source = R.Make(W, H, heights);
    const std::vector<float> before(std::size_t(W * H), 42.0f);
    const GrowthModel models[] = {
        {{0.1f, -0.2f, 0.3f, 0.05f, -0.07f, 0.4f}, 3.0f},
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -5.0f}, 2.0f}, // always negative: clamped to no growth
    };
    for (const GrowthModel& model : models) {
        auto destination = R.Make(W, H, before);
        PredictGrowthStep(destination, source, 2.0f, model);
        const auto expected = ReferenceStep(source, before, 2.0f, model);
        const auto actual = Rasters::Values(destination);
        std::size_t unchanged = 0;
        for (std::size_t k = 0; k < actual.size(); ++k) {
            EXPECT_EQ(actual[k], expected[k]) << k;
            unchanged += actual[k] == 42.0f;
        }
        // The holes and the bare area far from positive heights stay as they were.
        EXPECT_GT(unchanged, heights.size() / 17);
        EXPECT_EQ(actual[std::size_t((H - 1) * W + W - 1)], 42.0f);
    }
    // With negative growth no height decreases.
    auto destination = R.Make(W, H, heights);
    PredictGrowthStep(destination, source, 1.0f, models[1]);
    const auto after = Rasters::Values(destination);
    for (std::size_t k = 0; k < after.size(); ++k)
        if (!std::isnan(heights[k])) {
            EXPECT_EQ(after[k], heights[k]);
        }
}

TEST(GrowthStep, ReadsTheHeightsBeforeTheStepInPlace) {
    Rasters R;
    std::vector<float> heights(20 * 3, 0.0f);
    heights[std::size_t(1 * 20 + 2)] = 5.0f;
    auto raster = R.Make(20, 3, heights);
    auto copy = R.Make(20, 3, heights);
    const GrowthModel model{{0, 0, 0, 0, 0, 1.0f}, 1.0f};
    auto separate = R.Make(20, 3, heights);
    PredictGrowthStep(separate, copy, 1.0f, model);
    PredictGrowthStep(raster, raster, 1.0f, model);
    EXPECT_EQ(Rasters::Values(raster), Rasters::Values(separate));
}

TEST(GrowthStep, RefusesUnequalSizesAndModelsOfAnotherLength) {
    Rasters R;
    auto source = R.Make(4, 4, std::vector<float>(16, 1.0f));
    auto smaller = R.Make(3, 4, std::vector<float>(12, 7.0f));
    const GrowthModel model{{0, 0, 0, 0, 0, 1}, 1};
    ZR_EXPECT_THROW_MESSAGE(PredictGrowthStep(smaller, source, 1, model),
                            "Rasters of the simulation are not on one grid");
    ZR_EXPECT_THROW_MESSAGE(PredictGrowthStep(source, smaller, 1, model),
                            "Rasters of the simulation are not on one grid");
    EXPECT_EQ(Rasters::Values(smaller), std::vector<float>(12, 7.0f));
    auto same = R.Make(4, 4, {});
    ZR_EXPECT_THROW_MESSAGE(PredictGrowthStep(same, source, 1, (GrowthModel{{1, 2}, 1})),
                            "A growth model has 2 coefficients, not 6");
}

PairOfRasters PairOf(Rasters& R, float pastHeight, float currentHeight, std::int32_t W = 8, std::int32_t H = 6) {
    auto past = R.Make(W, H, std::vector<float>(std::size_t(W * H), pastHeight));
    auto current = R.Make(W, H, std::vector<float>(std::size_t(W * H), currentHeight));
    return detail::MakePairOfRasters({past}, current, 3.0f);
}

TEST(GrowthSampling, StopsAtTheExampleCountOrTheDrawLimit) {
    Rasters R;
    const std::vector<PairOfRasters> pairs{PairOf(R, 1, 5)};
    std::vector<FeatureVector> features;
    std::vector<float> growth;
    int calls = 0;
    auto always = [&](Geometry::Point3<double>&, PairOfRasters) -> std::optional<FeatureVector> {
        ++calls;
        return FeatureVector{1, 1, 1, 1, 1};
    };
    SamplePairs(pairs, 1000, features, growth, always, 1);
    EXPECT_EQ(calls, 1000);
    EXPECT_EQ(features.size(), 1000u);
    ASSERT_EQ(growth.size(), 1000u);
    EXPECT_EQ(growth.front(), 4.0f);

    calls = 0;
    auto never = [&](Geometry::Point3<double>&, PairOfRasters) -> std::optional<FeatureVector> {
        ++calls;
        return std::nullopt;
    };
    features.assign(3, FeatureVector{1});
    SamplePairs(pairs, 1000, features, growth, never, 1);
    EXPECT_EQ(calls, 100000);
    EXPECT_TRUE(features.empty());
    EXPECT_TRUE(growth.empty());

    calls = 0;
    SamplePairs(pairs, 0, features, growth, always, 1);
    SamplePairs(pairs, -5, features, growth, always, 1);
    SamplePairs({}, 10, features, growth, always, 1);
    EXPECT_EQ(calls, 0);
}

TEST(GrowthSampling, OnlyStrictGrowthIsLearned) {
    Rasters R;
    std::vector<FeatureVector> features;
    std::vector<float> growth;
    auto pastFeatures = [](float past) {
        return [past](Geometry::Point3<double>&, PairOfRasters) -> std::optional<FeatureVector> {
            return FeatureVector{past, 1, 1, 1, 1};
        };
    };
    // Standstill, decline and not-a-number on either side give nothing.
    SamplePairs({PairOf(R, 0, 5)}, 10, features, growth, pastFeatures(5), 2);
    EXPECT_TRUE(growth.empty());
    SamplePairs({PairOf(R, 0, 5)}, 10, features, growth, pastFeatures(6), 2);
    EXPECT_TRUE(growth.empty());
    SamplePairs({PairOf(R, 0, 5)}, 10, features, growth, pastFeatures(NaN), 2);
    EXPECT_TRUE(growth.empty());
    SamplePairs({PairOf(R, 0, NaN)}, 10, features, growth, pastFeatures(1), 2);
    EXPECT_TRUE(growth.empty());
    SamplePairs({PairOf(R, 0, 5)}, 10, features, growth, pastFeatures(4.5f), 2);
    EXPECT_EQ(growth, std::vector<float>(10, 0.5f));
}

TEST(GrowthSampling, DrawsPairColumnRowInOrderAndRepeatsWithASeed) {
    Rasters R;
    const std::vector<PairOfRasters> pairs{PairOf(R, 1, 5, 8, 6), PairOf(R, 1, 5, 13, 4)};
    std::vector<Geometry::Point3<double>> points;
    auto record = [&](Geometry::Point3<double>& point, PairOfRasters) -> std::optional<FeatureVector> {
        points.push_back(point);
        return std::nullopt;
    };
    std::vector<FeatureVector> features;
    std::vector<float> growth;
    SamplePairs(pairs, 1, features, growth, record, 77);
    ASSERT_EQ(points.size(), 100u);
    std::mt19937 generator(77);
    for (const auto& point : points) {
        const std::int32_t pair = std::uniform_int_distribution<std::int32_t>(0, 1)(generator);
        const std::int32_t W = pair == 0 ? 8 : 13, H = pair == 0 ? 6 : 4;
        const std::int32_t column = std::uniform_int_distribution<std::int32_t>(0, W - 1)(generator);
        const std::int32_t row = std::uniform_int_distribution<std::int32_t>(0, H - 1)(generator);
        // North up from (500000, 100000 + H): the centre of (column, row).
        EXPECT_DOUBLE_EQ(point.x, 500000 + column + 0.5);
        EXPECT_DOUBLE_EQ(point.y, 100000 + H - row - 0.5);
    }
    std::vector<Geometry::Point3<double>> first = points;
    points.clear();
    SamplePairs(pairs, 1, features, growth, record, 77);
    EXPECT_EQ(points, first);
}

TEST(GrowthSampling, TheBorderOfThePastExtentBelongsToIt) {
    Rasters R;
    auto past = R.Make(10, 10, std::vector<float>(100, 2.0f));
    auto current = R.Make(10, 10, std::vector<float>(100, 3.0f));
    const PairOfRasters pair = detail::MakePairOfRasters({past}, current, 2.0f);
    EXPECT_TRUE(detail::PastFeaturesAt({500000, 100010, 0}, pair)); // the top left corner
    EXPECT_TRUE(detail::PastFeaturesAt({500000, 100003.5, 0}, pair));
    EXPECT_TRUE(detail::PastFeaturesAt({500005, 100010, 0}, pair));
    // Just outside: truncation toward zero would still name column 0.
    EXPECT_FALSE(detail::PastFeaturesAt({500000 - 1e-6, 100003.5, 0}, pair));
    EXPECT_FALSE(detail::PastFeaturesAt({500005, 100010 + 1e-6, 0}, pair));
    EXPECT_FALSE(detail::PastFeaturesAt({500005, 99999.5, 0}, pair));
    const auto features = detail::PastFeaturesAt({500009.9, 100000.1, 0}, pair);
    ASSERT_TRUE(features);
    EXPECT_EQ(*features, (FeatureVector{2, 2, 2, 2, 2}));
}

TEST(GrowthLearning, TenExamplesLearnNineFail) {
    Rasters R;
    const auto heights = RandomHeights(30 * 30, 3, 1.0f, 20.0f);
    auto past = R.Make(30, 30, heights);
    auto current = R.Make(30, 30, Plus(heights, 0.5f));
    const GrowthModel model = LearnGrowthModel(past, current, 2.0f, 10, 9);
    ASSERT_EQ(model.coeffs.size(), 6u);
    EXPECT_EQ(model.interval, 2.0f);
    for (std::size_t k = 0; k < 5; ++k)
        EXPECT_NEAR(model.coeffs[k], 0.0f, 1e-3);
    EXPECT_NEAR(model.coeffs[5], 0.5f, 1e-2);
    ZR_EXPECT_THROW_MESSAGE(LearnGrowthModel(past, current, 2.0f, 9, 9), "Learning dataset not sufficient");

    std::vector<FeatureVector> features;
    std::vector<float> growth;
    SampleMultiple(past, 2.0f, current, 1000, features, growth, 4);
    EXPECT_EQ(features.size(), 1000u);
    EXPECT_EQ(growth.size(), 1000u);
}

TEST(GrowthLearning, PastAndCurrentMustShareASystem) {
    Rasters R;
    auto past = R.Make(10, 10, std::vector<float>(100, 1.0f), 400000, 30000, 1.0, 3912);
    auto current = R.Make(10, 10, std::vector<float>(100, 2.0f));
    ZR_EXPECT_THROW_MESSAGE(LearnGrowthModel(past, current, 2.0f, 10, 1), "Learning rasters are not in one CRS");
}

// The four rasters of a run over one grid, each holding the start heights.
struct FourRun {
    RasterObject output, start, workB, workA;
};

FourRun FourRasters(Rasters& R, std::int32_t W, std::int32_t H, const std::vector<float>& start) {
    return {R.Make(W, H, start), R.Make(W, H, start), R.Make(W, H, start), R.Make(W, H, start)};
}

TEST(GrowthSimulation, ConstantGrowthOverSevenYearsInStepsOfThree) {
    Rasters R;
    const auto past = RandomHeights(40 * 40, 21, 2.0f, 25.0f);
    const auto current = Plus(past, 0.6f);
    auto run = FourRasters(R, 40, 40, current);
    SimulateGrowth(run.output, run.start, run.workB, run.workA, 7.0f,
                   {LearningPair{{R.Make(40, 40, past)}, 3.0f, R.Make(40, 40, current)}}, 5);
    const auto output = Rasters::Values(run.output);
    for (std::size_t k = 0; k < output.size(); ++k)
        EXPECT_NEAR(output[k], current[k] + 0.6f / 3.0f * 7.0f, 2e-3) << k;
    EXPECT_EQ(Rasters::Values(run.start), current);
}

TEST(GrowthSimulation, NoHorizonGivesTheStartHeights) {
    Rasters R;
    const auto past = RandomHeights(20 * 20, 22, 2.0f, 25.0f);
    const auto current = Plus(past, 1.0f);
    for (float horizon : {0.0f, -3.0f}) {
        auto run = FourRasters(R, 20, 20, current);
        ImageOf(run.output).SetPixel(3, 3, 99.0f);
        SimulateGrowth(run.output, run.start, run.workB, run.workA, horizon,
                       {LearningPair{{R.Make(20, 20, past)}, 2.0f, R.Make(20, 20, current)}}, 1);
        EXPECT_EQ(Rasters::Values(run.output), current) << horizon;
    }
}

TEST(GrowthSimulation, RefusalsLeaveAllFourRastersUnchanged) {
    Rasters R;
    const auto heights = RandomHeights(16 * 16, 23, 2.0f, 25.0f);
    const std::vector<float> values[4] = {std::vector<float>(256, 1.0f), heights, std::vector<float>(256, 3.0f),
                                          std::vector<float>(256, 4.0f)};
    auto run = FourRun{R.Make(16, 16, values[0]), R.Make(16, 16, values[1]), R.Make(16, 16, values[2]),
                       R.Make(16, 16, values[3])};
    auto unchanged = [&] {
        EXPECT_EQ(Rasters::Values(run.output), values[0]);
        EXPECT_EQ(Rasters::Values(run.start), values[1]);
        EXPECT_EQ(Rasters::Values(run.workB), values[2]);
        EXPECT_EQ(Rasters::Values(run.workA), values[3]);
    };
    auto simulate = [&](std::vector<LearningPair> pairs, RasterObject workA) {
        SimulateGrowth(run.output, run.start, run.workB, workA, 5.0f, std::move(pairs), 1);
    };
    auto past = R.Make(16, 16, heights);
    auto grown = R.Make(16, 16, Plus(heights, 1.0f));
    // No growth at all: no example.
    ZR_EXPECT_THROW_MESSAGE(simulate({LearningPair{{past}, 2.0f, R.Make(16, 16, heights)}}, run.workA),
                            "Learning dataset not sufficient");
    unchanged();
    // The second pair fails after the first has learned: still nothing written.
    ZR_EXPECT_THROW_MESSAGE(simulate({LearningPair{{past}, 2.0f, grown}, LearningPair{{past}, 2.0f, past}}, run.workA),
                            "Learning dataset not sufficient");
    unchanged();
    ZR_EXPECT_THROW_MESSAGE(simulate({LearningPair{{past}, 0.0f, grown}}, run.workA),
                            "Learning interval must be positive: 0.000000");
    ZR_EXPECT_THROW_MESSAGE(simulate({LearningPair{{past}, -1.0f, grown}}, run.workA),
                            "Learning interval must be positive: -1.000000");
    EXPECT_EQ(ErrorOf([&] {
                  simulate({LearningPair{{past}, NaN, grown}}, run.workA);
              }).rfind("Learning interval must be positive: ", 0),
              0u);
    ZR_EXPECT_THROW_MESSAGE(simulate({LearningPair{{}, 2.0f, grown}}, run.workA), "Learning pair has no past raster");
    unchanged();
    // Another size, and the same size moved by a pixel.
    ZR_EXPECT_THROW_MESSAGE(simulate({LearningPair{{past}, 2.0f, grown}}, R.Make(16, 15, {})),
                            "Rasters of the simulation are not on one grid");
    ZR_EXPECT_THROW_MESSAGE(simulate({LearningPair{{past}, 2.0f, grown}}, R.Make(16, 16, {}, 500001)),
                            "Rasters of the simulation are not on one grid");
    auto other = R.Make(16, 16, heights, 400000, 30000, 1.0, 3912);
    ZR_EXPECT_THROW_MESSAGE(simulate({LearningPair{{other}, 2.0f, grown}}, run.workA),
                            "Learning rasters are not in one CRS");
    unchanged();
}

TEST(GrowthSimulation, OnePairGivesItsModelTwoTheirMean) {
    Rasters R;
    const auto past = RandomHeights(24 * 24, 24, 2.0f, 25.0f);
    const auto current = Plus(past, 0.9f);
    const LearningPair slow{{R.Make(24, 24, past)}, 3.0f, R.Make(24, 24, current)};
    const LearningPair fast{{R.Make(24, 24, past)}, 3.0f, R.Make(24, 24, Plus(past, 2.1f))};
    auto simulate = [&](std::vector<LearningPair> pairs) {
        auto run = FourRasters(R, 24, 24, current);
        SimulateGrowth(run.output, run.start, run.workB, run.workA, 4.0f, std::move(pairs), 8);
        return Rasters::Values(run.output);
    };
    const auto one = simulate({slow});
    const auto other = simulate({fast});
    const auto both = simulate({slow, fast});
    for (std::size_t k = 0; k < both.size(); ++k) {
        EXPECT_NEAR(one[k], current[k] + 0.9f / 3.0f * 4.0f, 2e-3);
        EXPECT_NEAR(both[k], (one[k] + other[k]) / 2.0f, 1e-4);
    }
}

TEST(GrowthSimulation, EveryModelStartsBothWorkRastersFromTheStart) {
    Rasters R;
    // Vegetation on the left, bare ground on the right: the front moves by each step's
    // rings, so pixels of the front have no features in a model's first step.
    const std::int32_t W = 48, H = 9;
    std::vector<float> past(std::size_t(W * H), 0.0f);
    std::mt19937 generator(4);
    std::uniform_real_distribution<float> height(3.0f, 9.0f);
    for (std::int32_t y = 0; y < H; ++y)
        for (std::int32_t x = 0; x < 10; ++x)
            past[std::size_t(y * W + x)] = height(generator);
    std::vector<float> current = past;
    for (float& v : current)
        if (v > 0)
            v += 1.0f;
    const LearningPair pair{{R.Make(W, H, past)}, 1.0f, R.Make(W, H, current)};
    auto simulate = [&](std::vector<LearningPair> pairs) {
        auto run = FourRasters(R, W, H, current);
        SimulateGrowth(run.output, run.start, run.workB, run.workA, 3.0f, std::move(pairs), 12);
        return Rasters::Values(run.output);
    };
    const auto once = simulate({pair});
    const auto twice = simulate({pair, pair});
    EXPECT_EQ(once, twice);
    // The front advanced, the far end never had features.
    EXPECT_GT(once[std::size_t(4 * W + 14)], 0.5f);
    EXPECT_EQ(once[std::size_t(4 * W + W - 1)], 0.0f);
}

TEST(GrowthSimulation, TheMeanLeavesNoDataPixels) {
    Rasters R;
    const std::int32_t W = 30, H = 12;
    auto past = RandomHeights(std::size_t(W * H), 25, 2.0f, 25.0f);
    // A bare corner with a no-data pixel far from every height.
    for (std::int32_t y = 0; y < H; ++y)
        for (std::int32_t x = 18; x < W; ++x)
            past[std::size_t(y * W + x)] = 0.0f;
    auto current = Plus(past, 0.0f);
    for (float& v : current)
        if (v > 0)
            v += 0.5f;
    const std::size_t hole = std::size_t(6 * W + 27);
    current[hole] = -9999.0f;
    auto run = FourRasters(R, W, H, current);
    for (const auto* object : {&run.output, &run.start, &run.workB, &run.workA})
        dynamic_cast<Pixmill::ITiffImage2*>((*object)->GetImage())->SetNoData(-9999.0);
    const LearningPair pair{{R.Make(W, H, past)}, 2.0f, R.Make(W, H, current)};
    SimulateGrowth(run.output, run.start, run.workB, run.workA, 2.0f, {pair, pair}, 3);
    const auto output = Rasters::Values(run.output);
    EXPECT_EQ(output[hole], -9999.0f);
    EXPECT_EQ(output[std::size_t(6 * W + 29)], 0.0f);
    EXPECT_NEAR(output[0], current[0] + 0.5f, 2e-3);
}

} // namespace
