#pragma once

#include "EigenMatrix.h"

namespace Algorithms::Features {

// The ten co-occurrence features of a matrix read as held (never renormalised).
double AngularSecondMoment(const DenseMatrix& p);
double Contrast(const DenseMatrix& p);
double Homogeneity(const DenseMatrix& p);
double Entropy(const DenseMatrix& p);
double Correlation(const DenseMatrix& p);
double SumAverage(const DenseMatrix& p);
double DifferenceAverage(const DenseMatrix& p);
double SumEntropy(const DenseMatrix& p);
double DifferenceEntropy(const DenseMatrix& p);
double Dissimilarity(const DenseMatrix& p);

} // namespace Algorithms::Features
