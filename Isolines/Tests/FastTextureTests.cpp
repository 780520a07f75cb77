// The fast co-occurrence analysers: window selection, lazy rebuild, pixel-pair features,
// and their features against skimage's graycomatrix and graycoprops on the cropped window.
#include "CooccurrenceTextureAnalysisFastFeaturesImpl.h"
#include "MatrixTestSupport.h"

#include <Algorithms/Exports.h>
#include <Core/Ptr.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Analysis = Core::Ptr<Algorithms::ICooccurrenceAnalysis>;

using IsolinesTests::Levels;
using IsolinesTests::Matrix;
using IsolinesTests::Values;

// Instance 0, 0 for type -1, else 1, type.
Analysis Fast(int type = -1) {
    Analysis analysis;
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    if (type < 0)
        EXPECT_TRUE(CreateCooccurrenceAnalysisOptimized(analysis.GetAddressOf()));
    else
        EXPECT_TRUE(CreateCooccurrenceAnalysisOptimizedInvariant(type, analysis.GetAddressOf()));
    return analysis;
}

// Same order as the feature numbers, so index k holds feature k + 1; index 4, for one, is the
// correlation. Reading them all also makes the analyser bring its matrix up to date.
std::vector<double> Features(Algorithms::ICooccurrenceAnalysis* a) {
    return {a->GetAngularSecondMoment(), a->GetContrast(),     a->GetHomogeneity(),       a->GetEntropy(),
            a->GetCorrelation(),         a->GetSumAverage(),   a->GetDifferenceAverage(), a->GetSumEntropy(),
            a->GetDifferenceEntropy(),   a->GetDissimilarity()};
}

// Knows only the instances <0, 0> and <1, 0>. For another one the reference cast throws
// std::bad_cast, which fails the test instead of returning a wrong count.
std::uint64_t Rebuilds(Algorithms::ICooccurrenceAnalysis* analysis) {
    if (auto* single = dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<0, 0>*>(analysis))
        return single->GetRebuildCount();
    return dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<1, 0>&>(*analysis).GetRebuildCount();
}

// Levels of a 4 x 5 image, N = 4.
const std::vector<double> Image4x5{0, 1, 1, 2, 3, 0, 0, 1, 3, 3, 2, 2, 2, 1, 0, 3, 1, 0, 0, 2};

Analysis Prepared(int type = -1) {
    auto analysis = Fast(type);
    // The quantiser and the matrix are temporaries that end with their statements, so the analyser
    // has to hold references of its own for the later calls to work.
    analysis->SetQuantizer(Levels(4).GetRaw());
    analysis->SetImage(Matrix(4, 5, Image4x5).GetRaw());
    return analysis;
}

TEST(FastFactories, InstancesAndRefusedTypes) {
    Core::Ptr<Algorithms::ICooccurrenceAnalysis> analysis;
    // The two values next to the accepted range 0 to 3.
    for (int type : {4, -1}) {
        // A marker address that is compared but never dereferenced: a refused call must leave the
        // caller's pointer as it was, not set it to null.
        Algorithms::ICooccurrenceAnalysis* out = reinterpret_cast<Algorithms::ICooccurrenceAnalysis*>(0x10);
        EXPECT_FALSE(CreateCooccurrenceAnalysisOptimizedInvariant(type, &out));
        EXPECT_EQ(out, reinterpret_cast<Algorithms::ICooccurrenceAnalysis*>(0x10));
    }
    EXPECT_FALSE(CreateCooccurrenceAnalysisOptimizedInvariant(0, nullptr));
    EXPECT_FALSE(CreateCooccurrenceAnalysisOptimized(nullptr));
    EXPECT_FALSE(CreateFeatureExtraction(nullptr));
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument.
    EXPECT_TRUE((dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<0, 0>*>(Fast().GetRaw())));
    EXPECT_TRUE((dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<1, 0>*>(Fast(0).GetRaw())));
    EXPECT_TRUE((dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<1, 1>*>(Fast(1).GetRaw())));
    EXPECT_TRUE((dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<1, 2>*>(Fast(2).GetRaw())));
    EXPECT_TRUE((dynamic_cast<Algorithms::CooccurrenceTextureAnalysisFastFeaturesImpl<1, 3>*>(Fast(3).GetRaw())));
    // Both temporaries live until the end of the expression, so the second object cannot reuse the
    // first one's address.
    EXPECT_NE(Fast().GetRaw(), Fast().GetRaw());
    Core::Ptr<Algorithms::IFeatureExtraction> first, second;
    ASSERT_TRUE(CreateFeatureExtraction(first.GetAddressOf()));
    ASSERT_TRUE(CreateFeatureExtraction(second.GetAddressOf()));
    EXPECT_NE(first.GetRaw(), second.GetRaw());
    auto fresh = Fast(2);
    // Defaults before any setup: a distance of one pixel and a matrix without rows.
    EXPECT_EQ(fresh->GetDistance(), 1.0);
    EXPECT_EQ(fresh->GetCooccurrenceMatrix()->GetRowCount(), 0u);
}

TEST(FastWindows, SelectionIsRefusedWhereItHasNoMeaning) {
    auto bare = Fast();
    EXPECT_FALSE(bare->ComputeForWindow(0, 0, 0, 1, 1)); // no image, no quantiser
    auto single = Prepared(), invariant = Prepared(0);
    // The single-angle instance refuses the invariant call and the invariant instance refuses the
    // angle call, even with image, quantiser and window in order.
    EXPECT_FALSE(single->ComputeForWindowInvariant(0, 0, 0, 3, 4));
    EXPECT_FALSE(invariant->ComputeForWindow(0, 0, 0, 3, 4));
    ASSERT_TRUE(single->ComputeForWindow(0, 0, 0, 3, 4));
    auto before = Features(single.GetRaw());
    // -1 and angles without a direction leave the last window's values in place.
    for (int angle : {-1, 30, 180}) {
        // The refused call names a smaller window than the accepted one, so a selection that
        // changed in spite of the refusal would show in the features.
        EXPECT_FALSE(single->ComputeForWindow(angle, 1, 1, 2, 2)) << angle;
        EXPECT_EQ(Features(single.GetRaw()), before) << angle;
    }
}

TEST(FastWindows, OneRebuildPerWindowAndOnlyForMatrixFeatures) {
    auto analysis = Prepared(0);
    ASSERT_TRUE(analysis->ComputeForWindowInvariant(0, 0, 0, 1, 1));
    // These three come from the pixel pairs directly and must not build the matrix, hence the
    // count of 0 below.
    analysis->GetContrast();
    analysis->GetHomogeneity();
    analysis->GetDissimilarity();
    EXPECT_EQ(Rebuilds(analysis.GetRaw()), 0u);
    // Two full readouts of the same window cost one rebuild: the first builds the matrix, the
    // second finds it current.
    Features(analysis.GetRaw());
    Features(analysis.GetRaw());
    EXPECT_EQ(Rebuilds(analysis.GetRaw()), 1u);
    auto first = Values(analysis->GetCooccurrenceMatrix());
    // Right after a selection the matrix is still the previous window's.
    ASSERT_TRUE(analysis->ComputeForWindowInvariant(0, 0, 0, 3, 4));
    EXPECT_EQ(Values(analysis->GetCooccurrenceMatrix()), first);
    // The first matrix feature after the selection triggers the second rebuild, and only then do
    // the cells change.
    analysis->GetEntropy();
    EXPECT_EQ(Rebuilds(analysis.GetRaw()), 2u);
    EXPECT_NE(Values(analysis->GetCooccurrenceMatrix()), first);
}

TEST(FastWindows, PairsInsideTheWindowOnly) {
    auto fast = Prepared(), plain = Analysis();
    ASSERT_TRUE(CreateCooccurrenceAnalysis(plain.GetAddressOf()));
    plain->SetQuantizer(Levels(4).GetRaw());
    plain->SetImage(Matrix(4, 5, Image4x5).GetRaw());
    // Pairs of neighbours in the whole 4 x 5 image: 4 rows of 4 at 0 degrees, 5 columns of 3 at 90
    // degrees. The fast analyser divides by these even for a smaller window, so multiplying a cell
    // by them gives back its count.
    const double pairs0 = 4 * 4, pairs90 = 5 * 3;
    struct Case {
        int angle, row0, col0, row1, col1;
        std::vector<double> counts; // of the fast analyser, cell (g1, g2) at g1 * 4 + g2
    } cases[] = {
        // Row 0 alone: 0-1, 1-1, 1-2, 2-3 at 0 degrees; nothing at 90 degrees.
        {0, 0, 0, 0, 4, {0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {90, 0, 0, 0, 4, std::vector<double>(16, 0.0)},
        // Rows 0-1 of columns 1-2 at 90 degrees: 1-0, 1-1; the plain analyser also counts row 1 to row 2.
        {90, 0, 1, 1, 2, {0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Clamped to the image: the whole image.
        {0, -3, -2, 10, 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        ASSERT_TRUE(fast->ComputeForWindow(c.angle, c.row0, c.col0, c.row1, c.col1));
        // The matrix is built lazily; without this call the next line would read the cells of the
        // previous case.
        fast->GetAngularSecondMoment();
        auto matrix = Values(fast->GetCooccurrenceMatrix());
        if (!c.counts.empty()) {
            // Row 0 alone has 4 pairs, yet each of its cells is 1/16, not 1/4.
            double estimate = c.angle == 0 ? pairs0 : pairs90;
            for (std::size_t i = 0; i < 16; ++i)
                EXPECT_DOUBLE_EQ(matrix[i] * estimate, c.counts[i]) << i;
        } else {
            // No counts are listed for the clamped case; its features must equal those of the
            // window that names the image's exact bounds.
            auto clamped = Features(fast.GetRaw());
            ASSERT_TRUE(fast->ComputeForWindow(c.angle, 0, 0, 3, 4));
            EXPECT_EQ(Features(fast.GetRaw()), clamped);
        }
    }
    // The plain analyser counts the pair whose neighbour lies below the window.
    ASSERT_TRUE(plain->ComputeForWindow(90, 0, 1, 1, 2));
    // In column 2, level 1 in row 1 lies above level 2 in row 2, one row below the window. That
    // pair is cell (1, 2), which is 0 in the fast analyser's counts above.
    EXPECT_GT(Values(plain->GetCooccurrenceMatrix())[1 * 4 + 2], 0.0);
}

TEST(FastWindows, SinglePixelWindowHasNoPair) {
    for (int type : {-1, 0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        auto analysis = Prepared(type);
        // One pixel is a valid window, so the selection succeeds; it just has no neighbour to pair
        // with.
        ASSERT_TRUE(type < 0 ? analysis->ComputeForWindow(45, 2, 2, 2, 2)
                             : analysis->ComputeForWindowInvariant(type, 2, 2, 2, 2));
        auto f = Features(analysis.GetRaw());
        EXPECT_EQ(f[0], 0.0);
        // The correlation has no value without pairs and comes out as NaN.
        EXPECT_TRUE(std::isnan(f[4]));
        // The three entropies are negative zero. It compares equal to 0.0, so the sign bit is
        // tested as well.
        for (std::size_t k : {3u, 7u, 8u})
            EXPECT_TRUE(f[k] == 0.0 && std::signbit(f[k]));
        // Contrast, homogeneity and dissimilarity are NaN for type 3 and plain zero for the other
        // instances.
        for (std::size_t k : {1u, 2u, 9u})
            if (type == 3)
                EXPECT_TRUE(std::isnan(f[k]));
            else
                EXPECT_EQ(f[k], 0.0);
        // The cells themselves stay zero for type 3 too, even where its features are NaN.
        for (double v : Values(analysis->GetCooccurrenceMatrix()))
            EXPECT_EQ(v, 0.0);
    }
}

TEST(FastWindows, NormalisedSumInstanceSumsToOne) {
    auto analysis = Prepared(3);
    // Windows of different size and position, the whole image among them: the sum must be one for
    // each, so the scale has to follow the window and not the image.
    for (auto window : {std::vector<int>{0, 0, 3, 4}, {1, 1, 3, 3}, {0, 2, 1, 4}}) {
        ASSERT_TRUE(analysis->ComputeForWindowInvariant(3, window[0], window[1], window[2], window[3]));
        // Brings the matrix up to date with the window just selected before its cells are summed.
        analysis->GetEntropy();
        auto cells = Values(analysis->GetCooccurrenceMatrix());
        EXPECT_NEAR(std::accumulate(cells.begin(), cells.end(), 0.0), 1.0, 1e-15);
    }
}

TEST(FastWindows, MatrixFromOutsideAndLevelsBeyondIt) {
    auto analysis = Prepared();
    ASSERT_TRUE(analysis->ComputeForWindow(0, 0, 0, 3, 4));
    double contrast = analysis->GetContrast();
    // A matrix that is not square is refused, and so is null on the next line.
    EXPECT_FALSE(analysis->SetCooccurrenceMatrix(Matrix(3, 4, std::vector<double>(12, 0.1)).GetRaw()));
    EXPECT_FALSE(analysis->SetCooccurrenceMatrix(nullptr));
    // Two levels are accepted although the quantiser has four; what happens to the other two is
    // checked further down.
    ASSERT_TRUE(analysis->SetCooccurrenceMatrix(Matrix(2, 2, {0.4, 0.1, 0.1, 0.4}).GetRaw()));
    // Matrix features read it unscaled; the pixel-pair features still come from the window.
    EXPECT_DOUBLE_EQ(analysis->GetAngularSecondMoment(), 0.34);
    EXPECT_DOUBLE_EQ(analysis->GetSumAverage(), 1.8);
    EXPECT_NEAR(analysis->GetDifferenceEntropy(), -0.430118224306357, 1e-15);
    EXPECT_EQ(analysis->GetContrast(), contrast);
    // The next window counts into the 2 x 2 matrix: pairs with levels 2 and 3 have no cell.
    ASSERT_TRUE(analysis->ComputeForWindow(0, 0, 0, 0, 4));
    analysis->GetEntropy();
    auto cells = Values(analysis->GetCooccurrenceMatrix());
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_DOUBLE_EQ(cells[1] * 16, 1.0); // 0-1
    EXPECT_DOUBLE_EQ(cells[3] * 16, 1.0); // 1-1
    // Only level 0 is left. The whole image has the pair 0-0 once in row 1 and once in row 3, so
    // the single cell is 2/16.
    analysis->SetLevelCount(1);
    ASSERT_TRUE(analysis->ComputeForWindow(0, 0, 0, 3, 4));
    EXPECT_EQ(analysis->GetAngularSecondMoment(), (2 / 16.0) * (2 / 16.0)); // 0-0 twice
}

TEST(FastWindows, FewerLevelsAfterMany) {
    // The second analyser never sees the 300 levels and serves as the reference: nothing of the
    // larger setup may remain in the first one after the switch.
    auto analysis = Fast(2), fresh = Prepared(2);
    analysis->SetQuantizer(Levels(300).GetRaw());
    analysis->SetImage(Matrix(4, 5, Image4x5).GetRaw());
    ASSERT_TRUE(analysis->ComputeForWindowInvariant(2, 0, 0, 3, 4));
    auto many = Features(analysis.GetRaw());
    analysis->SetQuantizer(Levels(4).GetRaw());
    ASSERT_TRUE(analysis->ComputeForWindowInvariant(2, 0, 0, 3, 4));
    ASSERT_TRUE(fresh->ComputeForWindowInvariant(2, 0, 0, 3, 4));
    auto few = Features(analysis.GetRaw()), expected = Features(fresh.GetRaw());
    // Compared exactly, not within a tolerance, as both analysers should do the same arithmetic on
    // the same window.
    EXPECT_EQ(few, expected);
    // The same pairs at other levels: the matrix features that ignore levels agree.
    EXPECT_EQ(many[0], few[0]);
    EXPECT_EQ(many[3], few[3]);
}

// skimage's features of the cropped window, scaled as each instance scales its matrix.
TEST(FastPeers, FeaturesOfSkimageOnTheCroppedWindow) {
    struct Case {
        int seed, rows, columns, levels;
        // The first list goes to the analyser, the second to the peer script. They differ where a
        // window reaches past the image: {-2, -3, 4, 30} on 20 x 24 pixels is cropped to {0, 0, 4,
        // 23}. Seed 6 covers a single row, a single column and a single pixel.
        std::vector<std::array<int, 4>> windows, cropped;
    } cases[] = {
        {5,
         20,
         24,
         8,
         {{0, 0, 19, 23}, {3, 5, 12, 15}, {-2, -3, 4, 30}},
         {{0, 0, 19, 23}, {3, 5, 12, 15}, {0, 0, 4, 23}}},
        {6, 16, 16, 5, {{4, 2, 4, 12}, {2, 7, 10, 7}, {9, 9, 9, 9}}, {{4, 2, 4, 12}, {2, 7, 10, 7}, {9, 9, 9, 9}}},
        {7, 31, 17, 16, {{5, 1, 25, 15}, {0, 0, 30, 16}}, {{5, 1, 25, 15}, {0, 0, 30, 16}}},
        // Beyond 256 levels the pairs are counted in a hash table.
        {8, 12, 14, 300, {{0, 0, 11, 13}, {2, 3, 9, 10}}, {{0, 0, 11, 13}, {2, 3, 9, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        std::vector<std::string> command{"/usr/bin/python3",      ISOLINES_PEER_SCRIPT,   "windows",
                                         std::to_string(c.seed),  std::to_string(c.rows), std::to_string(c.columns),
                                         std::to_string(c.levels)};
        for (const auto& w : c.cropped)
            command.push_back(std::to_string(w[0]) + "," + std::to_string(w[1]) + "," + std::to_string(w[2]) + "," +
                              std::to_string(w[3]));
        auto run = ZrTesting::RunCommand(command);
        // Stops here on a failed script and shows its output, since there would be nothing useful
        // to parse.
        ASSERT_EQ(run.status, 0) << run.output;
        rapidjson::Document peer;
        peer.Parse(run.output.c_str());
        ASSERT_FALSE(peer.HasParseError());
        std::vector<double> pixels;
        // The pixels come from the script's output, so both sides work on the same image and the
        // test need not repeat how it was generated. They are flattened row by row.
        for (const auto& row : peer["image"].GetArray())
            for (const auto& v : row.GetArray())
                pixels.push_back(v.GetDouble());
        auto image = Matrix(static_cast<std::uint32_t>(c.rows), static_cast<std::uint32_t>(c.columns), pixels);
        auto quantizer = Levels(c.levels);
        // The names are the keys in the script's output. The first four entries carry an angle;
        // for the last four the number is unused and the type follows from the position.
        const std::pair<const char*, int> instances[] = {{"angle0", 0},     {"angle45", 45}, {"angle90", 90},
                                                         {"angle135", 135}, {"type0", -1},   {"type1", -1},
                                                         {"type2", -1},     {"type3", -1}};
        for (std::size_t w = 0; w < c.windows.size(); ++w) {
            const auto& box = c.windows[w];
            for (std::size_t i = 0; i < 8; ++i) {
                SCOPED_TRACE(std::string(instances[i].first) + " window " + std::to_string(w));
                // Positions 0 to 3 use the single-angle instance, 4 to 7 the invariant types 0 to
                // 3; position 6, for example, is type 2.
                auto analysis = Fast(i < 4 ? -1 : static_cast<int>(i) - 4);
                analysis->SetQuantizer(quantizer.GetRaw());
                analysis->SetImage(image.GetRaw());
                ASSERT_TRUE(i < 4 ? analysis->ComputeForWindow(instances[i].second, box[0], box[1], box[2], box[3])
                                  : analysis->ComputeForWindowInvariant(static_cast<int>(i) - 4, box[0], box[1], box[2],
                                                                        box[3]));
                auto ours = Features(analysis.GetRaw());
                const auto& expected = peer["windows"][static_cast<rapidjson::SizeType>(w)][instances[i].first];
                for (rapidjson::SizeType k = 0; k < 10; ++k) {
                    // JSON has no NaN, so a null from the script stands for a feature without a
                    // value and ours must be NaN as well.
                    if (expected[k].IsNull()) {
                        EXPECT_TRUE(std::isnan(ours[k])) << "feature " << k + 1;
                        continue;
                    }
                    double value = expected[k].GetDouble();
                    // Relative for values above 1 in size and absolute below: 50 may differ by
                    // 5e-11, 0.01 by 1e-12.
                    EXPECT_NEAR(ours[k], value, 1e-12 * std::max(1.0, std::abs(value))) << "feature " << k + 1;
                }
            }
        }
    }
}

} // namespace
