// Matrix, quantiser, the plain co-occurrence analyser and its features.
#include "MatrixTestSupport.h"

#include <Algorithms/Exports.h>
#include <Core/Ptr.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using IsolinesTests::Levels;
using IsolinesTests::Matrix;
using IsolinesTests::Values;

Core::Ptr<Algorithms::ICooccurrenceAnalysis> Analysis() {
    Core::Ptr<Algorithms::ICooccurrenceAnalysis> analysis;
    EXPECT_TRUE(CreateCooccurrenceAnalysis(analysis.GetAddressOf()));
    return analysis;
}

// The order of this list is the contract for the tests below: expected arrays and indexes such as
// none[4], the correlation, or one[7], the sum entropy, refer to positions in it.
std::vector<double> Features(Algorithms::ICooccurrenceAnalysis* a) {
    return {a->GetAngularSecondMoment(), a->GetContrast(),     a->GetHomogeneity(),       a->GetEntropy(),
            a->GetCorrelation(),         a->GetSumAverage(),   a->GetDifferenceAverage(), a->GetSumEntropy(),
            a->GetDifferenceEntropy(),   a->GetDissimilarity()};
}

TEST(Matrix, SizesCopiesRescaleAndClone) {
    Core::Ptr<Algorithms::IMatrix> matrix;
    ASSERT_TRUE(CreateMatrix(matrix.GetAddressOf()));
    EXPECT_EQ(matrix->GetRowCount(), 0u);
    EXPECT_EQ(matrix->GetColumnCount(), 0u);
    // A new matrix is 0 by 0, so copying out zero values succeeds even with a null target.
    EXPECT_TRUE(matrix->CopyTo(nullptr, 0));
    matrix->Resize(2, 3);
    std::vector<double> values{1, 2, 3, 4, 5, 6};
    // The count must equal rows times columns: 2 x 3 needs 6, so 5 is refused.
    EXPECT_FALSE(matrix->CopyFrom(values.data(), 5));
    EXPECT_TRUE(matrix->CopyFrom(values.data(), 6));
    EXPECT_EQ(Values(matrix.GetRaw()), values);
    EXPECT_EQ(matrix->GetMinimum(), 1);
    EXPECT_EQ(matrix->GetMaximum(), 6);
    Core::Ptr<Algorithms::IMatrix> clone;
    matrix->Clone(clone.GetAddressOf());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetRowCount(), 2u);
    // The clone owns its cells: writing 9 into it must leave the source's first cell at 1.
    clone->GetData()[0] = 9;
    EXPECT_EQ(Values(matrix.GetRaw())[0], 1);
    // (x - a) / (b - a): 1 becomes 0 and 3 becomes 1.
    matrix->Rescale(1, 3);
    EXPECT_EQ(Values(matrix.GetRaw())[0], 0.0);
    EXPECT_EQ(Values(matrix.GetRaw())[2], 1.0);
    double* data = nullptr;
    // AcquireData hands out the same storage as GetData, not a copy, and ReleaseData sets the
    // caller's pointer to null.
    matrix->AcquireData(&data);
    EXPECT_EQ(data, matrix->GetData());
    matrix->ReleaseData(&data);
    EXPECT_EQ(data, nullptr);
}

TEST(Quantizer, LevelsLimitsAndLearning) {
    Core::Ptr<Algorithms::IQuantizer> q;
    ASSERT_TRUE(CreateQuantizer(q.GetAddressOf()));
    // Without limits every value falls into level 0.
    EXPECT_EQ(q->Quantize(123), 0u);
    for (double limit : {0.0, 10.0, 20.0})
        EXPECT_TRUE(q->AddLimit(limit));
    // The level is the index of the first limit that is not below the value, held at the last
    // index. With limits 0, 10 and 20, 10 gives 1, 10.5 gives 2, and 1000 stays at 2.
    struct Case {
        double value;
        std::uint32_t level;
    } cases[] = {{-5, 0}, {0, 0}, {0.5, 1}, {10, 1}, {10.5, 2}, {20, 2}, {1000, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(q->Quantize(c.value), c.level) << c.value;
    EXPECT_EQ(q->Quantize(std::nan("")), 0u);
    // Four levels over 0 to 100 have a step of 25, so the limits are 0, 25, 50 and 75; the upper
    // end is not a limit itself.
    q->SetUniformLimits(0, 100, 4);
    ASSERT_EQ(q->GetLimitCount(), 4u);
    EXPECT_EQ(q->GetLimit(3), 75);
    // A limit already present is refused, while 30 is put in its sorted place between 25 and 50.
    EXPECT_FALSE(q->AddLimit(25));
    EXPECT_TRUE(q->AddLimit(30));
    std::vector<double> limits;
    for (std::uint32_t i = 0; i < q->GetLimitCount(); ++i)
        limits.push_back(q->GetLimit(static_cast<int>(i)));
    EXPECT_EQ(limits, (std::vector<double>{0, 25, 30, 50, 75}));
    // A level count of zero still leaves one limit, the lower bound.
    q->SetUniformLimits(5, 9, 0);
    ASSERT_EQ(q->GetLimitCount(), 1u);
    EXPECT_EQ(q->GetLimit(0), 5);
    q->ClearLimits();
    auto data = Matrix(2, 3, {1, 1, 1, 2, 2, 3});
    // The data hold 1 three times, 2 twice and 3 once; the two learnt limits are 1 and 2, so 3
    // gets none of its own.
    q->LearnLimits(data.GetRaw(), 2, 5);
    ASSERT_EQ(q->GetLimitCount(), 2u);
    EXPECT_EQ(q->GetLimit(0), 1);
    EXPECT_EQ(q->GetLimit(1), 2);
}

TEST(Features, WorkedValuesAndEdges) {
    auto analysis = Analysis();
    // Each p is a 2 by 2 matrix in row order. The sum and difference figures agree with diagonal
    // cells counted twice: the second case's sum average is 1 x 0.2 + 2 x 0.8 = 1.8, and its
    // difference entropy is -(1.6 ln 1.6 + 0.2 ln 0.2) = -0.43. The plain entropy is in base 2,
    // these two in natural logarithms.
    struct Case {
        std::vector<double> p;
        std::vector<double> expected;
    } cases[] = {
        {{0.25, 0.25, 0.25, 0.25}, {0.25, 0.5, 0.75, 2.0, 0.0, 1.5, 0.5, 1.0397207708399179, 0.34657359027997264, 0.5}},
        {{0.4, 0.1, 0.1, 0.4},
         {0.34, 0.2, 0.9, 1.7219280948873625, 0.6, 1.8, 0.2, 0.6789172645895556, -0.430118224306357, 0.2}},
    };
    for (const auto& c : cases) {
        // The temporary matrix pointer is gone after this statement and the features are read
        // later, so the analyser has to hold the matrix or its values itself.
        ASSERT_TRUE(analysis->SetCooccurrenceMatrix(Matrix(2, 2, c.p).GetRaw()));
        auto features = Features(analysis.GetRaw());
        for (std::size_t k = 0; k < 10; ++k)
            EXPECT_NEAR(features[k], c.expected[k], 1e-15) << "feature " << k + 1;
    }
    // No positive cell: zeros, negated empty sums and 0 / 0.
    Core::Ptr<Algorithms::IMatrix> empty;
    ASSERT_TRUE(CreateMatrix(empty.GetAddressOf()));
    ASSERT_TRUE(analysis->SetCooccurrenceMatrix(empty.GetRaw()));
    auto none = Features(analysis.GetRaw());
    for (std::size_t k : {0u, 1u, 2u, 5u, 6u, 9u})
        EXPECT_EQ(none[k], 0.0) << k + 1;
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so the sign bit is checked separately.
    for (std::size_t k : {3u, 7u, 8u}) {
        EXPECT_EQ(none[k], 0.0);
        EXPECT_TRUE(std::signbit(none[k])) << k + 1;
    }
    EXPECT_TRUE(std::isnan(none[4]));
    // All the weight in one cell leaves no variance, so the correlation is 0 / 0. The sum and
    // difference entropies are -2 ln 2 = -1.386, again with the diagonal cell counted twice.
    ASSERT_TRUE(analysis->SetCooccurrenceMatrix(Matrix(1, 1, {1.0}).GetRaw()));
    auto one = Features(analysis.GetRaw());
    EXPECT_EQ(one[0], 1.0);
    EXPECT_EQ(one[2], 1.0);
    EXPECT_EQ(one[1], 0.0);
    EXPECT_TRUE(std::signbit(one[3]));
    EXPECT_TRUE(std::isnan(one[4]));
    EXPECT_EQ(one[7], -1.3862943611198906);
    EXPECT_EQ(one[8], -1.3862943611198906);
    // The centre cell has i = j = 1: the sum 2, counted twice, gives 4, and the difference is 0.
    ASSERT_TRUE(analysis->SetCooccurrenceMatrix(Matrix(3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}).GetRaw()));
    EXPECT_EQ(analysis->GetSumAverage(), 4.0);
    EXPECT_EQ(analysis->GetDifferenceAverage(), 0.0);
    // A matrix that is not square is refused, and so is null.
    EXPECT_FALSE(analysis->SetCooccurrenceMatrix(Matrix(2, 3, {0, 0, 0, 0, 0, 0}).GetRaw()));
    EXPECT_FALSE(analysis->SetCooccurrenceMatrix(nullptr));
}

// The image rows are 0 1 1, 0 0 1 and 2 2 2, and each value is its own level, so the expected
// counts can be read off by hand.
class CountExample : public ::testing::Test {
protected:
    void SetUp() override {
        analysis = Analysis();
        analysis->SetQuantizer(Levels(3).GetRaw());
        analysis->SetImage(Matrix(3, 3, {0, 1, 1, 0, 0, 1, 2, 2, 2}).GetRaw());
    }
    std::vector<double> Result() { return Values(analysis->GetCooccurrenceMatrix()); }
    Core::Ptr<Algorithms::ICooccurrenceAnalysis> analysis;
};

TEST_F(CountExample, HorizontalAndVerticalPairs) {
    // The six pairs, left to right, are (0,1), (1,1), (0,0), (0,1), (2,2) and (2,2). Each pair is
    // counted in one direction only, so (0,1) holds 2/6 and (1,0) nothing.
    ASSERT_TRUE(analysis->ComputeForWindow(0, 0, 0, 2, 2));
    EXPECT_EQ(Result(), (std::vector<double>{1 / 6.0, 2 / 6.0, 0, 0, 1 / 6.0, 0, 0, 0, 2 / 6.0}));
    // Vertical pairs run from top to bottom: the middle column 1, 0, 2 gives (1,0) and (0,2).
    ASSERT_TRUE(analysis->ComputeForWindow(90, 0, 0, 2, 2));
    EXPECT_EQ(Result(), (std::vector<double>{1 / 6.0, 0, 2 / 6.0, 1 / 6.0, 1 / 6.0, 1 / 6.0, 0, 0, 0}));
    // Windows are clamped; neighbours outside the image count nothing.
    ASSERT_TRUE(analysis->ComputeForWindow(0, -5, 2, 10, 2));
    // Only the last column is left after clamping, and its right-hand neighbours lie outside; the
    // call still succeeds, with zeros and not NaN.
    EXPECT_EQ(Result(), std::vector<double>(9, 0.0));
    EXPECT_EQ(analysis->GetDistance(), 1.0);
}

TEST_F(CountExample, UnknownAnglesAndTypes) {
    ASSERT_TRUE(analysis->ComputeForWindow(0, 0, 0, 2, 2));
    auto before = Result();
    // An unknown angle fails, whereas an unknown invariant type below reports success; both leave
    // the previous matrix as it was.
    EXPECT_FALSE(analysis->ComputeForWindow(30, 0, 0, 2, 2));
    EXPECT_EQ(Result(), before);
    EXPECT_TRUE(analysis->ComputeForWindowInvariant(7, 0, 0, 2, 2));
    EXPECT_EQ(Result(), before);
    // In a one-cell window at the corner all the summed cells are equal, so rescaling by maximum
    // minus minimum divides 0 by 0.
    ASSERT_TRUE(analysis->ComputeForWindowInvariant(3, 2, 2, 2, 2));
    for (double v : Result())
        EXPECT_TRUE(std::isnan(v));
}

TEST_F(CountExample, InvariantCombinations) {
    // Counts of each direction, and the pair-count estimates.
    const double r2 = std::sqrt(2.0);
    // The diagonal figure is an estimate of about 6.17, although a 3 by 3 image has only four such
    // pairs. The division uses the estimate, so the same number is needed to turn results back
    // into counts.
    const double pairs[4] = {6, 3 * (3 - 1 / r2) - 1 / r2, 6, 3 * (3 - 1 / r2) - 1 / r2};
    std::vector<std::vector<double>> counts(4);
    const int angles[4] = {0, 45, 90, 135};
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(analysis->ComputeForWindow(angles[k], 0, 0, 2, 2));
        for (double v : Result())
            counts[static_cast<std::size_t>(k)].push_back(v * pairs[k]);
    }
    double mean = (pairs[0] + pairs[1] + pairs[2] + pairs[3]) / 4;
    for (int type = 0; type < 4; ++type) {
        ASSERT_TRUE(analysis->ComputeForWindowInvariant(type, 0, 0, 2, 2));
        auto result = Result();
        // The sums are divided by the mean estimate, about 6.09, and not by each direction's own,
        // as types 1 and 2 are.
        std::vector<double> sums(9);
        for (std::size_t i = 0; i < 9; ++i)
            sums[i] = (counts[0][i] + counts[1][i] + counts[2][i] + counts[3][i]) / mean;
        double low = *std::min_element(sums.begin(), sums.end()), high = *std::max_element(sums.begin(), sums.end());
        for (std::size_t i = 0; i < 9; ++i) {
            double expected = 0;
            // Type 0 is the mean of the directions, 1 the smallest and 2 the largest share per
            // cell, and 3 the sum stretched to the range 0 to 1.
            if (type == 0)
                expected = sums[i] / 4;
            else if (type == 3)
                expected = (sums[i] - low) / (high - low);
            else {
                expected = counts[0][i] / pairs[0];
                for (int k = 1; k < 4; ++k)
                    expected = type == 1 ? std::min(expected, counts[k][i] / pairs[k])
                                         : std::max(expected, counts[k][i] / pairs[k]);
            }
            EXPECT_NEAR(result[i], expected, 1e-12) << "type " << type << " cell " << i;
        }
    }
    // Angle -1 is the mean.
    ASSERT_TRUE(analysis->ComputeForWindow(-1, 0, 0, 2, 2));
    auto viaAngle = Result();
    ASSERT_TRUE(analysis->ComputeForWindowInvariant(0, 0, 0, 2, 2));
    EXPECT_EQ(viaAngle, Result());
}

TEST_F(CountExample, LevelsBeyondTheMatrixAreRefused) {
    // The quantiser still yields level 2, which has no row in a 2 by 2 matrix, so both ways of
    // computing must fail.
    analysis->SetLevelCount(2);
    EXPECT_FALSE(analysis->ComputeForWindow(0, 0, 0, 2, 2));
    EXPECT_FALSE(analysis->ComputeForWindowInvariant(0, 0, 0, 2, 2));
    // A quantiser of the same level count quantises again.
    auto other = Analysis();
    other->SetQuantizer(Levels(3).GetRaw());
    other->SetImage(Matrix(1, 3, {0, 5, 0}).GetRaw());
    ASSERT_TRUE(other->ComputeForWindow(0, 0, 0, 0, 2));
    // The row 0 5 0 has two pairs, (0,2) and (2,0), so each weighs 1/2; 5 lies above the last
    // limit and gets the top level.
    EXPECT_EQ(Values(other->GetCooccurrenceMatrix())[2], 0.5); // (0, 2)
    Core::Ptr<Algorithms::IQuantizer> wide;
    ASSERT_TRUE(CreateQuantizer(wide.GetAddressOf()));
    wide->SetUniformLimits(0, 30, 3); // 0, 10, 20: 5 is level 1
    // The level count stays 3, so a test of the count alone would miss the change and keep 5 at
    // level 2.
    other->SetQuantizer(wide.GetRaw());
    ASSERT_TRUE(other->ComputeForWindow(0, 0, 0, 0, 2));
    EXPECT_EQ(Values(other->GetCooccurrenceMatrix())[1], 0.5); // (0, 1)
}

TEST(Factories, NullOutParameters) {
    EXPECT_FALSE(CreateObjectIsolines(nullptr));
    EXPECT_FALSE(CreateMatrix(nullptr));
    EXPECT_FALSE(CreateQuantizer(nullptr));
    EXPECT_FALSE(CreateCooccurrenceAnalysis(nullptr));
    // Each factory call makes an object of its own, so state set on one analyser is not shared
    // with another.
    auto first = Analysis(), second = Analysis();
    EXPECT_NE(first.GetRaw(), second.GetRaw());
}

} // namespace
