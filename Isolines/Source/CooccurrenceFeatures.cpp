/*
 * Derives ten texture features from a dense co-occurrence matrix, each in a function that keeps no
 * state, so they can be called in any order. The sum and difference features first fold the matrix
 * into a distribution over i + j or |i - j| and then take its mean or entropy. The others work on
 * the cells directly, mostly through SumCells with a weight that depends on the row and column.
 */
#include "CooccurrenceFeatures.h"

#include <cmath>
#include <vector>

namespace Algorithms::Features {

namespace {

// The smaller dimension, so the distributions stay inside a matrix that is not square.
Eigen::Index Levels(const DenseMatrix& p) { return p.rows() < p.cols() ? p.rows() : p.cols(); }

// p_plus(k), k = 0 .. 2N - 2: the diagonal counts twice.
std::vector<double> SumDistribution(const DenseMatrix& p) {
    Eigen::Index n = Levels(p);
    // With n = 0 the size 2n - 1 would be negative and wrap to a huge count, hence the test.
    std::vector<double> sums(n > 0 ? static_cast<std::size_t>(2 * n - 1) : 0, 0.0);
    for (Eigen::Index k = 0; k < 2 * n - 1; ++k)
        for (Eigen::Index j = 0; j <= k / 2; ++j) {
            // j stops at k / 2, so each mirrored pair is met once. For n = 3 and k = 2, j = 0 adds
            // p(0, 2) + p(2, 0) and j = 1 adds p(1, 1) twice.
            Eigen::Index m = k - j;
            if (j < n && m < n)
                sums[static_cast<std::size_t>(k)] += p(j, m) + p(m, j);
        }
    return sums;
}

// p_minus(k), k = 0 .. N - 1: the diagonal counts twice.
std::vector<double> DifferenceDistribution(const DenseMatrix& p) {
    Eigen::Index n = Levels(p);
    std::vector<double> differences(static_cast<std::size_t>(n), 0.0);
    for (Eigen::Index k = 0; k < n; ++k)
        for (Eigen::Index i = 0; i + k < n; ++i)
            differences[static_cast<std::size_t>(k)] += p(i, i + k) + p(i + k, i);
    return differences;
}

template <class F>
double SumCells(const DenseMatrix& p, F&& term) {
    double sum = 0.0;
    for (Eigen::Index i = 0; i < p.rows(); ++i)
        for (Eigen::Index j = 0; j < p.cols(); ++j)
            sum += term(static_cast<double>(i), static_cast<double>(j), p(i, j));
    return sum;
}

// Cells of 0 are skipped because 0 * log(0) would turn the sum into NaN.
double NegatedEntropy(const std::vector<double>& distribution) {
    double sum = 0.0;
    for (double value : distribution)
        if (value > 0)
            sum += value * std::log(value);
    return -sum;
}

} // namespace

double AngularSecondMoment(const DenseMatrix& p) {
    return SumCells(p, [](double, double, double v) { return v * v; });
}

double Contrast(const DenseMatrix& p) {
    return SumCells(p, [](double i, double j, double v) { return (i - j) * (i - j) * v; });
}

// Weights fall with the distance from the diagonal: 1 on it, 1/2 one step away, 1/5 two steps
// away.
double Homogeneity(const DenseMatrix& p) {
    return SumCells(p, [](double i, double j, double v) { return v / (1.0 + (i - j) * (i - j)); });
}

double Entropy(const DenseMatrix& p) {
    double sum = 0.0;
    // Runs over the storage in whatever order it has; the sum does not need the indices.
    for (Eigen::Index i = 0; i < p.size(); ++i) {
        double v = p.data()[i];
        if (v > 0)
            sum += v * (std::log(v) / 0.6931471805599453);
    }
    return -sum;
}

// The means are plain sums of i * p, true means only if the cells sum to 1. If a variance is 0, as
// for an all-zero matrix, the result is 0 / 0, which is NaN.
double Correlation(const DenseMatrix& p) {
    Eigen::VectorXd px = p.rowwise().sum();
    Eigen::RowVectorXd py = p.colwise().sum();
    double muX = 0, muY = 0;
    for (Eigen::Index i = 0; i < px.size(); ++i)
        muX += static_cast<double>(i) * px(i);
    for (Eigen::Index j = 0; j < py.size(); ++j)
        muY += static_cast<double>(j) * py(j);
    double varianceX = 0, varianceY = 0;
    for (Eigen::Index i = 0; i < px.size(); ++i)
        varianceX += (static_cast<double>(i) - muX) * (static_cast<double>(i) - muX) * px(i);
    for (Eigen::Index j = 0; j < py.size(); ++j)
        varianceY += (static_cast<double>(j) - muY) * (static_cast<double>(j) - muY) * py(j);
    double covariance = SumCells(p, [muX, muY](double i, double j, double v) { return (i - muX) * (j - muY) * v; });
    return covariance / (std::sqrt(varianceX) * std::sqrt(varianceY));
}

double SumAverage(const DenseMatrix& p) {
    auto sums = SumDistribution(p);
    double total = 0.0;
    for (std::size_t k = 0; k < sums.size(); ++k)
        total += static_cast<double>(k) * sums[k];
    return total;
}

// The doubled diagonal has no effect here, since its k is 0; for a square matrix the result equals
// Dissimilarity up to rounding.
double DifferenceAverage(const DenseMatrix& p) {
    auto differences = DifferenceDistribution(p);
    double total = 0.0;
    for (std::size_t k = 0; k < differences.size(); ++k)
        total += static_cast<double>(k) * differences[k];
    return total;
}

double SumEntropy(const DenseMatrix& p) { return NegatedEntropy(SumDistribution(p)); }

double DifferenceEntropy(const DenseMatrix& p) { return NegatedEntropy(DifferenceDistribution(p)); }

double Dissimilarity(const DenseMatrix& p) {
    return SumCells(p, [](double i, double j, double v) { return std::abs(i - j) * v; });
}

} // namespace Algorithms::Features
